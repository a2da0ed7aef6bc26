// Format registry, probing, sequences, still-picture dispatch and the JPEG unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "librok/formats/fmt_jpeg.h"
#include "librok/formats/registry.h"
#include "tests/librok/formats/format_test_support.h"
#include "librok/formats/uni.h"
#include "librok/engine/output.h"
#include "librok/frame/monitor.h"
#include "librok/frame/rok.h"
#include "librok/imaging/qimg.h"

using namespace rok;
using namespace rok::test;
namespace fs = std::filesystem;

namespace {

// Lets ffmpeg draw one frame from a synthetic source. Success needs both an exit status of 0 and
// the file itself. -nostdin keeps ffmpeg away from the input of the test run, and -y lets it
// replace an existing file.
bool ffmpegPicture(const std::string& out, const std::string& source,
                   const std::string& pixFmt = "yuvj420p") {
    const std::string cmd = "ffmpeg -nostdin -y -loglevel error -f lavfi -i '" + source +
                            "' -frames:v 1 -pix_fmt " + pixFmt + " '" + out + "'";
    return std::system(cmd.c_str()) == 0 && fs::exists(out);
}

// A one-component JPEG, which the video encoders do not make.
void writeGreyJpeg(const std::string& name, int w, int h, uint8_t value) {
    FILE* f = std::fopen(name.c_str(), "wb");
    // A fatal assertion leaves only this helper, not the calling test, and it is why the function
    // returns void.
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on a fatal error.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    // The defaults are derived from the input colour space, so they can only be set after
    // in_color_space.
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    // One row serves the whole picture, as every line has the same value.
    std::vector<uint8_t> row(size_t(w), value);
    for (int y = 0; y < h; ++y) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

// A 24-bit picture with smooth gradients, which JPEG keeps close.
void gradient(Qimg* img, int w, int h) {
    // Blue rises from 0 to 255 across the width and green down the height, while red stays at 128.
    // The divisions by w - 1 and h - 1 require sides of at least 2.
    ImgAlloc(img, w, h, 24, __LINE__, "test.gradient");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img->pixPtr + (size_t(y) * w + x) * 3;
            p[0] = uint8_t(x * 255 / (w - 1));
            p[1] = uint8_t(y * 255 / (h - 1));
            p[2] = uint8_t(128);
        }
}

// The mean is taken over bytes, not pixels. The loop runs over the size of a, so both pictures
// must have the same sides and depth; the round-trip test asserts the sides before it calls this.
double meanAbsDiff(const Qimg& a, const Qimg& b) {
    double sum = 0;
    for (int32_t i = 0; i < a.totalBytes; ++i) sum += std::abs(int(a.pixPtr[i]) - int(b.pixPtr[i]));
    return sum / a.totalBytes;
}

void writeBytes(const std::string& name, const std::vector<char>& bytes) {
    std::ofstream(name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// A missing file gives an empty vector rather than an error. The stream iterator reads raw
// characters, so bytes that look like white space are kept.
std::vector<char> readBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(Registry, ExtensionLookups) {
    // The cases pin the matching rules: case does not matter, a dot in a folder name is no
    // extension, and .jp does not pass for .jpg. The two tables answer separately, so .mp3 is
    // known for reading only and .mp4 for writing only.
    struct Case {
        const char* name;
        FFTable table;
        int32_t id;
    } cases[] = {
        {"photo.JPG", FFTable::Read, kFmtJPEG}, {"photo.J", FFTable::Read, K_AUTO},
        {"photo", FFTable::Read, K_AUTO},       {"dir.jpg/photo", FFTable::Read, K_AUTO},
        {"a.jp", FFTable::Read, K_AUTO},        {"a.jpe", FFTable::Read, kFmtJPEG},
        {"song.Mp3", FFTable::Read, kFmtMPA},   {"song.mp3", FFTable::Write, K_AUTO},
        {"song.mp2", FFTable::Write, kFmtMPA},  {"clip.mp4", FFTable::Write, kFmtMP4},
        {"clip.mp4", FFTable::Read, K_AUTO},    {"x.rast", FFTable::Read, kFmtRAS},
        {"x.rast", FFTable::Write, K_AUTO},     {"pic.tiff", FFTable::Write, kFmtTIFF},
        {"movie.dat", FFTable::Read, kFmtMPEG}, {"movie.mpe", FFTable::Write, K_AUTO},
    };
    for (const Case& c : cases) EXPECT_EQ(FFGetFormatFromName(c.name, c.table), c.id) << c.name;
    EXPECT_EQ(RokGetFileFmt("PHOTO.JPG"), kFmtJPEG);
    EXPECT_EQ(RokGetFileFmt("photo.J"), K_AUTO);
    // A null name is answered like an unknown extension.
    EXPECT_EQ(RokGetFileFmt(nullptr), K_AUTO);
}

// Every identifier has one descriptor, built or marked not built, whose rows are the ones found by
// identifier and whose table order is the extension look-up order.
TEST(Registry, EveryFormatHasOneDescriptor) {
    for (int32_t id = kFmtTGA; id <= kFmtLast; ++id) {
        const FormatDesc* d = FFDesc(id);
        ASSERT_NE(d, nullptr) << id;
        EXPECT_EQ(d->id, id);
        EXPECT_TRUE(d->read || d->write) << id;
        EXPECT_EQ(std::count_if(FFFormats().begin(), FFFormats().end(),
                                [&](const FormatDesc* f) { return f->id == id; }),
                  1)
            << id;
        // The built mark must agree with the operations present, so a descriptor cannot claim to
        // be built with no function behind it, nor hide one that exists.
        const bool hasOperations = d->info || d->load || d->save || d->mvi;
        EXPECT_EQ(d->built, hasOperations) << id;
        // A built format probes its files; a still format loads them, a container opens them.
        if (d->built && d->read) {
            EXPECT_NE(d->info, nullptr) << id;
            // The container rule decides which operation is required: load where a format is never
            // a container, the container operations otherwise.
            EXPECT_TRUE(d->container == ContainerRule::Never ? d->load != nullptr : d->mvi != nullptr) << id;
        }
        EXPECT_EQ(FFGetEntry(id, FFTable::Read), d->read);
        EXPECT_EQ(FFGetEntry(id, FFTable::Write), d->write);
        for (const FFEntry* row : {d->read, d->write}) {
            if (!row) continue;
            // No bits outside the five known capabilities may be set.
            EXPECT_EQ(row->flags & ~(kCapStill | kCapFrames | kCapSoundOnly | kCapPictures | kCapSound), 0)
                << id;
            EXPECT_EQ(row->exts[0], '.') << id;
            EXPECT_EQ(std::string(row->longDescription).find(row->description) != std::string::npos, true)
                << id;
        }
    }
    // Both neighbours of the valid range must give null, not the descriptor of some other format.
    EXPECT_EQ(FFDesc(kFmtNone), nullptr);
    EXPECT_EQ(FFDesc(kFmtLast + 1), nullptr);
    EXPECT_EQ(FFFormatName(kFmtLast + 77), "unknown format (" + std::to_string(kFmtLast + 77) + ")");
    EXPECT_EQ(ArgText(ArgFormat("f", kFmtJPEG)), "JPEG");
    EXPECT_EQ(ArgText(ArgFormat("f", K_AUTO)), "K_AUTO");

    // Every format of the tables is built.
    for (int32_t id = kFmtNone + 1; id <= kFmtLast; ++id) EXPECT_TRUE(FFDesc(id)->built) << id;
}

TEST(Registry, TableOrderDecidesLookUps) {
    const auto ids = [](FFTable t) {
        std::vector<int32_t> v;
        for (const FormatDesc* d : FFTableOrder(t)) v.push_back(d->id);
        return v;
    };
    // The order is spelled out in full because look-ups depend on it. A new format has to be
    // entered here at its intended place, separately for reading and writing.
    EXPECT_EQ(ids(FFTable::Read),
              (std::vector<int32_t>{kFmtHAV, kFmtGIF, kFmtBMP, kFmtFLIC, kFmtRAS,  kFmtSGI,  kFmtPNM,
                                    kFmtPCX, kFmtPNG, kFmtAVI, kFmtWAV,  kFmtJPEG, kFmtTIFF, kFmtMPEG,
                                    kFmtTGA, kFmtBAY, kFmtXPM, kFmtMPA,  kFmtAC3,  kFmtOGG,  kFmtCINE}));
    EXPECT_EQ(ids(FFTable::Write),
              (std::vector<int32_t>{kFmtAC3,  kFmtAVI, kFmtBMP, kFmtFLIC, kFmtGIF, kFmtHAV, kFmtJPEG,
                                    kFmtMPEG, kFmtMP4, kFmtMPA, kFmtOGG,  kFmtPCX, kFmtPNG, kFmtPNM,
                                    kFmtRAS,  kFmtSGI, kFmtTGA, kFmtTIFF, kFmtWAV, kFmtXPM}));
    // Each table's own rows: every extension of a row finds that row's format in that table.
    for (const FFTable t : {FFTable::Read, FFTable::Write})
        for (const FormatDesc* d : FFTableOrder(t)) {
            // A row keeps its extensions in one string with a dot before each, for example
            // .jpg.jpe. The loop cuts it at the dots.
            const std::string exts = FFRow(d, t)->exts;
            for (size_t at = 0; at < exts.size();) {
                const size_t next = exts.find('.', at + 1);
                // For the last extension next is npos, so the length is huge and substr takes the
                // rest of the string. The line below then moves at to the end and stops the loop.
                const std::string ext = exts.substr(at, next - at);
                at = next == std::string::npos ? exts.size() : next;
                if (ext == ".J") continue;  // lower-cased before the look-up, so never found
                // This also proves that no format earlier in the same table claims the extension
                // first.
                EXPECT_EQ(FFGetFormatFromName("x" + ext, t), d->id) << ext;
            }
        }
    EXPECT_EQ(FFGetFlags(kFmtGIF, FFTable::Read), kCapStill | kCapFrames | kCapPictures);
    EXPECT_EQ(FFGetFlags(kFmtGIF, FFTable::Write), kCapStill | kCapPictures);
    EXPECT_EQ(FFGetFlags(kFmtMPEG, FFTable::Read), kCapFrames | kCapPictures | kCapSound);
    // A format without a row in the table answers K_AUTO, which differs from a row with no flags.
    EXPECT_EQ(FFGetFlags(kFmtBAY, FFTable::Write), K_AUTO);
    EXPECT_TRUE(FFIsWritable(kFmtMP4));
    EXPECT_FALSE(FFIsWritable(kFmtCINE));
    EXPECT_STREQ(FFGetEntry(kFmtTIFF, FFTable::Read)->description, "Tagged Image File Format");
    EXPECT_EQ(FFFormatName(kFmtJPEG), "JPEG");
    EXPECT_EQ(FFFormatName(kFmtPNM), "PNM");  // the reading row's name first
    EXPECT_EQ(FFFormatName(kFmtMP4), "MP4");  // only written

    // Containers: always, never, or (GIF) when animated; written as stills then.
    EXPECT_TRUE(FFReadsAsContainer(kFmtWAV, 1));
    // The second argument is the number of frames. A GIF of one frame is read as a still and one
    // of two as a container, while writing a GIF goes through the container route whatever the
    // count.
    EXPECT_FALSE(FFReadsAsContainer(kFmtGIF, 1));
    EXPECT_TRUE(FFReadsAsContainer(kFmtGIF, 2));
    EXPECT_TRUE(FFWritesAsContainer(kFmtGIF));
    EXPECT_FALSE(FFReadsAsContainer(kFmtJPEG, 5));
    EXPECT_TRUE(FFWritesAsContainer(kFmtMP4));
}

TEST(Registry, WriterDepths) {
    struct Case {
        // The stored depth may go up or down: BMP turns 16 into 24 but keeps 15, and GIF turns 24
        // into 8. WAV, which has no pictures, gives 0, and formats without a writer give K_AUTO.
        int32_t id, requested, stored;
    } cases[] = {
        {kFmtGIF, 24, 8},  {kFmtFLIC, 32, 8},     {kFmtBMP, 16, 24},     {kFmtBMP, 15, 15},
        {kFmtHAV, 15, 16}, {kFmtHAV, 32, 24},     {kFmtSGI, 8, 24},      {kFmtPCX, 8, 8},
        {kFmtPCX, 32, 24}, {kFmtPNG, 12, 24},     {kFmtTIFF, 32, 32},    {kFmtJPEG, 8, 24},
        {kFmtWAV, 24, 0},  {kFmtBAY, 24, K_AUTO}, {kFmtCINE, 8, K_AUTO},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FFWriterDepth(c.id, c.requested), c.stored) << c.id << "/" << c.requested;
}

TEST(Sequence, SplitAndName) {
    // The number is the last group of digits in the file name, and digits in a folder name do not
    // count. At most six digits are taken: 12345678 leaves 12 in the prefix and starts at 345678.
    // With 2048 set a minus before the digits belongs to the number; without it, it stays in the
    // prefix.
    struct Case {
        const char* name;
        int32_t flags;
        const char* prefixTail;
        const char* suffix;
        int32_t digits, start;
    } cases[] = {
        {"/seq/img0007.bmp", 1024, "/seq/img", ".bmp", 4, 7},
        {"/seq/a_12_b.jpg", 1024, "/seq/a_", "_b.jpg", 2, 12},
        {"/seq/plain.bmp", 1024, "/seq/plain", ".bmp", 0, 0},
        {"/seq/f-5.bmp", 1024 | 2048, "/seq/f", ".bmp", 1, -5},
        {"/seq/f-5.bmp", 1024, "/seq/f-", ".bmp", 1, 5},
        {"/seq/12345678.jpg", 1024, "/seq/12", ".jpg", 6, 345678},
        {"/seq/v2/name", 1024, "/seq/v2/name", "", 0, 0},
    };
    for (const Case& c : cases) {
        SeqDesc s = SeqSplit(c.name, c.flags);
        EXPECT_EQ(s.prefix, c.prefixTail) << c.name;
        EXPECT_EQ(s.suffix, c.suffix) << c.name;
        EXPECT_EQ(s.digits, c.digits) << c.name;
        EXPECT_EQ(s.start, c.start) << c.name;
    }
    SeqDesc s = SeqSplit("/seq/img0007.bmp", 1024);
    EXPECT_EQ(SeqName(s, 1), "/seq/img0007.bmp");
    // Positions count from 1, so position 4 is 7 + 3 = 10, padded to the four digits of the first
    // name.
    EXPECT_EQ(SeqName(s, 4), "/seq/img0010.bmp");
    // A negative start counts up through zero: -2, -1, 0, 1 for positions 1 to 4.
    SeqDesc neg = SeqSplit("/seq/f-2.bmp", 1024 | 2048);
    EXPECT_EQ(SeqName(neg, 1), "/seq/f-2.bmp");
    EXPECT_EQ(SeqName(neg, 3), "/seq/f0.bmp");
    EXPECT_EQ(SeqName(neg, 4), "/seq/f1.bmp");
}

class JpegFiles : public ::testing::Test {
  protected:
    // Each test gets its own red 64 x 48 picture in its own folder, so a test may copy or
    // overwrite files freely. If ffmpeg cannot make it, the fatal assertion keeps the test body
    // from running.
    void SetUp() override {
        colour_ = dir_.file("red.jpg");
        ASSERT_TRUE(ffmpegPicture(colour_, "color=c=red:s=64x48"));
    }
    TempDir dir_;
    std::string colour_;
};

TEST_F(JpegFiles, ReadsWhatAnotherEncoderWrote) {
    FFInfoRec rec;
    ASSERT_FALSE(runMonitored([&] { JPGInfo(colour_.c_str(), &rec); }).isSet());
    EXPECT_EQ(rec.width, 64);
    EXPECT_EQ(rec.height, 48);
    EXPECT_EQ(rec.bitsPerPixel, 24);
    EXPECT_EQ(rec.compressionName, "JFIF 1.02");
    Qimg img{};
    ASSERT_FALSE(runMonitored([&] { ImgLoad(colour_.c_str(), &img, K_AUTO, nullptr); }).isSet());
    ASSERT_EQ(img.bpp, 24);
    // Pixel (30, 20) of rows 64 wide. The bounds below are loose because JPEG and its colour
    // conversion do not give back pure red exactly.
    const uint8_t* p = img.pixPtr + (20 * 64 + 30) * 3;  // blue, green, red
    EXPECT_LT(p[0], 16);
    EXPECT_LT(p[1], 16);
    EXPECT_GT(p[2], 235);
    ImgFree(&img);
}

TEST_F(JpegFiles, GreyPictureLoadsAsEightBitsWithRamp) {
    const std::string grey = dir_.file("grey.jpg");
    writeGreyJpeg(grey, 32, 16, 90);
    Qimg img{};
    ASSERT_FALSE(runMonitored([&] { ImgLoad(grey.c_str(), &img, kFmtJPEG, nullptr); }).isSet());
    EXPECT_EQ(img.bpp, 8);
    // The palette is a grey ramp in which entry i has the value i, so a pixel's index is also its
    // brightness and can be compared with 90 directly.
    EXPECT_EQ(img.palette[3 * 200], 200);
    EXPECT_EQ(img.palette[3 * 200 + 2], 200);
    EXPECT_NEAR(img.pixPtr[5 * 32 + 7], 90, 2);
    ImgFree(&img);
}

TEST_F(JpegFiles, RoundTripKeepsThePicture) {
    struct Case {
        // 33 x 17 does not fill whole JPEG blocks, so the padding must be cut off again when the
        // picture is read.
        int w, h;
        double quality;
        // The largest mean difference per byte that is accepted. It grows as the quality falls,
        // from 2.5 at 95 to 6.0 at 50.
        double maxDiff;
    } cases[] = {{64, 48, 95, 2.5}, {33, 17, 90, 4.0}, {200, 120, 50, 6.0}};
    for (const Case& c : cases) {
        Qimg src{}, back{};
        gradient(&src, c.w, c.h);
        const std::string name = dir_.file("round.jpg");
        int64_t size = 0;
        ASSERT_FALSE(runMonitored([&] { size = ImgSave(name.c_str(), &src, K_AUTO, c.quality, 0); }).isSet());
        // ImgSave returns the number of bytes written, which must be the size of the file.
        EXPECT_EQ(size, int64_t(fs::file_size(name)));
        ASSERT_FALSE(runMonitored([&] { ImgLoad(name.c_str(), &back, K_AUTO, nullptr); }).isSet());
        // The sides are asserted before the comparison, which walks both pixel buffers with one
        // index.
        ASSERT_EQ(back.resX, c.w);
        ASSERT_EQ(back.resY, c.h);
        EXPECT_LT(meanAbsDiff(src, back), c.maxDiff) << c.w << "x" << c.h << " q" << c.quality;
        ImgFree(&src);
        ImgFree(&back);
    }
}

TEST_F(JpegFiles, EightBitPictureIsSavedAtTwentyFourBits) {
    Qimg src{}, back{};
    ImgAlloc(&src, 16, 16, 8, __LINE__, "test.grey");
    ImgGreyPalette(&src);
    // 16 x 16 pixels hold each of the 256 indices once, so the conversion to 24 bits goes through
    // the whole palette.
    for (int i = 0; i < 256; ++i) src.pixPtr[i] = uint8_t(i);
    const std::string name = dir_.file("eight.jpg");
    ASSERT_FALSE(runMonitored([&] { ImgSave(name.c_str(), &src, kFmtJPEG, 95, 0); }).isSet());
    // The conversion for the file has to work on a copy.
    EXPECT_EQ(src.bpp, 8) << "the caller's picture is left alone";
    ASSERT_FALSE(runMonitored([&] { ImgLoad(name.c_str(), &back, kFmtJPEG, nullptr); }).isSet());
    EXPECT_EQ(back.bpp, 24);
    ImgFree(&src);
    ImgFree(&back);
}

TEST_F(JpegFiles, HostileFilesFailCleanly) {
    const std::vector<char> good = readBytes(colour_);
    // Makes sure the file is long enough for the cuts below, the shortest of which takes the first
    // 20 bytes.
    ASSERT_GT(good.size(), 200u);
    // Height and width of the first frame header set to 65535.
    std::vector<char> huge = good;
    // Looks for the frame header marker, FF C0 for baseline or FF C2 for progressive files. Behind
    // the marker come two length bytes and the precision, so the height is at i + 5 and the width
    // at i + 7, two bytes each.
    for (size_t i = 0; i + 9 < huge.size(); ++i)
        if (uint8_t(huge[i]) == 0xFF && (uint8_t(huge[i + 1]) == 0xC0 || uint8_t(huge[i + 1]) == 0xC2)) {
            huge[i + 5] = huge[i + 6] = huge[i + 7] = huge[i + 8] = char(0xFF);
            break;
        }
    struct Case {
        const char* name;
        std::vector<char> bytes;
    } cases[] = {
        {"truncated.jpg", std::vector<char>(good.begin(), good.begin() + long(good.size() / 2))},
        {"header_only.jpg", std::vector<char>(good.begin(), good.begin() + 20)},
        {"huge.jpg", huge},
        {"empty.jpg", {}},
        {"garbage.jpg", std::vector<char>(5000, 'x')},
    };
    for (const Case& c : cases) {
        const std::string name = dir_.file(c.name);
        writeBytes(name, c.bytes);
        Qimg img{};
        const MonStatus st = runMonitored([&] { ImgLoad(name.c_str(), &img, kFmtJPEG, nullptr); });
        EXPECT_TRUE(st.isSet()) << c.name;
        // A failed load may leave a picture behind, but not one with the claimed 65535 pixels per
        // side.
        EXPECT_FALSE(ImgHasPixels(&img) && img.resX > 30000) << c.name;
        ImgFree(&img);
        RokFileInfo info;
        RokGetFileInfo(name.c_str(), 0, &info, nullptr, 0);  // must not crash whatever it finds
    }
}

TEST_F(JpegFiles, FailedSaveKeepsTheOldFile) {
    const std::vector<char> before = readBytes(colour_);
    Qimg empty{};
    // The target is the good file itself, so the comparison at the end shows whether the refused
    // save touched it.
    EXPECT_EQ(runMonitored([&] { ImgSave(colour_.c_str(), &empty, kFmtJPEG, 90, 0); }).code, 9);
    const std::string noFolder = dir_.file("missing/out.jpg");
    Qimg img{};
    gradient(&img, 8, 8);
    // A folder that does not exist gives a different code from the empty picture, so a caller can
    // tell the two apart.
    EXPECT_EQ(runMonitored([&] { ImgSave(noFolder.c_str(), &img, kFmtJPEG, 90, 0); }).code, 11);
    EXPECT_EQ(readBytes(colour_), before);
    ImgFree(&img);
}

TEST_F(JpegFiles, FileInfoOfAJpeg) {
    RokFileInfo info;
    RokGetFileInfo(colour_.c_str(), 0, &info, nullptr, 0);
    EXPECT_EQ(RokGetError(), 0);
    EXPECT_STREQ(info.fileName, colour_.c_str());
    EXPECT_STREQ(info.formatDesc, "JPEG, Joint Photographic Experts Group");
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 48);
    EXPECT_EQ(info.frameCount, 1);
    // The public record reports true as -1, not 1.
    EXPECT_EQ(info.hasVideo, -1);
    EXPECT_EQ(info.hasSound, 0);
    EXPECT_DOUBLE_EQ(info.fileSize, double(fs::file_size(colour_)));
    // The size of the decoded picture, 64 * 48 * 3 = 9216 bytes, not that of the compressed file.
    EXPECT_DOUBLE_EQ(info.videoBytes, 64.0 * 48 * 3);
    // The text is filled in even for a file without sound.
    EXPECT_STREQ(info.audioCompressionName, "PCM, uncompressed");
}

// The MPEG probe takes MPEG streams only: pictures and sounds of formats not built here are not
// passed off as MPEG, they are reported as not supported.
TEST(Probe, FilesOfFormatsNotBuiltAreNotSupported) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* source;
        // The explicit -f is needed because ffmpeg would otherwise choose the container by the
        // .wav name.
        const char* args;
        int32_t cls, code;
    } cases[] = {
        // A sound no reader takes, under the name of a sound format: nothing usable is found.
        {"s.wav", "sine=frequency=440:duration=0.5", "-f aiff", MonClass::File, 9},
    };
    for (const Case& c : cases) {
        const std::string file = dir.file(c.name);
        const std::string cmd = std::string("ffmpeg -nostdin -y -loglevel error -f lavfi -i '") + c.source +
                                "' " + c.args + " '" + file + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        RokFileInfo pub{};
        RokGetFileInfo(file.c_str(), 0, &pub, nullptr, 0);
        // The public export and the internal probe are both asked, since each could take the file
        // for MPEG on its own.
        EXPECT_STRNE(pub.formatDesc, "MPEG, Moving Pictures Experts Group") << c.name;
        UniInfoRec info;
        EXPECT_FALSE(UniInfo(file.c_str(), &info, 0, 0, nullptr)) << c.name;
        // UniInfo reports the failure through its return value and leaves the reason as a warning.
        const MonStatus st = MonGetWarning();
        EXPECT_EQ(st.cls, c.cls) << c.name;
        EXPECT_EQ(st.code, c.code) << c.name;
        EXPECT_EQ(RokReadOpen(file.c_str(), 0, nullptr, 0), nullptr) << c.name;
    }
}

