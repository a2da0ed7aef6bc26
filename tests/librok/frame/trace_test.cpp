// The trace file: where it goes, its start lines, extra-detail lines, error entries and stopping.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "librok/formats/registry.h"
#include "librok/frame/errors.h"
#include "librok/frame/exports.h"
#include "librok/frame/monitor.h"
#include "librok/frame/rok.h"

extern "C" {
#include <libavutil/log.h>
}

namespace fs = std::filesystem;

namespace {

// Starts a trace in a throwaway folder, makes library calls and compares the lines that reach the
// file. The fixture counts the start lines once, so Written returns just what a test added.
// Tracing is process-wide: the fixture stops it before deleting the folder, and the tests without
// the fixture either fail to start it or stop it themselves. Files are often read back while
// tracing is still on, so lines have to reach the disk as they are written. The unload test leaves
// its leftovers in a child process and reads the report afterwards.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class TraceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/rok-trace-XXXXXX";
        dir_ = mkdtemp(pattern);
        // Must come before RokLogStart, which places a bare file name in the librok folder below
        // this directory.
        setenv("XDG_STATE_HOME", dir_.c_str(), 1);
        RokLogStart("trace.txt");
        path_ = dir_ + "/librok/trace.txt";
        // A fatal failure here skips the test body, while TearDown still runs.
        ASSERT_TRUE(fs::exists(path_));
        start_ = Lines(path_).size();
    }
    void TearDown() override {
        RokLogStop();
        fs::remove_all(dir_);
    }
    // Lines written since the start lines.
    std::vector<std::string> Written() {
        auto all = Lines(path_);
        // Needs a file of at least start_ lines. That holds while the trace only grows; the
        // restart test reads the file directly instead.
        return {all.begin() + static_cast<long>(start_), all.end()};
    }
    std::string dir_, path_;
    size_t start_ = 0;
};

TEST_F(TraceTest, BareNameGoesToTheStateFolderWithStartLines) {
    auto lines = Lines(path_);
    // Fatal, because the loop below indexes the first nine lines. More start lines may follow
    // them.
    ASSERT_GE(lines.size(), 9u);
    const std::regex patterns[] = {
        std::regex(R"(librok 4\.2\.0)"),
        std::regex(R"(Trace started at \d{4}-\d{2}-\d{2}, \d{2}:\d{2})"),
        std::regex(R"(OS: \S+ v\d+\.\d+ - build \d+ - .*)"),
        std::regex(R"(CPU: .+, processors: \d+)"),
        std::regex(std::string(75, '_')),
        std::regex(R"(#Physical memory:)"),
        std::regex(R"(#  total: [\d,]+ MB, free: [\d,]+ MB)"),
        std::regex(R"(#Swap memory:)"),
        std::regex(R"(#  total: [\d,]+ MB, free: [\d,]+ MB)"),
    };
    for (size_t i = 0; i < std::size(patterns); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], patterns[i])) << "line " << i << ": " << lines[i];
    EXPECT_EQ(TraceFileName(), path_);
}

TEST_F(TraceTest, StartingAgainTruncates) {
    TraceLine("marker");
    RokLogStart("trace.txt");
    for (const auto& line : Lines(path_)) EXPECT_NE(line, "marker");
}

