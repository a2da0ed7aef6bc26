// Picture composition: the 4:3 fit, the 3 × 3 reduction, the in-place blur and real JPEG decoding.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "app/production/compose.h"

using namespace albrava;

namespace {
Picture24 solid(int w, int h, uint8_t v) {
    Picture24 p;
    p.width = w;
    p.height = h;
    p.bits.assign(static_cast<size_t>(w) * h * 3, v);
    return p;
}
}  // namespace

TEST(Compose, FitKeepsTheShapeOnA43Screen) {
    struct Case {
        int frameW, frameH, pw, ph;
        Rect expected;
        bool squarePixels = false;
    } cases[] = {
        // 4:3 photos fill every format exactly, whatever its pixel grid.
        {960, 864, 1600, 1200, {0, 0, 960, 864}},
        {1440, 1728, 1600, 1200, {0, 0, 1440, 1728}},
        {2160, 1728, 2560, 1920, {0, 0, 2160, 1728}},
        // 16:9 landscape: full width, bands above and below.
        {960, 864, 1920, 1080, {0, 108, 960, 648}},
        {2160, 1728, 1920, 1080, {0, 216, 2160, 1296}},
        // Portrait: full height, equal bands left and right.
        {960, 864, 1080, 1920, {277, 0, 406, 864}},
        {1440, 1728, 1200, 1600, {315, 0, 810, 1728}},
        // HD frames have square pixels: a 4:3 photo gets bands beside it in 16:9 and fills 4:3; a 16:9 photo
        // fills 16:9 and gets bands above and below in 4:3.
        {5760, 3240, 1600, 1200, {720, 0, 4320, 3240}, true},
        {4320, 3240, 1600, 1200, {0, 0, 4320, 3240}, true},
        {5760, 3240, 1920, 1080, {0, 0, 5760, 3240}, true},
        {4320, 3240, 1920, 1080, {0, 405, 4320, 2430}, true},
        {3840, 2160, 1080, 1920, {1312, 0, 1216, 2160}, true},
    };
    for (const Case& c : cases) {
        Rect r = FitForDisplay(c.frameW, c.frameH, c.pw, c.ph, c.squarePixels);
        EXPECT_EQ(r.x, c.expected.x) << c.frameW << "x" << c.frameH << " " << c.pw << "x" << c.ph;
        EXPECT_EQ(r.y, c.expected.y) << c.frameW << "x" << c.frameH << " " << c.pw << "x" << c.ph;
        EXPECT_EQ(r.w, c.expected.w) << c.frameW << "x" << c.frameH << " " << c.pw << "x" << c.ph;
        EXPECT_EQ(r.h, c.expected.h) << c.frameW << "x" << c.frameH << " " << c.pw << "x" << c.ph;
        // Bands are equal on both sides.
        EXPECT_EQ(c.frameW - r.x - r.w, r.x);
        EXPECT_EQ(c.frameH - r.y - r.h, r.y);
    }
}

TEST(Compose, ReductionIsTheTruncatedBlockMean) {
    Picture24 src = solid(6, 3, 0);
    // Block 0: nine bytes summing to 17 in channel 0 -> 1; block 1 all 255 -> 255.
    src.bits[0] = 17;
    for (int y = 0; y < 3; ++y)
        for (int x = 3; x < 6; ++x)
            for (int c = 0; c < 3; ++c) src.bits[(y * 6 + x) * 3 + c] = 255;
    Picture24 dst = solid(2, 1, 99);
    Reduce3x3(src.view(), dst.view());
    EXPECT_EQ(dst.bits[0], 1);
    EXPECT_EQ(dst.bits[1], 0);
    EXPECT_EQ(dst.bits[3], 255);
    EXPECT_EQ(dst.bits[5], 255);
}

TEST(Compose, BlurWorksInPlaceInRowOrder) {
    // 4 × 3: the two inner pixels of row 1. The second one reads the first one already blurred.
    Picture24 p = solid(4, 3, 0);
    auto at = [&](int x, int y) -> uint8_t& { return p.bits[(y * 4 + x) * 3]; };
    at(0, 0) = 90;
    at(3, 1) = 180;
    BlurInPlace(p.view());
    const int first = 90 / 9;              // only (0,0) is lit around (1,1)
    const int second = (first + 180) / 9;  // blurred left neighbour plus (3,1)
    EXPECT_EQ(at(1, 1), first);
    EXPECT_EQ(at(2, 1), second);
    EXPECT_EQ(at(0, 0), 90);  // borders keep their values
    EXPECT_EQ(at(3, 1), 180);

    Picture24 tiny = solid(2, 5, 7);
    tiny.bits[0] = 200;
    BlurInPlace(tiny.view());  // narrower than 3: untouched
    EXPECT_EQ(tiny.bits[0], 200);
}