TEST_F(JpegFiles, MisnamedFileIsFoundByProbing) {
    const std::string bmp = dir_.file("really_a_jpeg.bmp");
    // The content is a JPEG under a .bmp name, so the extension look-up points at the wrong reader
    // and only a probe of the content can find the right one.
    fs::copy_file(colour_, bmp);
    UniInfoRec info;
    ASSERT_TRUE(UniInfo(bmp.c_str(), &info, 0, 0, nullptr));
    EXPECT_EQ(info.format, kFmtJPEG);
    EXPECT_EQ(info.kind, kKindStill);
    Qimg img{};
    UniRec reader;
    ASSERT_FALSE(runMonitored([&] {
                     // UniOpen works from the record UniInfo has filled, so the probe has to come
                     // first. The reader then loads picture 1 as a JPEG despite the name.
                     UniOpen(&reader, &info);
                     UniImgLoad(&reader, &img, 1, 0);
                 }).isSet());
    EXPECT_EQ(img.resX, 64);
    UniClose(&reader);
    ImgFree(&img);
}

TEST_F(JpegFiles, MissingOrUnknownFileLeavesTheFileWarning) {
    const std::string text = dir_.file("notes.txt");
    writeBytes(text, std::vector<char>(100, 'a'));
    // A file that is not there and one that no reader knows end the same way.
    for (const std::string& name : {dir_.file("absent.jpg"), text}) {
        UniInfoRec info;
        EXPECT_FALSE(UniInfo(name.c_str(), &info, 0, 0, nullptr)) << name;
        EXPECT_EQ(MonGetWarning().cls, 6);
        EXPECT_EQ(MonGetWarning().code, 9);
        // No error may be left behind, since a failed probe is an answer and not a fault.
        EXPECT_FALSE(MonGetError().isSet());
    }
}

