// Photos as users have them, imported and produced through the real `albrava` command line: compressed,
// deep and CMYK TIFFs, multi-page TIFFs, large JPEGs, WebP and HEIC with their orientation, transparency over
// the fill colour, and background pictures of any kind with a broken one among them.
#include "../cli/cli_fixture.h"
#include "picture_fixtures.h"

#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <functional>

namespace {

using namespace fixtures;

// Makes pictures in the formats users bring, runs the command line on them and checks what comes
// out. The import tests read the stored copies P0.jpg, P1.jpg and so on from the album folder; the
// two film tests produce an MPEG file and have ffmpeg cut one frame from it. PictureCli creates
// album A before each test, and the film tests then import pictures, add a song and set the stay
// times before they run make. Most sources show four coloured quarters, so a turn, a mirror image
// or wrong colours can be told from four sampled points.
QRgb grey(QRgb c) {
    const int g = qGray(c);
    return qRgb(g, g, g);
}

// What a TIFF case writes: its layout and how the pixels of `quarters` are stored.
struct TiffCase {
    const char* name;
    // Compression and photometric hold libtiff's COMPRESSION_ and PHOTOMETRIC_ constants and go
    // into the tags unchanged.
    uint16_t compression;
    // 8 or 16: writeSamples stores one or two bytes a sample and knows no other depth.
    uint16_t bits;
    uint16_t photometric;
    int pages = 1;
};

// Writes the tags and pixels of one page; the caller ends the page with TIFFWriteDirectory. The
// tags must be set before the first scanline, because libtiff lays out the strips and sets up
// compression from them. The function returns void because ASSERT_EQ needs that, and a failed
// ASSERT ends only this function, not the test.
void writeSamples(TIFF* t, const QImage& img, const TiffCase& c) {
    // Samples per pixel: 3 for RGB, 4 for CMYK, 1 for grey and palette pictures.
    const int spp = c.photometric == PHOTOMETRIC_RGB || c.photometric == PHOTOMETRIC_SEPARATED
                        ? (c.photometric == PHOTOMETRIC_RGB ? 3 : 4)
                        : 1;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.width());
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.height());
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, c.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression);
    // The samples of a pixel lie side by side, which is the order in which the row buffer below is
    // filled.
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    if (c.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
    const QRgb colours[4] = {kRed, kGreen, kBlue, kWhite};
    if (c.photometric == PHOTOMETRIC_PALETTE) {
        static uint16_t r[256], g[256], b[256];
        for (int i = 0; i < 4; ++i) {
            // TIFF colour maps hold 16-bit values. Multiplying by 257 stretches 0–255 over the
            // whole range: 255 × 257 = 65535.
            r[i] = static_cast<uint16_t>(qRed(colours[i]) * 257);
            g[i] = static_cast<uint16_t>(qGreen(colours[i]) * 257);
            b[i] = static_cast<uint16_t>(qBlue(colours[i]) * 257);
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, r, g, b);
    }
    // Bytes in one row: 64 RGB pixels take 192 bytes at 8 bits and 384 at 16 bits.
    std::vector<uint8_t> row(static_cast<size_t>(img.width()) * spp * c.bits / 8);
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            std::vector<int> s;
            if (c.photometric == PHOTOMETRIC_RGB) s = {qRed(p), qGreen(p), qBlue(p)};
            // Ink is the complement of light: a red of 200 becomes 55 of cyan. Black stays 0, so
            // the three colour inks carry the whole picture.
            if (c.photometric == PHOTOMETRIC_SEPARATED)
                s = {255 - qRed(p), 255 - qGreen(p), 255 - qBlue(p), 0};
            if (c.photometric == PHOTOMETRIC_MINISBLACK) s = {qGray(p)};
            // The sample is the colour's place in the table, 0 to 3. This relies on every pixel
            // being exactly one of the four colours; another one would give 4, an entry that was
            // left black.
            if (c.photometric == PHOTOMETRIC_PALETTE)
                s = {static_cast<int>(std::find(colours, colours + 4, p) - colours)};
            for (int k = 0; k < spp; ++k) {
                if (c.bits == 16) {
                    const uint16_t v = static_cast<uint16_t>(s[k] * 257);
                    // Copied in the machine's own byte order, which is what libtiff expects of
                    // 16-bit samples. memcpy is used because the buffer is an array of bytes.
                    std::memcpy(&row[(static_cast<size_t>(x) * spp + k) * 2], &v, 2);
                } else {
                    row[static_cast<size_t>(x) * spp + k] = static_cast<uint8_t>(s[k]);
                }
            }
        }
        // Rows go in from top to bottom, since libtiff can't write compressed strips out of order.
        ASSERT_EQ(TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0), 1);
    }
}

