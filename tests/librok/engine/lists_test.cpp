// File lists with masks, kinds and totals; codec lists; read handles at their edges.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "engine_fixture.h"

namespace {

using namespace enginetest;

class Lists : public TempDir {
  protected:
    // The base SetUp must run first, since P builds its paths from dir_. The two sounds differ in
    // rate, channels and length so that totals and maxima can be told apart: b.mp3 is 22050 Hz
    // mono for 1 s, a.mp3 is 48000 Hz stereo for 0.5 s.
    void SetUp() override {
        TempDir::SetUp();
        Ffmpeg("-f lavfi -i sine=frequency=300:sample_rate=22050:duration=1 -ac 1 -c:a libmp3lame '" +
               P("b.mp3") + "'");
        Ffmpeg("-f lavfi -i sine=frequency=300:sample_rate=48000:duration=0.5 -ac 2 -c:a libmp3lame '" +
               P("a.mp3") + "'");
        Ffmpeg("-f lavfi -i color=c=red:s=80x60 -frames:v 1 '" + P("p.jpg") + "'");
        Ffmpeg("-f lavfi -i color=c=red:s=40x30 -frames:v 1 '" + P("q;1.jpg") + "'");
        std::ofstream(P("notes.txt")) << "not a picture";
    }
    // Reads the names back in list order and strips the folder, so that the expected lists need
    // only the file names.
    std::vector<std::string> Names(RokFileList* list) {
        std::vector<std::string> out;
        char buf[4096];
        for (int i = 0; i < RokListGetFileCount(list); ++i) {
            EXPECT_TRUE(RokListGetName(list, i, buf));
            out.push_back(fs::path(buf).filename().string());
        }
        return out;
    }
};

// The type filters what the masks find: 16 keeps the sounds, 8 the pictures, and 0 takes both.
// notes.txt comes through only with 0x7FFFFFFF. The literal flag is combined with a type and turns
// off splitting and wildcards, so q;1.jpg is found and ?.mp3 is not.
TEST_F(Lists, MasksKindsAndOrder) {
    struct Case {
        std::string spec;
        int32_t type;
        std::vector<std::string> names;
    } cases[] = {
        {P("*.mp3") + " ; " + P("*.jpg"), 16, {"a.mp3", "b.mp3"}},
        {P("*.jpg") + ";" + P("*.mp3"), 0, {"p.jpg", "q;1.jpg", "a.mp3", "b.mp3"}},
        {P("*.*"), 8, {"p.jpg", "q;1.jpg"}},
        {P("q;1.jpg"), 8, {}},  // split at the ";" into two names that do not exist
        {P("*.*"), 0x7FFFFFFF, {"a.mp3", "b.mp3", "notes.txt", "p.jpg", "q;1.jpg"}},
        {P("*.*"), 0x70000000 | 16, {"a.mp3", "b.mp3"}},
        {P("q;1.jpg"), 8 | ROK_LIST_LITERAL_PATH, {"q;1.jpg"}},
        {P("?.mp3"), 16 | ROK_LIST_LITERAL_PATH, {}},
    };
    for (const Case& c : cases) {
        RokFileList* list = RokListCreate();
        // RokListAdd returns how many files were added, which must agree with the names read back.
        EXPECT_EQ(RokListAdd(list, c.spec.c_str(), c.type, nullptr, 0), static_cast<int32_t>(c.names.size()))
            << c.spec;
        EXPECT_EQ(Names(list), c.names) << c.spec << " type " << c.type;
        RokListFree(list);
    }
}

// The picture gives the single frame and the 80x60 size; the sounds give the audio format, with
// the higher channel count taken.
TEST_F(Lists, Totals) {
    RokFileList* list = RokListCreate();
    RokListAdd(list, (P("*.mp3") + ";" + P("p.jpg")).c_str(), 0, nullptr, 0);
    EXPECT_EQ(RokListGetFrameCount(list), 1);
    int32_t w = 0, h = 0, bpp = 0, rate = 0, ch = 0, bits = 0;
    RokListGetVideoFormat(list, &w, &h, &bpp);
    EXPECT_EQ(w, 80);
    EXPECT_EQ(h, 60);
    EXPECT_EQ(bpp, 24);
    RokListGetAudioFormat(list, &rate, &ch, &bits);
    EXPECT_EQ(rate, 44100);  // the largest rate, clamped
    EXPECT_EQ(ch, 2);
    EXPECT_EQ(bits, 16);
    // Samples are summed at each file's own rate, 22050 * 1 s plus 48000 * 0.5 s, without
    // conversion to the 44100 reported above.
    EXPECT_EQ(RokListGetSampleCount(list), 22050 + 24000);
    RokListFree(list);

    list = RokListCreate();
    RokListAdd(list, P("*.mp3").c_str(), 16, nullptr, 0);
    EXPECT_DOUBLE_EQ(RokListGetFrameRate(list), 30.0);
    RokListGetVideoFormat(list, &w, &h, &bpp);
    // Packs the three values into one check: without any picture the format falls back to 1x1 at 8
    // bits, giving 1018.
    EXPECT_EQ(w * 1000 + h * 10 + bpp, 1000 + 10 + 8);
    char buf[64] = "x";
    // Valid indexes run from 0 to the count minus 1. Outside them the call returns false and
    // empties the buffer, which is why it starts out as "x".
    EXPECT_FALSE(RokListGetName(list, -1, buf));
    EXPECT_STREQ(buf, "");
    EXPECT_FALSE(RokListGetName(list, RokListGetFileCount(list), buf));
    EXPECT_EQ(RokListAdd(list, nullptr, 0, nullptr, 0), 0);
    RokListFree(list);
    RokListFree(list);  // a stale handle is reported, not followed
    EXPECT_EQ(RokGetError(), 100);
}

// The picture list supplies one frame and the sound list both mp3 files. The height of 60 grows to
// 64, the next multiple of 16, while 80 is already 5 * 16.
TEST_F(Lists, SimpleConvertFeedsBothLists) {
    const std::string out = P("simple.mpg");
    ASSERT_EQ(
        RokSimpleConvert(out.c_str(), P("p.jpg").c_str(), P("*.mp3").c_str(), K_AUTO, K_AUTO, K_AUTO_DOUBLE),
        0)
        << RokGetErrorStr();
    RokFileInfo info;
    RokGetFileInfo(out.c_str(), 0, &info, nullptr, 0);
    EXPECT_EQ(info.frameCount, 1);
    EXPECT_EQ(info.width, 80);
    EXPECT_EQ(info.height, 64);  // whole macroblocks
    EXPECT_DOUBLE_EQ(info.frameRate, 30.0);
    EXPECT_TRUE(info.hasSound);
}

// One expected list entry: `count` is the length of the whole list for that format, `entry` the
// index queried, and the rest is what RokCodecsGetInfo should fill in.
struct CodecCase {
    bool sound;
    int32_t format;
    int32_t count;
    int32_t entry;
    const char* name;
    bool valid;
    int32_t id;
    int32_t kbps;
};

// Formats without codecs have a count of 0, yet asking for entry 0 still fills in a name and
// leaves `valid` at 0. An entry inside a list can be invalid too, as the RLE row shows, so callers
// must test `valid` and not rely on the count.
TEST(CodecLists, Contents) {
    const CodecCase cases[] = {
        {false, 3, 0, 0, "Uncompressed, full frames", false, 0, 0},
        {false, 1, 2, 1, "Run length encoded (RLE)", false, 1, 0},
        {false, 10, 8, 4, "JPEG DCT compression", true, 7, 0},
        {false, 10, 8, 5, "PackBits (Macintosh RLE)", true, 32773, 0},
        {false, 10, 8, 0, "Uncompressed, full frames", true, 1, 0},
        {false, 11, 5, 1, "MPEG-VCD format", true, 1, 1150},
        {false, 11, 5, 4, "MPEG-DVD format", true, 4, 6000},
        {false, 7, 2, 0, "HAV-FAST compression", true, 2, 0},
        {false, 8, 1, 0, "JPEG DCT compression", true, 0, 0},
        {false, 9, 1, 0, "Deflate compression (modified LZ77)", true, 0, 0},
        {false, 15, 2, 1, "ASCII encoded", true, 1, 0},
        {false, 22, 3, 0, "MPEG-4 video codec", true, 0, 0},
        {false, 22, 3, 1, "H.264 video codec", true, 6, 0},
        {false, 22, 3, 2, "H.264 video codec, constant frame rate", true, 7, 0},
        {true, 22, 1, 0, "AAC audio compression", true, 5, 192},
        {true, 11, 2, 0, "MPEG audio layer-II", true, 2, 224},
        {true, 11, 2, 1, "AC3 compatible", true, 4, 192},
        {true, 12, 1, 0, "PCM, uncompressed", true, 0, 0},
        {true, 21, 1, 0, "AC3 compatible", true, 4, 192},
        {true, 19, 1, 0, "Ogg Vorbis audio compression", true, 0, 0},
        {true, 3, 0, 0, "PCM, uncompressed", false, 0, 0},
    };
    RokEnableMPEG2();
    for (const CodecCase& c : cases) {
        RokCodecList* list = c.sound ? RokCodecsAudioCreate(c.format, 44100, 2, 16)
                                     : RokCodecsVideoCreate(c.format, 320, 240, 24);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(RokCodecsGetCount(list), c.count) << c.format;
        RokCodecInfo info;
        // Filling the struct with 0x55 exposes any checked field the call leaves unwritten, which
        // zeroed memory would hide where 0 is expected.
        std::memset(&info, 0x55, sizeof info);
        RokCodecsGetInfo(list, c.entry, &info);
        EXPECT_EQ(info.fileFmtId, c.format);
        EXPECT_STREQ(info.name, c.name) << c.format << "/" << c.entry;
        EXPECT_EQ(info.valid != 0, c.valid) << c.format << "/" << c.entry;
        EXPECT_EQ(info.codecId, c.id) << c.format << "/" << c.entry;
        EXPECT_EQ(info.bitRateDefault, c.kbps) << c.format << "/" << c.entry;
        if (c.kbps) {
            // The data rate is the bit rate in bytes, by integer division: 192 / 8 = 24, and 1150
            // / 8 = 143.
            EXPECT_EQ(info.dataRateDefault, c.kbps / 8);
        }
        RokCodecsFree(list);
    }
    RokCodecInfo info;
    std::memset(&info, 0x55, sizeof info);
    // A null list must still clear the caller's struct, so code that ignores the missing list
    // reads an invalid entry with an empty name.
    RokCodecsGetInfo(nullptr, 0, &info);
    EXPECT_EQ(info.valid, 0);
    EXPECT_EQ(info.name[0], 0);
    EXPECT_EQ(RokCodecsGetCount(nullptr), 0);
}

// The error codes tell which argument was missing: 20 for the file handle, 21 for the image and 22
// for the sound data.
TEST(ReadHandles, NullAndMissing) {
    RokFileInfo info;
    std::memset(&info, 0x55, sizeof info);
    RokReadInfo(nullptr, &info);
    const std::vector<char> zero(sizeof info, 0);
    // Comparing raw bytes checks that the entire struct is zeroed, padding included, and not just
    // selected fields.
    EXPECT_EQ(std::memcmp(&info, zero.data(), sizeof info), 0);
    EXPECT_EQ(RokReadOpen("/nonexistent/file.mpg", 0, nullptr, 0), nullptr);
    Qimg* img = RokImgCreate();
    EXPECT_EQ(RokReadImage(nullptr, 0, img), 20);
    EXPECT_EQ(RokWriteImage(nullptr, img), 20);
    QrokOutput* h = RokCreate();
    EXPECT_EQ(RokWriteImage(h, nullptr), 21);
    EXPECT_STREQ(RokGetErrorStr(), "Image handle not created (use RokImgCreate)");
    EXPECT_EQ(RokWriteSound(h, nullptr), 22);
    RokWriteClose(nullptr);
    // RokWriteClose returns nothing, so its failure can be seen only through RokGetError.
    EXPECT_EQ(RokGetError(), 20);
    RokFree(h);
    RokImgFree(img);
}

// Derives from TempDir directly, so these tests skip the media that the Lists fixture generates.
class WriteHandles : public TempDir {};

// Each write to a numbered name moves on to the next number, so three writes of the same image
// give n001 to n003. The second part uses a new handle with a fixed format and shows that writing
// changes the caller's image as well.
TEST_F(WriteHandles, NumberedPicturesAndTheWriteResult) {
    QrokOutput* h = RokCreate();
    Qimg* img = RokImgCreate();
    // At 8 bits a pixel is one byte, so 16 * 8 bytes hold the picture, each with the value 7.
    std::vector<uint8_t> pix(16 * 8, 7);
    RokImgSetPixels(img, 16, 8, 8, pix.data(), nullptr);
    RokVideoSetFileName(h, P("n001.jpg").c_str());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(RokWriteImage(h, img), 0) << RokGetErrorStr();
    RokWriteClose(h);
    for (const char* n : {"n001.jpg", "n002.jpg", "n003.jpg"}) EXPECT_TRUE(fs::exists(P(n))) << n;
    RokFree(h);

    // An output with a set size converts the caller's 8-bit picture to the output depth.
    h = RokCreate();
    RokVideoSetFileName(h, P("deep.jpg").c_str());
    RokVideoSetFormat(h, 16, 8, 24);
    EXPECT_EQ(RokWriteImage(h, img), 0) << RokGetErrorStr();
    RokWriteClose(h);
    RokFree(h);
    int32_t w = 0, hh = 0, bpp = 0, total = 0;
    void* pixPtr = nullptr;
    void* palPtr = nullptr;
    RokImgGetInfo(img, &w, &hh, &bpp, &total, &pixPtr, &palPtr);
    // The image itself is now 24-bit: RokWriteImage converted it in place. Callers that need the
    // 8-bit original afterwards must keep their own copy.
    EXPECT_EQ(bpp, 24);

    EXPECT_EQ(RokSimpleWriteImage(img, P("single.jpg").c_str(), 0, 90), 0);
    EXPECT_TRUE(fs::exists(P("single.jpg")));
    // Missing folders are not created, so the write reports an error.
    EXPECT_NE(RokSimpleWriteImage(img, P("no/such/folder/x.jpg").c_str(), 0, 90), 0);
    Qimg* back = RokImgCreate();
    // A frame number far beyond the only picture in the file is accepted and still reads without
    // an error.
    EXPECT_EQ(RokSimpleReadImage(P("single.jpg").c_str(), 99, back), 0);
    EXPECT_EQ(RokSimpleReadFirstImage(P("single.jpg").c_str(), back), 0);
    RokImgFree(back);
    RokImgFree(img);
}

}  // namespace