namespace {
// Shared with the callback, which is a plain function pointer and cannot capture. The sequence
// test resets both counters before its scan.
int gScanCalls = 0;
int gScanDone = 0;
void countScan(RokScanProgress* p) {
    ++gScanCalls;
    // A done value of -1 marks the closing call of a scan, so gScanDone counts finished scans
    // rather than steps.
    if (p->done == -1) ++gScanDone;
    EXPECT_EQ(p->callbackValue, 77);
}
// Asks for a stop at the very first call.
void abortScan(RokScanProgress* p) {
    p->abort = 1;
}
}  // namespace

TEST_F(JpegFiles, ConsecutiveNumbersFormASequence) {
    double total = 0;
    for (const char* n : {"img0007.jpg", "img0008.jpg", "img0009.jpg", "img0011.jpg"}) {
        fs::copy_file(colour_, dir_.file(n));
        // Number 10 is missing, so the sequence ends at 9 and the size of img0011.jpg must not
        // enter the total.
        if (std::string(n) != "img0011.jpg") total += double(fs::file_size(dir_.file(n)));
    }
    fs::copy_file(colour_, dir_.file("img0008.png"));  // other suffix: not part of it
    RokFileInfo info;
    gScanCalls = gScanDone = 0;
    // 1024 switches the sequence detection on, and 77 is the value the callback expects to get
    // back.
    RokGetFileInfo(dir_.file("img0007.jpg").c_str(), 1024, &info, countScan, 77);
    EXPECT_EQ(info.frameCount, 3);
    EXPECT_DOUBLE_EQ(info.fileSize, total);
    // The closing call must come once, not once per file.
    EXPECT_EQ(gScanDone, 1);

    UniInfoRec uni;
    ASSERT_TRUE(UniInfo(dir_.file("img0007.jpg").c_str(), &uni, 1024, 0, nullptr));
    EXPECT_EQ(uni.kind, kKindSequence);
    EXPECT_EQ(uni.seq.start, 7);
    UniRec reader;
    Qimg img{};
    ASSERT_FALSE(runMonitored([&] {
                     UniOpen(&reader, &uni);
                     // Picture 3 is img0009.jpg, as positions count from 1 and the sequence starts
                     // at 7.
                     UniImgLoad(&reader, &img, 3, 0);
                 }).isSet());
    EXPECT_EQ(reader.stream.framePos, 3);
    // Picture 4 would be img0010.jpg. It has to be refused with code 7 and must not slip on to
    // img0011.jpg.
    EXPECT_EQ(runMonitored([&] { UniImgLoad(&reader, &img, 4, 0); }).code, 7);
    UniClose(&reader);
    ImgFree(&img);

    // Without detection, or when the scan is stopped, it stays one picture.
    RokGetFileInfo(dir_.file("img0007.jpg").c_str(), 0, &info, nullptr, 0);
    EXPECT_EQ(info.frameCount, 1);
    UniInfoRec stopped;
    // With the scan aborted by the callback UniInfo returns false, although the file itself is a
    // good JPEG.
    EXPECT_FALSE(UniInfo(dir_.file("img0007.jpg").c_str(), &stopped, 1024, 0, abortScan));
}

