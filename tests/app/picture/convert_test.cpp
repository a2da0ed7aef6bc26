// Album JPEG copies: every loadable kind goes through the library image into a baseline JPEG.
#include "app/picture/picture.h"
#include "../store/temp_dir.h"
#include "picture_fixtures.h"
#include "tiff_builder.h"

#include <QImage>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Writes small pictures of known colours in several formats, has pic::ConvertToJpeg turn them into
// JPEG copies and reads those back with QImage to check size and colours. Where the decoded
// picture matters too, pic::LoadPictureImage is called on the same source first. The fixtures come
// from Qt, from TiffBuilder or from the helpers in picture_fixtures.h, and external programs
// confirm the turned ones before the loader is judged. The failure cases check the reason and that
// no destination file is left behind.
QImage testPattern(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, x < w / 2 ? qRgb(200, 30, 30) : qRgb(30, 30, 200));
    return img;
}

// The JPEG with an EXIF block whose orientation asks for a quarter turn clockwise.
std::vector<uint8_t> withExifOrientation6(const std::vector<uint8_t>& jpeg) {
    const uint8_t exif[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                            1,    0,    0x12, 0x01, 3,   0,   1,   0,   0, 0, 6,   0,   0,  0, 0, 0, 0, 0};
    // The first two bytes are the start-of-image marker, which must stay in front. The EXIF block
    // goes right behind it and the rest of the file follows unchanged.
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), std::begin(exif), std::end(exif));
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Components of a baseline frame (SOF0), or 0 when the file has none.
int baselineComponents(const std::vector<uint8_t>& jpeg) {
    // The count sits nine bytes after the start of the marker: 2 for the marker, 2 for the length,
    // 1 for the precision, 2 each for height and width. The loop bound keeps that read inside the
    // file. A progressive frame has another marker (0xC2), so it isn't taken for a baseline one.
    for (size_t i = 0; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) return jpeg[i + 9];
    return 0;
}

// JPEG is lossy, so each channel is compared on its own within the tolerance.
void expectNear(QRgb a, QRgb b, int tolerance, const char* what) {
    EXPECT_NEAR(qRed(a), qRed(b), tolerance) << what;
    EXPECT_NEAR(qGreen(a), qGreen(b), tolerance) << what;
    EXPECT_NEAR(qBlue(a), qBlue(b), tolerance) << what;
}

}  // namespace

TEST(ConvertToJpeg, EveryLoadableKindBecomesABaselineJpeg) {
    TempDir dir;
    QImage pattern = testPattern(64, 48);
    ASSERT_TRUE(pattern.save(QString::fromStdString((dir.path / "a.jpg").string()), "JPEG", 95));
    // The conversions vary what the decoder meets: pixels with an alpha channel in the PNG, a
    // colour table in the BMP.
    ASSERT_TRUE(pattern.convertToFormat(QImage::Format_ARGB32)
                    .save(QString::fromStdString((dir.path / "a.png").string())));
    ASSERT_TRUE(pattern.convertToFormat(QImage::Format_Indexed8)
                    .save(QString::fromStdString((dir.path / "a.bmp").string())));
    ASSERT_TRUE(pattern.save(QString::fromStdString((dir.path / "a.ico").string()), "ICO"));
    TiffImageSpec bilevel;
    // Sixteen pixels of one bit fill two bytes, so the four data bytes are two equal rows: the
    // first eight pixels white, the other eight black. No bit depth is listed, and TIFF's default
    // for it is 1.
    bilevel.shorts = {{256, {16}}, {257, {2}}, {259, {1}}, {262, {1}}};
    bilevel.longs = {{278, {2}}};
    bilevel.data = {0xFF, 0x00, 0xFF, 0x00};
    writeBytes(dir.path / "a.tif", TiffBuilder(false).build({bilevel}));

    struct Case {
        const char* name;
        int width, height;
    } cases[] = {
        {"a.jpg", 64, 48}, {"a.png", 64, 48}, {"a.bmp", 64, 48}, {"a.ico", 64, 48}, {"a.tif", 16, 2}};
    for (const Case& c : cases) {
        std::string out = (dir.path / (std::string(c.name) + ".out.jpg")).string();
        std::string why;
        ASSERT_TRUE(pic::ConvertToJpeg((dir.path / c.name).string(), out, &why)) << c.name << ": " << why;
        std::vector<uint8_t> bytes = readBytes(out);
        // Three components are wanted of the black and white TIFF too, so its copy is a colour
        // JPEG like the others.
        EXPECT_EQ(baselineComponents(bytes), 3) << c.name;
        QImage back(QString::fromStdString(out));
        ASSERT_FALSE(back.isNull()) << c.name;
        EXPECT_EQ(back.size(), QSize(c.width, c.height)) << c.name;
        // The pattern changes colour at x = 32. Both points lie 24 pixels away from that edge,
        // where JPEG's blurring of colour edges doesn't reach.
        if (c.width == 64) {
            expectNear(back.pixel(8, 8), qRgb(200, 30, 30), 12, c.name);
            expectNear(back.pixel(56, 40), qRgb(30, 30, 200), 12, c.name);
        } else {
            // Pixel 2 belongs to the eight white ones at the start of the row.
            expectNear(back.pixel(2, 0), qRgb(255, 255, 255), 40, c.name);
        }
    }
}

