// The frame schedule and the progress texts.
#include <gtest/gtest.h>

#include "app/production/production.h"
#include "app/production/timeline.h"

using namespace albrava;

namespace {
// Only the dwell seconds matter to the schedule here; file, title and effect are fillers.
std::vector<PictureEntry> pics(std::initializer_list<int> stays) {
    std::vector<PictureEntry> v;
    for (int s : stays) v.push_back({"p.jpg", "", s, 1});
    return v;
}
// Gives whole seconds and no measured length, so the schedule has to go by the seconds.
std::vector<SongEntry> songs(std::initializer_list<int> secs) {
    std::vector<SongEntry> v;
    for (int s : secs) v.push_back({"m.mp3", s});
    return v;
}
}  // namespace

TEST(Timeline, HoldFramesFollowTheDwellTimes) {
    // The holds are 75 + 125 + 100 = 300 frames, and three transitions of 51 bring the total to
    // 453. The 18 seconds count a transition as two: 12 + 3 × 2.
    Timeline t = ComputeTimeline(pics({3, 5, 4}), songs({100}), false);
    EXPECT_EQ(t.picSeconds, 18);
    EXPECT_EQ(t.picFrames, (std::vector<int64_t>{75, 125, 100}));
    EXPECT_EQ(t.totalPicFrames, 300);
    EXPECT_EQ(t.totalFrames, 453);
    EXPECT_FALSE(t.synchronised);
}

TEST(Timeline, SynchronisationSpreadsPicturesOverTheMusic) {
    Timeline t = ComputeTimeline(pics({3, 3, 3, 3}), songs({60, 40}), true);
    EXPECT_TRUE(t.synchronised);
    EXPECT_EQ(t.musicSeconds, 100);
    // 100 seconds are 2500 frames, a share of 625 a picture. The cycle goes one frame above it,
    // 626 = 51 + 575, so the total is 2504 and outlasts the music.
    EXPECT_EQ(t.picFrames, (std::vector<int64_t>(4, 575)));
    EXPECT_EQ(t.totalFrames, 2504);
}

// Measured lengths count to the sample: the video is never shorter than the music, and longer by
// at most one frame a picture.
TEST(Timeline, SynchronisationUsesMeasuredLengths) {
    struct Case {
        size_t pictures, songs;
        double length;
        int64_t holdFrames;
    } cases[] = {{4, 11, 10.15, 647}, {11, 11, 10.15, 203}, {4, 4, 25.0, 575}};
    // The cycle is the picture's share taken up to the next whole frame, and one more when the
    // share is already whole. For 4 pictures and 111.65 seconds the share is 697.8 frames, so 698
    // = 51 + 647; for 11 pictures it is 253.75, so 254 = 51 + 203.
    for (const Case& c : cases) {
        // The whole seconds drop the fraction, 10 for 10.15, so the expected frames come out only
        // if the measured length in the last field is used.
        std::vector<SongEntry> s(c.songs, SongEntry{"m.mp3", static_cast<int32_t>(c.length), "", c.length});
        std::vector<PictureEntry> p(c.pictures, PictureEntry{"p.jpg", "", 3, 0});
        Timeline t = ComputeTimeline(p, s, true);
        ASSERT_TRUE(t.synchronised) << c.pictures;
        const double music = c.length * static_cast<double>(c.songs);
        EXPECT_DOUBLE_EQ(t.musicLength, music);
        EXPECT_EQ(t.picFrames, std::vector<int64_t>(c.pictures, c.holdFrames)) << c.pictures;
        EXPECT_GE(t.totalFrames, music * kFramesPerSecond) << c.pictures;
        EXPECT_LE(t.totalFrames, music * kFramesPerSecond + static_cast<double>(c.pictures)) << c.pictures;
    }
}