TEST_F(JpegFiles, WriterNumbersFramesAfterTheName) {
    Qimg img{};
    gradient(&img, 16, 16);
    struct Case {
        const char* name;
        // The files that must exist after three saves. Without a number in the name the saves all
        // go to single.jpg, and no number is added to it.
        std::vector<const char*> expected;
    } cases[] = {
        {"clip001.jpg", {"clip001.jpg", "clip002.jpg", "clip003.jpg"}},
        {"single.jpg", {"single.jpg"}},
    };
    for (const Case& c : cases) {
        UniRec writer;
        const MonStatus st = runMonitored([&] {
            UniCreate(&writer, dir_.file(c.name).c_str());
            for (int i = 0; i < 3; ++i) EXPECT_GT(UniImgSave(&writer, &img), 0);
        });
        ASSERT_FALSE(st.isSet()) << st.cls << ":" << st.code << " " << MonErrorText(st.cls, st.code);
        // Read before UniClose, while the writer still holds its totals.
        EXPECT_GT(writer.videoBytes, 0);
        UniClose(&writer);
        for (const char* e : c.expected) EXPECT_TRUE(fs::exists(dir_.file(e))) << e;
    }
    // Three saves must not create a fourth name.
    EXPECT_FALSE(fs::exists(dir_.file("clip004.jpg")));
    EXPECT_FALSE(fs::exists(dir_.file("single001.jpg")));
    ImgFree(&img);
}

