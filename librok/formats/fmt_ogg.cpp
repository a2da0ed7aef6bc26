// Ogg files: Vorbis sound read and written, Theora pictures written, through the service library's Ogg
// calls.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "librok/dialogs/codec_dialogs.h"
#include "librok/formats/codec_info.h"
#include "librok/formats/registry.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"
#include "librok/imaging/snd_basic.h"
#include "tessel/tessel_ogg.h"

namespace rok {
namespace {

// Serves reading and writing from one record per open movie, kept in the movie's state pointer
// from OggOpen or OggCreate until OggClose. A reader follows its place in curSample and seeks when
// a load asks for another place or does not ask to continue. A writer only notes its settings at
// first; the first picture or sound makes the file, since size, rates and sound format all go into
// that one call. A failed write or a discard request is merely flagged, and OggClose acts on it.
struct OggFileRec {
    tessel_ogg_handle handle = nullptr;
    bool writing = false;
    bool failed = false;  // a write failed: the file goes at close
    bool discard = false;
    std::string name;
    WaveFmt wave = {};  // the sound read, or the sound the writer codes once it is known
    bool soundKnown = false;
    QffVideo video;
    QffAudio audio;
    bool haveVideo = false, haveSound = false;
    int32_t width = 0, height = 0;
    int64_t framesWritten = 0, samplesWritten = 0;
};

OggFileRec* Rec(MviRec* m) {
    return static_cast<OggFileRec*>(m->state);
}

[[noreturn]] void MovieError(int32_t code, int32_t line) {
    FFFail(MonClass::Movie, code, line);
}

// ---- reading ----

void OggClose(MviRec* m);

void OggInfo(const char* name, FFInfoRec* rec, const FFScan*) {
    TagScope tag("FF_OGG.OggInfo");
    tessel_ogg_handle h = ogg_open(name);
    if (!h) MovieError(6, __LINE__);
    int32_t rate = 0, channels = 0, bitRate = 0;
    int64_t samples = 0;
    const int ok = ogg_audio_get_info(h, &rate, &channels, &samples, &bitRate);
    // Closed before the result is tested, because MovieError does not return and the handle would
    // stay open.
    ogg_close(h);
    if (!ok) MovieError(6, __LINE__);
    struct stat st {};
    if (::stat(name, &st) == 0) rec->fileSize = double(st.st_size);
    rec->format = kFmtOGG;
    rec->wave = SndWaveFmtMakePCM(rate, channels, 16);
    rec->sampleCount = samples;
    rec->audioCompressionName = "Ogg Vorbis audio codec";
    // A stream that opens but holds no samples is reported as having no sound.
    rec->hasSound = rec->soundDecodable = samples > 0;
}

void OggOpen(MviRec* m, const char* name, const FFScan*) {
    TagScope tag("FF_OGG.OggOpen");
    auto* r = new OggFileRec;
    // Stored before anything can fail, so that OggClose finds the record and frees it on the error
    // path below, with or without a handle.
    m->state = r;
    r->name = name;
    r->handle = ogg_open(name);
    int32_t rate = 0, channels = 0, bitRate = 0;
    int64_t samples = 0;
    if (!r->handle || !ogg_audio_get_info(r->handle, &rate, &channels, &samples, &bitRate)) {
        OggClose(m);
        MovieError(6, __LINE__);
    }
    r->wave = SndWaveFmtMakePCM(rate, channels, 16);
    m->wave = r->wave;
    m->sampleCount = samples;
    m->hasSound = samples > 0;
    m->curSample = 0;
}

void OggSeek(MviRec* m, int64_t sample) {
    // Positions here count from 0 but the call is given one more: sample 0 is asked for as 1. The
    // place it returns is taken as the new curSample unchanged.
    const int64_t at = ogg_audio_seek(Rec(m)->handle, sample + 1);
    // A refused seek would leave the next read at the wrong place.
    if (at < 0) MovieError(7, __LINE__);
    m->curSample = at;
}

void OggLoad(MviRec* m, RokSound* snd, int64_t start, int32_t mode, int32_t count) {
    TagScope tag("FF_OGG.OggLoad");
    OggFileRec* r = Rec(m);
    if (!r || !r->handle || r->writing) MovieError(5, __LINE__);
    // Bit 0 of mode means carry on from the last load. Without it there is a seek even when start
    // already equals curSample.
    if (!(mode & 1) || start != m->curSample) OggSeek(m, start);
    // Room for the whole request, with a negative count taken as 0: 1000 samples of 16-bit stereo
    // need 4000 bytes. Near the end fewer may arrive, so numOfSamples is set from what was read.
    SndAlloc(snd, int64_t(std::max(count, 0)) * r->wave.blockAlign, __LINE__, "FF_OGG.OggLoad.snd");
    snd->waveFmt = r->wave;
    const int32_t got =
        ogg_audio_read(r->handle, reinterpret_cast<int16_t*>(snd->sndData), std::max(count, 0));
    if (got < 0) MovieError(3, __LINE__);
    snd->numOfSamples = got;
    m->curSample += got;
    m->atEnd = m->curSample >= m->sampleCount;
}

// ---- writing ----

void OggCreate(MviRec* m, const char* name, const QffVideo* video, const QffAudio* audio) {
    TagScope tag("FF_OGG.OggCreate");
    auto* r = new OggFileRec;
    m->state = r;
    r->writing = true;
    r->name = name;
    ::unlink(name);
    // Kept in the record because MakeFile needs the settings at the first write, after this call
    // has returned.
    if (video) r->video = *video;
    if (audio) r->audio = *audio;
    r->haveVideo = video && video->width > 0;
    r->haveSound = audio != nullptr;
    // A given output format fixes the sound now. Otherwise OggSndSave settles it from the first
    // block it receives.
    if (audio && audio->outFormat) {
        r->wave = SndWaveFmtMakePCM(int32_t(audio->outFormat->samplesPerSec), audio->outFormat->channels, 16);
        r->soundKnown = true;
    }
    if (r->haveVideo) {
        r->width = video->width;
        r->height = video->height;
        m->width = r->width;
        m->height = r->height;
        m->bpp = 24;
        m->bytesPerPixel = 3;
    }
    m->hasVideo = r->haveVideo;
    m->hasSound = r->haveSound;
}

// The file is made by the first write, once the sound's format is known when it is not given.
void MakeFile(OggFileRec* r) {
    // Both save functions call this each time; only the first call gets past this line.
    if (r->handle) return;
    const double fps = r->video.frameRate > 0 ? r->video.frameRate : 25.0;
    // The slot holds thousands of bits per second. Clamping before the multiplication keeps the
    // product within 32 bits: the limit of 2000000 gives 2000000000, below the 2147483647 that
    // int32_t can hold.
    const int32_t bitRate = int32_t(std::clamp<int64_t>(r->video.bitRate, 0, 2000000) * 1000);
    r->handle = ogg_create(r->name.c_str(), r->haveVideo ? r->width : 0, r->height, fps, r->video.quality,
                           bitRate, r->soundKnown ? int32_t(r->wave.samplesPerSec) : 0, r->wave.channels,
                           r->audio.quality, -1);
    if (!r->handle) MovieError(8, __LINE__);
}

// Prepared copies, released however the call ends.
struct TempImg {
    Qimg img = {};
    ~TempImg() {
        // No pixels means FFInit found the caller's image usable as it was, so there is no copy to
        // free.
        if (img.pixPtr) ImgFree(&img);
    }
};
struct TempSound {
    RokSound snd = {};
    ~TempSound() {
        if (snd.sndData) SndFree(&snd);
    }
};

// Any failure while writing leaves no file behind.
template <class F>
int64_t Writing(OggFileRec* r, F&& write) {
    try {
        return write();
    } catch (...) {
        // Tells OggClose to discard the file instead of finishing it. The exception then travels
        // on to the caller unchanged.
        r->failed = true;
        throw;
    }
}

int64_t OggImgSave(MviRec* m, Qimg* img) {
    TagScope tag("FF_OGG.OggImgSave");
    OggFileRec* r = Rec(m);
    if (!r || !r->writing) MonAbort();
    if (!r->haveVideo) MovieError(5, __LINE__);
    return Writing(r, [&] {
        TempImg temp;
        Qimg* src = FFInit(kFmtOGG, img, 1, &temp.img);
        // Tested on the prepared image, before MakeFile: every picture must have the size given to
        // OggCreate, as the file is made with that size.
        if (src->resX != r->width || src->resY != r->height) MovieError(2, __LINE__);
        MakeFile(r);
        const int64_t written = ogg_video_write_bgr24(r->handle, src->pixPtr, size_t(src->totalBytes));
        if (written < 1) MovieError(2, __LINE__);
        // The record counts in 64 bits; the movie's 32-bit counter stops at its maximum instead of
        // wrapping.
        m->frameCount = int32_t(std::min<int64_t>(++r->framesWritten, INT32_MAX));
        return written;
    });
}

int64_t OggSndSave(MviRec* m, RokSound* snd) {
    TagScope tag("FF_OGG.OggSndSave");
    OggFileRec* r = Rec(m);
    // Nothing to write is answered with 0 and raises no error, unlike a picture sent to a file
    // without video.
    if (!r || !r->writing || !r->haveSound || !snd || snd->numOfSamples < 1) return int64_t(0);
    return Writing(r, [&] {
        if (!r->soundKnown) {
            r->wave = FFWriterSound(kFmtOGG, snd->waveFmt);
            r->soundKnown = true;
        }
        TempSound temp;
        RokSound* src = snd;
        // Compares the whole structure byte by byte, so a difference in any field sends the block
        // through SndConvert. Later blocks may therefore come in another format than the first.
        if (std::memcmp(&snd->waveFmt, &r->wave, sizeof r->wave) != 0) {
            SndConvert(snd, &temp.snd, &r->wave);
            src = &temp.snd;
        }
        MakeFile(r);
        const int64_t written =
            ogg_audio_write(r->handle, reinterpret_cast<const int16_t*>(src->sndData), src->numOfSamples);
        if (written < 0) MovieError(2, __LINE__);
        // Counts samples after conversion, at the rate of the file and not that of the caller's
        // block.
        r->samplesWritten += src->numOfSamples;
        m->sampleCount = r->samplesWritten;
        return written;
    });
}

void OggClose(MviRec* m) {
    OggFileRec* r = Rec(m);
    if (!r) return;
    // Cleared first, so a second close returns at once. The unique_ptr below then frees the record
    // on every way out, including the error at the end.
    m->state = nullptr;
    std::unique_ptr<OggFileRec> owner(r);
    // No handle: the open failed, or a writer never received anything and so made no file.
    if (!r->handle) return;
    if (r->writing && (r->failed || r->discard)) {
        ogg_discard(r->handle);
        return;
    }
    // Finishing can fail for a writer and must be reported; for a reader the result is ignored.
    if (ogg_close(r->handle) != 1 && r->writing) MovieError(2, __LINE__);
}

void OggDiscard(MviRec* m) {
    // Only sets the flag, so it has to come before OggClose, which does the discarding.
    if (OggFileRec* r = Rec(m)) r->discard = true;
}

const MviOps kOggMviOps = {
    .open = OggOpen,
    .sndLoad = OggLoad,
    .create = OggCreate,
    .imgSave = OggImgSave,
    .sndSave = OggSndSave,
    .close = OggClose,
    .discard = OggDiscard,
};

constexpr FFEntry kRead = {kCapSoundOnly | kCapSound, ".ogg", "OGG", "Ogg Vorbis", "OGG, Ogg Vorbis"};
constexpr FFEntry kWrite = {kCapSoundOnly | kCapSound, ".ogg", "OGG", "Ogg Vorbis", "OGG, Ogg Vorbis"};
constexpr FFDepthRow kDepth = {{24, 24, 24, 24, 24, 24}};

void videoSlot(QffVideo* slot) {
    slot->quality = 2.5;
}

void audioSlot(QffAudio* slot) {
    slot->quality = 2.0;
    slot->hasDialog = true;
}

bool audioDialog(QffAudio* slot, FFSaveOptions*, const WaveFmt&) {
    return DlgOneValue({.title = "Ogg Vorbis Audio Quality",
                        .unit = "Quality",
                        .minimum = -1,
                        .maximum = 10,
                        .smallStep = 0.1,
                        .largeStep = 1.0,
                        .decimals = 1},
                       slot->quality);
}

// The coder takes 16-bit sound between 8 and 48 kHz.
WaveFmt sound(const WaveFmt& in) {
    return SndWaveFmtMakePCM(std::clamp<int32_t>(int32_t(in.samplesPerSec), 8000, 48000), in.channels, 16);
}

void videoCodec(int32_t, int32_t, RokCodecInfo* i) {
    CodecSetName(i, "Ogg Theora video compression");
    CodecQuality(i, 4, -1, 10);
}

int32_t audioCodecCount() {
    return 1;
}

void audioCodec(int32_t, int32_t, RokCodecInfo* i) {
    CodecSetName(i, "Ogg Vorbis audio compression");
    CodecQuality(i, 4, -1, 10);
}

}  // namespace

// The extern gives the constant external linkage, which a const at namespace scope would otherwise
// lack. Operations not named here keep their default values.
extern const FormatDesc kOggFormat = {
    .id = kFmtOGG,
    .built = true,
    .read = &kRead,
    .write = &kWrite,
    .depth = &kDepth,
    .container = ContainerRule::Always,
    .videoSlot = videoSlot,
    .audioSlot = audioSlot,
    .soundRule = sound,
    .videoCodec = videoCodec,
    .audioCodecCount = audioCodecCount,
    .audioCodec = audioCodec,
    .audioDialog = audioDialog,
    .info = OggInfo,
    .mvi = &kOggMviOps,
};

}  // namespace rok