TEST(Compose, BottomUpViewsWalkRowsBackwards) {
    Picture24 p = solid(3, 3, 0);
    FrameView up{3, 3, -9, p.bits.data() + 18};
    FillColor(up, 1, 2, 3);
    EXPECT_EQ(p.bits[0], 3);  // blue first
    EXPECT_EQ(p.bits[2], 1);
}

TEST(Compose, ComposesARealJpegWithDctScalingAndColourBands) {
    const auto dir = std::filesystem::temp_directory_path() / "albrava-compose-test";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "portrait.jpg").string();
    QImage img(600, 800, QImage::Format_RGB888);
    img.fill(QColor(250, 10, 10));
    ASSERT_TRUE(img.save(QString::fromStdString(path), "JPG", 95));

    int fw = 0, fh = 0;
    Picture24 small = LoadForCompose(
        path,
        [](int, int, int& mw, int& mh) {
            mw = 150;
            mh = 200;
        },
        &fw, &fh);
    EXPECT_EQ(fw, 600);
    EXPECT_EQ(fh, 800);
    EXPECT_EQ(small.width, 150);  // 2/8 is the smallest scale covering 150 × 200
    EXPECT_EQ(small.height, 200);

    ComposeSettings settings;
    settings.colorFill = true;
    settings.blue = 200;
    Picture24 next = solid(320, 288, 0);
    ComposeWork work;
    ComposePicture(path, settings, next.view(), work);
    auto px = [&](int x, int y) { return &next.bits[(y * 320 + x) * 3]; };
    // Left band is the fill colour, the middle is the picture (red), the bands are equal.
    EXPECT_EQ(px(5, 144)[0], 200);
    EXPECT_GT(px(160, 144)[2], 230);
    EXPECT_LT(px(160, 144)[0], 30);
    EXPECT_EQ(px(314, 144)[0], 200);

    EXPECT_THROW(LoadForCompose((dir / "missing.jpg").string(), [](int, int, int&, int&) {}),
                 std::runtime_error);
    const std::string broken = (dir / "broken.jpg").string();
    FILE* f = std::fopen(broken.c_str(), "wb");
    std::fwrite("\xFF\xD8\xFF\xE0garbage", 1, 12, f);
    std::fclose(f);
    EXPECT_THROW(ComposePicture(broken, settings, next.view(), work), std::runtime_error);
    std::filesystem::remove_all(dir);
}

// A background that cannot be read is named once and never chosen again; the good one fills every band.
TEST(Compose, AnUnreadableBackgroundIsSkippedOnceAndForAll) {
    const auto dir = std::filesystem::temp_directory_path() / "albrava-compose-backgrounds";
    std::filesystem::create_directories(dir);
    const std::string picture = (dir / "portrait.jpg").string(), good = (dir / "good.png").string(),
                      broken = (dir / "broken.jpg").string();
    QImage portrait(60, 80, QImage::Format_RGB32);
    portrait.fill(qRgb(250, 10, 10));
    ASSERT_TRUE(portrait.save(QString::fromStdString(picture)));
    QImage green(16, 16, QImage::Format_RGB32);
    green.fill(qRgb(10, 240, 10));
    ASSERT_TRUE(green.save(QString::fromStdString(good)));
    FILE* f = std::fopen(broken.c_str(), "wb");
    std::fwrite("\xFF\xD8\xFF\xE0garbage", 1, 12, f);
    std::fclose(f);

    ComposeSettings settings;
    settings.colorFill = false;
    settings.backPics = {broken, good};
    std::vector<std::string> warnings;
    settings.warn = [&](const std::string& w) { warnings.push_back(w); };
    Picture24 next = solid(320, 288, 0);
    ComposeWork work;
    for (int i = 0; i < 12; ++i) {
        ComposePicture(picture, settings, next.view(), work);
        EXPECT_EQ(next.bits[(144 * 320 + 5) * 3 + 1], 240) << "picture " << i;  // the green band
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(broken), std::string::npos) << warnings[0];
    // With no readable background left, the colour fills.
    settings.backPics = {broken};
    settings.blue = 77;
    ComposePicture(picture, settings, next.view(), work);
    EXPECT_EQ(next.bits[(144 * 320 + 5) * 3], 77);
    std::filesystem::remove_all(dir);
}