TEST(FormatDispatch, FormatsNotBuiltSayNotSupported) {
    Qimg img{};
    gradient(&img, 4, 4);
    // The paths do not exist, yet the code is 2 and not the 11 that a save into a missing folder
    // gives: the format decides first. There is no writer for .cin and no still loader for .wav.
    EXPECT_EQ(runMonitored([&] { ImgSave("/nonexistent/x.cin", &img, K_AUTO, 0, 0); }).code, 2);
    EXPECT_EQ(runMonitored([&] { ImgLoad("/nonexistent/x.wav", &img, K_AUTO, nullptr); }).code, 2);
    MviRec m;
    EXPECT_EQ(runMonitored([&] { MviOpen(&m, kFmtJPEG, "/x.jpg", nullptr); }).code, 1);
    Qimg temp{};
    // The same holds when a picture is prepared for a format without a writer, but the refusal has
    // a class of its own.
    const MonStatus st = runMonitored([&] { FFInit(kFmtBAY, &img, 1, &temp); });
    EXPECT_EQ(st.cls, 14);
    EXPECT_EQ(st.code, 1);
    ImgFree(&img);
}

TEST(FormatDispatch, FFInitPadsToTheGranuleAndConverts) {
    Qimg img{}, temp{};
    // With a granule of 16 the sides 10 and 5 are both rounded up to 16.
    ImgAlloc(&img, 10, 5, 8, __LINE__, "test.small");
    ImgGreyPalette(&img);
    std::memset(img.pixPtr, 200, size_t(img.totalBytes));
    Qimg* use = nullptr;
    ASSERT_FALSE(runMonitored([&] { use = FFInit(kFmtJPEG, &img, 16, &temp); }).isSet());
    // The result points either to temp or to the caller's picture and owns nothing itself. The
    // caller frees the two pictures, never the result as a third.
    ASSERT_EQ(use, &temp);
    EXPECT_EQ(use->resX, 16);
    EXPECT_EQ(use->resY, 16);
    EXPECT_EQ(use->bpp, 24);
    // Pixel (9, 4) is the last one of the source. Its index 200 became the colour 200 through the
    // grey palette, while the neighbours to the right and below are padding with 0.
    EXPECT_EQ(use->pixPtr[(4 * 16 + 9) * 3], 200);  // inside the picture
    EXPECT_EQ(use->pixPtr[(4 * 16 + 10) * 3], 0);   // padding to the right
    EXPECT_EQ(use->pixPtr[(5 * 16 + 0) * 3], 0);    // padding below
    EXPECT_EQ(img.bpp, 8);
    ImgFree(&temp);
    Qimg* same = nullptr;
    ImgAlloc(&img, 16, 16, 24, __LINE__, "test.aligned");
    ASSERT_FALSE(runMonitored([&] { same = FFInit(kFmtJPEG, &img, 16, &temp); }).isSet());
    // A picture already at 24 bits with sides that are multiples of 16 needs no work, so it comes
    // back itself and is not copied.
    EXPECT_EQ(same, &img);
    ImgFree(&img);
}

