// MPEG video with sound, MPEG audio, AC3 and MP4: probing, reading and writing through the service library.
#include "librok/formats/fmt_mpeg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "librok/dialogs/codec_dialogs.h"
#include "librok/frame/errors.h"
#include "librok/frame/exports.h"
#include "librok/frame/monitor.h"
#include "librok/formats/codec_info.h"
#include "librok/formats/service_messages.h"
#include "librok/imaging/qimg.h"
#include "librok/imaging/snd_basic.h"
#include "tessel/tessel_mpeg.h"

namespace rok {

namespace {

namespace fs = std::filesystem;

// The error is recorded first; inside a monitored frame MonSetError itself leaves, so no caller
// gets control back and no code is needed after a call.
[[noreturn]] void MovieError(int32_t code, int32_t line) {
    MonSetError(MonClass::Movie, code, line);
    throw EMon(MonErrorText(MonClass::Movie, code));  // reached only outside a monitored frame
}

// Reports the text in gServiceMessage under the Custom1 class, so callers make sure it is filled
// before they come here.
[[noreturn]] void ServiceError(int32_t line) {
    MonSetError(MonClass::Custom1, gServiceMessage, line);
    throw EMon(gServiceMessage);
}

// A failed write or multiplex: the service library's reason ("no space left on device: PATH") when it
// gave one, which says more than the movie error CODE.
[[noreturn]] void WriteError(int32_t code, int32_t line) {
    if (!gServiceMessage.empty()) ServiceError(line);
    MovieError(code, line);
}

// ---- temporary names ----

std::atomic<int64_t> gVideoCounter{0}, gAudioCounter{0};

// The thread id and a counter shared by the process keep names of parallel writers apart. The
// counter is raised before use, so thread 4711 gets "mpv-4711-1.$$$" for the first video stream.
// The folder is joined as it stands and has to bring its own separator.
std::string TempStreamName(const char* kind, std::atomic<int64_t>& counter) {
    const char* folder = tessel_temp_folder();
    if (!folder) MovieError(8, __LINE__);
    return std::string(folder) + kind + std::to_string(static_cast<long long>(::gettid())) + "-" +
           std::to_string(static_cast<long long>(++counter)) + ".$$$";
}

// An empty name stands for a stream that was not begun. The result of unlink is ignored, so a file
// that was already moved away or not yet made is no error.
void RemoveQuietly(const std::string& name) {
    if (!name.empty()) ::unlink(name.c_str());
}

// ---- the MPEG record ----

struct MpgRec {
    // reading
    tessel_mpeg_handle dec = nullptr;
    // Opened beside dec, not through it: sound and pictures are read by two decoders on the same
    // file, each with its own position.
    tessel_audio_handle sndDec = nullptr;
    // The layout found by the probe, which MpgSndLoad has to deliver even when the open stream
    // turns out to differ.
    TesselAudioInfo sndInfo = {};
    std::vector<uint8_t> lastFrame;  // the frame at curFrame, for repeated requests
    // writing
    tessel_video_handle enc = nullptr;
    // Tells which coder enc belongs to: bbmpeg_ calls when true, ffmpeg_video_ calls when false.
    // It is set before enc is created and must not change while enc is open, since writing, GOP
    // starts and closing go by it.
    bool encIsHighQuality = false;
    tessel_audio_enc_handle sndEnc = nullptr;
    // The size the video encoder was opened with; a later picture that comes out of FFInit at
    // another size is refused.
    int32_t encWidth = 0, encHeight = 0;
    // Fixed by the first sound block written; later blocks are converted to it.
    int32_t sndRate = 0, sndChannels = 0;
    // An index into kMpgFrameRates. The high-quality coder is given this code, the other one the
    // rate in legalRate.
    int32_t rateCode = 0;
    double legalRate = 0;
    // The codec in force, which can differ from the one in the slot after the fallbacks in
    // MpgCreate.
    int32_t codec = 0;
    // True when the average, lowest and highest bit rates are equal; handed on to the multiplexer
    // at close.
    bool cbr = false;
    bool mpeg2 = false;
    // Marks the record as a writer. Saving does nothing without it, and MpgClose stops after the
    // decoders when it is false.
    bool created = false;
    bool failed = false;   // a write failed: the streams are dropped at close
    bool discard = false;  // the run was abandoned: no output is made
    bool keyNext = false;  // the next frame written begins a GOP
    // A stream name stays empty until its encoder is about to open, so MpgClose can tell from the
    // names which streams exist.
    std::string outName, videoStream, soundStream;
    QffVideo video;
    QffAudio audio;
    bool haveVideoSlot = false, haveAudioSlot = false;
    // Counted after a successful write, so a failed picture or block is not included.
    int64_t framesWritten = 0, samplesWritten = 0;
};

// Null after MpgClose; the entry points that may be called then test for it.
MpgRec* Rec(MviRec* m) {
    return static_cast<MpgRec*>(m->state);
}

// ---- probing ----

struct ScanAdapter {
    const FFScan* scan;
    const char* name;
    // Places one scan within the whole progress: with base 0.8 and span 0.2, a fraction of 0.5 is
    // reported as 0.9.
    double base, span;
};

// USER must be a ScanAdapter that outlives the probe; MpgProbe keeps both of its adapters on the
// stack for that time. The host's answer becomes the 1 or 0 the library's callback returns.
int32_t ScanProgress(double fraction, void* user) {
    auto* a = static_cast<ScanAdapter*>(user);
    return a->scan->report(a->name, 1, a->base + a->span * fraction, false) ? 1 : 0;
}

// The index follows the order of the codec numbers used for writing; a class outside 0..4 gets the
// general name instead of reading past the table.
const char* VideoCompressionName(int32_t cls) {
    static const char* const names[] = {"MPEG-1", "MPEG-VCD", "MPEG-2", "MPEG-SVCD", "MPEG-DVD"};
    return cls >= 0 && cls <= 4 ? names[cls] : "MPEG (unknown)";
}

// AC3 is settled first because the layer names do not apply to it. Version 2 with layer 3 gives
// "MPEG-2 LSF, Layer-III (MP3)"; a layer outside 0..3 is clamped to keep the index inside the
// table.
std::string AudioCompressionName(const TesselAudioInfo& a) {
    if (a.ac3) return "AC3 compatible";
    std::string name = a.mpeg_version >= 2 ? "MPEG-2 LSF, " : "MPEG-1, ";
    static const char* const layers[] = {"Layer", "Layer-I", "Layer-II", "Layer-III (MP3)"};
    name += layers[std::clamp(a.layer, 0, 3)];
    return name;
}

// Probing decodes whole streams, and a file is probed by the list, the loop and the reader in turn:
// the last results are kept while the file stays the same.
struct ProbeCache {
    std::string name;
    struct stat st = {};
    // The two halves are filled separately, as a caller may have asked for just one of them. The
    // flag means that the probe was run, not that it succeeded: the outcome is in the result.
    bool haveVideo = false, haveSound = false;
    int32_t videoResult = 0, soundResult = 0;
    TesselMpegInfo video = {};
    TesselAudioInfo sound = {};
};
constexpr size_t kProbeCacheSize = 32;
std::vector<ProbeCache> gProbeCache;

// Device and inode catch a file replaced under the same name; size and the modification time down
// to the nanosecond catch one rewritten in place.
bool SameStat(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Finds or makes the entry for NAME. The pointer holds just until the next call, since adding or
// erasing can move the entries. Null means that the file could not be examined; the callers then
// probe without keeping the result.
ProbeCache* CachedProbe(const char* name) {
    struct stat st;
    if (::stat(name, &st) != 0) return nullptr;
    for (ProbeCache& e : gProbeCache)
        if (e.name == name) {
            // The file has changed: the entry starts afresh in its old place, which drops both the
            // video and the sound half.
            if (!SameStat(e.st, st)) e = ProbeCache{name, st};
            return &e;
        }
    // The entry added first goes, however recently it was used; a hit does not move an entry back.
    if (gProbeCache.size() >= kProbeCacheSize) gProbeCache.erase(gProbeCache.begin());
    gProbeCache.push_back(ProbeCache{name, st});
    return &gProbeCache.back();
}

// The host's scan callback runs inside a probe and may probe other files, which can move or drop cache
// entries: the entry is looked up again once the probe is done.
int32_t VideoInfoCached(const char* name, TesselMpegInfo* info, tessel_progress_fn progress, void* user) {
    // A hit returns at once without calling PROGRESS, and a remembered failure is returned just
    // like a success.
    if (const ProbeCache* e = CachedProbe(name); e && e->haveVideo) {
        *info = e->video;
        return e->videoResult;
    }
    const int32_t r = GetMPEGInfo(name, info, progress, user);
    // An aborted scan says nothing about the file, so it is not kept and the next request scans
    // again. Other outcomes are stored, failures included.
    if (ProbeCache* e = r != TESSEL_ABORTED ? CachedProbe(name) : nullptr) {
        e->haveVideo = true;
        e->videoResult = r;
        e->video = *info;
    }
    return r;
}

// Works like VideoInfoCached on the other half of the same entry, so a video probe and a sound
// probe of one file share a single place in the cache.
int32_t SoundInfoCached(const char* name, TesselAudioInfo* info, tessel_progress_fn progress, void* user) {
    if (const ProbeCache* e = CachedProbe(name); e && e->haveSound) {
        *info = e->sound;
        return e->soundResult;
    }
    const int32_t r = mpg_audio_info(name, info, progress, user);
    if (ProbeCache* e = r != TESSEL_ABORTED ? CachedProbe(name) : nullptr) {
        e->haveSound = true;
        e->soundResult = r;
        e->sound = *info;
    }
    return r;
}

bool IsH264(int32_t codec) {
    return codec == kMpgH264 || codec == kMpgH264Cfr;
}

// The service library's code for a writer codec: both H.264 forms are one coder.
int32_t ServiceCodec(int32_t codec) {
    return IsH264(codec) ? TESSEL_CODEC_H264 : codec;
}

// Wave format tags of the coded sound.
constexpr int32_t kTagMpeg = 0x50, kTagMp3 = 0x55, kTagAc3 = 0x2000;

// What sets the formats of the MPEG family apart; their descriptors share the code of this file.
struct MpgFlavour {
    bool (*accepts)(int32_t streamType);    // the kinds of file the format's probe takes
    int32_t sound;                          // kSoundAny, or the one kind of coded sound it takes
    void (*videoDefaults)(QffVideo* slot);  // for a writer made without a video slot
    void (*audioDefaults)(QffAudio* slot);  // for a writer made without an audio slot
    bool ac3Only;                           // the writer codes its sound as AC3 whatever the slot says
    bool iso;                               // writes MP4, the only container that takes H.264
};
enum : int32_t { kSoundAny = 0, kSoundMpegAudio = 1, kSoundAc3 = 2 };

// The descriptor's own field must point to an MpgFlavour; the four descriptors at the end of the
// file set it so, and the cast relies on that.
const MpgFlavour& Flavour(const FormatDesc* d) {
    return *static_cast<const MpgFlavour*>(d->own);
}

// A stream the probe does not take fails as an invalid movie: pictures, AVI, WAV and the like are
// left to their own formats.
void MpgProbe(const char* fileName, FFInfoRec* rec, const FFScan* scan, const MpgFlavour& flavour) {
    *rec = FFInfoRec{};
    ServiceMessages messages;
    // A negative size is recorded as 0, so the size alone does not make the probe fail.
    rec->fileSize = static_cast<double>(std::max<int64_t>(FSizeByName(fileName), 0));

    const int32_t type = mpg_get_type(fileName);
    if (!flavour.accepts(type)) MovieError(1, __LINE__);
    const bool program = type == TESSEL_STREAM_PROGRAM;
    // A program stream may be scanned twice, so its video scan covers 0.0 to 0.4 and its sound
    // scan 0.8 to 1.0 of the progress. In other kinds of file each scan runs over the full range.
    ScanAdapter videoScan{scan, fileName, 0.0, program ? 0.4 : 1.0};
    ScanAdapter soundScan{scan, fileName, program ? 0.8 : 0.0, program ? 0.2 : 1.0};
    // Without a host callback the probes get a null progress function, which also keeps
    // ScanProgress from using a null scan.
    const bool withScan = scan && scan->callback;

    TesselMpegInfo vi = {};
    const int32_t vr = VideoInfoCached(fileName, &vi, withScan ? ScanProgress : nullptr, &videoScan);
    // A stopped scan is no error here: the function returns normally with scanAborted set and the
    // rest incomplete, so callers have to test that flag before they use the record.
    if (vr == TESSEL_ABORTED) {
        rec->scanAborted = true;
        return;
    }
    // Copied now because the sound probe further down may replace the message.
    std::string failure = vr == 1 ? std::string() : gServiceMessage;
    // A video stream without a usable size or without frames counts as no video, which also makes
    // the sound probe below run.
    rec->hasVideo = vr == 1 && vi.width >= 1 && vi.height >= 1 && vi.frames > 0;
    if (rec->hasVideo) {
        // Bits per second become bytes: 1150000 gives 143750. A rate of 8000 or less is left out
        // and the field stays 0.
        if (vi.bit_rate > 8000) rec->videoBytesPerSec = vi.bit_rate / 8;
        rec->width = vi.width;
        rec->height = vi.height;
        rec->bytesPerPixel = 3;
        rec->bitsPerPixel = 24;
        rec->bitsStored = 24;
        rec->frameCount = vi.frames;
        // Codes outside 1..8 would index the table wrongly, so they give a rate of 0, meaning
        // unknown.
        rec->fps =
            vi.frame_rate_code >= 1 && vi.frame_rate_code <= 8 ? kMpgFrameRates[vi.frame_rate_code] : 0.0;
        // MPEG-2 pictures count as decodable only while that support is switched on; the file is
        // still described in full.
        rec->videoDecodable = vi.mpeg2 ? gMpeg2Enabled : true;
        const MpgStreamTraits traits{
            vi.mpeg2 != 0, vi.constrained != 0, vi.vcd_compatible != 0, vi.bit_rate / 1000, vi.width,
            vi.height};
        rec->compression = MpgClassify(traits);
        rec->compressionName = VideoCompressionName(rec->compression);
    }

    bool ac3 = false;
    // A file without usable video is always tried as sound, which is how plain audio streams get
    // here. With video, the second scan is spared when the first found no sound.
    if (!rec->hasVideo || vi.has_sound) {
        TesselAudioInfo ai = {};
        const int32_t ar = SoundInfoCached(fileName, &ai, withScan ? ScanProgress : nullptr, &soundScan);
        if (ar == TESSEL_ABORTED) {
            rec->scanAborted = true;
            return;
        }
        if (ar == 1 && ai.sample_rate > 0 && ai.channels > 0) {
            rec->hasSound = true;
            ac3 = ai.ac3 != 0;
            // The sound's rate is in kbit/s, unlike the video's: 192 adds 24000 bytes. The limit
            // of 1000000 keeps the product at 125000000, within 32 bits. The field thus holds the
            // sum of video and sound.
            rec->videoBytesPerSec += static_cast<int32_t>(std::min<int64_t>(ai.bit_rate, 1000000) * 1000 / 8);
            // Announced as what reading will deliver, 16-bit PCM with at most two channels, not as
            // what is coded in the file.
            const WaveFmt w = SndWaveFmtMakePCM(ai.sample_rate, std::min(ai.channels, 2), 16);
            std::memcpy(&rec->wave, &w, sizeof w);
            rec->sampleCount = ai.samples;
            rec->audioCompression = ac3 ? kTagAc3 : (ai.layer == 3 ? kTagMp3 : kTagMpeg);
            rec->audioCompressionName = AudioCompressionName(ai);
            // A stream of unknown length or with a layer outside 1..3 is still listed as sound,
            // but not as decodable.
            rec->soundDecodable = ai.samples > 0 && (ac3 || (ai.layer >= 1 && ai.layer <= 3));
        } else if (failure.empty()) {
            // The video probe's reason comes first; the sound probe's is used when there was none.
            failure = gServiceMessage;
        }
    }
    if (!rec->hasVideo && !rec->hasSound) {
        // With neither stream usable and no message left by the probes, the general text for an
        // invalid movie is reported.
        gServiceMessage = failure.empty() ? MonErrorText(MonClass::Movie, 1) : failure;
        ServiceError(__LINE__);
    }
    // The MPA and AC3 formats accept the same stream type and are told apart only here, once the
    // coding of the sound is known. The record is cleared before the error so that nothing of a
    // refused file stays in it.
    if ((flavour.sound == kSoundAc3 && !ac3) ||
        (flavour.sound == kSoundMpegAudio && (ac3 || rec->hasVideo))) {
        *rec = FFInfoRec{};
        MovieError(1, __LINE__);
    }
}

// ---- reading ----

void MpgClose(MviRec* m);

void MpgOpenReaders(MviRec* m, const char* name, const FFScan* scan);

// The record is attached before anything is opened, so that MpgClose can release whichever
// decoders were made when a later step fails. As created is still false, that close ends before
// the output part, and the first error is the one that reaches the caller.
void MpgOpen(MviRec* m, const char* name, const FFScan* scan) {
    m->state = new MpgRec;
    try {
        MpgOpenReaders(m, name, scan);
    } catch (...) {
        MpgClose(m);
        throw;
    }
}

void MpgOpenReaders(MviRec* m, const char* name, const FFScan* scan) {
    MpgRec* r = Rec(m);
    FFInfoRec info;
    // The format's own probe decides again what is in the file; for a file that was just listed
    // the answers come from the cache.
    MpgProbe(name, &info, scan, Flavour(m->desc));
    // A reader cannot work from a half-finished probe, so a scan stopped by the host becomes an
    // error here.
    if (info.scanAborted) MovieError(6, __LINE__);
    ServiceMessages messages;
    m->hasVideo = info.hasVideo;
    m->hasSound = info.hasSound;
    if (info.hasVideo) {
        m->width = info.width;
        m->height = info.height;
        m->bpp = 24;
        m->bytesPerPixel = 3;
        m->frameCount = info.frameCount;
        m->fps = info.fps;
        // Frames are numbered from 1, and 0 means that none has been read yet.
        m->curFrame = 0;
        r->dec = OpenMPEG(name);
        if (!r->dec) MovieError(6, __LINE__);
    }
    if (info.hasSound) {
        r->sndDec = mpg_audio_open(name);
        if (!r->sndDec) MovieError(6, __LINE__);
        TesselAudioInfo ai = {};
        // Normally answered from the entry the probe above has just filled, hence no progress
        // function.
        if (SoundInfoCached(name, &ai, nullptr, nullptr) != 1) MovieError(6, __LINE__);
        r->sndInfo = ai;
        m->sampleCount = ai.samples;
        m->curSample = 0;
        std::memcpy(&m->wave, &info.wave, sizeof m->wave);
    }
}

// FRAME counts from 1, and 0 asks for the next one. With curFrame at 4, a request for 0 or 5
// decodes straight on, one for 4 is answered from the copy, and one for 9 seeks first.
void MpgImgLoad(MviRec* m, Qimg* img, int32_t frame, int32_t mode) {
    MpgRec* r = Rec(m);
    if (!r || !r->dec || !m->hasVideo) MovieError(5, __LINE__);
    if (frame < 0) MovieError(1, __LINE__);
    if (frame > m->frameCount) MovieError(7, __LINE__);
    // Allocated before the copy is looked at, as the comparison below needs the picture's size in
    // bytes.
    ImgAlloc(img, m->width, m->height, 24, __LINE__, "FF_MPG.MpgImgLoad.ih");
    const size_t bytes = static_cast<size_t>(img->totalBytes);
    // The decoder has already moved past the current frame, so a repeated request would cost a
    // seek back. Frame 0 is excluded because it means the next frame, even when curFrame is 0.
    if (frame != 0 && frame == m->curFrame && r->lastFrame.size() == bytes) {
        std::memcpy(img->pixPtr, r->lastFrame.data(), bytes);
        return;
    }
    ServiceMessages messages;
    int32_t target = frame == 0 ? m->curFrame + 1 : frame;
    if (target > m->frameCount) {
        m->atEnd = true;
        MovieError(7, __LINE__);
    }
    // SeekMPEG takes the number of frames that lie before the wanted one: for frame 9 it gets 8,
    // and the decoder then delivers the ninth. Reading in sequence skips the seek.
    if (target != m->curFrame + 1 && SeekMPEG(r->dec, target - 1) != 1) {
        m->atEnd = true;
        MovieError(7, __LINE__);
    }
    if (GetMPEGFrame(r->dec, img->pixPtr, bytes) != 1) {
        m->atEnd = true;
        MovieError(7, __LINE__);
    }
    // Moved only after a successful decode, so a failed request leaves the old number in place.
    m->curFrame = target;
    m->atEnd = target >= m->frameCount;
    // Kept in step with curFrame; the repeat test above trusts that both describe the same
    // picture.
    r->lastFrame.assign(img->pixPtr, img->pixPtr + bytes);
}

// Makes FRAME the next one to be read by setting curFrame to the one before it. A frame outside
// 1..frameCount or a failed seek leaves the position as it was, without an error.
void MpgSetPos(MviRec* m, int32_t frame) {
    MpgRec* r = Rec(m);
    if (!r || !r->dec) return;
    ServiceMessages messages;
    if (frame >= 1 && frame <= m->frameCount && SeekMPEG(r->dec, frame - 1) == 1) {
        m->curFrame = frame - 1;
        // curFrame now names a frame that was not decoded. Without clearing, a request for that
        // number would find a copy of the right size and return the wrong picture.
        r->lastFrame.clear();
    }
}

// Needs an open sound decoder, which MpgSndLoad checks beforehand. curSample changes only when the
// seek succeeded.
void MpgSndSeek(MviRec* m, int64_t sample) {
    MpgRec* r = Rec(m);
    ServiceMessages messages;
    if (mpg_audio_seek(r->sndDec, sample) != 1) {
        TraceLine("MPEG audio seek failed, sample " + std::to_string(sample) + " of " +
                  std::to_string(m->sampleCount));
        MovieError(7, __LINE__);
    }
    m->curSample = sample;
}

void MpgSndLoad(MviRec* m, RokSound* snd, int64_t start, int32_t mode, int32_t count) {
    MpgRec* r = Rec(m);
    if (!r || !r->sndDec || !m->hasSound) MovieError(5, __LINE__);
    // Bit 0 of MODE asks to read on from the present position. The seek is skipped only if that
    // bit is set and START is where the stream already stands; otherwise the decoder is positioned
    // anew.
    if (!(mode & 1) || start != m->curSample) MpgSndSeek(m, start);
    // A count below 1 is a plain positioning request: the seek above has been done and SND is left
    // untouched.
    if (count < 1) return;
    const WaveFmt w = SndWaveFmtMakePCM(r->sndInfo.sample_rate, std::min(r->sndInfo.channels, 2), 16);
    if (r->sndInfo.channels > 2) MonSetError(MonClass::Audio, 4, __LINE__);
    // The probe may be older than the stream the decoder has open now (a cached probe of a file
    // since rewritten, or a file replaced before a backward seek reopened it): the decoder writes
    // its own layout, which is converted to the one the reader announced.
    int32_t liveRate = 0, liveChannels = 0;
    if (mpg_audio_format(r->sndDec, &liveRate, &liveChannels) != 1) MovieError(7, __LINE__);
    const WaveFmt live = SndWaveFmtMakePCM(liveRate, liveChannels, 16);
    // Both formats are 16-bit PCM, so rate and channel count decide whether a conversion is
    // needed.
    const bool same = live.samplesPerSec == w.samplesPerSec && live.channels == w.channels;
    // Sized by the live layout, since that is what the decoder writes: 1000 stereo samples of 4
    // bytes take 4000.
    const int64_t bytes = static_cast<int64_t>(count) * live.blockAlign;
    RokSound decoded = {};
    // With equal layouts the decoder writes directly into the caller's sound; otherwise into a
    // buffer that lives only within this call.
    RokSound* target = same ? snd : &decoded;
    try {
        SndAlloc(target, bytes, __LINE__, "FF_MPG.MpgSndLoad.snd");
        target->waveFmt = live;
        ServiceMessages messages;
        const int32_t got = mpg_audio_read(r->sndDec, reinterpret_cast<int16_t*>(target->sndData), count);
        if (got < 0) MovieError(7, __LINE__);
        // The decoder may return fewer samples than asked for, and the sound must state what it
        // really holds.
        target->numOfSamples = got;
        if (!same) {
            if (got > 0) {
                SndConvert(&decoded, snd, &w);
            } else {
                // Nothing was decoded, so there is nothing to convert; the caller still gets an
                // empty sound in the announced format.
                snd->numOfSamples = 0;
                snd->waveFmt = w;
            }
        }
        m->curSample += got;
    } catch (...) {
        // Only the intermediate buffer is released here; a sound allocated in SND stays with the
        // caller.
        if (decoded.sndData) SndFree(&decoded);
        throw;
    }
    if (decoded.sndData) SndFree(&decoded);
    m->atEnd = m->curSample >= m->sampleCount;
}

// ---- writing ----

void MpgCreate(MviRec* m, const char* name, const QffVideo* video, const QffAudio* audio) {
    // Only notes the settings. The encoders open with the first picture and the first sound block,
    // because their size and format are not known before; a writer that gets neither creates no
    // temporary stream.
    auto* r = new MpgRec;
    m->state = r;
    r->outName = name;
    if (video) {
        r->video = *video;
        r->haveVideoSlot = true;
    } else {
        Flavour(m->desc).videoDefaults(&r->video);
    }
    if (audio) {
        r->audio = *audio;
        r->haveAudioSlot = true;
    } else {
        Flavour(m->desc).audioDefaults(&r->audio);
    }
    // The slot may ask for a codec whose support is switched off, so the request goes through the
    // two switches before anything depends on it.
    r->codec = MpgEffectiveCodec(r->video.codec, gMpeg2Enabled, gMpeg4Enabled);
    // H.264 needs the MP4 container; in the other formats of this family such a request is written
    // as MPEG-1.
    if (IsH264(r->codec) && !Flavour(m->desc).iso) r->codec = kMpgMpeg1;
    r->rateCode = MpgRateCode(r->video.frameRate);
    r->legalRate = kMpgFrameRates[r->rateCode];
    r->created = true;
}

void OpenVideoEncoder(MpgRec* r, int32_t width, int32_t height) {
    r->mpeg2 = r->codec >= kMpgMpeg2 && r->codec <= kMpgDvd;
    // A rate of 1150 for average, lowest and highest is constant; the default slot with 1700, 0
    // and 1856 is not.
    r->cbr = r->video.bitRate == r->video.minBitRate && r->video.bitRate == r->video.maxBitRate;
    // The name is stored before the encoder is created, so that MpgClose removes the file even
    // when the creation fails halfway.
    r->videoStream = TempStreamName("mpv-", gVideoCounter);
    RemoveQuietly(r->videoStream);
    // For H.264 the slot's quality is the constant rate factor, not the high-quality switch.
    r->encIsHighQuality = r->video.quality != 0.0 && r->codec != kMpgMpeg4 && !IsH264(r->codec);
    ServiceMessages messages;
    const int32_t codec = ServiceCodec(r->codec);
    r->enc = r->encIsHighQuality
                 ? bbmpeg_create(r->videoStream.c_str(), width, height, r->rateCode, codec)
                 : ffmpeg_video_create(r->videoStream.c_str(), width, height, r->legalRate, codec);
    if (!r->enc) WriteError(8, __LINE__);
    if (IsH264(r->codec)) {
        // The quality is held to the range 0..51 of the rate factor, and a negative key frame
        // distance becomes 0.
        ffmpeg_video_set_h264(r->enc, std::clamp(r->video.quality, 0.0, 51.0),
                              std::max(r->video.keyFrameEvery, 0));
        // Merging of frames is on for plain H.264 and off for the constant frame rate form; this
        // is where the two codecs differ, as both open the same coder.
        ffmpeg_video_set_frame_merge(r->enc, r->codec == kMpgH264 ? 1 : 0);
    }
    r->encWidth = width;
    r->encHeight = height;
    // Turns kbit/s into bit/s. The limit of 2000000 gives 2000000000, which still fits into 32
    // bits; a negative rate becomes 0.
    const auto bits = [](int32_t kbps) {
        return static_cast<int32_t>(std::clamp<int64_t>(kbps, 0, 2000000) * 1000);
    };
    // An aspect ratio of 0 or less means that none was chosen, and square pixels are used.
    const int32_t aspect = r->video.aspectRatio > 0 ? r->video.aspectRatio : TESSEL_ASPECT_SQUARE;
    if (r->encIsHighQuality) {
        bbmpeg_set_bitrate(r->enc, bits(r->video.bitRate), bits(r->video.minBitRate),
                           bits(r->video.maxBitRate));
        bbmpeg_set_aspect_ratio(r->enc, aspect);
    } else {
        ffmpeg_video_set_bitrate(r->enc, bits(r->video.bitRate), bits(r->video.minBitRate),
                                 bits(r->video.maxBitRate));
        ffmpeg_video_set_aspect_ratio(r->enc, aspect);
    }
}

// The first picture opens the encoder and fixes the size for the whole stream. Returns what the
// coder reports for the write, or 0 when the movie is not a writer.
int64_t MpgImgSave(MviRec* m, Qimg* img) {
    MpgRec* r = Rec(m);
    if (!r || !r->created) return 0;
    Qimg temp = {};
    int64_t written = 0;
    try {
        // MPEG-1/2 code whole macroblocks; H.264 takes any even size, so 1080 lines stay 1080.
        Qimg* src = FFInit(kFmtMPEG, img, IsH264(r->codec) ? 2 : 16, &temp);
        // Opened with the size after FFInit, not with that of the caller's picture, so later
        // pictures are compared in the same adjusted form.
        if (!r->enc) OpenVideoEncoder(r, src->resX, src->resY);
        if (src->resX != r->encWidth || src->resY != r->encHeight || src->bpp != 24) MovieError(2, __LINE__);
        ServiceMessages messages;
        // Writers that cannot begin a GOP at a given frame (MPEG-4, H.264) keep their own rhythm.
        if (std::exchange(r->keyNext, false))
            r->encIsHighQuality ? bbmpeg_begin_gop(r->enc) : ffmpeg_video_begin_gop(r->enc);
        const size_t size = static_cast<size_t>(src->totalBytes);
        // For pictures just a negative result is a failure; 0 is accepted and counted as a written
        // frame.
        written = r->encIsHighQuality ? bbmpeg_write(r->enc, src->pixPtr, size)
                                      : ffmpeg_video_write_bgr24(r->enc, src->pixPtr, size);
        if (written < 0) WriteError(2, __LINE__);
        ++r->framesWritten;
        // The count shown to the host is 32 bits wide and stops at its largest value, while
        // framesWritten goes on.
        m->frameCount = static_cast<int32_t>(std::min<int64_t>(r->framesWritten, INT32_MAX));
    } catch (...) {
        // After one failure the stream is incomplete, so MpgClose will drop it instead of building
        // the output from it.
        r->failed = true;
        if (temp.pixPtr) ImgFree(&temp);
        throw;
    }
    if (temp.pixPtr) ImgFree(&temp);
    return written;
}

// Blocks may arrive in different formats. The first one sets the stream's rate and channels; after
// 48000 Hz stereo, a 44100 Hz mono block is converted to 48000 Hz stereo before it is coded.
int64_t MpgSndSave(MviRec* m, RokSound* snd) {
    MpgRec* r = Rec(m);
    if (!r || !r->created || !snd || snd->numOfSamples < 1) return 0;
    RokSound temp = {};
    int32_t written = 0;
    try {
        RokSound* src = snd;
        if (!r->sndEnc) {
            r->sndRate = static_cast<int32_t>(snd->waveFmt.samplesPerSec);
            // More than two channels are reduced to two by the conversion below, because the count
            // then no longer matches the block's own.
            r->sndChannels = std::clamp<int32_t>(snd->waveFmt.channels, 1, 2);
        }
        // The coder takes 16-bit samples at the stream's rate and channel count.
        if (snd->waveFmt.formatTag != kWaveFormatPcm || snd->waveFmt.bitsPerSample != 16 ||
            static_cast<int32_t>(snd->waveFmt.samplesPerSec) != r->sndRate ||
            snd->waveFmt.channels != r->sndChannels) {
            const WaveFmt want = SndWaveFmtMakePCM(r->sndRate, r->sndChannels, 16);
            SndConvert(snd, &temp, &want);
            src = &temp;
        }
        if (!r->sndEnc) {
            r->soundStream = TempStreamName("mpa-", gAudioCounter);
            RemoveQuietly(r->soundStream);
            // The AC3 format ignores the slot's codec; the other formats use AC3 when the slot
            // asks for it.
            const bool ac3 = Flavour(m->desc).ac3Only || r->audio.codec == TESSEL_AUDIO_AC3;
            // H.264 goes with AAC, whatever the slot says; MP4 also takes AAC beside the other coders.
            const bool aac = Flavour(m->desc).iso && (IsH264(r->codec) || r->audio.codec == kMpgAudioAac);
            // AAC is tested first, so H.264 in MP4 gets it even when the slot names AC3. MPEG
            // layer II is what remains for other requests.
            const int32_t codec = aac ? TESSEL_AUDIO_AAC : ac3 ? TESSEL_AUDIO_AC3 : TESSEL_AUDIO_MP2;
            ServiceMessages messages;
            r->sndEnc = ffmpeg_audio_create(r->soundStream.c_str(), r->sndRate, r->sndChannels, codec);
            if (!r->sndEnc) WriteError(8, __LINE__);
            // A rate of 0 or less leaves the coder at its own setting. The limit keeps the product
            // in bit/s within 32 bits.
            if (r->audio.bitRate > 0)
                ffmpeg_audio_set_bitrate(r->sndEnc, std::min(r->audio.bitRate, 2000000) * 1000);
        }
        // A very short block can come out of the conversion without samples; it is skipped and 0
        // is returned, with no error.
        if (src->numOfSamples > 0) {
            ServiceMessages messages;
            written = ffmpeg_audio_write(r->sndEnc, reinterpret_cast<const int16_t*>(src->sndData),
                                         src->numOfSamples);
            // Unlike with pictures, a result of 0 is also a failure here, since samples were
            // handed over.
            if (written < 1) WriteError(2, __LINE__);
            r->samplesWritten += src->numOfSamples;
        }
    } catch (...) {
        r->failed = true;
        if (temp.sndData) SndFree(&temp);
        throw;
    }
    if (temp.sndData) SndFree(&temp);
    return written;
}

// Ends readers and writers alike. For a writer this is where the output file is made: the encoders
// are closed first, so that the temporary streams are complete, and then the streams are
// multiplexed or moved to the final name. It can therefore throw.
void MpgClose(MviRec* m) {
    MpgRec* r = Rec(m);
    if (!r) return;
    // Detached before anything can fail, so a second close finds no record and does nothing.
    m->state = nullptr;
    // Frees the record on every way out, including the errors thrown below.
    std::unique_ptr<MpgRec> owner(r);
    ServiceMessages messages;
    bool complete = true;
    // The result is only collected here; a video encoder that fails to close must not keep the
    // sound encoder and the decoders from being closed.
    if (r->enc) complete &= (r->encIsHighQuality ? bbmpeg_close(r->enc) : ffmpeg_video_close(r->enc)) == 1;
    if (r->sndEnc) complete &= ffmpeg_audio_close(r->sndEnc) == 1;
    CloseMPEG(r->dec);
    mpg_audio_close(r->sndDec);
    r->enc = nullptr;
    r->sndEnc = nullptr;
    if (!r->created) return;

    const bool haveVideo = !r->videoStream.empty(), haveSound = !r->soundStream.empty();
    // The temporary streams go however the close ends, a failed multiplex included.
    struct RemoveStreams {
        // A reference into the record is enough: this guard is declared after the owner and so is
        // destroyed before it.
        const MpgRec& rec;
        ~RemoveStreams() {
            RemoveQuietly(rec.videoStream);
            RemoveQuietly(rec.soundStream);
        }
    } removeStreams{*r};
    int32_t errorCode = 0;
    if (r->discard || r->failed || !complete) {
        // An abandoned run ends quietly. A failed one is reported as a write error if a stream had
        // been begun; in both cases no output is made from the streams.
        if (!r->discard && (haveVideo || haveSound)) errorCode = 2;
    } else if (haveVideo && (haveSound || IsH264(r->codec))) {
        // H.264 is always multiplexed once more, which puts the index in front.
        if (!MpgMultiPlex(r->outName, r->videoStream, r->soundStream, r->cbr, ServiceCodec(r->codec), false))
            errorCode = 8;
    } else if (haveVideo || haveSound) {
        // A single stream needs no multiplexing and becomes the output as it is. Once it is moved,
        // the guard finds nothing under its old name.
        if (!MoveIntoPlace(haveVideo ? r->videoStream : r->soundStream, r->outName)) errorCode = 8;
    }
    // Comes last, when the encoders and decoders are closed; the guard and the owner still clean
    // up while the error leaves.
    if (errorCode) WriteError(errorCode, __LINE__);
}

// Only sets a mark. The movie still has to be closed, and that close removes the streams without
// reporting an error.
void MpgDiscard(MviRec* m) {
    if (MpgRec* r = Rec(m)) r->discard = true;
}

// The mark is taken back by the next MpgImgSave, so a request affects one picture; several
// requests before it count as one.
void MpgKeyNext(MviRec* m) {
    if (MpgRec* r = Rec(m)) r->keyNext = true;
}

}  // namespace

int32_t MpgMultiPlex(const std::string& outputFile, const std::string& videoFile,
                     const std::string& audioFile, bool cbr, int32_t codec, bool deleteInputs) {
    // Returned only when it is not 0: a failure leaves through WriteError, so callers see an
    // exception, not a zero.
    int32_t result;
    {
        ServiceMessages messages;
        // Either stream name may be an empty string: MpgClose passes an empty sound name for H.264
        // without sound.
        result = mpg_mplex(outputFile.c_str(), videoFile.c_str(), audioFile.c_str(), 0, codec, cbr ? 1 : 0);
    }
    // The streams go only once the outcome is known; a failed run leaves an existing output as it was.
    if (deleteInputs) {
        RemoveQuietly(videoFile);
        RemoveQuietly(audioFile);
    }
    if (!result) WriteError(8, __LINE__);
    return result;
}

// The picture comes in a block owned by the library, which is copied into IMG and given back on
// both the normal and the failing way out.
void MpgGetFirstFrame(Qimg* img, const char* fileName) {
    ServiceMessages messages;
    int32_t w = 0, h = 0;
    uint8_t* block = GetMPEGFrameFirst(fileName, &w, &h);
    if (!block) MovieError(6, __LINE__);
    try {
        ImgAlloc(img, w, h, 24, __LINE__, "FF_MPG.MpgGetFirstFrame.img");
        // The length is taken from the picture, so the block must have the same 24-bit layout, row
        // padding included.
        std::memcpy(img->pixPtr, block, static_cast<size_t>(img->totalBytes));
    } catch (...) {
        GetMPEGFrameFirstFree(block);
        throw;
    }
    GetMPEGFrameFirstFree(block);
}

// Returns true when DEST holds the whole file and false otherwise, without throwing for failed
// file calls. FROM is removed only after DEST is in place, so a failed move keeps the source.
bool MoveIntoPlace(const std::string& from, const std::string& dest) {
    if (::rename(from.c_str(), dest.c_str()) == 0) return true;
    // Only a move between file systems is worth a copy; other reasons, such as a missing folder,
    // would stop the copy as well.
    if (errno != EXDEV) return false;
    // Another file system: copy beside the destination, then rename over it.
    const fs::path d(dest);
    // A bare name like "out.mpg" has no parent path, and "." stands for the current folder.
    // Staying in the destination's folder keeps the last rename within one file system, so DEST
    // changes in one step and is not seen half written.
    const std::string folder = d.has_parent_path() ? d.parent_path().string() : std::string(".");
    std::string temp = folder + "/.mplex-" + std::to_string(static_cast<long long>(::gettid())) + "-XXXXXX";
    std::vector<char> tmpl(temp.begin(), temp.end());
    tmpl.push_back('\0');
    // mkstemp replaces the X characters in the buffer itself, which is why a writable,
    // null-terminated copy is passed and the name is read back afterwards.
    const int out = ::mkstemp(tmpl.data());
    if (out < 0) return false;
    temp = tmpl.data();
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = in >= 0;
    std::vector<char> buf(1 << 20);
    while (ok) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) {
            // The read was interrupted by a signal before it got data; it is repeated.
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // A write may take only part of the data: of 1048576 bytes with 600000 written, the next
        // round sends the remaining 448576.
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            // A write of 0 bytes counts as a failure, otherwise the loop could go on without
            // progress.
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    if (in >= 0) ::close(in);
    ::fchmod(out, 0644);
    // The close stands first so that it runs even after a failed copy. Its result matters too,
    // since some write errors show up only then.
    ok = ::close(out) == 0 && ok;
    if (ok) ok = ::rename(temp.c_str(), dest.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    if (ok) ::unlink(from.c_str());
    return ok;
}

namespace {

const MviOps kMpegMviOps = {
    .open = MpgOpen,
    .setPos = MpgSetPos,
    .imgLoad = MpgImgLoad,
    .sndLoad = MpgSndLoad,
    .create = MpgCreate,
    .setInfo = nullptr,
    .imgSave = MpgImgSave,
    .sndSave = MpgSndSave,
    .close = MpgClose,
    .discard = MpgDiscard,
    .keyNext = MpgKeyNext,
};

// ---- output slots, the sound rule and the codec lists ----

void MpegVideoSlot(QffVideo* slot) {
    // The rates are in kbit/s. Average, lowest and highest differ, so the default is a variable
    // bit rate.
    slot->codec = kMpgMpeg1;
    slot->bitRate = 1700;
    slot->maxBitRate = 1856;
    slot->minBitRate = 0;
    slot->aspectRatio = 1;
    slot->hasDialog = true;
}

void Mp4VideoSlot(QffVideo* slot) {
    // Takes over the rates and the aspect ratio of the MPEG slot; just the codec is replaced
    // afterwards, so the order matters.
    MpegVideoSlot(slot);
    slot->codec = kMpgMpeg4;
}

void Mp4AudioSlot(QffAudio* slot) {
    slot->codec = kMpgAudioAac;
    slot->bitRate = 192;
    slot->hasDialog = true;
}

void MpegAudioSlot(QffAudio* slot) {
    // The same number MpegAudioCodec gives to layer II in the codec list.
    slot->codec = 2;
    slot->bitRate = 224;
    slot->hasDialog = true;
}

void Ac3AudioSlot(QffAudio* slot) {
    // The same number as in Ac3Codec, so the default matches the listed coder.
    slot->codec = 4;
    slot->bitRate = 192;
    slot->hasDialog = true;
}

// ---- the slots' settings dialogs: MP4 video, MPEG, MPA and AC3 audio ----

bool Mp4VideoDialog(QffVideo* slot, FFSaveOptions*) {
    // The dialog works on a copy, so the slot keeps its rate when the dialog is cancelled.
    double rate = slot->bitRate;
    if (!DlgOneValue({.title = "Quick Time MPEG-4 Video Bit Rate",
                      .unit = "kbit/s",
                      .minimum = 8,
                      .maximum = 4000,
                      .smallStep = 1,
                      .largeStep = 50},
                     rate))
        return false;
    slot->bitRate = int32_t(rate);  // truncated
    return true;
}

// A bit rate in kbit/s with the discs it suits; the option's text is made of translated pieces.
struct AudioRate {
    int32_t kbps;
    const char* note = "";
};

// An entry of 224 with the note " (VCD)" reads "224 (VCD) kbit/s". The note carries its own
// leading space, which leaves no gap in entries without one.
bool AudioRateDialog(const char* title, std::initializer_list<AudioRate> rates, QffAudio* slot) {
    std::vector<ChooseOption> options;
    for (const AudioRate& r : rates)
        options.emplace_back(TranGet(std::to_string(r.kbps)) + TranGet(r.note) + " " + TranGet("kbit/s"),
                             r.kbps);
    return DlgChooseShown(title, options, slot->bitRate);
}

bool MpegAudioDialog(QffAudio* slot, FFSaveOptions*, const WaveFmt&) {
    return AudioRateDialog("MPEG Audio Bit Rate",
                           {{64}, {128}, {160}, {192}, {224, " (VCD)"}, {256}, {320}, {384, " (SVCD/DVD)"}},
                           slot);
}

bool Ac3AudioDialog(QffAudio* slot, FFSaveOptions*, const WaveFmt&) {
    return AudioRateDialog("AC3 Audio Bit Rate",
                           {{128},
                            {160},
                            {192, " (DVD stereo)"},
                            {224},
                            {256},
                            {320},
                            {384, " (DVD 5.1 channels)"},
                            {448, " (DVD 5.1 channels)"},
                            {512},
                            {576},
                            {640}},
                           slot);
}

// MPEG pictures are coded in whole macroblocks.
int32_t MacroblockRound(int32_t x) {
    // Rounds to the nearest multiple of 16, with halves going up: 1079 gives 1072, 1080 gives
    // 1088. A very small value such as 5 would give 0 and is raised to 16.
    return std::max(16, (x + 8) / 16 * 16);
}

void MpegVideoPrepare(QffVideo* slot) {
    slot->width = MacroblockRound(slot->width);
    slot->height = MacroblockRound(slot->height);
}

// Differs from MpegAudioSound only in the last argument, which asks for the rules of sound inside
// a system stream instead of those of a plain audio file.
WaveFmt MpegSystemSound(const WaveFmt& in) {
    const MpgPcmFormat m = MpgAudioFormat({int32_t(in.samplesPerSec), in.channels, in.bitsPerSample}, true);
    return SndWaveFmtMakePCM(m.sampleRate, m.channels, m.bitsPerSample);
}

WaveFmt MpegAudioSound(const WaveFmt& in) {
    const MpgPcmFormat m = MpgAudioFormat({int32_t(in.samplesPerSec), in.channels, in.bitsPerSample}, false);
    return SndWaveFmtMakePCM(m.sampleRate, m.channels, m.bitsPerSample);
}

int32_t MpegVideoCodecCount() {
    // Without MPEG-2 only the first two entries of the table in MpegVideoCodec are offered, so
    // that table must keep the MPEG-1 kinds in front.
    return gMpeg2Enabled ? 5 : 2;
}

void MpegVideoCodec(int32_t n, int32_t, RokCodecInfo* i) {
    static const struct {
        const char* name;
        int32_t kbps;
    } mpeg[5] = {{"MPEG-1 format", 1700},
                 {"MPEG-VCD format", 1150},
                 {"MPEG-2 format", 4200},
                 {"MPEG-SVCD format", 2376},
                 {"MPEG-DVD format", 6000}};
    // Here quality is a switch from 0 to 1, not a scale; OpenVideoEncoder picks the high-quality
    // coder when it is not 0.
    CodecQuality(i, 0, 0, 1);
    // Checks the switch again besides the count: an entry that is not offered gets neither name
    // nor rate.
    if (n >= 0 && (n < 2 || (gMpeg2Enabled && n < 5))) {
        CodecSetName(i, mpeg[n].name);
        CodecBitRate(i, mpeg[n].kbps, 0, n < 2 ? 104857 : 429496729);
    }
}

int32_t MpegAudioCodecCount() {
    return gMpeg2Enabled ? 2 : 1;
}

int32_t OneCodec() {
    return 1;
}

void Ac3Codec(int32_t, int32_t, RokCodecInfo* i) {
    CodecSetName(i, "AC3 compatible");
    i->codecId = 4;
    CodecBitRate(i, 192, 32, 640);
}

void MpegAudioCodec(int32_t n, int32_t count, RokCodecInfo* i) {
    if (n == 0) {
        CodecSetName(i, "MPEG audio layer-II");
        i->codecId = 2;
        CodecBitRate(i, 224, 32, 384);
    } else if (n == 1) {
        // Reuses the AC3 entry, so both lists describe that coder alike. The MPA format offers one
        // codec and so does not come here.
        Ac3Codec(n, count, i);
    }
}

void MpaVideoCodec(int32_t, int32_t, RokCodecInfo* i) {
    CodecSetName(i, "MPEG audio compression");
    CodecBitRate(i, 224, 32, 384);
}

int32_t Mp4VideoCodecCount() {
    return 3;
}

void Mp4VideoCodec(int32_t n, int32_t, RokCodecInfo* i) {
    if (n == 0) {
        // Only the name is filled in; id, quality and rates stay as the caller set them.
        CodecSetName(i, "MPEG-4 video codec");
        return;
    }
    // The quality is the constant rate factor: lower is better, 0 codes at the bit rate instead.
    CodecSetName(i, n == 1 ? "H.264 video codec" : "H.264 video codec, constant frame rate");
    i->codecId = n == 1 ? kMpgH264 : kMpgH264Cfr;
    // Starts at 20, within the same range 0..51 to which OpenVideoEncoder holds the value.
    CodecQuality(i, 20, 0, 51);
    CodecBitRate(i, 0, 0, 429496729);
}

void Mp4AudioCodec(int32_t, int32_t, RokCodecInfo* i) {
    CodecSetName(i, "AAC audio compression");
    i->codecId = kMpgAudioAac;
    CodecBitRate(i, 192, 32, 512);
}

// ---- the MPEG video dialog ----

// MPEG-2 and its targets allow far higher rates than the MPEG-1 family.
int32_t LargestRate(int32_t codec) {
    // Codecs 0 and 1 are the MPEG-1 forms, in the order of the codec list.
    return codec > 1 ? 429496729 : 104857;
}

bool MpegVideoDialog(QffVideo* slot, FFSaveOptions*) {
    dlg::MpgData d;
    d.title = TranGet("MPEG Video Encoder Parameters");
    d.codec = slot->codec;
    d.bitRate = slot->bitRate;
    d.maxBitRate = slot->maxBitRate;
    d.minBitRate = slot->minBitRate;
    // Derived from the three rates because the slot has no field of its own for a constant rate.
    d.cbr = d.bitRate == d.maxBitRate && d.bitRate == d.minBitRate;
    d.largest = LargestRate(slot->codec);
    d.highQuality = slot->quality > 0;
    d.aspect = slot->aspectRatio;
    d.mpeg2 = gMpeg2Enabled;
    std::string why;
    // The slot is changed only after this point, so a cancelled or failed dialog leaves it as it
    // was.
    if (!DialogResult(DialogTable().mpg(d, why), why)) return false;
    // Reads the limit when it is called, so it uses whatever value the dialog data holds after the
    // dialog.
    const auto rate = [&](int32_t v) { return std::clamp(v, 0, d.largest); };
    slot->codec = d.codec;
    slot->bitRate = rate(d.bitRate);
    // With a constant rate the already limited average is copied to both bounds. The three are
    // then equal, which is how OpenVideoEncoder recognises the choice.
    slot->maxBitRate = d.cbr ? slot->bitRate : rate(d.maxBitRate);
    slot->minBitRate = d.cbr ? slot->bitRate : rate(d.minBitRate);
    slot->aspectRatio = d.aspect;
    slot->quality = d.highQuality ? 1.0 : 0.0;
    return true;
}

// ---- the four formats ----

bool AnyMpegStream(int32_t type) {
    // MP4 is included, so such files can be read through the MPEG format as well.
    return type == TESSEL_STREAM_PROGRAM || type == TESSEL_STREAM_TRANSPORT ||
           type == TESSEL_STREAM_VIDEO_ES || type == TESSEL_STREAM_AUDIO_ES || type == TESSEL_STREAM_MP4;
}
bool SoundStream(int32_t type) {
    return type == TESSEL_STREAM_AUDIO_ES;
}
bool Mp4File(int32_t type) {
    return type == TESSEL_STREAM_MP4;
}

const MpgFlavour kMpegFlavour = {AnyMpegStream, kSoundAny, MpegVideoSlot, MpegAudioSlot, false, false};
const MpgFlavour kMpaFlavour = {SoundStream, kSoundMpegAudio, MpegVideoSlot, MpegAudioSlot, false, false};
const MpgFlavour kAc3Flavour = {SoundStream, kSoundAc3, MpegVideoSlot, Ac3AudioSlot, true, false};
// The one flavour with iso set: it permits H.264 and AAC in the writer.
const MpgFlavour kMp4Flavour = {Mp4File, kSoundAny, Mp4VideoSlot, Mp4AudioSlot, false, true};

void MpegInfo(const char* name, FFInfoRec* rec, const FFScan* scan) {
    MpgProbe(name, rec, scan, kMpegFlavour);
}
void MpaInfo(const char* name, FFInfoRec* rec, const FFScan* scan) {
    MpgProbe(name, rec, scan, kMpaFlavour);
}
void Ac3Info(const char* name, FFInfoRec* rec, const FFScan* scan) {
    MpgProbe(name, rec, scan, kAc3Flavour);
}
void Mp4Info(const char* name, FFInfoRec* rec, const FFScan* scan) {
    MpgProbe(name, rec, scan, kMp4Flavour);
}

constexpr FFDepthRow kTrueColour = {{24, 24, 24, 24, 24, 24}};
// A depth of 0 throughout, for the formats that hold no pictures.
constexpr FFDepthRow kSoundOnly = {{0, 0, 0, 0, 0, 0}};

constexpr FFEntry kMpegRead = {kCapFrames | kCapPictures | kCapSound, ".mpg.mpeg.m1v.m2v.dat.mpe", "MPEG",
                               "Moving Pictures Experts Group", "MPEG, Moving Pictures Experts Group"};
constexpr FFEntry kMpegWrite = {kCapFrames | kCapPictures | kCapSound, ".mpg.mpeg.m1v.m2v.dat", "MPEG",
                                "Moving Pictures Experts Group", "MPEG, Moving Pictures Experts Group"};
// More kinds are read than written: layer III files are accepted here, while the write entry below
// lists .mp2 alone.
constexpr FFEntry kMpaRead = {kCapSoundOnly | kCapSound, ".mp3.mp2.m2a.mpa", "MPA",
                              "MPEG Audio Layer I/II/III", "MPA, MPEG Audio Layer I/II/III"};
constexpr FFEntry kMpaWrite = {kCapSoundOnly | kCapSound, ".mp2", "MPA", "MPEG Audio Layer II",
                               "MP2, MPEG Audio Layer II"};
constexpr FFEntry kAc3Row = {kCapSoundOnly | kCapSound, ".ac3", "AC3", "Dolby Digital Compatible",
                             "AC3, Dolby Digital Compatible"};
constexpr FFEntry kMp4Write = {kCapFrames | kCapPictures | kCapSound, ".mp4", "MP4", "QuickTime MPEG-4 Video",
                               "MP4, QuickTime MPEG-4 Video"};

}  // namespace

extern const FormatDesc kMpegFormat = {
    .id = kFmtMPEG,
    .built = true,
    .read = &kMpegRead,
    .write = &kMpegWrite,
    .depth = &kTrueColour,
    .container = ContainerRule::Always,
    .videoSlot = MpegVideoSlot,
    .audioSlot = MpegAudioSlot,
    .videoPrepare = MpegVideoPrepare,
    .soundRule = MpegSystemSound,
    .legalFrameRate = MpgLegalRate,
    .videoCodecCount = MpegVideoCodecCount,
    .videoCodec = MpegVideoCodec,
    .audioCodecCount = MpegAudioCodecCount,
    .audioCodec = MpegAudioCodec,
    .videoDialog = MpegVideoDialog,
    .audioDialog = MpegAudioDialog,
    .info = MpegInfo,
    .mvi = &kMpegMviOps,
    .firstPicture = MpgGetFirstFrame,
    .own = &kMpegFlavour,
};

extern const FormatDesc kMpaFormat = {
    .id = kFmtMPA,
    .built = true,
    .read = &kMpaRead,
    .write = &kMpaWrite,
    .depth = &kSoundOnly,
    .container = ContainerRule::Always,
    .audioSlot = MpegAudioSlot,
    .soundRule = MpegAudioSound,
    .videoCodec = MpaVideoCodec,
    .audioCodecCount = OneCodec,
    .audioCodec = MpegAudioCodec,
    .audioDialog = MpegAudioDialog,
    .info = MpaInfo,
    .mvi = &kMpegMviOps,
    .own = &kMpaFlavour,
};

// Shares its operations with the other formats; the flavour in own makes the probe insist on AC3
// and the writer produce it.
extern const FormatDesc kAc3Format = {
    .id = kFmtAC3,
    .built = true,
    .read = &kAc3Row,
    .write = &kAc3Row,
    .depth = &kSoundOnly,
    .container = ContainerRule::Always,
    .audioSlot = Ac3AudioSlot,
    .soundRule = MpegAudioSound,
    .audioCodecCount = OneCodec,
    .audioCodec = Ac3Codec,
    .audioDialog = Ac3AudioDialog,
    .info = Ac3Info,
    .mvi = &kMpegMviOps,
    .own = &kAc3Flavour,
};

// Has no read entry. Reading of MP4 files goes through the MPEG format, whose flavour accepts that
// stream type.
extern const FormatDesc kMp4Format = {
    .id = kFmtMP4,
    .built = true,
    .read = nullptr,
    .write = &kMp4Write,
    .depth = &kTrueColour,
    .container = ContainerRule::Always,
    .videoSlot = Mp4VideoSlot,
    .audioSlot = Mp4AudioSlot,
    .soundRule = MpegSystemSound,
    .videoCodecCount = Mp4VideoCodecCount,
    .videoCodec = Mp4VideoCodec,
    .audioCodecCount = OneCodec,
    .audioCodec = Mp4AudioCodec,
    .videoDialog = Mp4VideoDialog,
    .info = Mp4Info,
    .mvi = &kMpegMviOps,
    .own = &kMp4Flavour,
};

}  // namespace rok

// Multiplexes a video and a sound stream file into one MPEG file for the target named by codec. It
// runs outside the export frame: the library error is neither cleared nor set, and the result alone
// tells the caller how it went.
extern "C" ROK_API int32_t RokMpegMultiplex(const char* outputFile, const char* videoFile,
                                            const char* audioFile, int32_t codec) {
    // The bit rate is passed on as not constant, and the input files are kept for the caller to
    // remove.
    return RokLocked([&]() -> int32_t {
        // The names are turned into strings further on, which a null pointer would not survive, so
        // it is answered with 0.
        if (!outputFile || !videoFile || !audioFile) return 0;
        try {
            // A quiet frame keeps its error to itself, and releases what the multiplex held.
            return MonitoredValue<int32_t>(
                0, [&] { return rok::MpgMultiPlex(outputFile, videoFile, audioFile, false, codec, false); },
                true);
        } catch (...) {
            // No exception may cross the C interface, so what still gets here becomes the same 0
            // as a failed multiplex.
            return 0;
        }
    });
}
