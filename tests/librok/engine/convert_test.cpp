// The conversion loop on real files: frame-rate matching, direction, skips, error actions and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "engine_fixture.h"

namespace {

using namespace enginetest;

// Everything a test's callbacks need; one conversion runs at a time.
struct Script {
    // Must be set by each test that uses Run, as VideoCB calls it without a check and an empty
    // std::function throws. The other two handlers may stay empty.
    std::function<void(QrokOutput*, int32_t)> video;
    std::function<void(QrokOutput*, Qimg*, int32_t)> func;
    std::function<void(QrokOutput*, const char*, int32_t*)> error;
    // Frame numbers are logged before the handler runs, so calls that skip or finish are recorded
    // too.
    std::vector<int32_t> videoCalls, funcCalls;
};
// The callbacks are plain function pointers without a user argument, so they reach the running
// test's script through this global. Run sets it before the conversion and clears it afterwards.
Script* gScript = nullptr;

void VideoCB(QrokOutput* h, int32_t n) {
    gScript->videoCalls.push_back(n);
    gScript->video(h, n);
}
void FuncCB(QrokOutput* h, Qimg* img, int32_t n) {
    gScript->funcCalls.push_back(n);
    if (gScript->func) gScript->func(h, img, n);
}
void ErrorCB(QrokOutput* h, const char* file, int32_t* action) {
    if (gScript->error) gScript->error(h, file, action);
}

// Flat grey pictures handed over from memory.
void GiveGrey(QrokOutput* h, int level) {
    // A row of 32 pixels takes 96 bytes, already a multiple of four, so no row padding is needed.
    // Equal bytes in all channels make the channel order irrelevant.
    std::vector<uint8_t> pix(32 * 24 * 3, static_cast<uint8_t>(level));
    RokSourceSetPixels(h, pix.data(), nullptr, 32, 24, 24);
}

class ConvertTest : public TempDir {
  protected:
    // Converts into a numbered JPEG sequence and returns the grey level of every written frame.
    std::vector<int> Run(Script& s, double outRate, bool keep, int32_t* result = nullptr) {
        gScript = &s;
        QrokOutput* h = RokCreate();
        RokAssignVideoSource(h, VideoCB);
        if (s.func) RokAssignVideoFunc(h, FuncCB);
        if (s.error) RokAssignError(h, ErrorCB);
        RokVideoSetFileName(h, P("f001.jpg").c_str());
        RokVideoSetFrameRate(h, outRate);
        RokVideoSetKeepDuration(h, keep ? -1 : 0);
        const int32_t r = RokConvert(h);
        // A caller that expects a failure passes `result` and checks the code itself; otherwise
        // anything but 0 fails the test.
        if (result)
            *result = r;
        else
            EXPECT_EQ(r, 0) << RokGetErrorStr();
        RokFree(h);
        gScript = nullptr;
        std::vector<int> greys;
        Qimg* img = RokImgCreate();
        // Reading stops at the first missing number, so a gap in the sequence shows up as a list
        // that is too short.
        for (int i = 1; i < 1000; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "f%03d.jpg", i);
            // A folder does not count as a frame: some tests create one called f002.jpg to block
            // the second write.
            if (!fs::is_regular_file(P(name))) break;
            EXPECT_EQ(RokSimpleReadImage(P(name).c_str(), 0, img), 0);
            // Rounds to the nearest multiple of 20 to absorb the JPEG loss. Any level from 50 to
            // 69 becomes 60, for example (57 + 10) / 20 * 20.
            greys.push_back((CentreGrey(img) + 10) / 20 * 20);
        }
        RokImgFree(img);
        return greys;
    }
};

TEST_F(ConvertTest, KeepDurationRepeatsAndDropsFrames) {
    struct Case {
        double outRate, srcRate;
        bool keep;
        int sources;
        std::vector<int> greys;
    } cases[] = {
        {25, 10, true, 4, {20, 20, 40, 40, 40, 60, 60, 80, 80, 80}},
        {25, 10, false, 4, {20, 40, 60, 80}},
        {25, 50, true, 6, {20, 60, 100}},
        {25, 5, true, 1, {20, 20, 20, 20, 20}},
    };
    for (const Case& c : cases) {
        // Run reads until a number is missing, so files of the previous case must go: the first
        // row leaves ten frames, the second writes four, and f005.jpg onwards would be read as its
        // output.
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        Script s;
        s.video = [&](QrokOutput* h, int32_t n) {
            if (n >= c.sources) return RokSourceFinished(h);
            // Source n has the level 20 * (n + 1), so the greys read back name the source frame
            // behind each file. In the 50 to 25 row, 20, 60, 100 are sources 0, 2 and 4.
            GiveGrey(h, 20 * (n + 1));
            RokSourceSetFrameRate(h, c.srcRate);
        };
        EXPECT_EQ(Run(s, c.outRate, c.keep), c.greys) << c.srcRate << " keep " << c.keep;
    }
}

