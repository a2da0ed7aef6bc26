// Shared helpers of the MPEG families: message handler, exclusive output files, disc targets.
#include "tessel/mpeg_common.h"

#include <fcntl.h>
#include <unistd.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace tessel {

namespace {
// Gives the rest of the library its messages, inputs, outputs and target parameters. Failures go
// as text through report() to one process-wide handler, while the functions themselves return
// false, null or a negative value. StreamDecoder pulls packets from an input until its decoder
// yields a frame. ExclusiveOutput goes through open, writeHeader, packets and finish, with
// libavformat writing through its callbacks to a descriptor it owns; an output destroyed before
// finish is deleted. The temporary folder is made once per process and removed at exit.
std::atomic<tessel_error_fn> g_handler{nullptr};
}

void report(const std::string& message) {
    // The handler is loaded once into fn, so a concurrent change to null cannot come between the
    // test and the call. Without a handler the message is dropped.
    if (tessel_error_fn fn = g_handler.load()) fn(message.c_str());
}

std::string avError(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

Input openInput(const char* file) {
    if (!file || !*file) {
        report("No file name given.");
        return nullptr;
    }
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, file, nullptr, nullptr);
    if (rc < 0) {
        report(std::string("Cannot open ") + file + ": " + avError(rc));
        return nullptr;
    }
    // Takes ownership before the next step can fail. The earlier return needs no cleanup, since
    // avformat_open_input frees the context itself when it fails.
    Input in(raw);
    rc = avformat_find_stream_info(raw, nullptr);
    if (rc < 0) {
        report(std::string("Cannot read the streams of ") + file + ": " + avError(rc));
        return nullptr;
    }
    return in;
}

bool StreamDecoder::open(const std::string& file, AVMediaType type) {
    file_ = file;
    inputDone_ = false;
    // The old decoder goes before its input is replaced, so the object can be opened again for
    // another file.
    dec_.reset();
    in_ = openInput(file.c_str());
    if (!in_) return false;
    const AVCodec* codec = nullptr;
    index_ = av_find_best_stream(in_.get(), type, -1, -1, &codec, 0);
    if (index_ < 0 || !codec) {
        report(std::string(type == AVMEDIA_TYPE_VIDEO ? "No video" : "No sound") + " stream in " + file +
               ".");
        return false;
    }
    dec_.reset(avcodec_alloc_context3(codec));
    if (!pkt_) pkt_.reset(av_packet_alloc());
    if (!dec_ || !pkt_ || avcodec_parameters_to_context(dec_.get(), params()) < 0)
        return report("Out of memory."), false;
    dec_->thread_count = 1;
    int rc = avcodec_open2(dec_.get(), codec, nullptr);
    if (rc < 0) return report("Cannot open the decoder for " + file + ": " + avError(rc)), false;
    return true;
}

// Asks the decoder first and feeds it only when it wants more input, because one packet may give
// no frame or several. At the end of the input a null packet starts draining, and the frames still
// held back come out on the following rounds.
int StreamDecoder::next(AVFrame* frame) {
    for (;;) {
        int rc = avcodec_receive_frame(dec_.get(), frame);
        if (rc >= 0) return 1;
        if (rc == AVERROR_EOF) return 0;
        if (rc != AVERROR(EAGAIN)) return report("Cannot decode " + file_ + ": " + avError(rc)), -1;
        // A drained decoder should end with AVERROR_EOF; this keeps the loop from reading past the
        // end if it asks for input instead.
        if (inputDone_) return 0;
        rc = av_read_frame(in_.get(), pkt_.get());
        // Any read error counts as the end of the input, so a truncated file still gives the
        // frames decoded so far.
        if (rc < 0) {
            inputDone_ = true;
            avcodec_send_packet(dec_.get(), nullptr);
            continue;
        }
        if (pkt_->stream_index == index_) {
            rc = avcodec_send_packet(dec_.get(), pkt_.get());
            // Invalid data only costs this packet; other errors end decoding with -1.
            if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
                av_packet_unref(pkt_.get());
                return report("Cannot decode " + file_ + ": " + avError(rc)), -1;
            }
        }
        av_packet_unref(pkt_.get());
    }
}