TEST(UniWriter, SoundIsConvertedToTheFirstBlockFormat) {
    TempDir dir;
    const std::string name = dir.file("tone.mp2");
    QffAudio slot;
    FFAudioInit(&slot, kFmtMPA);
    ASSERT_TRUE(FFAudioPrepare(&slot, SndWaveFmtMakePCM(44100, 2, 16)));
    auto block = [](int32_t rate, int32_t channels) {
        RokSound snd{};
        const int32_t count = rate;  // one second
        SndAlloc(&snd, int64_t(count) * channels * 2, __LINE__, "test.tone");
        auto* s = reinterpret_cast<int16_t*>(snd.sndData);
        // The integer division i / channels gives both channels of a stereo pair the same sample.
        // The amplitude of 8000 stays well inside 16 bits.
        for (int32_t i = 0; i < count * channels; ++i) s[i] = int16_t(8000 * std::sin(i / channels * 0.05));
        snd.numOfSamples = count;
        snd.waveFmt = SndWaveFmtMakePCM(rate, channels, 16);
        return snd;
    };
    RokSound first = block(44100, 2), second = block(22050, 1);
    UniRec writer;
    const MonStatus st = runMonitored([&] {
        UniCreate(&writer, name.c_str());
        // The sound settings have to be handed over before the first block is saved.
        UniInit(&writer, nullptr, nullptr, &slot);
        EXPECT_GT(UniSndSave(&writer, &first), 0);
        // This block has half the rate and one channel, and the writer must convert it to 44100 Hz
        // stereo before encoding.
        UniSndSave(&writer, &second);
        UniClose(&writer);
    });
    ASSERT_FALSE(st.isSet()) << st.cls << ":" << st.code << " " << MonErrorText(st.cls, st.code);
    UniInfoRec info;
    ASSERT_TRUE(UniInfo(name.c_str(), &info, 0, 0, nullptr));
    EXPECT_EQ(info.format, kFmtMPA);
    EXPECT_TRUE(info.probe.hasSound);
    // One second from each block. Taken as 44100 Hz stereo without conversion, the 22050 mono
    // samples would last only 0.25 s, giving 1.25 s in all. The tolerance leaves room for whole
    // MPEG audio frames.
    EXPECT_NEAR(info.audioDuration, 2.0, 0.1);
    // Saving does not take the blocks over, so they are still the caller's to free.
    SndFree(&first);
    SndFree(&second);
}