void writeTiff(const std::string& path, const TiffCase& c) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    for (int page = 0; page < c.pages; ++page) {
        // Later pages are black and square: importing one of them shows.
        QImage img = page == 0 ? quarters(64, 48) : QImage(32, 32, QImage::Format_RGB32);
        if (page > 0) img.fill(Qt::black);
        writeSamples(t, img, c);
        // Closes the current page and starts an empty one, so the tags have to be set again for
        // the next.
        ASSERT_EQ(TIFFWriteDirectory(t), 1);
    }
    TIFFClose(t);
}

// A WebP stored turned, with an EXIF chunk whose orientation 6 turns it upright.
void writeWebp(const std::string& path) {
    const QImage stored = storedFor(quarters(64, 48), 6).convertToFormat(QImage::Format_RGB888);
    uint8_t* encoded = nullptr;
    // The encoder gets bytesPerLine() as its stride because QImage pads each row to a multiple of
    // four bytes, so a row can be longer than width × 3.
    const size_t n = WebPEncodeLosslessRGB(stored.constBits(), stored.width(), stored.height(),
                                           static_cast<int>(stored.bytesPerLine()), &encoded);
    ASSERT_GT(n, 0u);
    // Big-endian TIFF structure with one entry: Orientation (0x0112), SHORT, 1, value 6.
    const uint8_t exif[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3,
                            0,   0,   0, 1,  0, 6, 0, 0, 0, 0, 0,    0,    0, 0};
    WebPData image{encoded, n}, exifData{exif, sizeof exif}, assembled{};
    WebPMux* mux = WebPMuxNew();
    // The last argument makes the mux copy the data. The encoded picture therefore still belongs
    // to this function, which frees it at the end.
    ASSERT_EQ(WebPMuxSetImage(mux, &image, 1), WEBP_MUX_OK);
    ASSERT_EQ(WebPMuxSetChunk(mux, "EXIF", &exifData, 1), WEBP_MUX_OK);
    ASSERT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
    // The bytes must be written out before WebPDataClear releases the assembled file.
    writeBytes(path, std::vector<uint8_t>(assembled.bytes, assembled.bytes + assembled.size));
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    WebPFree(encoded);
}

// A HEIC stored turned, with the transformation that turns it upright; false without an HEVC encoder.
bool writeTurnedHeic(const std::string& path) {
    return writeHeic(path, storedFor(quarters(128, 96), 6), heif_orientation_rotate_90_cw);
}

struct ImportCase {
    std::string name;                              // the source file's name
    bool greyscale;                                // colours stored as their grey
    int tolerance;                                 // lossy formats
    std::function<bool(const std::string&)> make;  // false: skip (no encoder)
};

struct PictureCli : CliFixture {
    // Creates the album that the tests import into; a failure here keeps the test body from
    // running.
    void SetUp() override { ASSERT_EQ(run("album create A").code, 0); }
    std::string file(const std::string& name) { return (files.path / name).string(); }
    // Numbers start at 0: the first picture imported into the album is P0.jpg.
    std::string stored(int n) { return (home.path / "A" / ("P" + std::to_string(n) + ".jpg")).string(); }
    // Adds a tone of six seconds, long enough to cover the moments at which the film tests take
    // their frames (2.5 and 3.0 seconds).
    void song() {
        const std::string cmd =
            "ffmpeg -v error -y -f lavfi -i sine=frequency=330:duration=6 -c:a libmp3lame '" + file("s.mp3") +
            "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        ASSERT_EQ(run("album import-music A '" + file("s.mp3") + "'").code, 0);
    }
    // The frame shown at `seconds` of a produced file.
    QImage frameAt(const std::string& movie, double seconds) {
        const std::string png = file("frame.png");
        const std::string cmd = "ffmpeg -v error -y -ss " + std::to_string(seconds) + " -i '" + movie +
                                "' -frames:v 1 '" + png + "'";
        // A failed ffmpeg gives a null image, which callers check before they read pixels. Every
        // call writes the same frame.png, and returning early keeps the frame of an earlier call
        // from being taken for the new one.
        if (std::system(cmd.c_str()) != 0) return {};
        return QImage(QString::fromStdString(png));
    }
};

}  // namespace

