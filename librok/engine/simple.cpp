// One-call conversions and single-picture reading and writing.
#include <cmath>
#include <string>
#include <vector>

#include "librok/formats/registry.h"
#include "librok/formats/uni.h"
#include "librok/frame/errors.h"
#include "librok/frame/exports.h"
#include "librok/frame/monitor.h"
#include "librok/imaging/qimg.h"

namespace rok {

namespace {

// The lists of the simple conversion in progress (one at a time, like the conversion engine).
RokFileList* gVideoList = nullptr;
// Both lists are null between conversions. RokSimpleConvert creates them, the source callbacks
// read them while RokConvert runs, and a non-null pointer means a conversion is under way.
RokFileList* gAudioList = nullptr;

// Answers one source request from a list indexed from 0. With two files, requests 0 and 1 each set
// a file and request 2 reports the end; a name that cannot be fetched also ends the stream.
void SourceFromList(QrokOutput* h, RokFileList* list, int32_t number) {
    // A name longer than a path can be is never handed out cut short.
    std::vector<char> name(1 << 16, '\0');
    if (number >= 0 && number < RokListGetFileCount(list) && RokListGetName(list, number, name.data()))
        RokSourceSetFile(h, name.data());
    else
        RokSourceFinished(h);
}

// The callback gets just the handle and a number, so the list has to be reached through a
// file-level pointer.
void QConv_VideoSource_(QrokOutput* h, int32_t number) {
    SourceFromList(h, gVideoList, number);
}
void QConv_AudioSource_(QrokOutput* h, int32_t number) {
    SourceFromList(h, gAudioList, number);
}

// The action pointer may be null; the error code is set either way.
void QConv_Error_(QrokOutput*, const char*, int32_t* action) {
    if (action) *action = 2;
    SetErrorCode(RokCode::BadInput);
}

// Reads one frame (from 1) of any readable file into img.
void ReadFrame(const char* fileName, Qimg* img, int32_t frameNum, bool clampToCount) {
    UniInfoRec info;
    if (!UniInfo(fileName, &info, 0, 0, nullptr)) UniRefuse(fileName);
    UniRec reader;
    UniOpen(&reader, &info);
    try {
        int32_t frame = frameNum;
        // A number outside the file gives the nearest frame: with 10 frames, 25 becomes 9 and -3
        // becomes 0. A frame count of 0 would make the upper bound -1, below the lower one, so it
        // is raised to 0.
        if (clampToCount) frame = std::clamp(frameNum, 0, std::max(0, info.probe.frameCount - 1));
        UniImgLoad(&reader, img, frame + 1, 0);
    } catch (...) {
        // The reader is closed on this path too, before the load error goes on to the caller.
        UniClose(&reader);
        throw;
    }
    UniClose(&reader);
}

}  // namespace

}  // namespace rok

using namespace rok;

// Expands both inputs into file lists, takes the format from them where the caller left it
// automatic, and runs RokConvert on a temporary output handle whose source callbacks feed it file
// by file. The handle and the lists are gone again when the call returns.
extern "C" ROK_API int32_t RokSimpleConvert(const char* outputFile, const char* inputVideo,
                                            const char* inputAudio, int32_t resX, int32_t resY,
                                            double frameRate) {
    std::lock_guard hold(LibraryLock());  // the code returned is this call's own
    RokExport("RokSimpleConvert", int32_t{RokCode::Internal},
              {Arg("outputFile", outputFile), Arg("inputVideo", inputVideo), Arg("inputAudio", inputAudio),
               Arg("resX", resX), Arg("resY", resY), Arg("frameRate", frameRate)},
              [&]() -> int32_t {
                  // The thread that holds the library lock can take it again, as
                  // RokSimpleWriteImage does through RokWriteImage, so a call from inside a
                  // callback gets this far. It is refused here because it would replace the lists
                  // in use.
                  if (gVideoList || gAudioList) FailWithCode(RokCode::Internal, "Conversion already running");
                  const std::string out = outputFile ? outputFile : "";
                  const std::string video = inputVideo ? inputVideo : "";
                  const std::string audio = inputAudio ? inputAudio : "";
                  gVideoList = RokListCreate();
                  gAudioList = RokListCreate();
                  int32_t result = RokCode::Ok;
                  std::string text;
                  QrokOutput* h = nullptr;
                  try {
                      RokListAdd(gVideoList, video.c_str(), ROK_LIST_PICTURES, nullptr, 0);
                      RokListAdd(gAudioList, audio.c_str(), ROK_LIST_SOUND, nullptr, 0);
                      // With no usable file in either list the call ends before an output handle
                      // exists; h stays null and the clean-up skips RokFree.
                      if (RokListGetFileCount(gVideoList) == 0 && RokListGetFileCount(gAudioList) == 0) {
                          result = RokCode::BadInput;
                      } else {
                          int32_t w = 0, hgt = 0, bpp = 0, rate = 0, channels = 0, bits = 0;
                          RokListGetVideoFormat(gVideoList, &w, &hgt, &bpp);
                          RokListGetAudioFormat(gAudioList, &rate, &channels, &bits);
                          // The automatic value is matched within 0.0001 instead of exactly, so a
                          // small rounding difference still selects the rate of the list.
                          const double fps = std::fabs(frameRate - K_AUTO_DOUBLE) < 0.0001
                                                 ? RokListGetFrameRate(gVideoList)
                                                 : frameRate;
                          h = RokCreate();
                          RokVideoSetFrameRate(h, fps);
                          RokVideoSetKeepDuration(h, 0);
                          // Width and height are settled separately: resX 640 with an automatic
                          // resY passes 640 and the list's own height, not a proportional one.
                          RokVideoSetFormat(h, resX == K_AUTO ? w : resX, resY == K_AUTO ? hgt : resY, bpp);
                          RokAudioSetFormat(h, rate, channels, bits);
                          if (!video.empty()) {
                              RokAssignVideoSource(h, QConv_VideoSource_);
                              RokVideoSetFileName(h, out.c_str());
                          }
                          // The audio gets the same output name as the video, which asks for one
                          // file with both streams.
                          if (!audio.empty()) {
                              RokAssignAudioSource(h, QConv_AudioSource_);
                              RokAudioSetFileName(h, out.c_str());
                          }
                          RokAssignError(h, QConv_Error_);
                          result = RokConvert(h);
                          // Kept now, because the clean-up calls below can replace the current
                          // error text.
                          text = GetErrorText();
                      }
                  } catch (...) {
                      result = ReportInternalError();
                      text = GetErrorText();
                  }
                  // Reached after success and after a caught exception alike. The handle goes
                  // before the lists because its callbacks read them.
                  if (h) RokFree(h);
                  RokListFree(gVideoList);
                  RokListFree(gAudioList);
                  // Null marks that no conversion is running; without this the check at the top
                  // would refuse every later call.
                  gVideoList = gAudioList = nullptr;
                  // Puts the conversion's own outcome back over whatever the clean-up left. An
                  // internal error is set again together with its saved text.
                  if (result == RokCode::Internal)
                      SetInternalError(text);
                  else
                      SetErrorCode(result);
                  if (TraceExtra()) TraceLine("  result=" + std::to_string(result));
                  return result;
              });
    return GetErrorCode();
}