ExclusiveOutput::~ExclusiveOutput() {
    discard();
}

void ExclusiveOutput::freeContext() {
    // The buffer is freed through pb, not through the pointer allocated in open(), because
    // libavformat may have replaced it. avformat_free_context leaves a custom pb alone, so it has
    // to go first.
    if (fmt_->pb) {
        av_freep(&fmt_->pb->buffer);
        avio_context_free(&fmt_->pb);
    }
    avformat_free_context(fmt_);
    fmt_ = nullptr;
}

bool ExclusiveOutput::open(const std::string& path, const char* format, const std::string& shownAs) {
    path_ = path;
    shown_ = shownAs.empty() ? path : shownAs;
    // O_EXCL makes an existing file an error. As fd_ then stays negative, discard() will not
    // delete that file.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        const int err = errno;
        report("Cannot create " + shown_ + ": " + std::strerror(err) + ".");
        return false;
    }
    int rc = avformat_alloc_output_context2(&fmt_, nullptr, format, nullptr);
    if (rc < 0 || !fmt_) {
        report(std::string("No muxer for ") + format + ": " + avError(rc));
        discard();
        return false;
    }
    const int bufSize = 1 << 16;
    auto* buf = static_cast<unsigned char*>(av_malloc(bufSize));
    // The callbacks receive this object's address, so it must not move while the context lives;
    // the deleted copy operations ensure that.
    fmt_->pb = buf ? avio_alloc_context(buf, bufSize, 1, this, nullptr, writePacket, seek) : nullptr;
    if (!fmt_->pb) {
        av_free(buf);
        report("Out of memory.");
        discard();
        return false;
    }
    return true;
}

// Loops because write() may take only part of the buffer. The first error is kept in writeErrno_,
// since libavformat may report a later or vaguer one, and whyFailed() and finish() depend on it.
int ExclusiveOutput::writePacket(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<ExclusiveOutput*>(opaque);
    int left = size;
    while (left > 0) {
        ssize_t n = ::write(self->fd_, buf + (size - left), left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing sets no errno, so it is treated as a full disc instead of
            // being retried forever.
            if (!self->writeErrno_) self->writeErrno_ = n < 0 ? errno : ENOSPC;
            return AVERROR(self->writeErrno_);
        }
        left -= static_cast<int>(n);
    }
    return size;
}

int64_t ExclusiveOutput::seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<ExclusiveOutput*>(opaque);
    // A size query, not a move: the position is put back afterwards, or the next write would land
    // at the end.
    if (whence & AVSEEK_SIZE) {
        off_t cur = lseek(self->fd_, 0, SEEK_CUR);
        off_t end = lseek(self->fd_, 0, SEEK_END);
        lseek(self->fd_, cur, SEEK_SET);
        return end;
    }
    off_t r = lseek(self->fd_, offset, whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(errno) : r;
}

bool ExclusiveOutput::writeHeader(AVDictionary** options) {
    int rc = avformat_write_header(fmt_, options);
    if (rc < 0) {
        report(whyFailed("Cannot start " + shown_ + ": " + avError(rc)));
        return false;
    }
    headerWritten_ = true;
    return true;
}