TEST_F(TraceTest, ExtraDetailLinesAndValueTexts) {
    // Calls and their arguments are written only while extra detail is on.
    RokLogExtra(1);
    int32_t r = RokExport("RokVideoSetFormat", int32_t(0),
                          {Arg("mOut", reinterpret_cast<const void*>(uintptr_t(1234))), Arg("resX", K_AUTO),
                           Arg("resY", 576), Arg("bpp", 24)},
                          [] { return int32_t(0); });
    EXPECT_EQ(r, 0);
    RokExportVoid("RokSomething",
                  {Arg("quality", 0.5), Arg("keep", K_AUTO_DOUBLE), ArgBool("flag", -1), ArgBool("off", 0),
                   ArgColor("color", RokRGB(1, 2, 3)), Arg("none", static_cast<const void*>(nullptr)),
                   Arg("fileName", "a.mpg"), rok::ArgFormat("fmt", K_AUTO), rok::ArgFormat("fmt2", 777),
                   Arg("mImg", static_cast<const Qimg*>(nullptr))},
                  [] {});
    // The first call ends in a result line and the second does not, because RokExportVoid has no
    // value to show. The flag -1 prints as TRUE, since nonzero is enough.
    const std::vector<std::string> expected = {
        "RokVideoSetFormat",
        "  mOut=1234",
        "  resX=K_AUTO",
        "  resY=576",
        "  bpp=24",
        "  result=0",
        "RokSomething",
        "  quality=0.50",
        "  keep=K_AUTO",
        "  flag=TRUE",
        "  off=FALSE",
        "  color=R(1) G(2) B(3)",
        "  none=NULL",
        "  fileName=a.mpg",
        "  fmt=K_AUTO",
        "  fmt2=unknown format (777)",
        "  mImg=not allocated",
    };
    EXPECT_EQ(Written(), expected);
    RokLogExtra(0);
    RokExportVoid("RokQuiet", {Arg("x", 1)}, [] {});
    // With extra detail off again, a successful export adds no line at all.
    EXPECT_EQ(Written().size(), expected.size());
}

TEST_F(TraceTest, FailedExportWritesItsErrorBlock) {
    int32_t r =
        RokExport("RokBoom", int32_t(-7), {}, []() -> int32_t { throw std::runtime_error("kaboom"); });
    EXPECT_EQ(r, -7);
    EXPECT_EQ(RokGetError(), 100);
    auto lines = Written();
    // Only the last three lines are compared, so whatever the failure writes before them does not
    // matter.
    std::vector<std::string> tail(lines.end() - 3, lines.end());
    EXPECT_EQ(tail[0], "kaboom");
    EXPECT_TRUE(std::regex_match(tail[1], std::regex("#ERROR IN: .*RokMain\\.RokBoom.*"))) << tail[1];
    EXPECT_EQ(tail[2], "#MESSAGE: kaboom");
}

TEST_F(TraceTest, MonitorErrorEntry) {
    // The tag supplies the place in the entry: "@Unit.Proc;321" joins it to the line number given
    // to MonSetError.
    TagPush("Unit.Proc");
    try {
        // This frame is the outermost one, so the EMon comes out here and is dropped; the test is
        // about the file.
        Monitored([] { MonSetError(MonClass::Image, 4, 321); });
    } catch (const EMon&) {
    }
    // The error entry has already emptied the stack, so this pop finds nothing to remove.
    TagPop();
    auto lines = Written();
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], "!7:4;\"Image header invalid.\"");
    EXPECT_EQ(lines[1], "@Unit.Proc;321");
    EXPECT_EQ(lines[2], "#Physical memory:");
    EXPECT_TRUE(std::regex_match(lines[6], std::regex(R"(#Drive / \(.+\))"))) << lines[6];
    EXPECT_TRUE(std::regex_match(lines[7], std::regex(R"(#  total: [\d,]+ MB, free: [\d,]+ MB)")))
        << lines[7];
    EXPECT_EQ(TagStack(), "") << "an error entry empties the tag stack";
}

TEST_F(TraceTest, WarningEntryUsesQuestionMark) {
    MonSetWarning(MonClass::File, 8, 5);
    auto lines = Written();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "?6:8;\"Cannot close file.\"");
    // No tag was pushed, so the place before the semicolon is empty.
    EXPECT_EQ(lines[1], "@;5");
    MonClearWarning();
}

TEST_F(TraceTest, BlocksSplitAtLineBreaks) {
    TraceBlock("one\r\ntwo");
    TraceBlock("");
    // A carriage return with line feed counts as one break, and an empty text still writes its
    // "#".
    EXPECT_EQ(Written(), (std::vector<std::string>{"#one", "#two", "#"}));
}