TEST_F(JpegFiles, NameTooLongForTheRecordIsLeftEmpty) {
    // The length is spread over two folders because a single path component may have at most 255
    // characters on common file systems.
    std::string folder = dir_.file(std::string(200, 'd'));
    fs::create_directories(folder + "/" + std::string(100, 'e'));
    const std::string name = folder + "/" + std::string(100, 'e') + "/pic.jpg";
    fs::copy_file(colour_, name);
    RokFileInfo info;
    // Filled with x beforehand, so an empty name below proves that the field was written and not
    // merely left at zero.
    std::memset(&info, 'x', sizeof info);
    RokGetFileInfo(name.c_str(), 0, &info, nullptr, 0);
    EXPECT_EQ(RokGetError(), 0);
    EXPECT_STREQ(info.fileName, "") << "never a cut name that could denote another file";
    // Only the name is given up; the rest of the record is still filled.
    EXPECT_EQ(info.width, 64);
}

TEST_F(JpegFiles, AlphaOfAPictureWithoutAlphaIsOpaque) {
    UniInfoRec info;
    ASSERT_TRUE(UniInfo(colour_.c_str(), &info, 0, 0, nullptr));
    UniRec reader;
    Qimg alpha{};
    ASSERT_FALSE(runMonitored([&] {
                     UniOpen(&reader, &info);
                     UniImgLoadAlpha(&reader, &alpha, 1);
                 }).isSet());
    EXPECT_EQ(alpha.bpp, 8);
    EXPECT_EQ(alpha.resX, 64);
    // Opaque is 255, and the alpha picture carries a grey ramp palette so that it can also be
    // shown as it is.
    EXPECT_EQ(alpha.pixPtr[100], 255);
    EXPECT_EQ(alpha.palette[3 * 77 + 1], 77);
    UniClose(&reader);
    ImgFree(&alpha);
}

TEST(FormatDispatch, DevicesAreNotProbed) {
    UniInfoRec info;
    // /dev/zero never ends, so a probe that read it to the end would not return.
    EXPECT_FALSE(UniInfo("/dev/zero", &info, 0, 0, nullptr));
    Qimg img{};
    EXPECT_TRUE(runMonitored([&] { ImgLoad("/dev/zero", &img, kFmtJPEG, nullptr); }).isSet());
}

namespace {
// Records the sample count of every chunk the writer passes on, in order. The fake operations are
// plain functions and can reach the test only through these globals.
std::vector<int32_t> gChunks;
bool gClosed = false;
int64_t fakeSndSave(MviRec*, RokSound* snd) {
    gChunks.push_back(snd->numOfSamples);
    return snd->numOfSamples;
}
void fakeClose(MviRec*) {
    gClosed = true;
}
// Operations not named here stay null, so the test covers just the sound path and the close.
const MviOps kFakeChunkOps = {.sndSave = fakeSndSave, .close = fakeClose};
}  // namespace