TEST_F(ConvertTest, BackwardRangeOfAFile) {
    MakeGreyMovie("in.mpg", 10);
    Script s;
    s.video = [&](QrokOutput* h, int32_t n) {
        // One file supplies the whole range, so the next request for a source ends the conversion.
        if (n > 0) return RokSourceFinished(h);
        RokSourceSetFile(h, P("in.mpg").c_str());
        RokSourceSetStart(h, 2);  // the third frame
        RokSourceSetLen(h, 4);
        RokSourceSetDirection(h, -1);
    };
    // The range covers the third to sixth frame with levels 60 to 120, and the backward direction
    // starts at its far end.
    EXPECT_EQ(Run(s, 25, true), (std::vector<int>{120, 100, 80, 60}));
}

// The two skips differ in where they act. RokSourceSkip makes the loop ask for the same number
// again, hence 1 twice in videoCalls. RokImgSkip drops a frame already delivered, so level 60 is
// missing from the output although funcCalls still lists 2.
TEST_F(ConvertTest, SkipAsksAgainAndImgSkipDropsOneFrame) {
    Script s;
    bool skipped = false;
    s.video = [&](QrokOutput* h, int32_t n) {
        // The flag lets the second request for number 1 through; without it the source would skip
        // on every request.
        if (n == 1 && !skipped) {
            skipped = true;
            EXPECT_EQ(RokSourceSkip(h), 0);
            return;
        }
        if (n >= 4) return RokSourceFinished(h);
        GiveGrey(h, 20 * (n + 1));
    };
    s.func = [&](QrokOutput*, Qimg* img, int32_t n) {
        if (n == 2) RokImgSkip(img);
    };
    EXPECT_EQ(Run(s, 25, true), (std::vector<int>{20, 40, 80}));
    EXPECT_EQ(s.videoCalls, (std::vector<int32_t>{0, 1, 1, 2, 3, 4}));
    // Request 4 only reports the end and delivers no picture, so the frame function does not see
    // it.
    EXPECT_EQ(s.funcCalls, (std::vector<int32_t>{0, 1, 2, 3}));
}

// Both actions end the run with 100; they differ in what happens to the frames already written.
// With 1 the first picture is removed, with 2 it stays.
TEST_F(ConvertTest, ErrorActionsDeleteOrKeepTheOutput) {
    for (int32_t action : {1, 2}) {
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        fs::create_directory(P("f002.jpg"));  // the second frame cannot be written
        Script s;
        std::string failedFile;
        s.video = [&](QrokOutput* h, int32_t n) {
            if (n >= 3) return RokSourceFinished(h);
            GiveGrey(h, 100);
        };
        s.error = [&](QrokOutput*, const char* file, int32_t* a) {
            failedFile = file;
            *a = action;
        };
        int32_t result = -1;
        Run(s, 25, true, &result);
        EXPECT_EQ(result, 100) << action;
        // The callback gets the name of the output as it was set, not the name of the numbered
        // file that failed, f002.jpg.
        EXPECT_EQ(failedFile, P("f001.jpg"));
        EXPECT_EQ(fs::exists(P("f001.jpg")), action == 2) << action;
    }
}

TEST_F(ConvertTest, RetryIsLimited) {
    // A folder with the name of the second frame makes each attempt to write it fail, so retrying
    // cannot help.
    fs::create_directory(P("f002.jpg"));
    Script s;
    int errors = 0;
    s.video = [&](QrokOutput* h, int32_t n) {
        if (n >= 3) return RokSourceFinished(h);
        GiveGrey(h, 100);
    };
    s.error = [&](QrokOutput*, const char*, int32_t* a) {
        ++errors;
        *a = 3;
    };
    int32_t result = -1;
    Run(s, 25, true, &result);
    EXPECT_EQ(result, 100);
    EXPECT_EQ(errors, 4);  // the first failure and three retries, then the run stops
    // When the retries are used up, the output is removed just as with action 1.
    EXPECT_FALSE(fs::exists(P("f001.jpg")));
}