TEST(ConvertToJpeg, ExifOrientationIsApplied) {
    TempDir dir;
    std::string plain = (dir.path / "plain.jpg").string();
    ASSERT_TRUE(testPattern(40, 20).save(QString::fromStdString(plain), "JPEG", 95));
    writeBytes(dir.path / "turned.jpg", withExifOrientation6(readBytes(plain)));
    QImage img;
    ASSERT_TRUE(pic::LoadPictureImage((dir.path / "turned.jpg").string(), img));
    // A quarter turn swaps the sides, so 40 × 20 becomes 20 × 40.
    EXPECT_EQ(img.size(), QSize(20, 40));
    std::string out = (dir.path / "out.jpg").string();
    ASSERT_TRUE(pic::ConvertToJpeg((dir.path / "turned.jpg").string(), out));
    // QImage doesn't apply EXIF orientation when it loads a file by name. The size seen here is
    // that of the stored pixels, so the turn must be in the pixels and not merely noted in the
    // copy.
    EXPECT_EQ(QImage(QString::fromStdString(out)).size(), QSize(20, 40));
}

TEST(ConvertToJpeg, SmallPicturesArriveWholeAndUpright) {
    using namespace fixtures;
    TempDir dir;
    // Smaller than the album copy, so that no reader scales them.
    const QImage upright = quarters(96, 72);
    auto png = [&](int orientation, ExifPlace place) {
        // The inner lambda runs long after png() has returned, so it must hold orientation and
        // place by value.
        return [=](const std::string& p) {
            writeBytes(p, pngWithExif(storedFor(upright, orientation), orientation, place));
            return true;
        };
    };
    // The referees turn the file upright and write it as PNG: ImageMagick reads HEIC, Pillow a PNG's eXIf.
    const std::string imageMagick = "convert '%1' '%2'";
    const std::string pillow =
        "/usr/bin/python3 -c 'import sys; from PIL import Image, ImageOps; "
        "ImageOps.exif_transpose(Image.open(sys.argv[1])).save(sys.argv[2])' '%1' '%2'";
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> make;  // false: no encoder here
        // Only a reference: the command strings above must live as long as the table.
        const std::string& referee;
    } cases[] = {
        {"plain.heic", [&](const std::string& p) { return writeHeic(p, upright); }, imageMagick},
        {"turned.heic",
         [&](const std::string& p) {
             // The two arguments belong together: the pixels are stored as orientation 6 needs
             // them, and the clockwise quarter turn recorded in the file undoes that.
             return writeHeic(p, storedFor(upright, 6), heif_orientation_rotate_90_cw);
         },
         imageMagick},
        {"exif3.png", png(3, ExifPlace::BeforeData), pillow},
        {"exif6.png", png(6, ExifPlace::BeforeData), pillow},
        {"exif8-after-data.png", png(8, ExifPlace::AfterData), pillow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = (dir.path / c.name).string();
        // Without an encoder only this row is left out; the PNG rows need none and still run.
        if (!c.make(source)) {
            std::printf("[ SKIPPED  ] %s: no encoder here to make the fixture\n", c.name);
            continue;
        }
        const std::string refereePng = source + ".referee.png";
        // Both paths go into one arg() call, which fills the two places in a single pass. With
        // chained calls, a path that itself contained %2 would be changed by the second one.
        const std::string referee =
            QString::fromStdString(c.referee)
                .arg(QString::fromStdString(source), QString::fromStdString(refereePng))
                .toStdString();
        ASSERT_EQ(std::system(referee.c_str()), 0) << referee;
        // Checked before the loader is called: a failure here points at the fixture or the
        // referee, not at the code under test.
        ASSERT_EQ(quartersWrong(QImage(QString::fromStdString(refereePng)), 24), "") << "the referee";

        QImage img;
        std::string why;
        ASSERT_TRUE(pic::LoadPictureImage(source, img, &why)) << why;
        // Every byte read here, where the sanitizer sees it: pixels the reader no longer owns show.
        const std::vector<uchar> bytes(img.constBits(), img.constBits() + img.sizeInBytes());
        // Orientations 6 and 8 are stored as 72 × 96, so a missing turn already shows in the size.
        // Orientation 3 keeps 96 × 72, and only the colours of the quarters tell whether it was
        // applied.
        EXPECT_EQ(img.size(), upright.size());
        EXPECT_EQ(quartersWrong(img, 24), "");

        const std::string copy = source + ".copy.jpg";
        ASSERT_TRUE(pic::ConvertToJpeg(source, copy, &why)) << why;
        const QImage stored(QString::fromStdString(copy));
        EXPECT_EQ(stored.size(), upright.size());
        EXPECT_EQ(quartersWrong(stored, 24), "");
    }
}

