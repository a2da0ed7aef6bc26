// The direct JPEG reader of LoadPicture against Qt's reader: same size, same pixels, every EXIF orientation.
#include "app/picture/picture.h"
#include "../store/temp_dir.h"
#include "platform/dib.h"

#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <jpeglib.h>

namespace {

// No two pixels alike along either axis, so every turn and mirror shows.
QImage asymmetricPattern(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    // Red grows along x and green along y, each from 0 to 255, and a block at the top left has
    // more blue. Both sides must be at least 2, because the ramps divide by w - 1 and h - 1.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 255 / (w - 1), y * 255 / (h - 1), x < w / 3 && y < h / 2 ? 220 : 40));
    return img;
}

// Leaves the file at p and also returns its bytes, so that callers can insert blocks into a copy.
// A failed write is reported with EXPECT_TRUE, since ASSERT can't be used in a function that
// returns a value.
std::vector<uint8_t> savedJpeg(const QImage& img, const std::filesystem::path& p, bool progressive = false) {
    QImageWriter writer(QString::fromStdString(p.string()), "jpeg");
    writer.setQuality(95);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(img)) << writer.errorString().toStdString();
    return readBytes(p);
}

// An APP1 EXIF block with one IFD entry for tag 0x0112 (given type and value), in either byte order.
std::vector<uint8_t> exifBlock(int orientation, bool bigEndian = false, int type = 3) {
    // Orientation 6 becomes 00 06 in big-endian order and 06 00 in little-endian order.
    auto put16 = [&](std::vector<uint8_t>& v, int x) {
        if (bigEndian)
            v.insert(v.end(), {uint8_t(x >> 8), uint8_t(x)});
        else
            v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)});
    };
    auto put32 = [&](std::vector<uint8_t>& v, uint32_t x) {
        if (bigEndian)
            v.insert(v.end(), {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)});
        else
            v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
    };
    std::vector<uint8_t> body = {'E', 'x', 'i', 'f', 0, 0};
    body.push_back(bigEndian ? 'M' : 'I');
    body.push_back(bigEndian ? 'M' : 'I');
    put16(body, 42);
    // Offset of the IFD, counted from the II or MM mark and not from the start of the block: 2 + 2
    // + 4 bytes of header, so the entry count follows at once.
    put32(body, 8);
    put16(body, 1);  // one entry
    put16(body, 0x0112);
    put16(body, type);
    put32(body, 1);
    // A SHORT fills only the first two bytes of the four-byte value field, and the zero after it
    // pads the rest. In little-endian order the same four bytes read as a LONG give the same
    // number, so with type 4 only the type itself is unusual.
    put16(body, orientation);
    put16(body, 0);
    put32(body, 0);  // no further IFD
    // The length counts its own two bytes but not the marker: a body of 32 bytes gives 34, or
    // 0x0022, and a block of 36 bytes.
    std::vector<uint8_t> block = {0xFF, 0xE1, uint8_t((body.size() + 2) >> 8), uint8_t(body.size() + 2)};
    block.insert(block.end(), body.begin(), body.end());
    return block;
}

std::vector<uint8_t> withBlock(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& block) {
    // The block goes directly behind the two-byte start-of-image marker, ahead of all other
    // segments. It may also be several blocks joined together.
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), block.begin(), block.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Qt's reading of the file (EXIF orientation applied) as a 24-bit DIB section.
DibSection* qtReading(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    // Qt leaves the orientation unapplied unless asked, and the comparison needs upright pixels.
    reader.setAutoTransform(true);
    QImage img = reader.read();
    // Null when Qt can't read the file; otherwise the caller owns the section and releases it with
    // DibDelete.
    return img.isNull() ? nullptr : pic::ImageToDib(img);
}

// LoadPicture gives exactly what Qt's reader gives.
void expectSameAsQt(const std::string& path, int width, int height) {
    std::string why;
    DibSection* fast = pic::LoadPicture(path, &why);
    DibSection* qt = qtReading(path);
    ASSERT_NE(fast, nullptr) << path << ": " << why;
    ASSERT_NE(qt, nullptr) << path;
    // The row comparison below counts three bytes a pixel, which holds only for 24 bits.
    EXPECT_EQ(fast->header.biBitCount, 24);
    EXPECT_EQ(DibWidth(fast), width) << path;
    EXPECT_EQ(DibHeight(fast), height) << path;
    // These must stop the function: with unequal sizes the loop would compare rows that one of the
    // sections doesn't have.
    ASSERT_EQ(DibWidth(fast), DibWidth(qt)) << path;
    ASSERT_EQ(DibHeight(fast), DibHeight(qt)) << path;
    // Only the pixels are compared. DIB rows are padded to four bytes, so a row 203 pixels wide
    // has 609 bytes of colour and 3 of padding that may differ.
    const size_t rowBytes = static_cast<size_t>(DibWidth(fast)) * 3;
    int differing = 0;
    // Unequal rows are counted and reported once, instead of one failure for each row.
    for (int y = 0; y < DibHeight(fast); ++y)
        differing += std::memcmp(DibRow(fast, y), DibRow(qt, y), rowBytes) != 0;
    EXPECT_EQ(differing, 0) << path << ": rows unlike Qt's";
    DibDelete(fast);
    DibDelete(qt);
}

