// Read handles that hand out frames, alpha masks and sound by position, and direct writing on an output
// handle.
#include <cstring>

#include "librok/formats/uni.h"
#include "librok/frame/errors.h"
#include "librok/frame/exports.h"
#include "librok/frame/handles.h"
#include "librok/engine/output.h"
#include "librok/imaging/qimg.h"
#include "librok/imaging/snd_basic.h"

// State behind one read handle. RokReadOpen fills info by probing the file, opens reader from it
// and registers the pointer. RokReadImage decodes into frame and copies the picture out,
// RokReadAlpha and RokReadSound load straight into the caller's record, and RokReadClose
// unregisters the pointer before it takes the contents apart.
struct QrokInput {
    // Set after UniOpen has returned, so RokReadClose closes a reader that was really opened.
    bool open = false;
    rok::UniInfoRec info;
    rok::UniRec reader;
    // Stays with the handle between reads. Until a picture has been decoded pixPtr is null and
    // RokReadClose has nothing to free.
    Qimg frame{};
};

namespace rok {

namespace {

HandleRegistry<QrokInput>& Inputs() {
    return LiveHandles<QrokInput>();
}

QrokOutput* CheckOutput(QrokOutput* h) {
    return LiveHandles<QrokOutput>().check(h, RokCode::NoOutput);
}
// A bad read handle is given the same NoOutput code as a bad output handle, so the code alone does
// not tell which kind was wrong.
QrokInput* CheckInput(QrokInput* r) {
    return Inputs().check(r, RokCode::NoOutput);
}

RokSound* CheckSound(RokSound* snd) {
    return LiveHandles<RokSound>().check(snd, RokCode::NoSound);
}

// Creates the direct writers on the first write (RokFileCheckCreate_).
void RokFileCheckCreate_(QrokOutput* h) {
    QrokFileOut& f = h->file;
    // One open writer is enough to count as created: if the other one failed, later writes do not
    // try it again. If both failed, the next write starts over.
    if (f.videoFileOpen || f.audioFileOpen) return;
    if (TraceExtra()) TraceLine("  RokFileCheckCreate_");
    RokOut_PrepareVideo(h);
    RokOut_PrepareAudio(h);
    // Equal names mean one file for both streams, written through videoWriter while audioWriter
    // stays closed. Two empty names are equal as well, but then none of the create calls below
    // runs.
    f.sameFile = f.videoFileName == f.audioFileName;
    QffVideo* video = OutVideoSlot(h);
    QffAudio* audio = OutAudioSlot(h);
    // The flag is raised last, so a writer whose creation or setup throws counts as not open, and
    // the write that needs it ends in Movie error 5.
    auto create = [&](UniRec* w, const std::string& name, bool& openFlag) {
        try {
            UniCreate(w, name.c_str());
            UniInit(w, &f.saveOptions, video, audio);
            openFlag = true;
        } catch (...) {
            ReportInternalError();  // the other writer is still tried
        }
    };
    if (!f.videoFileName.empty() && video) create(&f.videoWriter, f.videoFileName, f.videoFileOpen);
    if (!f.audioFileName.empty() && audio && !f.sameFile)
        create(&f.audioWriter, f.audioFileName, f.audioFileOpen);
    // Covers a shared file without a video slot, where the first create was skipped: the audio
    // still opens it through videoWriter. It is also a second try when the first one failed.
    if (f.sameFile && !f.videoFileOpen && !f.audioFileName.empty() && audio)
        create(&f.videoWriter, f.audioFileName, f.videoFileOpen);
    // These are set even when a create failed, so the open flags, not these pointers, tell whether
    // a writer can be used.
    h->curVideoWriter = &f.videoWriter;
    h->curAudioWriter = f.sameFile ? &f.videoWriter : &f.audioWriter;
}

void CloseWriter(UniRec* w, bool& openFlag, const char* closed, const char* already) {
    if (openFlag) {
        // Cleared before UniClose, so if that throws, a later call does not close the same writer
        // twice.
        openFlag = false;
        UniClose(w);
        if (TraceExtra()) TraceLine(closed);
    } else if (TraceExtra()) {
        TraceLine(already);
    }
}

}  // namespace

}  // namespace rok

using namespace rok;