// Each step can reveal an error the earlier ones hid: the trailer, the flush of buffered bytes,
// then close(), which may report delayed write errors. Cleanup runs whatever the result.
bool ExclusiveOutput::finish() {
    bool ok = fmt_ && headerWritten_;
    // libavformat allows a trailer only after a successful header.
    if (ok) ok = av_write_trailer(fmt_) >= 0;
    if (fmt_ && fmt_->pb) {
        avio_flush(fmt_->pb);
        ok = ok && fmt_->pb->error >= 0;
    }
    ok = ok && !writeErrno_;
    if (fd_ >= 0 && ::close(fd_) != 0) {
        if (!writeErrno_) writeErrno_ = errno;
        ok = false;
    }
    // Marks the file as closed, so the destructor's discard() neither closes it again nor deletes
    // it, even when finish() returns false.
    fd_ = -1;
    if (!ok) report(whyFailed("Cannot write to " + shown_ + "."));
    if (fmt_) {
        freeContext();
    }
    return ok;
}

std::string ExclusiveOutput::whyFailed(const std::string& otherwise) const {
    if (!writeErrno_) return otherwise;
    std::string reason = std::strerror(writeErrno_);
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return reason + ": " + shown_;
}

void ExclusiveOutput::discard() {
    if (fmt_) {
        freeContext();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(path_.c_str());
    }
}

AVRational mpegFrameRate(int code) {
    static const AVRational table[9] = {{0, 1},  {24000, 1001}, {24, 1},       {25, 1}, {30000, 1001},
                                        {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};
    // Entry 0 is only a placeholder; codes outside 1 to 8 give 25 frames/s.
    return (code >= 1 && code <= 8) ? table[code] : AVRational{25, 1};
}

// Picks the smallest absolute difference: 29.97 is about 0.00003 from 30000/1001 but 0.03 from 30,
// so the code is 4. On a tie the lower code stays, and a NaN rate leaves the initial 3.
int mpegRateCode(double rate) {
    int best = 3;
    double bestErr = 1e9;
    for (int code = 1; code <= 8; ++code) {
        double err = std::fabs(av_q2d(mpegFrameRate(code)) - rate);
        if (err < bestErr) {
            bestErr = err;
            best = code;
        }
    }
    return best;
}

DiscTarget discTarget(int codec, double rate) {
    int code = mpegRateCode(rate);
    // Codes 2, 3 and 6 (24, 25 and 50 frames/s) select the 625-line variant, the others the
    // 525-line one. The bool argument selects the other overload, so this does not recurse.
    return discTarget(codec, code != 2 && code != 3 && code != 6);
}

namespace {

// Sizes in bits: 327680 and 1835008.
constexpr int kVbv40k = 40 * 1024 * 8, kVbv224k = 224 * 1024 * 8;
constexpr int64_t kCdRate = 1411200;  // one 2352-byte CD sector 75 times a second

// One row per codec code, with the 625-line height; a GOP of 0 means 15 (625) / 18 (525 lines).
const DiscTarget kTargets[] = {
    {.codec = TESSEL_CODEC_MPEG1,
     .bitRate = 1700000,
     .maxRate = 1856000,
     .vbvBits = kVbv40k,
     .gop = 0,
     .ac3Allowed = false},
    {.codec = TESSEL_CODEC_VCD,
     .disc = true,
     .width = 352,
     .height = 288,
     .ntscHeight = 240,
     .bitRate = 1150000,
     .minRate = 1150000,
     .maxRate = 1150000,
     .vbvBits = kVbv40k,
     .gop = 0,
     .muxer = "vcd",
     .packetSize = 2324,
     .muxRate = kCdRate,
     .preloadUs = 440000,
     .audioRate = 44100,
     .audioBitRate = 224000,
     .ac3Allowed = false},
    {.codec = TESSEL_CODEC_MPEG2,
     .video = AV_CODEC_ID_MPEG2VIDEO,
     .bitRate = 4200000,
     .maxRate = 6000000,
     .vbvBits = kVbv224k,
     .gop = 0,
     .closedGop = true,
     .muxer = "vob"},
    {.codec = TESSEL_CODEC_SVCD,
     .disc = true,
     .width = 480,
     .height = 576,
     .ntscHeight = 480,
     .video = AV_CODEC_ID_MPEG2VIDEO,
     .bitRate = 2040000,
     .maxRate = 2420000,
     .vbvBits = kVbv224k,
     .gop = 0,
     .scanOffset = true,
     .muxer = "svcd",
     .packetSize = 2324,
     .muxRate = 2 * kCdRate,
     .audioRate = 44100,
     .audioBitRate = 224000,
     .ac3Allowed = false},
    {.codec = TESSEL_CODEC_DVD,
     .disc = true,
     .width = 720,
     .height = 576,
     .ntscHeight = 480,
     .video = AV_CODEC_ID_MPEG2VIDEO,
     .bitRate = 6000000,
     .maxRate = 8000000,
     .vbvBits = kVbv224k,
     .gop = 0,
     .closedGop = true,
     .muxer = "dvd",
     .packetSize = 2048,
     .muxRate = 10080000,
     .audioRate = 48000},
    {.codec = TESSEL_CODEC_MPEG4, .video = AV_CODEC_ID_MPEG4, .bitRate = 2000000, .gop = 250, .muxer = "mp4"},
    {.codec = TESSEL_CODEC_H264, .video = AV_CODEC_ID_H264, .gop = 250, .muxer = "mp4"},
};

}  // namespace

DiscTarget discTarget(int codec, bool ntsc) {
    // The codec code is the row index, so the table must keep the order of the codes. An unknown
    // code gets row 0. The row is copied, leaving the shared table unchanged below.
    DiscTarget t = kTargets[(codec >= 0 && codec <= TESSEL_CODEC_H264) ? codec : 0];
    t.ntsc = ntsc;
    if (ntsc) t.height = t.ntscHeight;
    if (!t.gop) t.gop = ntsc ? 18 : 15;
    return t;
}

}  // namespace tessel