TEST(ConvertToJpeg, FailuresLeaveNoFile) {
    TempDir dir;
    writeBytes(dir.path / "noise.jpg", std::vector<uint8_t>(300, 0x42));
    TiffImageSpec lzw;
    // Nothing in this list sets the samples per pixel (tag 277), whose default is 1. That
    // contradicts the RGB photometric value and leads to the message expected below.
    lzw.shorts = {{256, {2}}, {257, {1}}, {258, {8, 8, 8}}, {259, {5}}, {262, {2}}};
    lzw.data = {1, 2, 3, 4, 5, 6};
    writeBytes(dir.path / "lzw.tif", TiffBuilder(true).build({lzw}));
    struct Case {
        const char* source;
        const char* destination;
        const char* reason;  // "" when any reason will do
    } cases[] = {
        {"noise.jpg", "o1.jpg", ""},
        // LZW that libtiff reads too, but RGB with one sample a pixel: libtiff gives the reason.
        {"lzw.tif", "o2.jpg", "Sorry, can not handle RGB image with Color channels=1"},
        {"missing.jpg", "o3.jpg", ""},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(
            pic::ConvertToJpeg((dir.path / c.source).string(), (dir.path / c.destination).string(), &why))
            << c.source;
        // The destination didn't exist before the call, so a file found here is one that the
        // failed conversion left.
        EXPECT_FALSE(std::filesystem::exists(dir.path / c.destination)) << c.source;
        EXPECT_FALSE(why.empty()) << c.source;
        if (*c.reason) {
            EXPECT_EQ(why, c.reason);
        }
    }
    // An unwritable destination fails too.
    QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString((dir.path / "ok.png").string()));
    // The folder "no" was never created, and the conversion is expected to fail instead of making
    // it. The source is a sound PNG, so the destination is the only cause.
    EXPECT_FALSE(pic::ConvertToJpeg((dir.path / "ok.png").string(), (dir.path / "no" / "x.jpg").string()));
}

TEST(ConvertToJpeg, NamesThatAreNotUtf8AreTakenAsBytes) {
    TempDir dir;
    const std::string folder = dir.path.string() + "/";
    // Latin-1 bytes: these names are not UTF-8, so no QString can hold them.
    const std::string png = folder + "caf\xe9.png", noSuffix = folder + "caf\xe9-picture",
                      tif = folder + "\xff.tif";
    ASSERT_TRUE(testPattern(16, 8).save(QString::fromStdString(folder + "a.png")));
    // Qt saves under a plain name first, because its save() takes a QString. The rename then works
    // on the raw bytes of the name.
    std::filesystem::rename(folder + "a.png", png);
    // The same PNG without a suffix: its kind can only be told from the content.
    std::filesystem::copy_file(png, noSuffix);
    TiffImageSpec grey;
    grey.shorts = {{256, {2}}, {257, {1}}, {258, {8}}, {259, {1}}, {262, {1}}};
    grey.data = {10, 200};
    writeBytes(tif, TiffBuilder(false).build({grey}));
    for (auto [source, width] : {std::pair{png, 16}, std::pair{noSuffix, 16}, std::pair{tif, 2}}) {
        std::string why;
        // All three sources write to the same name, so from the second on the conversion must
        // replace an existing file. The TIFF's width of 2 after two pictures 16 wide shows that it
        // did.
        const std::string destination = folder + "P1.jpg";
        EXPECT_TRUE(pic::ConvertToJpeg(source, destination, &why)) << source << ": " << why;
        EXPECT_EQ(QImage(QString::fromStdString(destination)).width(), width) << source;
    }
}