// The error manager must stay the first member: libjpeg hands back a pointer to it, and error_exit
// casts that to the whole struct to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// A CMYK JPEG (which the direct reader leaves to Qt), written with libjpeg.
bool writeCmykJpeg(const std::string& path, int w, int h) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct cinfo;
    JpegError jerr;
    cinfo.err = jpeg_std_error(&jerr.mgr);
    // libjpeg's own error_exit ends the process, and a replacement must not return to the library.
    // Jumping back to writeCmykJpeg lets it report false.
    jerr.mgr.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); };
    // Created before setjmp, so a jump back doesn't skip its construction and the early return
    // still frees it.
    std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
    if (setjmp(jerr.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::fclose(f);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    // Derives its settings from the input colour space, so that must be set first.
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Steps of 4 stay within a byte for sizes up to 64; at 24 × 16 the largest values are
            // 92 and 60.
            row[x * 4] = uint8_t(x * 4);
            row[x * 4 + 1] = uint8_t(y * 4);
            row[x * 4 + 2] = 100;
            row[x * 4 + 3] = 30;
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Closing writes out what is still buffered, so a full disk can show only here; the result
    // therefore counts.
    return std::fclose(f) == 0;
}

}  // namespace

TEST(JpegRead, EveryExifOrientationAsQtAppliesIt) {
    TempDir dir;
    const int w = 40, h = 24;
    std::vector<uint8_t> plain = savedJpeg(asymmetricPattern(w, h), dir.path / "plain.jpg");
    for (int orientation = 1; orientation <= 8; ++orientation) {
        for (bool bigEndian : {false, true}) {
            std::string name = "o" + std::to_string(orientation) + (bigEndian ? "mm" : "ii") + ".jpg";
            writeBytes(dir.path / name, withBlock(plain, exifBlock(orientation, bigEndian)));
            SCOPED_TRACE(name);
            // Orientations 5 to 8 include a quarter turn and swap the sides, so 40 × 24 is
            // expected as 24 × 40; 1 to 4 keep the size.
            bool turned = orientation >= 5;
            expectSameAsQt((dir.path / name).string(), turned ? h : w, turned ? w : h);
        }
    }
}

TEST(JpegRead, OddSizesAndWideTurnsAsQt) {
    // Sizes that are not multiples of the MCU, and wider than a band of rows, in every orientation.
    TempDir dir;
    const int w = 203, h = 77;
    std::vector<uint8_t> plain = savedJpeg(asymmetricPattern(w, h), dir.path / "plain.jpg");
    for (int orientation = 1; orientation <= 8; ++orientation) {
        std::string name = "odd" + std::to_string(orientation) + ".jpg";
        // Little-endian EXIF only; the test above covers both byte orders.
        writeBytes(dir.path / name, withBlock(plain, exifBlock(orientation)));
        SCOPED_TRACE(name);
        bool turned = orientation >= 5;
        expectSameAsQt((dir.path / name).string(), turned ? h : w, turned ? w : h);
    }
}

TEST(JpegRead, UnusableOrientationsAreIgnoredAsQtIgnoresThem) {
    TempDir dir;
    std::vector<uint8_t> plain = savedJpeg(asymmetricPattern(30, 20), dir.path / "plain.jpg");
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
    } cases[] = {
        {"zero.jpg", exifBlock(0)},
        {"nine.jpg", exifBlock(9)},
        {"long_type.jpg", exifBlock(6, false, 4)},
        {"no_exif_magic.jpg",
         [] {
             std::vector<uint8_t> b = exifBlock(6);
             // Byte 4 is the E of the Exif mark, behind two bytes of marker and two of length. The
             // rest of the block, orientation 6 included, stays intact.
             b[4] = 'X';
             return b;
         }()},
        {"cut_short.jpg",
         [] {
             std::vector<uint8_t> b = exifBlock(6);
             // Cuts the 36-byte block to 26, in the middle of its only entry, so the orientation
             // value is gone. The length is then set to 24 to match, which keeps the segment well
             // formed and lets readers find what follows it.
             b.erase(b.end() - 10, b.end());
             b[2] = uint8_t((b.size() - 2) >> 8);
             b[3] = uint8_t(b.size() - 2);
             return b;
         }()},
    };
    for (const Case& c : cases) {
        writeBytes(dir.path / c.name, withBlock(plain, c.block));
        SCOPED_TRACE(c.name);
        // Orientation 6 would turn the picture to 20 × 30, so keeping 30 × 20 shows that the block
        // was ignored.
        expectSameAsQt((dir.path / c.name).string(), 30, 20);
    }
}

