// Shared helpers of the MPEG families: message handler, exclusive output files, disc targets.
#include "tessel/mpeg_common.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace tessel {

namespace {
std::atomic<tessel_error_fn> g_handler{nullptr};
}

void report(const std::string& message) {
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
  Input in(raw);
  rc = avformat_find_stream_info(raw, nullptr);
  if (rc < 0) {
    report(std::string("Cannot read the streams of ") + file + ": " + avError(rc));
    return nullptr;
  }
  return in;
}

ExclusiveOutput::~ExclusiveOutput() { discard(); }

void ExclusiveOutput::freeContext() {
  if (fmt_->pb) {
    av_freep(&fmt_->pb->buffer);
    avio_context_free(&fmt_->pb);
  }
  avformat_free_context(fmt_);
  fmt_ = nullptr;
}

bool ExclusiveOutput::open(const std::string& path, const char* format) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    report("Cannot create " + path + ": the file exists or the folder is not writable.");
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
  fmt_->pb = buf ? avio_alloc_context(buf, bufSize, 1, this, nullptr, writePacket, seek) : nullptr;
  if (!fmt_->pb) {
    av_free(buf);
    report("Out of memory.");
    discard();
    return false;
  }
  return true;
}

int ExclusiveOutput::writePacket(void* opaque, uint8_t* buf, int size) {
  auto* self = static_cast<ExclusiveOutput*>(opaque);
  int left = size;
  while (left > 0) {
    ssize_t n = ::write(self->fd_, buf + (size - left), left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      self->ioFailed_ = true;
      return AVERROR(EIO);
    }
    left -= static_cast<int>(n);
  }
  return size;
}

int64_t ExclusiveOutput::seek(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<ExclusiveOutput*>(opaque);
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
    report("Cannot start " + path_ + ": " + avError(rc));
    return false;
  }
  headerWritten_ = true;
  return true;
}

bool ExclusiveOutput::finish() {
  bool ok = fmt_ && headerWritten_;
  if (ok) ok = av_write_trailer(fmt_) >= 0;
  if (fmt_ && fmt_->pb) {
    avio_flush(fmt_->pb);
    ok = ok && fmt_->pb->error >= 0;
  }
  ok = ok && !ioFailed_;
  if (fd_ >= 0 && ::close(fd_) != 0) ok = false;
  fd_ = -1;
  if (!ok) report("Cannot write to " + path_ + ".");
  if (fmt_) {
    freeContext();
  }
  return ok;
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
  static const AVRational table[9] = {{0, 1},  {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001},
                                      {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};
  return (code >= 1 && code <= 8) ? table[code] : AVRational{25, 1};
}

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
  return discTarget(codec, code != 2 && code != 3 && code != 6);
}

DiscTarget discTarget(int codec, bool ntsc) {
  DiscTarget t;
  t.codec = codec;
  t.ntsc = ntsc;
  t.gop = ntsc ? 18 : 15;
  const int vbv224k = 224 * 1024 * 8;
  switch (codec) {
    case TESSEL_CODEC_VCD:
      t.disc = true;
      t.width = 352;
      t.height = ntsc ? 240 : 288;
      t.bitRate = t.minRate = t.maxRate = 1150000;
      t.vbvBits = 40 * 1024 * 8;
      t.muxer = "vcd";
      t.packetSize = 2324;
      t.muxRate = 1411200;  // one CD sector of 2352 bytes, 75 per second
      t.preloadUs = 440000;
      t.audioRate = 44100;
      t.audioBitRate = 224000;
      t.ac3Allowed = false;
      break;
    case TESSEL_CODEC_SVCD:
      t.disc = true;
      t.video = AV_CODEC_ID_MPEG2VIDEO;
      t.width = 480;
      t.height = ntsc ? 480 : 576;
      t.bitRate = 2040000;
      t.maxRate = 2420000;
      t.vbvBits = vbv224k;
      t.scanOffset = true;
      t.muxer = "svcd";
      t.packetSize = 2324;
      t.muxRate = 2 * 1411200;  // double-speed CD
      t.audioRate = 44100;
      t.audioBitRate = 224000;
      t.ac3Allowed = false;
      break;
    case TESSEL_CODEC_DVD:
      t.disc = true;
      t.video = AV_CODEC_ID_MPEG2VIDEO;
      t.width = 720;
      t.height = ntsc ? 480 : 576;
      t.bitRate = 6000000;
      t.maxRate = 8000000;
      t.vbvBits = vbv224k;
      t.closedGop = true;
      t.muxer = "dvd";
      t.packetSize = 2048;
      t.muxRate = 10080000;
      t.audioRate = 48000;
      break;
    case TESSEL_CODEC_MPEG2:
      t.video = AV_CODEC_ID_MPEG2VIDEO;
      t.bitRate = 4200000;
      t.maxRate = 6000000;
      t.vbvBits = vbv224k;
      t.closedGop = true;
      t.muxer = "vob";
      break;
    case TESSEL_CODEC_MPEG4:
      t.video = AV_CODEC_ID_MPEG4;
      t.bitRate = 2000000;
      t.gop = 250;
      t.muxer = "mp4";
      break;
    default:  // generic MPEG-1
      t.codec = TESSEL_CODEC_MPEG1;
      t.bitRate = 1700000;
      t.maxRate = 1856000;
      t.vbvBits = 40 * 1024 * 8;
      t.ac3Allowed = false;
      break;
  }
  return t;
}

}  // namespace tessel

extern "C" tessel_error_fn MOSLErrorFuncSet(tessel_error_fn handler) {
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
}  // namespace

extern "C" const char* tessel_temp_folder(void) {
  static const bool made = [] {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tessel-XXXXXX";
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