TEST_F(PictureCli, EveryKindImportsUpright) {
    // writeTiff returns nothing, so the comma expression supplies the true that the table needs. A
    // failed ASSERT inside writeTiff still counts against the test.
    auto tiff = [](TiffCase c) { return [c](const std::string& p) { return writeTiff(p, c), true; }; };
    const ImportCase cases[] = {
        {"lzw.tif", false, 8, tiff({"lzw", COMPRESSION_LZW, 8, PHOTOMETRIC_RGB})},
        {"zip.tif", false, 8, tiff({"zip", COMPRESSION_ADOBE_DEFLATE, 8, PHOTOMETRIC_RGB})},
        {"packbits.tif", false, 8, tiff({"packbits", COMPRESSION_PACKBITS, 8, PHOTOMETRIC_RGB})},
        {"jpeg.tif", false, 24, tiff({"jpeg", COMPRESSION_JPEG, 8, PHOTOMETRIC_RGB})},
        {"rgb16.tif", false, 8, tiff({"rgb16", COMPRESSION_NONE, 16, PHOTOMETRIC_RGB})},
        {"grey16.tif", true, 8, tiff({"grey16", COMPRESSION_ADOBE_DEFLATE, 16, PHOTOMETRIC_MINISBLACK})},
        {"palette.tif", false, 8, tiff({"palette", COMPRESSION_LZW, 8, PHOTOMETRIC_PALETTE})},
        {"cmyk.tif", false, 8, tiff({"cmyk", COMPRESSION_LZW, 8, PHOTOMETRIC_SEPARATED})},
        {"pages.tif", false, 8, tiff({"pages", COMPRESSION_NONE, 8, PHOTOMETRIC_RGB, 3})},
        {"big.jpg", false, 24,
         [](const std::string& p) {
             return quarters(8000, 6000).save(QString::fromStdString(p), "JPG", 90);
         }},
        {"turned.webp", false, 8, [](const std::string& p) { return writeWebp(p), true; }},
        {"turned.heic", false, 24, writeTurnedHeic},
    };
    // Counts the pictures that were stored, not the rows of the table. Skipped rows and failed
    // imports leave it unchanged, so that P0, P1 and so on stay matched to their sources.
    int n = 0;
    for (const ImportCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.make(file(c.name))) {
            std::printf("[ SKIPPED  ] %s: libheif has no HEVC encoder here to make the fixture\n",
                        c.name.c_str());
            continue;
        }
        const Result r = run("album import-pictures A '" + file(c.name) + "'");
        EXPECT_EQ(r.code, 0) << r.err;
        // Goes on with the next kind, so that one failed import doesn't hide the results of the
        // others.
        if (r.code != 0) continue;
        const QImage copy(QString::fromStdString(stored(n++)));
        ASSERT_FALSE(copy.isNull());
        // Upright and landscape, the four quarters where they belong.
        EXPECT_EQ(copy.width() * 3, copy.height() * 4) << copy.width() << " x " << copy.height();
        const int w = copy.width(), h = copy.height();
        const QRgb expected[4] = {kRed, kGreen, kBlue, kWhite};
        // The middle of each quarter, far from the edges that lossy formats blur. For 64 × 48
        // these are (16, 12), (48, 12), (16, 36) and (48, 36), in the same order as the expected
        // colours.
        const QPoint at[4] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
        for (int q = 0; q < 4; ++q) {
            const QRgb want = c.greyscale ? grey(expected[q]) : expected[q];
            EXPECT_TRUE(near(copy.pixel(at[q]), want, c.tolerance))
                << "quarter " << q << ": " << std::hex << copy.pixel(at[q]) << " for " << want;
        }
    }
}

TEST_F(PictureCli, ASmallHeicImportedTwiceArrivesWholeBothTimes) {
    // Smaller than the album copy, so that it is stored at its own size. Under the sanitizer freed memory
    // is filled with zeros: a copy made of pixels libheif has freed comes out black.
    if (!writeHeic(file("portrait.heic"), quarters(900, 1200))) {
        std::printf("[ SKIPPED  ] libheif has no HEVC encoder here to make the fixture\n");
        return;
    }
    // The ${ASAN_OPTIONS:+…} part keeps options that are already set and adds a colon after them.
    // The fill limit of 64 MiB is far above this picture, which takes 900 × 1200 × 4 = 4,320,000
    // bytes at four bytes a pixel, so a freed buffer of that size is overwritten completely.
    language +=
        " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}max_free_fill_size=67108864:free_fill_byte=0\"";
    const std::string heic = "'" + file("portrait.heic") + "'";
    const Result r = run("album import-pictures A " + heic + " " + heic);
    ASSERT_EQ(r.code, 0) << r.err;
    // Referee: ImageMagick's reading of the same file.
    ASSERT_EQ(std::system(("convert " + heic + " '" + file("referee.png") + "'").c_str()), 0);
    // The referee must see the picture correctly first; otherwise the fixture is at fault and the
    // copies prove nothing.
    EXPECT_EQ(quartersWrong(QImage(QString::fromStdString(file("referee.png"))), 24), "");
    for (int n = 0; n < 2; ++n) {
        const QImage copy(QString::fromStdString(stored(n)));
        EXPECT_EQ(copy.size(), QSize(900, 1200)) << "P" << n;
        EXPECT_EQ(quartersWrong(copy, 24), "") << "P" << n;
    }
    // rfind with position 0 returns 0 only when the name begins with the text, so no name starting
    // with ".import-" may remain in the album.
    for (const auto& e : std::filesystem::directory_iterator(home.path / "A"))
        EXPECT_NE(e.path().filename().string().rfind(".import-", 0), 0u) << e.path();
}