extern "C" ROK_API int32_t RokSimpleReadFirstImage(const char* fileName, Qimg* mImg) {
    std::lock_guard hold(LibraryLock());  // the code returned is this call's own
    RokExport("RokSimpleReadFirstImage", int32_t{RokCode::Internal},
              {Arg("mImg", mImg), Arg("fileName", fileName)}, [&]() -> int32_t {
                  ImgCheckHandle(mImg);
                  if (!fileName) FailWithCode(RokCode::BadInput);
                  Monitored([&] {
                      // The full reader is opened just when FFFirstPicture returns false, and then
                      // loads frame 0 without clamping.
                      if (!FFFirstPicture(fileName, mImg)) ReadFrame(fileName, mImg, 0, false);
                  });
                  return GetErrorCode();
              });
    return GetErrorCode();
}

// Clamps where RokReadImage fails: a frameNum outside the file gives the first or last frame.
extern "C" ROK_API int32_t RokSimpleReadImage(const char* fileName, int32_t frameNum, Qimg* mImg) {
    std::lock_guard hold(LibraryLock());  // the code returned is this call's own
    RokExport("RokSimpleReadImage", int32_t{RokCode::Internal},
              {Arg("mImg", mImg), Arg("fileName", fileName), Arg("frameNum", frameNum)}, [&]() -> int32_t {
                  ImgCheckHandle(mImg);
                  if (!fileName) FailWithCode(RokCode::BadInput);
                  Monitored([&] { ReadFrame(fileName, mImg, frameNum, true); });
                  return GetErrorCode();
              });
    return GetErrorCode();
}

// Writes the picture as a one-frame video through a temporary output handle. RokWriteImage creates
// the file and may change the depth of mImg in place; RokWriteClose finishes the file.
extern "C" ROK_API int32_t RokSimpleWriteImage(Qimg* mImg, const char* fileName, int32_t codecId,
                                               double quality) {
    std::lock_guard hold(LibraryLock());  // the code returned is this call's own
    RokExport("RokSimpleWriteImage", int32_t{RokCode::Internal},
              {Arg("mImg", mImg), Arg("fileName", fileName), Arg("codecId", codecId)}, [&]() -> int32_t {
                  ImgCheckHandle(mImg);
                  QrokOutput* h = RokCreate();
                  RokVideoSetFileName(h, fileName);
                  RokVideoSetFrameRate(h, 30.0);
                  RokVideoSetKeepDuration(h, 0);
                  RokVideoSetCodec(h, codecId);
                  RokVideoSetQuality(h, quality);
                  int32_t result = RokWriteImage(h, mImg);
                  // Saved before RokWriteClose, whose own outcome replaces the current error.
                  std::string text = GetErrorText();
                  RokWriteClose(h);
                  // The first failure wins: a close error becomes the result when the write
                  // returned 0, while a failed write keeps its own code and text.
                  if (result == 0 && GetErrorCode() != 0) {
                      result = GetErrorCode();
                      text = GetErrorText();
                  }
                  RokFree(h);
                  // The write's own outcome is the result, not the last call's.
                  if (result == RokCode::Internal)
                      SetInternalError(text);
                  else
                      SetErrorCode(result);
                  return result;
              });
    return GetErrorCode();
}