extern "C" tessel_error_fn MOSLErrorFuncSet(tessel_error_fn handler) {
    // Returns the previous handler, so a caller can restore it later; null turns messages off.
    return tessel::g_handler.exchange(handler);
}

namespace {
std::string g_tempFolder;

void removeTempFolder() {
    if (!g_tempFolder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(g_tempFolder, ec);
    }
}

// Private folders are named "tessel-PID-XXXXXX". Those of processes that no longer run (killed before
// they could clean up) are removed; only this user's, never through a link.
void removeStaleFolders(const std::string& base) {
    DIR* dir = opendir(base.c_str());
    if (!dir) return;
    while (const dirent* e = readdir(dir)) {
        const char* name = e->d_name;
        // The digit test keeps strtol from accepting a sign or spaces after the prefix.
        if (std::strncmp(name, "tessel-", 7) != 0 || !std::isdigit(static_cast<unsigned char>(name[7])))
            continue;
        char* end = nullptr;
        const long pid = std::strtol(name + 7, &end, 10);
        if (*end != '-' || pid <= 0 || pid == getpid()) continue;
        const std::string path = base + "/" + name;
        struct stat st {};
        // lstat does not follow links, so a link with a matching name fails the directory test.
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) continue;
        // Signal 0 only tests for existence. ESRCH alone proves the process is gone; EPERM means
        // it runs under another user, so the folder stays.
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    closedir(dir);
}
}  // namespace

extern "C" const char* tessel_temp_folder(void) {
    // The static initialiser runs once, even with concurrent first calls, and its result is final:
    // after a failure each call reports again and returns null. The returned pointer stays valid
    // because g_tempFolder is not changed afterwards.
    static const bool made = [] {
        const char* env = getenv("TMPDIR");
        const std::string base = env && *env ? env : "/tmp";
        removeStaleFolders(base);
        std::string pattern = base + "/tessel-" + std::to_string(getpid()) + "-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable, terminated copy.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) return false;
        g_tempFolder = std::string(buf.data()) + "/";
        atexit(removeTempFolder);
        return true;
    }();
    if (!made) tessel::report("Cannot make a private temporary folder.");
    return made ? g_tempFolder.c_str() : nullptr;
}
