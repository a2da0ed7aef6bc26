// Callback assignment and the exports that answer a source request from inside a callback.
#include "librok/engine/sources.h"

#include <cmath>
#include <cstring>

#include "librok/frame/exports.h"
#include "librok/frame/handles.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"
#include "librok/imaging/snd_basic.h"

namespace rok {

namespace {

// Shared buffers for answers given from memory. The exports below copy the host's picture or sound
// into them and point the request there, so the host may reuse its own data once the export
// returns. The next answer of the same sort overwrites them.
Qimg gSourceImage{};
RokSound gSourceSound{};
// One name for each stream, so a file answer for audio does not overwrite the name a video request
// still points to.
std::string gSourceName[2];

std::string& nameBuffer(int32_t kind) {
    return gSourceName[kind == kCurKindAudio ? 1 : 0];
}

// The request in progress, or null when no source callback of this handle runs.
SourceRequest* current(QrokOutput* h) {
    // Must come first, since the next line reads fields of h.
    OutCheck(h);
    return h->curKind != 0 ? h->curRequest : nullptr;
}

// Called last in each export, after the shared buffer is filled, so a copy that throws leaves the
// request's source and type as they were.
void answerMemory(SourceRequest* req, void* source) {
    req->source = source;
    req->type = kSrcMemory;
}

}  // namespace

Qimg* SourceImage() {
    return &gSourceImage;
}
RokSound* SourceSound() {
    return &gSourceSound;
}
const std::string& SourceFileName(int32_t kind) {
    return nameBuffer(kind);
}

// Ends the life of all shared buffers: a request that still points to one of them must not be used
// after this.
void SourcesRelease() {
    ImgFree(&gSourceImage);
    SndFree(&gSourceSound);
    gSourceName[0].clear();
    // clear alone keeps the capacity; shrink_to_fit asks for the memory itself to be given back.
    gSourceName[0].shrink_to_fit();
    gSourceName[1].clear();
    gSourceName[1].shrink_to_fit();
    CaptureUserProgress(nullptr);
}

}  // namespace rok

using namespace rok;

namespace {

// Assigning a callback leaves the error as it was; a null handle does nothing.
template <class CB>
CB assign(const char* name, QrokOutput* h, CB callback, CB QrokOutput::*field) {
    // Returns the callback just stored. Null can therefore mean a null handle or a callback that
    // was cleared on purpose.
    return RokExport<CB>(
        name, nullptr, {Arg("mOut", h)},
        [&]() -> CB {
            if (!LiveHandles<QrokOutput>().checkOrNull(h)) return nullptr;
            // The member pointer picks the field, so one body serves all the RokAssign exports. A
            // null callback is stored like another one and removes the earlier one.
            h->*field = callback;
            return callback;
        },
        kKeepError);
}

// isfinite turns down NaN and infinity; the comparison alone would let positive infinity through.
bool validRate(double rate) {
    return std::isfinite(rate) && rate > 0;
}

}  // namespace