TEST(JpegRead, OtherApp1BlocksBesideTheExifOneAsQt) {
    TempDir dir;
    std::vector<uint8_t> plain = savedJpeg(asymmetricPattern(30, 20), dir.path / "plain.jpg");
    std::string xmpText = "http://ns.adobe.com/xap/1.0/";
    // The length is the text, its closing zero and the two length bytes: 28 + 3 = 31. The high
    // byte is fixed at 0, so the total must stay below 256.
    std::vector<uint8_t> xmp = {0xFF, 0xE1, 0, uint8_t(xmpText.size() + 3)};
    xmp.insert(xmp.end(), xmpText.begin(), xmpText.end());
    xmp.push_back(0);
    std::vector<uint8_t> exif = exifBlock(6);
    std::vector<uint8_t> exifThenXmp = exif, xmpThenExif = xmp;
    exifThenXmp.insert(exifThenXmp.end(), xmp.begin(), xmp.end());
    xmpThenExif.insert(xmpThenExif.end(), exif.begin(), exif.end());
    writeBytes(dir.path / "exif_xmp.jpg", withBlock(plain, exifThenXmp));
    writeBytes(dir.path / "xmp_exif.jpg", withBlock(plain, xmpThenExif));
    // With the EXIF block first, the turn is applied and 30 × 20 becomes 20 × 30.
    expectSameAsQt((dir.path / "exif_xmp.jpg").string(), 20, 30);
    // Here no size is laid down in advance. Qt's reading supplies it, and the direct reader has to
    // agree whether or not Qt finds the EXIF block behind the other one.
    DibSection* qt = qtReading((dir.path / "xmp_exif.jpg").string());
    ASSERT_NE(qt, nullptr);
    expectSameAsQt((dir.path / "xmp_exif.jpg").string(), DibWidth(qt), DibHeight(qt));
    DibDelete(qt);
}

TEST(JpegRead, GreyProgressiveAndTruncatedAsQt) {
    TempDir dir;
    QImage pattern = asymmetricPattern(48, 32);
    // Stored with a single grey component, yet expectSameAsQt still asks for 24 bits a pixel.
    savedJpeg(pattern.convertToFormat(QImage::Format_Grayscale8), dir.path / "grey.jpg");
    expectSameAsQt((dir.path / "grey.jpg").string(), 48, 32);
    std::vector<uint8_t> progressive = savedJpeg(pattern, dir.path / "progressive.jpg", true);
    writeBytes(dir.path / "progressive6.jpg", withBlock(progressive, exifBlock(6)));
    expectSameAsQt((dir.path / "progressive6.jpg").string(), 32, 48);
    // A file cut short decodes with a warning, the missing part filled in the same way.
    std::vector<uint8_t> whole = readBytes(dir.path / "grey.jpg");
    // Keeps the first two thirds of the bytes, so the headers survive and only picture data is
    // missing.
    whole.resize(whole.size() * 2 / 3);
    writeBytes(dir.path / "cut.jpg", whole);
    expectSameAsQt((dir.path / "cut.jpg").string(), 48, 32);
}

TEST(JpegRead, CmykAndMisnamedFilesStillLoad) {
    TempDir dir;
    ASSERT_TRUE(writeCmykJpeg((dir.path / "cmyk.jpg").string(), 24, 16));
    expectSameAsQt((dir.path / "cmyk.jpg").string(), 24, 16);
    // A JPEG named as a PNG and a PNG named as a JPEG: the content decides.
    savedJpeg(asymmetricPattern(20, 10), dir.path / "really_jpeg.png");
    expectSameAsQt((dir.path / "really_jpeg.png").string(), 20, 10);
    QString png = QString::fromStdString((dir.path / "really_png.jpg").string());
    ASSERT_TRUE(asymmetricPattern(20, 10).save(png, "PNG"));
    expectSameAsQt((dir.path / "really_png.jpg").string(), 20, 10);
}

TEST(JpegRead, BrokenJpegFailsWithAReason) {
    TempDir dir;
    std::vector<uint8_t> bytes = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02};
    // resize fills only the new bytes, so the six above stay in front. The file starts as a JPEG
    // and then turns into filler.
    bytes.resize(200, 0x11);
    writeBytes(dir.path / "broken.jpg", bytes);
    std::string why;
    EXPECT_EQ(pic::LoadPicture((dir.path / "broken.jpg").string(), &why), nullptr);
    EXPECT_FALSE(why.empty());
    // A folder is refused too. The same string is passed again, so the reason left by the broken
    // file must be replaced.
    EXPECT_EQ(pic::LoadPicture(dir.path.string(), &why), nullptr);
    EXPECT_EQ(why, "not a file");
}

TEST(JpegRead, TooWideForADibSectionFailsAsBefore) {
    TempDir dir;
    // Width alone is tested: with 8 rows the picture takes under 1 MB at four bytes a pixel. JPEG
    // itself allows sides up to 65535, so the file is valid and only the DIB section is the
    // obstacle.
    QImage wide(30001, 8, QImage::Format_RGB32);
    wide.fill(qRgb(10, 20, 30));
    savedJpeg(wide, dir.path / "wide.jpg");
    std::string why;
    EXPECT_EQ(pic::LoadPicture((dir.path / "wide.jpg").string(), &why), nullptr);
    EXPECT_EQ(why, "picture too large");
}