TEST(UniWriter, FixedChunkContainersGetWholeChunks) {
    struct Case {
        int32_t multiplier;
        double fps;
        std::vector<int32_t> blocks;
        // With multiplier 0 a chunk is one second, 8000 samples: 15000 + 4000 + 25000 = 44000
        // gives five chunks and 4000 left over. With multiplier 5 at 25 frames a second it is 8000
        // / 25 * 5 = 1600, and 200 of the 1800 samples remain.
        std::vector<int32_t> chunks;
    } cases[] = {
        {0, 25.0, {15000, 4000, 25000}, {8000, 8000, 8000, 8000, 8000}},
        {5, 25.0, {1000, 800}, {1600}},
    };
    for (const Case& c : cases) {
        UniRec writer;
        // The writer's state is set by hand instead of through UniCreate, so no file is made and
        // the chunks go to the fake operations.
        writer.format = kFmtWAV;
        writer.kind = kKindContainer;
        writer.checked = true;
        writer.stream.hasSound = true;
        writer.stream.fixedChunk = true;
        writer.stream.fps = c.fps;
        writer.chunkMultiplier = c.multiplier;
        writer.mvi.ops = &kFakeChunkOps;
        gChunks.clear();
        gClosed = false;
        const MonStatus st = runMonitored([&] {
            for (int32_t n : c.blocks) {
                RokSound snd{};
                SndAlloc(&snd, int64_t(n) * 2, __LINE__, "test.block");
                snd.numOfSamples = n;
                snd.waveFmt = SndWaveFmtMakePCM(8000, 1, 16);
                UniSndSave(&writer, &snd);
                // The block is freed at once, so samples that wait for the next chunk must have
                // been copied by the writer.
                SndFree(&snd);
            }
        });
        EXPECT_FALSE(st.isSet());
        // Compared before the close, so the remainder is not among the chunks yet.
        EXPECT_EQ(gChunks, c.chunks);
        UniClose(&writer);
        EXPECT_TRUE(gClosed);
        EXPECT_EQ(writer.mvi.ops, nullptr);
    }
}

// Still pictures no reader takes: the exports that read a picture give the reader's own refusal, which
// says what is wrong with the picture, never "Cannot open movie file.".
TEST(StillRefusals, ReadExportsGiveTheReadersOwnError) {
    TempDir dir;
    // Takes ints because values such as 0x89 do not fit a signed char and would be a narrowing
    // error in a braced list of char.
    auto bytes = [](std::initializer_list<int> v) {
        std::vector<char> out;
        for (int b : v) out.push_back(char(b));
        return out;
    };
    // The smallest TGA header: 18 bytes, type 2 for uncompressed true colour, 1 x 1 pixel. The two
    // variants each break one field, the depth at 16 or the type at 2.
    std::vector<char> tga(18, 0);
    tga[2] = 2;
    tga[12] = tga[14] = 1;
    std::vector<char> deepTga = tga, oddTga = tga;
    deepTga[16] = 64;
    oddTga[2] = 32;
    // The signature, then a header chunk whose check sum is wrong.
    const std::vector<char> badPng =
        bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0,
               0,    0,   4,   0,   0,  0,  4,  8,  2, 0, 0, 0,  1,   2,   3,   4});
    const std::vector<char> junk(300, 'x');
    struct Case {
        const char* name;
        std::vector<char> file;
        int32_t cls, code;  // of the reader's refusal; class 1 carries the decoder's message
    } cases[] = {
        {"empty.tga", {}, MonClass::Image, 2},
        {"deep.tga", deepTga, MonClass::Image, 1},
        {"type32.tga", oddTga, MonClass::Image, 2},
        {"empty.png", {}, MonClass::Image, 2},
        {"junk.png", junk, MonClass::Image, 2},
        {"header.png", badPng, MonClass::Custom1, kMonCustomCode},
        {"empty.bmp", {}, MonClass::Image, 2},
        {"junk.pcx", junk, MonClass::Image, 2},
        {"junk.gif", bytes({'G', 'I', 'F', '9', '0', 'a', 1, 0, 1, 0, 0, 0, 0}), MonClass::Image, 2},
        {"junk.jpg", junk, MonClass::Image, 8},
        {"junk.tif", junk, MonClass::Image, 8},
        {"junk.sgi", junk, MonClass::Image, 2},
        {"junk.ras", junk, MonClass::Image, 2},
        {"junk.ppm", junk, MonClass::Image, 2},
        {"junk.bay", junk, MonClass::Image, 2},
        {"junk.xpm", junk, MonClass::Image, 8},
    };
    Qimg* img = RokImgCreate();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(c.name);
        writeBytes(file, c.file);
        Qimg direct{};
        // The reader's own refusal is taken first and serves as the expected text for both
        // exports.
        const MonStatus st = runMonitored([&] { ImgLoad(file.c_str(), &direct, K_AUTO, nullptr); });
        ImgFree(&direct);
        EXPECT_EQ(st.cls, c.cls);
        EXPECT_EQ(st.code, c.code);
        // For Custom1 the text comes from the decoder and exists only in the status itself; for
        // other classes it is looked up by class and code.
        const std::string text = st.cls == MonClass::Custom1 ? st.message : MonErrorText(st.cls, st.code);
        EXPECT_FALSE(text.empty());
        // The exports return 100 whatever the cause, so the reason can be told only from the error
        // text.
        EXPECT_EQ(RokSimpleReadImage(file.c_str(), 0, img), 100);
        EXPECT_EQ(RokGetError(), 100);
        EXPECT_EQ(std::string(RokGetErrorStr()), text);
        EXPECT_EQ(RokSimpleReadFirstImage(file.c_str(), img), 100);
        EXPECT_EQ(std::string(RokGetErrorStr()), text);
    }
    RokImgFree(img);
}