extern "C" {

ROK_API RokVideoSourceCB RokAssignVideoSource(QrokOutput* mOut, RokVideoSourceCB callback) {
    return assign("RokAssignVideoSource", mOut, callback, &QrokOutput::videoSource);
}
ROK_API RokVideoFuncCB RokAssignVideoFunc(QrokOutput* mOut, RokVideoFuncCB callback) {
    return assign("RokAssignVideoFunc", mOut, callback, &QrokOutput::videoFunc);
}
ROK_API RokAudioSourceCB RokAssignAudioSource(QrokOutput* mOut, RokAudioSourceCB callback) {
    return assign("RokAssignAudioSource", mOut, callback, &QrokOutput::audioSource);
}
ROK_API RokAudioFuncCB RokAssignAudioFunc(QrokOutput* mOut, RokAudioFuncCB callback) {
    return assign("RokAssignAudioFunc", mOut, callback, &QrokOutput::audioFunc);
}
ROK_API RokProgressCB RokAssignProgress(QrokOutput* mOut, RokProgressCB callback) {
    return assign("RokAssignProgress", mOut, callback, &QrokOutput::progress);
}
ROK_API RokErrorCB RokAssignError(QrokOutput* mOut, RokErrorCB callback) {
    return assign("RokAssignError", mOut, callback, &QrokOutput::error);
}

// The request points into the name buffer of the current kind, not at fileName, so the host's
// string may go away after the call. The pointer holds until the next file answer of that kind or
// SourcesRelease.
ROK_API void RokSourceSetFile(QrokOutput* mOut, const char* fileName) {
    RokExportVoid("RokSourceSetFile", {Arg("mOut", mOut), Arg("fileName", fileName)}, [&] {
        SourceRequest* req = current(mOut);
        if (!req) return;
        std::string& buffer = nameBuffer(mOut->curKind);
        buffer = fileName ? fileName : "";
        req->source = buffer.data();
        req->type = kSrcFile;
        // Drops a rate set earlier in the same callback, so RokSourceSetFrameRate takes effect
        // when it is called after this export, not before.
        req->frameRate = K_AUTO_DOUBLE;
    });
}

ROK_API void RokSourceSetImage(QrokOutput* mOut, Qimg* mImg) {
    RokExportVoid("RokSourceSetImage", {Arg("mOut", mOut), Arg("mImg", (const Qimg*)mImg)}, [&] {
        SourceRequest* req = current(mOut);
        if (!req) return;
        ImgCheckHandle(mImg);
        // An image without pixels is no answer: the request stays as it was and no error is raised
        // here.
        if (!ImgHasPixels(mImg)) return;
        ImgCopy(mImg, &gSourceImage);
        answerMemory(req, &gSourceImage);
    });
}

ROK_API void RokSourceSetDIB(QrokOutput* mOut, RokDIB DIBhandle) {
    RokExportVoid("RokSourceSetDIB", {Arg("mOut", mOut), Arg("DIBhandle", (const void*)DIBhandle)}, [&] {
        SourceRequest* req = current(mOut);
        // A null bitmap, like one that HBitmapToQimg turns down below, leaves the request
        // unanswered without raising an error here.
        if (!req || !DIBhandle) return;
        if (HBitmapToQimg(static_cast<const DibSection*>(DIBhandle), &gSourceImage))
            answerMemory(req, &gSourceImage);
    });
}

ROK_API void RokSourceSetPixels(QrokOutput* mData, const void* pixPtr, const void* palPtr, int32_t resX,
                                int32_t resY, int32_t bpp) {
    RokExportVoid("RokSourceSetPixels",
                  {Arg("mData", mData), Arg("pixPtr", pixPtr), Arg("palPtr", palPtr), Arg("resX", resX),
                   Arg("resY", resY), Arg("bpp", bpp)},
                  [&] {
                      SourceRequest* req = current(mData);
                      if (!req) return;
                      // Checked ahead of both branches, because each of them lays out the shared
                      // image by this depth.
                      if (!ImgValidDepth(bpp)) FailWithCode(RokCode::BadInput);
                      const auto* palette = static_cast<const uint8_t*>(palPtr);
                      if (pixPtr) {
                          RawToQimg(&gSourceImage, pixPtr, palette, resX, resY, bpp);
                      } else {
                          ImgAlloc(&gSourceImage, resX, resY, bpp, __LINE__,
                                   "RokMain.RokSourceSetPixels.gImg");
                          // Without pixPtr the host gets a zero-filled picture of the requested
                          // size. The fill is needed because the shared image may still hold an
                          // earlier answer.
                          std::memset(gSourceImage.pixPtr, 0, size_t(gSourceImage.totalBytes));
                          // The palette is set in either case, or colours of an earlier answer
                          // would stay. A caller's palette must have the full size of
                          // gSourceImage.palette, whatever the depth.
                          if (palette)
                              std::memcpy(gSourceImage.palette, palette, sizeof gSourceImage.palette);
                          else
                              std::memset(gSourceImage.palette, 0, sizeof gSourceImage.palette);
                      }
                      answerMemory(req, &gSourceImage);
                  });
}

ROK_API void RokSourceSetSound(QrokOutput* mOut, RokSound* mSnd) {
    RokExportVoid("RokSourceSetSound", {Arg("mOut", mOut), Arg("mSnd", (const RokSound*)mSnd)}, [&] {
        SourceRequest* req = current(mOut);
        if (!req) return;
        LiveHandles<RokSound>().check(mSnd, RokCode::NoSound);
        const int64_t bytes = SndBytesInUse(mSnd);
        // The bytes in use must fit into the size the record declares, or the copy below would
        // read past sndData. An empty record is refused as well.
        if (bytes <= 0 || bytes > mSnd->sndSize) FailWithCode(RokCode::BadInput);
        SndAlloc(&gSourceSound, bytes, __LINE__, "RokMain.RokSourceSetSound.gSnd");
        std::memcpy(gSourceSound.sndData, mSnd->sndData, size_t(bytes));
        // SndAlloc is given a byte count alone, so the sample count and the format have to be
        // carried over separately.
        gSourceSound.numOfSamples = mSnd->numOfSamples;
        gSourceSound.waveFmt = mSnd->waveFmt;
        answerMemory(req, &gSourceSound);
    });
}

ROK_API void RokSourceSetSamples(QrokOutput* mOut, const void* sndPtr, int32_t numOfSamples,
                                 int32_t sampleRate, int32_t channels, int32_t bitsPerChannel) {
    RokExportVoid(
        "RokSourceSetSamples",
        {Arg("mOut", mOut), Arg("sndPtr", sndPtr), Arg("numOfSamples", numOfSamples),
         Arg("sampleRate", sampleRate), Arg("channels", channels), Arg("bitsPerChannel", bitsPerChannel)},
        [&] {
            SourceRequest* req = current(mOut);
            if (!req) return;
            if (numOfSamples < 0) FailWithCode(RokCode::BadInput);
            // A null pointer asks for silence, where just the length matters: 22050 samples at
            // 44100 give 0.5 seconds, and a rate of 0 or less gives 1 second. Channels and depth
            // are not checked on this path.
            if (!sndPtr) {
                req->source = nullptr;
                req->type = kSrcSilence;
                req->lengthTime = sampleRate > 0 ? double(numOfSamples) / sampleRate : 1.0;
                return;
            }
            WaveFmt wf = SndWaveFmtMakePCM(sampleRate, channels, bitsPerChannel);
            if (sampleRate <= 0 || channels <= 0 || channels > 255 || !SndWaveFmtPCMCheck(&wf))
                FailWithCode(RokCode::BadInput);
            // numOfSamples counts per channel and each sample takes whole bytes: 1000 samples of
            // 16-bit stereo need 1000 * 2 * 2 = 4000 bytes, and 24 bits give (24 + 7) / 8 = 3. The
            // first factor is widened to 64 bits so a large count cannot wrap before the limit is
            // tested.
            const int64_t bytes = int64_t(numOfSamples) * channels * ((bitsPerChannel + 7) / 8);
            // A count of 0 with a real pointer fails here, although silence accepts it.
            if (bytes <= 0 || bytes > kSndMaxBytes) FailWithCode(RokCode::BadInput);
            SndAlloc(&gSourceSound, bytes, __LINE__, "RokMain.RokSourceSetSamples.gSnd");
            std::memcpy(gSourceSound.sndData, sndPtr, size_t(bytes));
            gSourceSound.numOfSamples = numOfSamples;
            gSourceSound.waveFmt = wf;
            answerMemory(req, &gSourceSound);
        });
}

ROK_API void RokSourceSetFrameRate(QrokOutput* mOut, double frameRate) {
    RokExportVoid("RokSourceSetFrameRate", {Arg("mOut", mOut), Arg("frameRate", frameRate)}, [&] {
        SourceRequest* req = current(mOut);
        if (!req) return;
        if (!validRate(frameRate)) FailWithCode(RokCode::BadInput);
        req->frameRate = frameRate;
    });
}

// Just the sign counts: -5 is stored as -1, while 0 and 7 both become 1.
ROK_API void RokSourceSetDirection(QrokOutput* mOut, int32_t direction) {
    RokExportVoid("RokSourceSetDirection", {Arg("mOut", mOut), Arg("direction", direction)}, [&] {
        if (SourceRequest* req = current(mOut)) req->direction = direction < 0 ? -1 : 1;
    });
}

ROK_API void RokSourceSetKeyFrame(QrokOutput* mOut) {
    RokExportVoid("RokSourceSetKeyFrame", {Arg("mOut", mOut)}, [&] {
        SourceRequest* req = current(mOut);
        // In an audio callback the call has no effect, as a GOP belongs to video.
        if (req && mOut->curKind == kCurKindVideo) req->keyFrame = 1;
    });
}

// The host counts from 0 for both kinds: quant 0 is stored as 1 for video and as 0 for audio.
// INT32_MAX is stored unchanged for video, since adding 1 would overflow.
ROK_API void RokSourceSetStart(QrokOutput* mOut, int32_t quant) {
    RokExportVoid("RokSourceSetStart", {Arg("mOut", mOut), Arg("quant", quant)}, [&] {
        SourceRequest* req = current(mOut);
        if (!req) return;
        if (quant < 0) FailWithCode(RokCode::BadInput);
        // Video frames count from 1 inside the loop.
        req->start = mOut->curKind == kCurKindVideo && quant < INT32_MAX ? quant + 1 : quant;
    });
}

// A length is a count, not a position, so it is stored as given for frames and samples alike,
// without the shift RokSourceSetStart makes.
ROK_API void RokSourceSetLen(QrokOutput* mOut, int32_t quants) {
    RokExportVoid("RokSourceSetLen", {Arg("mOut", mOut), Arg("quants", quants)}, [&] {
        if (SourceRequest* req = current(mOut)) req->length = quants;
    });
}

// Time and position have separate fields; setting one does not clear the other.
ROK_API void RokSourceSetStartTime(QrokOutput* mOut, double sec) {
    RokExportVoid("RokSourceSetStartTime", {Arg("mOut", mOut), Arg("sec", sec)}, [&] {
        if (SourceRequest* req = current(mOut)) req->startTime = sec;
    });
}

ROK_API void RokSourceSetLenTime(QrokOutput* mOut, double secs) {
    RokExportVoid("RokSourceSetLenTime", {Arg("mOut", mOut), Arg("secs", secs)}, [&] {
        if (SourceRequest* req = current(mOut)) req->lengthTime = secs;
    });
}

// The request number is not incremented after a skip, so the host can be asked again with the same
// number and must remember what it has skipped.
ROK_API int32_t RokSourceSkip(QrokOutput* mOut) {
    return RokExport<int32_t>("RokSourceSkip", 0, {Arg("mOut", mOut)}, [&] {
        if (SourceRequest* req = current(mOut)) req->type = kSrcSkip;
        return 0;
    });
}

// Sets just the flag and leaves the source and type of the request alone.
ROK_API void RokSourceFinished(QrokOutput* mOut) {
    RokExportVoid("RokSourceFinished", {Arg("mOut", mOut)}, [&] {
        if (SourceRequest* req = current(mOut)) req->finished = 1;
    });
}

// Empties the picture itself. Unlike the RokSource exports it takes no output handle and needs no
// request in progress.
ROK_API void RokImgSkip(Qimg* mImg) {
    RokExportVoid("RokImgSkip", {Arg("mImg", (const Qimg*)mImg)}, [&] { ImgFree(ImgCheckHandle(mImg)); });
}

}  // extern "C"
