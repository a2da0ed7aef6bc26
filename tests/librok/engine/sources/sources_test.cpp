// Source requests and the bridges to the host's callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "librok/engine/sources.h"
#include "librok/frame/rok.h"
#include "librok/imaging/qimg.h"
#include "librok/imaging/snd_basic.h"
#include "platform/dib.h"

using namespace rok;

namespace {

// What the test callbacks do, chosen per case.
enum class Answer {
    Nothing,
    Skip,
    File,
    Silence,
    Samples,
    Finished,
    // Gives a file and then start position 0, which video and audio requests treat differently.
    Start0,
    Throw,
    SetImageEmpty,
    Pixels,
    Dib
};
// The bitmap handed over for Answer::Dib; BitmapAnswer sets it before each request.
void* gDib = nullptr;
Answer gAnswer = Answer::Nothing;
// Request numbers in the order the callbacks got them. An empty list proves that the host was not
// called.
std::vector<int32_t> gNumbers;

// The callback gets just the handle and the request number, so the wanted behaviour comes in
// through globals. An answer without a case here leaves the request unanswered, which finishes
// that source.
void videoSource(QrokOutput* h, int32_t n) {
    gNumbers.push_back(n);
    switch (gAnswer) {
        case Answer::Skip:
            RokSourceSkip(h);
            break;
        case Answer::File:
            RokSourceSetFile(h, "/pictures/one.jpg");
            break;
        case Answer::Finished:
            RokSourceFinished(h);
            break;
        case Answer::Start0:
            RokSourceSetFile(h, "a.mpg");
            RokSourceSetStart(h, 0);
            break;
        case Answer::Throw:
            throw std::runtime_error("host failed");
        case Answer::SetImageEmpty: {
            // Created but never given a size, so it holds no pixels; RequestRules expects the
            // request to stay K_AUTO and finish.
            Qimg* img = RokImgCreate();
            RokSourceSetImage(h, img);
            RokImgFree(img);
            break;
        }
        case Answer::Pixels:
            // Null pixels with a valid size still count as a memory answer.
            RokSourceSetPixels(h, nullptr, nullptr, 4, 2, 8);
            break;
        case Answer::Dib:
            RokSourceSetDIB(h, gDib);
            break;
        default:
            break;
    }
}

void audioSource(QrokOutput* h, int32_t n) {
    gNumbers.push_back(n);
    // Four samples of two channels fill the eight values, so the last one, 8, shows that the whole
    // block arrived.
    static const int16_t samples[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    switch (gAnswer) {
        case Answer::Silence:
            // A null sample pointer asks for silence: 44100 samples at 44100 per second last 1.0
            // second.
            RokSourceSetSamples(h, nullptr, 44100, 44100, 2, 16);
            break;
        case Answer::Samples:
            RokSourceSetSamples(h, samples, 4, 22050, 2, 16);
            break;
        case Answer::Start0:
            RokSourceSetFile(h, "a.mp3");
            RokSourceSetStart(h, 0);
            break;
        default:
            break;
    }
}

class Sources : public ::testing::Test {
  protected:
    void SetUp() override {
        h_ = RokCreate();
        RokAssignVideoSource(h_, videoSource);
        RokAssignAudioSource(h_, audioSource);
        gNumbers.clear();
        // A process-wide value that an abort sets to 2; left alone, it would leak into the next
        // test.
        gConStopCode = 0;
    }
    void TearDown() override {
        // SourceFileName, SourceImage and SourceSound take no handle, so what they hold is shared
        // by the tests. AnswersOutsideACallbackDoNothing needs to find no file name left over.
        SourcesRelease();
        h_->status = 0;  // a converting handle is not freed
        RokFree(h_);
    }
    QrokOutput* h_ = nullptr;
    SourceRequest video_, audio_;
};

}  // namespace

TEST_F(Sources, RequestRules) {
    struct Case {
        Answer answer;
        int32_t type;
        int32_t numberAfter;
        int32_t finished;
    } cases[] = {
        {Answer::Nothing, K_AUTO, 1, 1},    {Answer::Skip, kSrcSkip, 0, 0},
        {Answer::File, kSrcFile, 1, 0},     {Answer::Finished, K_AUTO, 1, 1},
        {Answer::Pixels, kSrcMemory, 1, 0}, {Answer::SetImageEmpty, K_AUTO, 1, 1},
    };
    for (const Case& c : cases) {
        // A new request for each case starts at number 0 and unfinished. A request left K_AUTO
        // becomes finished, and a skip is the one answer that does not raise the number.
        SourceRequest req;
        gAnswer = c.answer;
        RokVideoSourceCBF_(h_, &req);
        EXPECT_EQ(req.type, c.type) << int(c.answer);
        EXPECT_EQ(req.number, c.numberAfter) << int(c.answer);
        EXPECT_EQ(req.finished, c.finished) << int(c.answer);
        // The current request is attached to the handle for the length of the callback, which is
        // how the RokSource functions find it.
        EXPECT_EQ(h_->curRequest, nullptr);
    }
    // A skipped request is asked again with the same number.
    SourceRequest req;
    gAnswer = Answer::Skip;
    gNumbers.clear();
    RokVideoSourceCBF_(h_, &req);
    gAnswer = Answer::File;
    RokVideoSourceCBF_(h_, &req);
    RokVideoSourceCBF_(h_, &req);
    EXPECT_EQ(gNumbers, (std::vector<int32_t>{0, 0, 1}));
}

TEST_F(Sources, FileAnswerUsesTheFileRate) {
    RokVideoSetFrameRate(h_, 25.0);
    gAnswer = Answer::Nothing;
    RokVideoSourceCBF_(h_, &video_);
    EXPECT_DOUBLE_EQ(video_.frameRate, 25.0);
    // The first call left video_ finished and at 25; asking again with the same request must
    // overwrite that rate.
    gAnswer = Answer::File;
    RokVideoSourceCBF_(h_, &video_);
    EXPECT_EQ(video_.frameRate, K_AUTO_DOUBLE);
    EXPECT_STREQ(static_cast<const char*>(video_.source), "/pictures/one.jpg");
    EXPECT_EQ(SourceFileName(kCurKindVideo), "/pictures/one.jpg");
    // audioSource has no File case, so this request goes unanswered, and even so the output's
    // video rate of 25 must not reach it.
    RokAudioSourceCBF_(h_, &audio_);
    EXPECT_EQ(audio_.frameRate, K_AUTO_DOUBLE);
}

TEST_F(Sources, StartCountsVideoFramesFromOne) {
    gAnswer = Answer::Start0;
    RokVideoSourceCBF_(h_, &video_);
    // Both callbacks pass 0. Video raises it to 1, while an audio position may be 0.
    EXPECT_EQ(video_.start, 1);
    RokAudioSourceCBF_(h_, &audio_);
    EXPECT_EQ(audio_.start, 0);
}

TEST_F(Sources, SilenceAndSamples) {
    gAnswer = Answer::Silence;
    RokAudioSourceCBF_(h_, &audio_);
    EXPECT_EQ(audio_.type, kSrcSilence);
    EXPECT_DOUBLE_EQ(audio_.lengthTime, 1.0);
    EXPECT_EQ(audio_.finished, 0);
    gAnswer = Answer::Samples;
    RokAudioSourceCBF_(h_, &audio_);
    ASSERT_EQ(audio_.type, kSrcMemory);
    const RokSound* snd = SourceSound();
    // The request points at the module's own sound record, not at the host's array.
    EXPECT_EQ(audio_.source, snd);
    EXPECT_EQ(snd->numOfSamples, 4);
    EXPECT_EQ(snd->waveFmt.samplesPerSec, 22050u);
    EXPECT_EQ(reinterpret_cast<const int16_t*>(snd->sndData)[7], 8);
}

TEST_F(Sources, AnswersOutsideACallbackDoNothing) {
    // No callback is running, so there is no request to fill; the calls return without raising an
    // error.
    RokSourceSetFile(h_, "x.jpg");
    RokSourceFinished(h_);
    EXPECT_EQ(RokSourceSkip(h_), 0);
    EXPECT_EQ(RokGetError(), 0);
    EXPECT_TRUE(SourceFileName(kCurKindVideo).empty());
}

TEST_F(Sources, AbortFinishesTheRequest) {
    // The flag is looked at before the host is asked, so gNumbers stays empty.
    h_->abortRequest = true;
    RokVideoSourceCBF_(h_, &video_);
    EXPECT_EQ(video_.finished, 1);
    EXPECT_EQ(gConStopCode, 2);
    EXPECT_TRUE(gNumbers.empty());
}

TEST_F(Sources, ThrowingHostIsContained) {
    gAnswer = Answer::Throw;
    RokVideoSourceCBF_(h_, &video_);
    // The bridge catches the exception and turns its text into error 100. Finishing the request
    // keeps the host from being asked again.
    EXPECT_EQ(RokGetError(), 100);
    EXPECT_STREQ(RokGetErrorStr(), "host failed");
    EXPECT_EQ(video_.finished, 1);
}

TEST_F(Sources, AssignRules) {
    EXPECT_EQ(RokAssignProgress(nullptr, nullptr), nullptr);
    // A rate of -1 is refused with error 3, which gives the assignments below an error they must
    // not clear.
    RokVideoSetFrameRate(h_, -1);
    ASSERT_EQ(RokGetError(), 3);
    EXPECT_EQ(RokAssignVideoSource(h_, videoSource), videoSource);
    EXPECT_EQ(RokGetError(), 3) << "assigning leaves the error";
    // The return value is the callback now set, not the one replaced, so assigning null returns
    // null.
    EXPECT_EQ(RokAssignVideoSource(h_, nullptr), nullptr);
    EXPECT_EQ(h_->videoSource, nullptr);
}

namespace {
int gFuncCalls = 0;
std::vector<int32_t> gFrameNumbers;
bool gDropNext = false;
void videoFunc(QrokOutput*, Qimg* img, int32_t frame) {
    ++gFuncCalls;
    gFrameNumbers.push_back(frame);
    int32_t w = 0;
    RokImgGetInfo(img, &w, nullptr, nullptr, nullptr, nullptr, nullptr);  // the frame works with exports
    EXPECT_EQ(RokGetError(), 0);
    // Emptying the frame is how the host drops it; the bridge then returns null.
    if (gDropNext) RokImgSkip(img);
}
std::vector<int32_t> gProgress;
void progress(QrokOutput* h, int32_t status, int32_t frames, int32_t samples) {
    gProgress = {status, frames, samples};
}
int32_t gAction = 0;
// The action arrives preset to 1, the value that also stands when no callback is assigned, and the
// host overwrites it.
void onError(QrokOutput*, const char* name, int32_t* action) {
    EXPECT_STREQ(name, "bad.jpg");
    EXPECT_EQ(*action, 1);
    *action = gAction;
}
}  // namespace

TEST_F(Sources, VideoFunctionDropsAndResizes) {
    RokAssignVideoFunc(h_, videoFunc);
    Qimg read{}, spare{};
    // Allocated directly instead of by RokImgCreate, so the record becomes a handle only through
    // the bridge.
    ImgAlloc(&read, 10, 6, 24, __LINE__, "test.read");
    std::memset(read.pixPtr, 50, size_t(read.totalBytes));
    FrameFuncRec rec;
    rec.read = &read;
    rec.spare = &spare;
    gFuncCalls = 0;
    gFrameNumbers.clear();
    gDropNext = false;
    EXPECT_EQ(RokVideoFuncCBF_(h_, &rec), &read) << "size not set: the frame keeps its size";
    gDropNext = true;
    EXPECT_EQ(RokVideoFuncCBF_(h_, &rec), nullptr);
    gDropNext = false;
    // RokImgSkip emptied the frame, so it needs pixels again.
    ImgAlloc(&read, 10, 6, 24, __LINE__, "test.read");
    RokVideoSetFormat(h_, 20, 12, 32);
    Qimg* out = RokVideoFuncCBF_(h_, &rec);
    // The returned pointer tells where the frame is: read when unchanged, spare when it had to be
    // converted.
    ASSERT_EQ(out, &spare);
    EXPECT_EQ(out->resX, 20);
    EXPECT_EQ(out->resY, 12);
    EXPECT_EQ(out->bpp, 32);
    // The dropped frame used up number 1 and is also counted in framesDelivered.
    EXPECT_EQ(gFrameNumbers, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(h_->framesDelivered, 3);
    EXPECT_FALSE(ImgIsLive(&read)) << "the frame is a handle only during the callback";
    ImgFree(&read);
    ImgFree(&spare);
}

TEST_F(Sources, AudioFunctionAdoptsTheFirstFormat) {
    RokSound read{}, spare{};
    // 100 samples of 2 channels and 2 bytes take 400 bytes.
    SndAlloc(&read, 400, __LINE__, "test.read");
    read.numOfSamples = 100;
    read.waveFmt = SndWaveFmtMakePCM(22050, 2, 16);
    SampleFuncRec rec;
    rec.read = &read;
    rec.spare = &spare;
    EXPECT_EQ(RokAudioFuncCBF_(h_, &rec), &read);
    EXPECT_FALSE(h_->file.audioFormatNotSet);
    EXPECT_EQ(h_->file.audioFormat.samplesPerSec, 22050u);
    EXPECT_EQ(h_->samplesDelivered, 100);
    // An empty block yields null, so there is nothing to pass on.
    read.numOfSamples = 0;
    EXPECT_EQ(RokAudioFuncCBF_(h_, &rec), nullptr);
    SndFree(&read);
    SndFree(&spare);
}

TEST_F(Sources, ProgressAndAbort) {
    RokAssignProgress(h_, progress);
    CaptureUserProgress(h_);
    h_->status = 3;
    ProgressRec rec;
    rec.frames = 12;
    rec.samplePos = 4410;
    rec.videoSeconds = 1.5;
    RokProgressCBF_(h_, &rec);
    EXPECT_EQ(gProgress, (std::vector<int32_t>{3, 12, 4410}));
    EXPECT_DOUBLE_EQ(h_->videoSeconds, 1.5);
    EXPECT_EQ(gConStopCode, 0);
    // The flag alone stops nothing; the next progress call turns it into stop code 2.
    h_->abortRequest = true;
    RokProgressCBF_(h_, &rec);
    EXPECT_EQ(gConStopCode, 2);
}

TEST_F(Sources, ErrorActions) {
    int32_t action = 0;
    RokErrorCBF_(h_, "bad.jpg", &action);
    EXPECT_EQ(action, 1) << "without a callback the outputs are deleted";
    EXPECT_EQ(RokGetError(), 100);
    RokAssignError(h_, onError);
    // 9 is included to show that the host's value is passed on without a range check.
    for (int32_t a : {2, 3, 4, 9}) {
        gAction = a;
        RokErrorCBF_(h_, "bad.jpg", &action);
        EXPECT_EQ(action, a);
    }
}

TEST(SourcesImage, ImgSkipEmptiesAnImage) {
    Qimg* img = RokImgCreate();
    RokImgRedim(img, 8, 8, 24);
    RokImgSkip(img);
    // Starting at -1 proves that the 0 below was written by the call.
    int32_t w = -1, bytes = -1;
    RokImgGetInfo(img, &w, nullptr, nullptr, &bytes, nullptr, nullptr);
    EXPECT_EQ(bytes, 0);
    RokImgSkip(nullptr);
    EXPECT_EQ(RokGetError(), 21);
    RokImgFree(img);
}

TEST_F(Sources, BitmapAnswer) {
    DibSection* dib = DibCreate(4, 2, 24);
    ASSERT_NE(dib, nullptr);
    // Four pixels of 3 bytes make 12 bytes a row.
    for (int y = 0; y < 2; ++y) std::memset(DibRow(dib, y), 90, 12);
    gAnswer = Answer::Dib;
    gDib = dib;
    RokVideoSourceCBF_(h_, &video_);
    EXPECT_EQ(video_.type, kSrcMemory);
    const Qimg* img = SourceImage();
    EXPECT_EQ(video_.source, img);
    EXPECT_EQ(img->resX, 4);
    EXPECT_EQ(img->resY, 2);
    EXPECT_EQ(img->pixPtr[5], 90);
    DibDelete(dib);
    // A bitmap that is not one leaves the request unanswered: that source kind ends.
    alignas(8) char notABitmap[64] = {};
    gDib = notABitmap;
    SourceRequest req;
    RokVideoSourceCBF_(h_, &req);
    EXPECT_EQ(req.type, K_AUTO);
    EXPECT_EQ(req.finished, 1);
}