// Returns a handle when the file is recognised and holds video or sound, otherwise null. The
// unique_ptr owns the record until the last step, so an exception from UniOpen frees it before it
// was ever registered.
extern "C" ROK_API QrokInput* RokReadOpen(const char* fileName, int32_t seqDetect,
                                          RokScanCallback scanCallback, intptr_t callbackValue) {
    return RokExport("RokReadOpen", static_cast<QrokInput*>(nullptr),
                     {Arg("fileName", fileName), Arg("seqDetect", seqDetect)}, [&]() -> QrokInput* {
                         auto input = std::make_unique<QrokInput>();
                         // The order of the tests matters: a null name does not reach UniInfo, and
                         // the probe flags are read after UniInfo has filled them.
                         if (fileName &&
                             UniInfo(fileName, &input->info, seqDetect, callbackValue, scanCallback) &&
                             (input->info.probe.hasVideo || input->info.probe.hasSound)) {
                             UniOpen(&input->reader, &input->info);
                             input->open = true;
                             if (TraceExtra()) TraceLine("  file is open");
                             Inputs().add(input.get());
                             return input.release();
                         }
                         if (TraceExtra()) TraceLine("  file not supported");
                         return nullptr;
                     });
}

extern "C" ROK_API void RokReadInfo(QrokInput* mRead, RokFileInfo* info) {
    RokExportVoid("RokReadInfo", {Arg("mRead", static_cast<const void*>(mRead))}, [&] {
        if (!info) return;
        if (!Inputs().checkOrNull(mRead)) {
            // When checkOrNull gives null, the record is zeroed so the caller does not take
            // leftovers for file data.
            std::memset(info, 0, sizeof *info);
            return;
        }
        UniInfoToPublic(mRead->info, info);
    });
}

// frameNum counts from 0 and the reader from 1, so frame 0 is loaded as position 1. The picture is
// decoded into the handle's own frame and then copied, so the caller may change mImg without
// touching the reader's working image.
extern "C" ROK_API int32_t RokReadImage(QrokInput* mRead, int32_t frameNum, Qimg* mImg) {
    std::lock_guard hold(LibraryLock());  // the code returned is this call's own
    RokExport("RokReadImage", int32_t{RokCode::Internal},
              {Arg("mRead", static_cast<const void*>(mRead)), Arg("frameNum", frameNum), Arg("mImg", mImg)},
              [&]() -> int32_t {
                  QrokInput* r = CheckInput(mRead);
                  ImgCheckHandle(mImg);
                  Monitored([&] {
                      // The upper bound keeps frameNum + 1 inside int32_t: 2147483646 becomes
                      // 2147483647, the last value that fits.
                      if (frameNum < 0 || frameNum >= INT32_MAX) MonSetError(MonClass::Movie, 7, __LINE__);
                      UniImgLoad(&r->reader, &r->frame, frameNum + 1, 1);
                      ImgCopy(&r->frame, mImg);
                  });
                  return GetErrorCode();
              });
    return GetErrorCode();
}

// Loads the mask directly into mImg and then puts the reader back where it was, so reading a mask
// between two pictures does not shift the picture sequence.
extern "C" ROK_API int32_t RokReadAlpha(QrokInput* mRead, int32_t frameNum, Qimg* mImg) {
    std::lock_guard hold(LibraryLock());  // the code returned is this call's own
    RokExport("RokReadAlpha", int32_t{RokCode::Internal},
              {Arg("mRead", static_cast<const void*>(mRead)), Arg("frameNum", frameNum), Arg("mImg", mImg)},
              [&]() -> int32_t {
                  QrokInput* r = CheckInput(mRead);
                  ImgCheckHandle(mImg);
                  const int32_t previous = r->reader.stream.framePos;
                  Monitored([&] {
                      if (frameNum < 0 || frameNum >= INT32_MAX) MonSetError(MonClass::Movie, 7, __LINE__);
                      UniImgLoadAlpha(&r->reader, mImg, frameNum + 1);
                      // The reader counts from 1, so a saved value below 1 is no frame position
                      // and is not restored.
                      if (previous >= 1) UniImgSetPos(&r->reader, previous);
                  });
                  return GetErrorCode();
              });
    return GetErrorCode();
}

// Samples count from 0 in the reader too, so startSample is passed on without the + 1 that frames
// need.
extern "C" ROK_API int32_t RokReadSound(QrokInput* mRead, int32_t startSample, int32_t numSamples,
                                        RokSound* mSnd) {
    std::lock_guard hold(LibraryLock());  // the code returned is this call's own
    RokExport("RokReadSound", int32_t{RokCode::Internal},
              {Arg("mRead", static_cast<const void*>(mRead)), Arg("startSample", startSample),
               Arg("numSamples", numSamples), Arg("mSnd", mSnd)},
              [&]() -> int32_t {
                  QrokInput* r = CheckInput(mRead);
                  CheckSound(mSnd);
                  Monitored([&] {
                      if (startSample < 0) MonSetError(MonClass::Movie, 7, __LINE__);
                      UniSndLoad(&r->reader, mSnd, startSample, 0, numSamples);
                  });
                  return GetErrorCode();
              });
    return GetErrorCode();
}