TEST_F(PictureCli, LargePhotosAreStoredAtTheSizeTheLargestFrameNeeds) {
    ASSERT_TRUE(quarters(8000, 6000).save(QString::fromStdString(file("big.jpg")), "JPG", 90));
    ASSERT_TRUE(quarters(1200, 900).save(QString::fromStdString(file("small.jpg")), "JPG", 90));
    ASSERT_EQ(run("album import-pictures A '" + file("big.jpg") + "' '" + file("small.jpg") + "'").code, 0);
    // A DVD frame composed at 3× is 2160 × 1728, shown at 4:3: a 4:3 photo needs 2304 × 1728.
    EXPECT_EQ(QImage(QString::fromStdString(stored(0))).size(), QSize(2304, 1728));
    // The smaller photo keeps its own size: pictures are scaled down to the limit, but not up to
    // it.
    EXPECT_EQ(QImage(QString::fromStdString(stored(1))).size(), QSize(1200, 900));
}

TEST_F(PictureCli, TransparentPartsShowTheFillColour) {
    QImage png(64, 48, QImage::Format_ARGB32);
    png.fill(Qt::transparent);
    // Only the right half is painted; columns 0 to 31 stay fully transparent.
    for (int y = 0; y < 48; ++y)
        for (int x = 32; x < 64; ++x) png.setPixel(x, y, qRgba(200, 20, 20, 255));
    ASSERT_TRUE(png.save(QString::fromStdString(file("half.png"))));
    ASSERT_EQ(run("album import-pictures A '" + file("half.png") + "'").code, 0);
    song();
    ASSERT_EQ(run("album set-stay-all A 3").code, 0);
    const Result r = run("make A --color FFFFFF -o '" + file("out.mpg") + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    const QImage frame = frameAt(file("out.mpg"), 3.0);
    ASSERT_FALSE(frame.isNull());
    // The picture is 4:3 like the frame, so the sampled points lie in the middle of its
    // transparent and its red half.
    EXPECT_TRUE(near(frame.pixel(frame.width() / 4, frame.height() / 2), qRgb(255, 255, 255), 24))
        << std::hex << frame.pixel(frame.width() / 4, frame.height() / 2);
    EXPECT_TRUE(near(frame.pixel(3 * frame.width() / 4, frame.height() / 2), qRgb(200, 20, 20), 40))
        << std::hex << frame.pixel(3 * frame.width() / 4, frame.height() / 2);
}

TEST_F(PictureCli, ABrokenBackgroundIsSkippedWithAWarning) {
    std::filesystem::create_directories(home.path / "BackPic");
    // Begins like a JPEG but goes on with plain text, so the fault appears only when the content
    // is read.
    writeBytes(home.path / "BackPic" / "broken.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 'n', 'o', 't', ' ', 'a', 'j'});
    QImage green(64, 64, QImage::Format_RGB32);
    green.fill(qRgb(20, 200, 20));
    ASSERT_TRUE(green.save(QString::fromStdString((home.path / "BackPic" / "good.png").string())));
    // Portrait pictures leave bands of background at both sides.
    QImage portrait(48, 64, QImage::Format_RGB32);
    portrait.fill(qRgb(20, 20, 200));
    ASSERT_TRUE(portrait.save(QString::fromStdString(file("p.jpg"))));
    const std::string p = "'" + file("p.jpg") + "'";
    // Six copies of one portrait, so whichever of them is on screen has the same shape and the
    // same bands.
    ASSERT_EQ(run("album import-pictures A " + p + " " + p + " " + p + " " + p + " " + p + " " + p).code, 0);
    song();
    ASSERT_EQ(run("album set-stay-all A 1").code, 0);
    const Result r = run("make A --backgrounds -o '" + file("out.mpg") + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    // The command succeeds although a background is broken, and its error output names that file
    // and not the good one.
    EXPECT_NE(r.err.find("broken.jpg"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("good.png"), std::string::npos) << r.err;
    // Mid-hold of the first picture: its transition (random) is over by 2.04 s.
    const QImage frame = frameAt(file("out.mpg"), 2.5);
    ASSERT_FALSE(frame.isNull());
    // A 3:4 picture at full height covers 9/16 of the width of a 4:3 frame and leaves 7/32 on each
    // side, so x = 4 lies well inside the left band. Green there shows that good.png was used.
    EXPECT_TRUE(near(frame.pixel(4, frame.height() / 2), qRgb(20, 200, 20), 40))
        << std::hex << frame.pixel(4, frame.height() / 2);
}
