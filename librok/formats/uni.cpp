// The format-independent reader and writer, and the container dispatch behind it.
#include "librok/formats/uni.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "librok/frame/errors.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/geom_ops.h"
#include "librok/imaging/qimg.h"
#include "librok/imaging/snd_basic.h"

namespace rok {

// Routes pictures and sound between callers and one of three backends chosen by the record's kind:
// a single still, a numbered sequence of stills, or a container reached through its format's ops
// table. For reading, UniOpen copies a probe result into the record, and the load calls then keep
// its frame, time and sample positions current. For writing, UniCreate takes the format from the
// name, UniInit may replace it from the slots, and the first saved frame or sound block fixes the
// stream's properties and opens the container. UniClose ends both paths and resets the record.
const char* const kAviDialogTags[7] = {"IART", "ICMT", "ICOP", "IENG", "INAM", "IPRD", "ISBJ"};

UniRec::UniRec() = default;
UniRec::~UniRec() = default;

namespace {

// Runs its function when the scope ends, also when a close fails.
template <class F>
struct OnExit {
    F f;
    // A destructor is noexcept by default, so a function that raised here would end the program;
    // the guards below only reset records.
    ~OnExit() { f(); }
};
template <class F>
OnExit(F) -> OnExit<F>;

// Destroys and rebuilds the record in place because its copy assignment is deleted. It does not
// call MviClose, so an open container has to go through UniClose first.
void uniClear(UniRec* r) {
    r->~UniRec();
    new (r) UniRec();
}

// Raises movie error 1 for a record with no container attached, so callers need no null check on
// the table. Single entries may still be null, and each caller tests the one it uses.
const MviOps* mviOps(const MviRec* m) {
    if (!m->ops) FFFail(MonClass::Movie, 1, __LINE__);
    return m->ops;
}

void streamFromInfo(UniStream& s, const UniInfoRec& info) {
    const FFInfoRec& p = info.probe;
    s.width = p.width;
    s.height = p.height;
    s.bytesPerPixel = p.bytesPerPixel;
    s.bpp = p.bitsPerPixel;
    s.frameCount = p.frameCount;
    s.fps = p.fps;
    s.hasVideo = p.hasVideo;
    s.wave = p.wave;
    s.sampleRate = info.sampleRate;
    s.channels = info.channels;
    s.bitsPerSample = info.bitsPerSample;
    s.bytesPerSec = int32_t(p.wave.avgBytesPerSec);
    s.hasSound = p.hasSound;
}

// framePos counts from 1, so frame 1 is at time 0: at 25 frames per second, frame 51 gives (51 -
// 1) / 25 = 2 seconds. Without a rate the time stays 0 and nothing is divided.
void updateTime(UniRec* r) {
    UniStream& s = r->stream;
    s.timePos = s.fps > 0 ? (s.framePos - 1) / s.fps : 0.0;
}

int32_t slotFormat(const UniRec* r) {
    return r->video ? r->video->format : r->format;
}

// Fixes the writer's kind and opens the container on the first frame or block.
void uniCreateCheck(UniRec* r) {
    // Both save calls come through here, but the kind, sequence and container settled by the first
    // one hold until the record is cleared.
    if (r->checked) return;
    TagScope tag("ConForm.UniCreateCheck_");
    // A slot counts only for a writer of its own format (a separate sound file has its own
    // writer); a writer without slots takes what its own format can hold.
    const int32_t vformat = r->video ? r->video->format : r->format;
    const int32_t aformat = r->audio ? r->audio->format : r->format;
    const int32_t vflags = FFGetFlags(vformat, FFTable::Write);
    const int32_t aflags = FFGetFlags(aformat, FFTable::Write);
    // K_AUTO is ruled out before the bit test, so it is not mistaken for a set of flags.
    r->stream.hasVideo = vflags != K_AUTO && (vflags & kCapPictures) && vformat == r->format;
    r->stream.hasSound = aflags != K_AUTO && (aflags & kCapSound) && aformat == r->format;
    if (r->kind == kKindStill || r->kind == kKindSequence) {
        // A number in the name turns a still writer into a sequence writer; without one, each save
        // goes to the same name.
        SeqDesc seq = SeqSplit(r->name, kSeqDetect);
        if (seq.digits > 0) {
            r->kind = kKindSequence;
            r->seq = seq;
        } else {
            r->kind = kKindStill;
        }
    } else if (r->kind == kKindContainer) {
        MviCreate(&r->mvi, r->format, r->name.c_str(), r->stream.hasVideo ? r->video.get() : nullptr,
                  r->stream.hasSound ? r->audio.get() : nullptr);
        for (const AviInfoPair& p : r->aviInfo) MviSetInfo(&r->mvi, p.tag, p.value.c_str());
        // Read after MviCreate, which starts by resetting the whole container record. The
        // container's multiplier replaces the writer's only when it is above zero.
        r->stream.fixedChunk = r->mvi.fixedAudioChunks;
        if (r->mvi.chunkMultiplier > 0) r->chunkMultiplier = r->mvi.chunkMultiplier;
    } else {
        FFFail(MonClass::Uni, 1, __LINE__);
    }
    // Set last, so a create that raises leaves the writer unchecked.
    r->checked = true;
}

// Brings a frame to the writer's size and depth, in `temp` when it must change.
Qimg* fitFrame(UniRec* r, Qimg* img, Qimg* temp) {
    const UniStream& s = r->stream;
    Qimg* use = img;
    if (use->bpp != s.bpp) {
        ImgConvBpp(use, temp, s.bpp);
        use = temp;
    }
    // When depth and size both differ, temp already holds the converted picture and serves
    // ImgResample as source and target at once. A 32-bit 800x600 frame for a 24-bit 640x480 writer
    // takes both steps.
    if (use->resX != s.width || use->resY != s.height) {
        ImgResample(use, temp, s.width, s.height);
        use = temp;
    }
    // Returns the caller's own image when nothing had to change; UniImgSave compares the pointer
    // with its temp to know whether there is something to free.
    return use;
}

int64_t saveFrame(UniRec* r, Qimg* img) {
    const QffVideo* v = r->video.get();
    const double quality = v ? v->quality : 0.0;
    const int32_t codec = v ? v->codec : 0;
    switch (r->kind) {
        case kKindStill:
            ++r->stream.framePos;
            return ImgSave(r->name.c_str(), img, slotFormat(r), quality, codec);
        case kKindSequence: {
            // The file number follows the last frame saved, and framePos moves only after ImgSave
            // returns, so a save that raises leaves its number to the next one.
            const int32_t k = r->stream.framePos + 1;
            if (k == 1) r->name = SeqName(r->seq, 1);
            const int64_t bytes = ImgSave(SeqName(r->seq, k).c_str(), img, slotFormat(r), quality, codec);
            r->stream.framePos = k;
            return bytes;
        }
        case kKindContainer:
            if (!FFWritesAsContainer(r->format)) FFFail(MonClass::Movie, 1, __LINE__);
            ++r->stream.framePos;
            // Passed on just before the frame it is meant for; UniImgSave drops the request after
            // the save, also for the kinds that ignore it.
            if (r->keyNext) MviImgKeyNext(&r->mvi);
            return MviImgSave(&r->mvi, img);
        default:
            FFFail(MonClass::Uni, 1, __LINE__);
    }
}

// Compares the structures byte by byte, so a difference in any field makes UniSndSave convert the
// sound.
bool sameWave(const FFWaveFormat& a, const FFWaveFormat& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Widened to 64 bits before the multiplication: 600,000,000 samples of 4 bytes give 2,400,000,000,
// which a signed 32-bit product could not hold.
int64_t soundBytes(const RokSound* snd) {
    return int64_t(snd->numOfSamples) * snd->waveFmt.blockAlign;
}

// Hands whole chunks to a container that takes sound only in fixed sizes.
int64_t saveChunks(UniRec* r, RokSound* snd) {
    UniStream& s = r->stream;
    // The chunk is counted in samples and covers chunkMultiplier frames. At 44100 samples and 25
    // frames per second with a multiplier of 1 it is 44100 * 1 / 25 = 1764 samples, or 7056 bytes
    // with 4-byte blocks. Without a multiplier or a frame rate it is one second of sound.
    int64_t chunk = int64_t(s.sampleRate);
    if (r->chunkMultiplier > 0 && int64_t(s.fps) > 0) chunk = chunk * r->chunkMultiplier / int64_t(s.fps);
    const int64_t chunkBytes = std::max<int64_t>(1, chunk) * std::max<int32_t>(1, s.wave.blockAlign);
    // New sound goes behind what earlier calls left over, so chunks run on across the caller's
    // block borders.
    s.soundBuffer.insert(s.soundBuffer.end(), snd->sndData, snd->sndData + soundBytes(snd));
    // Stays 0 while the buffer holds less than a chunk, so the count returned can lag behind the
    // sound handed in.
    int64_t written = 0;
    size_t used = 0;
    while (int64_t(s.soundBuffer.size() - used) >= chunkBytes) {
        RokSound part{};
        SndAlloc(&part, chunkBytes, __LINE__, "ConForm.UniSndSave.chunk");
        std::memcpy(part.sndData, s.soundBuffer.data() + used, size_t(chunkBytes));
        part.numOfSamples = int32_t(chunkBytes / std::max<int32_t>(1, s.wave.blockAlign));
        part.waveFmt = s.wave;
        written += MviSndSave(&r->mvi, &part);
        SndFree(&part);
        used += size_t(chunkBytes);
    }
    // Removes the written chunks in one step and keeps the rest for the next call. With 7056-byte
    // chunks and 20000 bytes collected, two chunks (14112 bytes) go out and 5888 bytes stay.
    s.soundBuffer.erase(s.soundBuffer.begin(), s.soundBuffer.begin() + ptrdiff_t(used));
    return written;
}

}  // namespace

// ---- containers ----

void MviOpen(MviRec* m, int32_t format, const char* name, const FFScan* scan) {
    TagScope tag("ConForm.MviOpen");
    *m = MviRec{};
    const FormatDesc* desc = FFDesc(format);
    if (!desc || !desc->mvi || !desc->mvi->open) FFFail(MonClass::Movie, 1, __LINE__);
    m->format = format;
    m->desc = desc;
    // Set before the format's own open runs. If that raises, UniClose still finds ops and calls
    // the format's close, which must therefore cope with a record opened only in part.
    m->ops = desc->mvi;
    m->ops->open(m, name, scan);
}

void MviImgSetPos(MviRec* m, int32_t frame) {
    if (const MviOps* ops = mviOps(m); ops->setPos) ops->setPos(m, frame);
}

void MviImgLoad(MviRec* m, Qimg* img, int32_t frame, int32_t mode) {
    TagScope tag("ConForm.MviImgLoad");
    const MviOps* ops = mviOps(m);
    if (!ops->imgLoad || !m->hasVideo) FFFail(MonClass::Movie, 5, __LINE__);
    // The upper bound holds only when the container gives a frame count; with a count of 0 the
    // number goes on to the reader unchecked.
    if (frame > m->frameCount && m->frameCount > 0) FFFail(MonClass::Movie, 7, __LINE__);
    // After the end was reached, frames up to the current one can still be asked for; a later one
    // aborts instead of raising a movie error.
    if (m->atEnd && frame > m->curFrame) MonAbort();
    ops->imgLoad(m, img, frame, mode);
}

void MviSndLoad(MviRec* m, RokSound* snd, int64_t start, int32_t mode, int32_t count) {
    TagScope tag("ConForm.MviSndLoad");
    const MviOps* ops = mviOps(m);
    // Unlike a picture load, a missing sound stream is no error at this level: the caller gets
    // zero samples.
    if (!m->hasSound || !ops->sndLoad) {
        snd->numOfSamples = 0;
        return;
    }
    ops->sndLoad(m, snd, start, mode, count);
}

void MviCreate(MviRec* m, int32_t format, const char* name, const QffVideo* video, const QffAudio* audio) {
    TagScope tag("ConForm.MviCreate");
    *m = MviRec{};
    const FormatDesc* desc = FFDesc(format);
    if (!desc || !desc->mvi || !desc->mvi->create) FFFail(MonClass::Movie, 1, __LINE__);
    m->format = format;
    m->desc = desc;
    m->ops = desc->mvi;
    m->ops->create(m, name, video, audio);
}

void MviSetInfo(MviRec* m, const char* tag, const char* value) {
    if (const MviOps* ops = mviOps(m); ops->setInfo) ops->setInfo(m, tag, value);
}

// Does nothing, rather than raising, while there is no ops table, discard entry or state, so it
// may be called on a writer whose container is not open yet.
void MviDiscard(MviRec* m) {
    if (m->ops && m->ops->discard && m->state) m->ops->discard(m);
}

int64_t MviImgSave(MviRec* m, Qimg* img) {
    const MviOps* ops = mviOps(m);
    if (!ops->imgSave) FFFail(MonClass::Movie, 1, __LINE__);
    return ops->imgSave(m, img);
}

void MviImgKeyNext(MviRec* m) {
    if (m->ops && m->ops->keyNext && m->state) m->ops->keyNext(m);
}

int64_t MviSndSave(MviRec* m, RokSound* snd) {
    const MviOps* ops = mviOps(m);
    if (!ops->sndSave) FFFail(MonClass::Movie, 1, __LINE__);
    return ops->sndSave(m, snd);
}

void MviClose(MviRec* m) {
    TagScope tag("ConForm.MviClose");
    OnExit clear{[m] { *m = MviRec{}; }};
    if (m->ops && m->ops->close) m->ops->close(m);
}

// ---- reading ----

void UniOpen(UniRec* r, const UniInfoRec* info) {
    TagScope tag("ConForm.UniOpen");
    uniClear(r);
    r->format = info->format;
    r->kind = info->kind;
    r->name = info->name;
    streamFromInfo(r->stream, *info);
    // Only a container is opened here. Stills and sequences are read by name in each load, so a
    // file that has gone missing shows up there.
    switch (r->kind) {
        case kKindStill:
            break;
        case kKindSequence:
            r->seq = info->seq;
            break;
        case kKindContainer:
            MviOpen(&r->mvi, r->format, r->name.c_str(), &info->scan);
            break;
        default:
            FFFail(MonClass::Uni, 1, __LINE__);
    }
}

void UniImgSetPos(UniRec* r, int32_t frame) {
    if (r->kind == kKindContainer) {
        MviImgSetPos(&r->mvi, frame);
        // Read back from the container, which need not have moved to the frame asked for; one
        // without a setPos entry stays where it was.
        r->stream.framePos = r->mvi.curFrame;
    } else {
        r->stream.framePos = frame;
    }
    updateTime(r);
}

void UniImgLoad(UniRec* r, Qimg* img, int32_t frame, int32_t mode) {
    TagScope tag("ConForm.UniImgLoad");
    if (!r->stream.hasVideo) FFFail(MonClass::Movie, 5, __LINE__);
    switch (r->kind) {
        case kKindStill:
            // A still has one picture, so the frame number and mode are ignored and the position
            // becomes 1.
            ImgLoad(r->name.c_str(), img, r->format, nullptr);
            r->stream.framePos = 1;
            break;
        case kKindSequence:
            // The lower limit of 1 on the count still lets frame 1 through when the sequence was
            // never counted.
            if (frame < 1 || frame > std::max(1, r->seq.count)) FFFail(MonClass::Movie, 7, __LINE__);
            ImgLoad(SeqName(r->seq, frame).c_str(), img, r->format, nullptr);
            r->stream.framePos = frame;
            break;
        case kKindContainer:
            MviImgLoad(&r->mvi, img, frame, mode);
            r->stream.framePos = r->mvi.curFrame;
            break;
        default:
            FFFail(MonClass::Uni, 1, __LINE__);
    }
    updateTime(r);
}

void UniImgLoadAlpha(UniRec* r, Qimg* alpha, int32_t frame) {
    TagScope tag("ConForm.UniImgLoadAlpha");
    Qimg temp{};
    if (r->kind == kKindStill && r->stream.hasVideo) {
        // The format's own mask when its files carry one.
        ImgLoad(r->name.c_str(), &temp, r->format, alpha);
        r->stream.framePos = 1;
        updateTime(r);
    } else {
        // The frame has to be loaded before imgAlpha, which is given no frame number and so
        // depends on the reader's present state. Without that entry the mask is made from the
        // loaded pixels.
        UniImgLoad(r, &temp, frame, 1);
        if (r->kind == kKindContainer && r->mvi.ops && r->mvi.ops->imgAlpha)
            r->mvi.ops->imgAlpha(&r->mvi, alpha);
        else
            ImgMakeAlpha(&temp, alpha);
    }
    ImgFree(&temp);
}

void UniSndLoad(UniRec* r, RokSound* snd, int64_t start, int32_t mode, int32_t count) {
    TagScope tag("ConForm.UniSndLoad");
    if (count <= 0) MonAbort();
    if (!r->stream.hasSound) FFFail(MonClass::Movie, 5, __LINE__);
    if (r->kind != kKindContainer) FFFail(MonClass::Uni, 1, __LINE__);
    MviSndLoad(&r->mvi, snd, start, mode, count);
    // When the container has no sound, MviSndLoad has set zero samples and the position stays at
    // start. The time follows from it: sample 88200 at 44100 per second is 2 seconds.
    r->stream.samplePos = r->mvi.hasSound ? r->mvi.curSample : start + snd->numOfSamples;
    r->stream.audioTime = r->stream.sampleRate > 0 ? double(r->stream.samplePos) / r->stream.sampleRate : 0.0;
}

// ---- writing ----

void UniCreate(UniRec* r, const char* fileName) {
    TagScope tag("ConForm.UniCreate");
    uniClear(r);
    r->writing = true;
    r->name = fileName ? fileName : "";
    r->format = FFGetFormatFromName(r->name, FFTable::Write);
    const int32_t flags = FFGetFlags(r->format, FFTable::Write);
    // No file is created yet. A format that writes neither containers nor stills leaves the kind
    // at none, which the first save refuses unless UniInit finds another format.
    if (FFWritesAsContainer(r->format))
        r->kind = kKindContainer;
    else if (flags != K_AUTO && (flags & kCapStill))
        r->kind = kKindStill;
    r->stream.frameCount = 1;
}

void UniInit(UniRec* r, const FFSaveOptions* options, const QffVideo* video, const QffAudio* audio) {
    r->video = video ? std::make_unique<QffVideo>(*video) : nullptr;
    r->audio = audio ? std::make_unique<QffAudio>(*audio) : nullptr;
    if (options) r->aviInfo = options->pairs;
    // A sound-only writer, or a name without a known extension, takes its slot's format.
    int32_t format = r->format;
    // An audio slot alone decides the format. With both slots a format known from the name stays;
    // otherwise the audio slot's is taken, and the video slot's only if that is K_AUTO too.
    if (audio && (!video || format == K_AUTO)) format = audio->format;
    if (format == K_AUTO && video) format = video->format;
    if (format != r->format) {
        r->format = format;
        const int32_t flags = FFGetFlags(format, FFTable::Write);
        r->kind = FFWritesAsContainer(format)                ? kKindContainer
                  : (flags != K_AUTO && (flags & kCapStill)) ? kKindStill
                                                             : kKindNone;
    }
}

int64_t UniImgSave(UniRec* r, Qimg* img) {
    TagScope tag("ConForm.UniImgSave");
    if (!ImgHasPixels(img)) FFFail(MonClass::Image, 9, __LINE__);
    UniStream& s = r->stream;
    // The first frame fixes the size and depth of the whole output; fitFrame brings later frames
    // to them.
    if (!r->pictureCaptured) {
        s.width = img->resX;
        s.height = img->resY;
        s.bpp = img->bpp;
        s.bytesPerPixel = img->bytesPerPixel;
        if (r->video && r->video->frameRate > 0) s.fps = r->video->frameRate;
        r->pictureCaptured = true;
    }
    uniCreateCheck(r);
    if (!s.hasVideo) FFFail(MonClass::Movie, 5, __LINE__);
    Qimg temp{};
    Qimg* use = fitFrame(r, img, &temp);
    const int64_t bytes = saveFrame(r, use);
    r->keyNext = false;
    if (use == &temp) ImgFree(&temp);
    r->videoBytes += double(bytes);
    return bytes;
}

void UniImgKeyNext(UniRec* r) {
    r->keyNext = true;
}

int64_t UniSndSave(UniRec* r, RokSound* snd) {
    TagScope tag("ConForm.UniSndSave");
    // Empty sound returns before anything is captured, so it neither fixes the wave format nor
    // opens the container.
    if (!snd || snd->numOfSamples <= 0) return 0;
    UniStream& s = r->stream;
    // The first block's format becomes the stream's, and later blocks that differ from it are
    // converted.
    if (!r->soundCaptured) {
        s.wave = snd->waveFmt;
        s.sampleRate = snd->waveFmt.samplesPerSec;
        s.channels = snd->waveFmt.channels;
        s.bitsPerSample = snd->waveFmt.bitsPerSample;
        s.bytesPerSec = int32_t(snd->waveFmt.avgBytesPerSec);
        r->soundCaptured = true;
    }
    uniCreateCheck(r);
    if (!s.hasSound) FFFail(MonClass::Movie, 5, __LINE__);
    if (r->kind != kKindContainer) FFFail(MonClass::Uni, 1, __LINE__);
    RokSound converted{};
    RokSound* use = snd;
    if (!sameWave(snd->waveFmt, s.wave)) {
        SndConvert(snd, &converted, &s.wave);
        use = &converted;
    }
    const int64_t bytes = s.fixedChunk ? saveChunks(r, use) : MviSndSave(&r->mvi, use);
    if (use == &converted) SndFree(&converted);
    r->audioBytes += double(bytes);
    return bytes;
}

void UniClose(UniRec* r) {
    // A still or sequence has no ops, but its name and kind are set, so it goes on to be reset.
    if (r->kind == kKindNone && r->format == kFmtNone && r->name.empty() && !r->mvi.ops) return;
    TagScope tag("ConForm.UniClose");
    // The record is cleared even when the container fails to close, so it is never closed twice.
    OnExit clear{[r] { uniClear(r); }};
    if (r->mvi.ops) MviClose(&r->mvi);
}

}  // namespace rok