extern "C" ROK_API void RokReadClose(QrokInput* mRead) {
    RokExportVoid("RokReadClose", {Arg("mRead", static_cast<const void*>(mRead))}, [&] {
        if (!Inputs().checkOrNull(mRead)) return;
        // Unregistered first, so the pointer is no longer accepted once its contents start to go.
        Inputs().remove(mRead);
        // Takes ownership back from the caller, so the record is deleted even when ImgFree or
        // UniClose throws.
        std::unique_ptr<QrokInput> owner(mRead);
        if (mRead->frame.pixPtr) ImgFree(&mRead->frame);
        if (mRead->open) UniClose(&mRead->reader);
    });
}

extern "C" ROK_API int32_t RokWriteImage(QrokOutput* mOut, Qimg* mImg) {
    std::lock_guard hold(LibraryLock());  // the code returned is this call's own
    RokExport("RokWriteImage", int32_t{RokCode::Internal},
              {Arg("mOut", static_cast<const void*>(mOut)), Arg("mImg", mImg)}, [&]() -> int32_t {
                  QrokOutput* h = CheckOutput(mOut);
                  ImgCheckHandle(mImg);
                  Monitored([&] {
                      RokFileCheckCreate_(h);
                      // A failed create is reported but not thrown, so the flag has to be tested
                      // before the writer is used.
                      if (!h->file.videoFileOpen) MonSetError(MonClass::Movie, 5, __LINE__);
                      // Converts in place, so the caller's own image changes depth: a 32-bit
                      // picture written to a 24-bit output is 24-bit afterwards. While sizeNotSet
                      // holds, the picture is passed on as it is.
                      if (!h->file.sizeNotSet && mImg->bpp != h->file.bpp)
                          ImgConvBpp(mImg, mImg, h->file.bpp);
                      UniImgSave(&h->file.videoWriter, mImg);
                  });
                  return GetErrorCode();
              });
    return GetErrorCode();
}

// Unlike RokWriteImage, this leaves the caller's data alone: sound in another format is converted
// into a temporary record and that one is saved.
extern "C" ROK_API int32_t RokWriteSound(QrokOutput* mOut, RokSound* mSnd) {
    std::lock_guard hold(LibraryLock());  // the code returned is this call's own
    RokExport("RokWriteSound", int32_t{RokCode::Internal},
              {Arg("mOut", static_cast<const void*>(mOut)), Arg("mSnd", mSnd)}, [&]() -> int32_t {
                  QrokOutput* h = CheckOutput(mOut);
                  CheckSound(mSnd);
                  // Declared outside the Monitored body so the code after it can free the
                  // converted data.
                  RokSound temp{};
                  Monitored([&] {
                      RokFileCheckCreate_(h);
                      // In a shared file the sound goes through videoWriter, so videoFileOpen is
                      // the flag that counts; audioFileOpen stays false there.
                      UniRec* w = h->file.sameFile ? &h->file.videoWriter : &h->file.audioWriter;
                      const bool open = h->file.sameFile ? h->file.videoFileOpen : h->file.audioFileOpen;
                      if (!open) MonSetError(MonClass::Movie, 5, __LINE__);
                      RokSound* use = mSnd;
                      WaveFmt want;
                      // Copying the bytes reads audioFormat as a WaveFmt without a pointer cast.
                      // It needs audioFormat to be at least sizeof(WaveFmt) bytes long.
                      std::memcpy(&want, &h->file.audioFormat, sizeof want);
                      if (!h->file.audioFormatNotSet && SndWaveFmtCompare(&mSnd->waveFmt, &want) != 0) {
                          SndConvert(mSnd, &temp, &want);
                          use = &temp;
                      }
                      UniSndSave(w, use);
                  });
                  if (temp.sndData) SndFree(&temp);
                  return GetErrorCode();
              });
    return GetErrorCode();
}

extern "C" ROK_API void RokWriteClose(QrokOutput* mOut) {
    RokExportVoid("RokWriteClose", {Arg("mOut", static_cast<const void*>(mOut))}, [&] {
        QrokOutput* h = CheckOutput(mOut);
        QrokFileOut& f = h->file;
        // The audio writer closes even when the video writer fails; the first failure is reported.
        std::exception_ptr failure;
        try {
            CloseWriter(&f.videoWriter, f.videoFileOpen, "  video file closed",
                        "  video file was already closed");
        } catch (...) {
            failure = std::current_exception();
        }
        // For a shared file audioFileOpen is false, so this step just traces that the file was
        // already closed. A second RokWriteClose takes the same path for both writers.
        try {
            CloseWriter(&f.audioWriter, f.audioFileOpen, "  audio file closed",
                        "  audio file was already closed");
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
        // Reset before the rethrow, so the handle does not keep pointing at closed writers after a
        // failure.
        h->curVideoWriter = h->curAudioWriter = nullptr;
        if (failure) std::rethrow_exception(failure);
    });
}
