// Four host threads call the library at once: images and text, file information, and two
// conversions whose callbacks call back into the library. Meant to run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "librok/frame/rok.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 3;
constexpr int32_t kW = 64, kH = 48;

// What the callbacks of one conversion need; reached through the handle's user data.
struct Feed {
    int pictures = 0;   // pictures still to hand over (memory source)
    std::string movie;  // or one movie file
    int sourcesGiven = 0;
    int framesDrawn = 0;
};

Feed* FeedOf(QrokOutput* out) {
    return reinterpret_cast<Feed*>(RokGetUserData(out));
}

void VideoSource(QrokOutput* out, int32_t) {
    Feed* f = FeedOf(out);
    if (!f->movie.empty()) {
        if (f->sourcesGiven++ == 0)
            RokSourceSetFile(out, f->movie.c_str());
        else
            RokSourceFinished(out);
        return;
    }
    if (f->sourcesGiven >= f->pictures) {
        RokSourceFinished(out);
        return;
    }
    // A fresh library image per picture: the callback calls back into the library.
    Qimg* img = RokImgCreate();
    RokImgRedim(img, kW, kH, 24);
    RokImgClear(img, RokRGB(40 * (f->sourcesGiven + 1), 90, 160));
    RokSourceSetImage(out, img);
    RokImgFree(img);
    ++f->sourcesGiven;
}

void VideoFunc(QrokOutput*, Qimg* img, int32_t frameNum) {
    TextParams* t = RokTextCreate();
    RokTextSetFont(t, "DejaVu Sans", 12, 0, 1);
    RokTextSetColor(t, RokRGB(255, 255, 255), RokRGB(0, 0, 0), 0, -1);
    RokImgText(img, t, 2, 2, std::to_string(frameNum).c_str());
    RokTextFree(t);
}

// Converts the feed into `target`; the library error code.
int32_t Convert(Feed& feed, const std::string& target, bool draw) {
    QrokOutput* out = RokCreate();
    RokSetUserData(out, reinterpret_cast<intptr_t>(&feed));
    RokAssignVideoSource(out, VideoSource);
    if (draw) RokAssignVideoFunc(out, VideoFunc);
    RokVideoSetFileName(out, target.c_str());
    RokVideoSetFormat(out, kW, kH, 24);
    const int32_t rc = RokConvert(out);
    RokFree(out);
    return rc;
}

class LibraryThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/rok-threads-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The inputs are made by the library itself, before any thread starts.
        Qimg* img = RokImgCreate();
        RokImgRedim(img, kW, kH, 24);
        RokImgClear(img, RokRGB(200, 100, 50));
        ASSERT_EQ(RokSimpleWriteImage(img, P("still.jpg").c_str(), K_AUTO, 90.0), 0) << RokGetErrorStr();
        RokImgFree(img);
        Feed feed;
        feed.pictures = 4;
        ASSERT_EQ(Convert(feed, P("movie.mpg"), false), 0) << RokGetErrorStr();
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string P(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_F(LibraryThreads, FourThreadsCallExportsAtOnce) {
    std::latch start(4);

    // Images: create, resize, draw text, read a pixel back, and a failing call whose error is read.
    auto images = [&] {
        start.arrive_and_wait();
        for (int i = 0; i < kRounds * 4; ++i) {
            Qimg* img = RokImgCreate();
            RokImgRedim(img, 40 + i, 30 + i, 24);
            RokImgClear(img, RokRGB(10, 20, 30));
            RokImgResize(img, 80, 60);
            RokImgResample(img, 33, 25);
            TextParams* t = RokTextCreate();
            RokTextSetFont(t, "DejaVu Sans", 10, 0, 1);
            RokImgText(img, t, 1, 1, "ab");
            RokTextFree(t);
            int32_t r = 0, g = 0, b = 0;
            RokImgGetPixelRGB(img, 32, 24, &r, &g, &b);
            EXPECT_EQ(r, 10);
            EXPECT_EQ(g, 20);
            EXPECT_EQ(b, 30);
            RokImgFree(img);
            // Another thread may replace the error meanwhile; the text handed out stays whole.
            RokImgCopy(nullptr, nullptr);
            const char* text = RokGetErrorStr();
            ASSERT_NE(text, nullptr);
            EXPECT_GT(std::strlen(text), 0u);
        }
    };

    // File information and reading, on the picture and on the movie.
    auto info = [&] {
        start.arrive_and_wait();
        for (int i = 0; i < kRounds * 2; ++i) {
            RokFileInfo fi{};
            RokGetFileInfo(P("still.jpg").c_str(), 0, &fi, nullptr, 0);
            EXPECT_EQ(fi.width, kW);
            EXPECT_EQ(fi.height, kH);
            RokFileInfo mi{};
            RokGetFileInfo(P("movie.mpg").c_str(), 0, &mi, nullptr, 0);
            EXPECT_NE(mi.hasVideo, 0);
            EXPECT_EQ(mi.width, kW);
            EXPECT_GT(mi.frameCount, 0);
            QrokInput* in = RokReadOpen(P("movie.mpg").c_str(), 0, nullptr, 0);
            ASSERT_NE(in, nullptr);
            Qimg* img = RokImgCreate();
            EXPECT_EQ(RokReadImage(in, 1, img), 0);
            RokReadClose(in);
            EXPECT_EQ(RokSimpleReadFirstImage(P("still.jpg").c_str(), img), 0);
            RokImgFree(img);
        }
    };

    // Pictures from memory into an MPEG file, with text drawn from the video function.
    auto toMovie = [&] {
        start.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i) {
            Feed feed;
            feed.pictures = 3;
            const std::string target = P("out" + std::to_string(i) + ".mpg");
            EXPECT_EQ(Convert(feed, target, true), 0);
            RokFileInfo fi{};
            RokGetFileInfo(target.c_str(), 0, &fi, nullptr, 0);
            EXPECT_EQ(fi.width, kW);
        }
    };

    // The movie into a numbered JPEG sequence.
    auto toPictures = [&] {
        start.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i) {
            Feed feed;
            feed.movie = P("movie.mpg");
            const std::string first = P("seq" + std::to_string(i) + "_001.jpg");
            EXPECT_EQ(Convert(feed, first, false), 0);
            EXPECT_TRUE(fs::exists(first));
        }
    };

    std::vector<std::thread> threads;
    threads.emplace_back(images);
    threads.emplace_back(info);
    threads.emplace_back(toMovie);
    threads.emplace_back(toPictures);
    for (auto& t : threads) t.join();
}

}  // namespace