TEST_F(ConvertTest, OutputEqualToInputIsRefused) {
    MakeGreyMovie("same.mpg", 5);
    const auto before = fs::file_size(P("same.mpg"));
    QrokOutput* h = RokCreate();
    // Static because the callback is a lambda without captures, the only kind that converts to a
    // function pointer.
    static std::string name;
    name = P("same.mpg");
    RokAssignVideoSource(h, [](QrokOutput* o, int32_t n) {
        if (n == 0)
            RokSourceSetFile(o, name.c_str());
        else
            RokSourceFinished(o);
    });
    // The extra "/./" spells the same file differently, so comparing the two names as strings
    // would not detect the clash.
    RokVideoSetFileName(h, (dir_.string() + "/./same.mpg").c_str());
    RokVideoSetFormat(h, 64, 48, 24);
    EXPECT_EQ(RokConvert(h), 3);
    RokFree(h);
    ASSERT_TRUE(fs::exists(P("same.mpg")));
    // An unchanged size shows that the refusal came before the input was opened for writing and
    // truncated.
    EXPECT_EQ(fs::file_size(P("same.mpg")), before);
}

// The source never reports its end, so only the abort from the progress callback stops this run.
// The status is read inside that callback and must return to 0 by the last call.
TEST_F(ConvertTest, StatusAndAbort) {
    static std::vector<int32_t> statuses;
    // A static keeps its contents if the test is repeated in one process, and the checks on the
    // first entries need a fresh list.
    statuses.clear();
    QrokOutput* h = RokCreate();
    RokAssignVideoSource(h, [](QrokOutput* o, int32_t n) { GiveGrey(o, 40); });
    RokAssignProgress(h, [](QrokOutput* o, int32_t status, int32_t frames, int32_t) {
        statuses.push_back(RokGetStatus(o));
        if (frames >= 3) RokAbort(o);
    });
    RokVideoSetFileName(h, P("f001.jpg").c_str());
    EXPECT_EQ(RokConvert(h), 1);
    EXPECT_STREQ(RokGetErrorStr(), "Conversion aborted by user");
    EXPECT_EQ(statuses.front(), 1);
    EXPECT_EQ(statuses[1], 3);
    EXPECT_EQ(statuses.back(), 0);
    EXPECT_TRUE(fs::exists(P("f001.jpg")));  // an abort keeps what was written
    EXPECT_EQ(RokGetStatus(h), 0);
    RokFree(h);
}

// The nested call uses a separate handle, so the refusal applies to the whole library and not just
// to the busy handle. The outer run must still succeed and write both of its frames.
TEST_F(ConvertTest, ASecondConversionFromACallbackIsRefused) {
    static int32_t nested = -1;
    static QrokOutput* other = nullptr;
    other = RokCreate();
    RokVideoSetFileName(other, P("other001.jpg").c_str());
    QrokOutput* h = RokCreate();
    RokAssignVideoSource(h, [](QrokOutput* o, int32_t n) {
        if (n == 0) nested = RokConvert(other);
        if (n < 2)
            GiveGrey(o, 60);
        else
            RokSourceFinished(o);
    });
    RokVideoSetFileName(h, P("f001.jpg").c_str());
    EXPECT_EQ(RokConvert(h), 0) << RokGetErrorStr();
    EXPECT_EQ(nested, 100);
    EXPECT_TRUE(fs::exists(P("f002.jpg")));
    RokFree(h);
    RokFree(other);
}

TEST(ConvertTime, StringsAndEstimates) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{3725.5, "01:02:05"}, {0, "00:00:00"}, {59.9, "00:00:59"}};
    for (const Case& c : cases) {
        char buf[32] = "x";
        RokMakeTimeStr(c.seconds, buf);
        EXPECT_STREQ(buf, c.text);
    }
    QrokOutput* h = RokCreate();
    EXPECT_EQ(RokGetRemainingTime(h, 0, 0), 1.0);
    EXPECT_EQ(RokGetElapsedTime(h), 0.0);
    RokFree(h);
    // A null handle gives 0 and sets error 100, while a fresh handle with nothing done yet gives
    // an estimate of 1.0.
    EXPECT_EQ(RokGetRemainingTime(nullptr, 10, 10), 0.0);
    EXPECT_EQ(RokGetError(), 100);
}

TEST(ConvertSimple, EmptyInputsAreRefused) {
    EXPECT_EQ(RokSimpleConvert("/tmp/never-written.mpg", "", "", K_AUTO, K_AUTO, K_AUTO_DOUBLE), 2);
    EXPECT_STREQ(RokGetErrorStr(), "Invalid input file");
}

}  // namespace