TEST_F(TraceTest, TagsAreStackedAndBounded) {
    for (int i = 0; i < 300; ++i) TagPush("T" + std::to_string(i));
    std::string stack = TagStack();
    EXPECT_EQ(std::count(stack.begin(), stack.end(), ':'), 255) << "at most 256 tags are kept";
    // Pushes beyond 256 are counted although their text is not kept: 300 pushes less 299 pops
    // leave one tag, T0.
    for (int i = 0; i < 299; ++i) TagPop();
    EXPECT_EQ(TagStack(), "T0");
    TagPop();
    TagPop();  // never below zero
    EXPECT_EQ(TagStack(), "");
}

// FFmpeg's lines go to the trace only when the host asks, at FFmpeg's own log level.
TEST_F(TraceTest, FFmpegLogLinesWhenAsked) {
    // Errors pass this level and information lines do not, which is what the "below the level"
    // line checks.
    av_log_set_level(AV_LOG_WARNING);
    av_log(nullptr, AV_LOG_ERROR, "printed %d\n", 1);
    RokLogFFmpeg(1);
    av_log(nullptr, AV_LOG_ERROR, "traced %d\n", 2);
    av_log(nullptr, AV_LOG_INFO, "below the level\n");
    // Lines logged from here on must no longer reach the trace, just like those before it was
    // switched on.
    RokLogFFmpeg(0);
    av_log(nullptr, AV_LOG_ERROR, "printed %d\n", 3);
    const auto lines = Written();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "FFmpeg: traced 2"), lines.end());
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("printed"), std::string::npos) << line;
        EXPECT_EQ(line.find("below"), std::string::npos) << line;
    }
}

TEST_F(TraceTest, StopEndsTracing) {
    RokLogExtra(1);
    RokLogStop();
    size_t count = Lines(path_).size();
    RokExportVoid("RokAfterStop", {}, [] {});
    TraceLine("ignored");
    EXPECT_EQ(Lines(path_).size(), count);
    // Stopping also switches extra detail off, although it was turned on above.
    EXPECT_FALSE(TraceExtra());
}

TEST(TraceStartFailure, UnwritablePlaceLeavesTracingOff) {
    // A file that cannot be created must leave tracing off without an error; null and empty names
    // start nothing either.
    RokLogStart("/nonexistent-folder/for/trace.txt");
    EXPECT_FALSE(TraceOn());
    RokLogStart(nullptr);
    RokLogStart("");
    EXPECT_FALSE(TraceOn());
}

TEST(TraceStartFailure, PathWithFolderIsUsedAsGiven) {
    char pattern[] = "/tmp/rok-trace-abs-XXXXXX";
    std::string dir = mkdtemp(pattern);
    std::string path = dir + "/t.log";
    // A name that contains a folder is not moved to the state folder.
    RokLogStart(path.c_str());
    EXPECT_TRUE(TraceOn());
    EXPECT_EQ(TraceFileName(), path);
    RokLogStop();
    EXPECT_FALSE(Lines(path).empty());
    fs::remove_all(dir);
}

}  // namespace

namespace {

TEST(TraceUnload, ReportsAndReleasesLeftovers) {
    char pattern[] = "/tmp/rok-unload-XXXXXX";
    std::string dir = mkdtemp(pattern);
    std::string path = dir + "/unload.txt";
    // The block runs in a child process, so its leaked memory, open file and open frame do not
    // disturb this one. Leaving through std::exit runs the exit-time code that writes the report.
    EXPECT_EXIT(
        {
            RokLogStart(path.c_str());
            char* leaked = nullptr;
            MemAlloc(leaked, 100, "Test.leaked");
            FOpen(path, kFileRead);
            MonEnter();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    auto lines = Lines(path);
    auto find = [&](const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    };
    EXPECT_TRUE(find("Memory handles not freed:"));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        // The report shows the reserved size, 108 bytes for the 100 asked for.
        return std::regex_match(l, std::regex(R"(  C:Test\.leaked:\d+:108 bytes)"));
    }));
    EXPECT_TRUE(find("Files not closed: 1"));
    EXPECT_TRUE(find("  " + path));
    EXPECT_TRUE(find("Monitoring failure: 1 hanging processes."));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("Max. allocated memory handles: ", 0) == 0;
    }));
    fs::remove_all(dir);
}

}  // namespace