// The limit itself is refused: 100 seconds over 50 pictures are exactly 2 each, over 49 about
// 2.04. No pictures at all are refused as well. CanSynchronise and ComputeTimeline must give the
// same answer.
TEST(Timeline, SynchronisationNeedsMoreThanTwoSecondsPerPicture) {
    struct Case {
        size_t pictures;
        bool accepted;
    } cases[] = {{50, false}, {49, true}, {1, true}, {0, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(CanSynchronise(100, c.pictures), c.accepted) << c.pictures;
        std::vector<PictureEntry> p(c.pictures, PictureEntry{"p.jpg", "", 4, 0});
        EXPECT_EQ(ComputeTimeline(p, songs({100}), true).synchronised, c.accepted) << c.pictures;
    }
    // Refused synchronisation falls back to the dwell times.
    std::vector<PictureEntry> p(50, PictureEntry{"p.jpg", "", 4, 0});
    // The dwell of 4 seconds gives 100 frames.
    EXPECT_EQ(ComputeTimeline(p, songs({100}), true).picFrames[0], 100);
}

TEST(Timeline, EveryPictureShowsAtLeastOnceAndTotalsAre64Bit) {
    // A dwell of zero or less still gets one hold frame.
    Timeline t = ComputeTimeline(pics({0, -5}), songs({}), false);
    EXPECT_EQ(t.picFrames, (std::vector<int64_t>{1, 1}));
    std::vector<PictureEntry> many(2, PictureEntry{"p.jpg", "", 2000000000, 0});
    // 2,000,000,000 × 25 is 50,000,000,000 frames for one picture, already beyond 32 bits, so the
    // product has to be 64-bit and not just the sum.
    EXPECT_EQ(ComputeTimeline(many, songs({}), false).totalPicFrames, int64_t{100000000000});
}

TEST(Timeline, ProgressTexts) {
    // The percentage is cut, not rounded: 1000 of 2504 is 39.9 and shows 39. Only status 3 uses
    // the frame counts, and a total of zero shows 0 % instead of dividing by it.
    EXPECT_EQ(ProgressFirstLine(3, 1000, 2504), "完成进度：39%");
    EXPECT_EQ(ProgressFirstLine(1, 0, 10), "准备生成...");
    EXPECT_EQ(ProgressFirstLine(2, 0, 10), "视频文件结构处理...");
    EXPECT_EQ(ProgressFirstLine(0, 0, 10), "");
    EXPECT_EQ(ProgressFirstLine(7, 0, 10), "其它视频处理！");
    EXPECT_EQ(ProgressFirstLine(3, 5, 0), "完成进度：0%");
}

// Above 25 frames a second the schedule keeps its seconds: the dwell is stay × fps, a transition lasts as
// long as its 51 frames at 25, and the effect still steps through 2..100.
TEST(Timeline, FrameRatesKeepTheSeconds) {
    for (const int fps : {25, 30, 50, 60}) {
        SCOPED_TRACE(fps);
        const Timeline t = ComputeTimeline(pics({3, 5}), songs({100}), false, fps);
        EXPECT_EQ(t.picFrames, (std::vector<int64_t>{3 * fps, 5 * fps}));
        EXPECT_EQ(t.transitionFrames, 2 * fps + 1);
        EXPECT_EQ(t.totalFrames, 2 * (2 * fps + 1) + 8 * fps);
        int last = 0, distinct = 0;
        // Frame 0 of a cycle repeats the old picture, so the effect's steps start at 1.
        for (int r = 1; r < t.transitionFrames; ++r) {
            const int p = TransitionProgress(r, fps);
            EXPECT_GE(p, last);
            EXPECT_LE(p - last, 2);
            distinct += p != last;
            last = p;
        }
        EXPECT_EQ(last, 100);
        // Fifty changes of at most 2 that climb from 0 to 100 must each be exactly 2, so no step
        // of the effect is skipped. Above 25 frames a second some frames repeat a value: at 30, 60
        // frames share the 50 values.
        EXPECT_EQ(distinct, 50);
    }
    // Synchronised, the pictures still fill the music at the higher rate.
    const Timeline s = ComputeTimeline(pics({3, 3, 3, 3}), songs({60, 40}), true, 50);
    EXPECT_GE(s.totalFrames, 100 * 50);
    // One frame of slack for each of the four pictures, as at 25 frames a second.
    EXPECT_LE(s.totalFrames, 100 * 50 + 4);
}

TEST(Timeline, HdPresetsFollowSizeAndShape) {
    struct Case {
        int lines;
        bool wide;
        int w, h, libPreset, titleHeight, titleY;
    } cases[] = {
        {1080, true, 1920, 1080, 5, 68, 994},
        {1080, false, 1440, 1080, 5, 68, 994},
        {720, true, 1280, 720, 6, 45, 663},
        {720, false, 960, 720, 6, 45, 663},
    };
    // The title's size and row follow the lines alone and not the width: at 720 lines they are two
    // thirds of the 1080 values, rounded, 68 to 45 and 994 to 663.
    for (const Case& c : cases) {
        const FormatPreset p = PresetFor(DiscFormat::MP4, HdShape{c.lines, c.wide, 25});
        EXPECT_EQ(p.frameW, c.w) << c.lines << c.wide;
        EXPECT_EQ(p.frameH, c.h);
        EXPECT_EQ(p.libPreset, c.libPreset);
        EXPECT_EQ(p.titleHeight, c.titleHeight);
        EXPECT_EQ(p.titleY, c.titleY);
        EXPECT_TRUE(p.squarePixels);
    }
    // The discs ignore the HD shape.
    EXPECT_EQ(PresetFor(DiscFormat::DVD, HdShape{720, false, 50}).frameW, 720);
    // Starts on another format, so the check proves that the call wrote the result.
    DiscFormat f = DiscFormat::VCD;
    EXPECT_TRUE(DiscFormatFromName("mp4", f));
    EXPECT_EQ(f, DiscFormat::MP4);
    EXPECT_STREQ(OutputExtension(f), "mp4");
}

TEST(Timeline, Presets) {
    EXPECT_EQ(PresetFor(DiscFormat::VCD).frameW, 320);
    EXPECT_EQ(PresetFor(DiscFormat::SVCD).frameH, 576);
    EXPECT_EQ(PresetFor(DiscFormat::DVD).frameW, 720);
    EXPECT_STREQ(PresetFor(DiscFormat::SVCD).prefix, "SVCD-");
    DiscFormat f = DiscFormat::VCD;
    EXPECT_TRUE(DiscFormatFromName("dvd", f));
    EXPECT_EQ(f, DiscFormat::DVD);
    // An unknown name is reported through the return value, with no format put in its place.
    EXPECT_FALSE(DiscFormatFromName("bluray", f));
}
