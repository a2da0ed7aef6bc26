// FLI and FLC: hand-made files for every chunk kind and both delta generations, frame order, the header,
// hostile files, and what the writer stores.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "librok/formats/registry.h"
#include "librok/formats/still_file.h"
#include "librok/formats/uni.h"
#include "tests/librok/formats/still_support.h"

using namespace rok;
using namespace still;

namespace {

// Subchunk types inside a frame chunk. The two deltas are laid out differently: kLC counts single
// bytes and starts with a first line and a line count, while kSS2 counts 16-bit words and puts its
// line skips among the line words.
enum : uint32_t { kC256 = 4, kSS2 = 7, kC64 = 11, kLC = 12, kBlack = 13, kBrun = 15, kCopy = 16 };
constexpr uint32_t kFli = 0xAF11, kFlc = 0xAF12;

// The stored size includes the 6 header bytes, so Sub(kBlack, {}) is 6 bytes long with size 6. The
// hostile cases overwrite this field afterwards to make it lie.
Bytes Sub(uint32_t type, const Bytes& data) {
    Bytes b(6);
    Put32(b, 0, uint32_t(6 + data.size()));
    Put16(b, 4, type);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The 16-byte header is reserved first and filled in last, because its size field covers the
// appended subchunks as well. Bytes 8 to 15 stay 0.
Bytes Chunk(uint32_t type, const std::vector<Bytes>& subs) {
    Bytes b(16, 0);
    for (const Bytes& s : subs) b.insert(b.end(), s.begin(), s.end());
    Put32(b, 0, uint32_t(b.size()));
    Put16(b, 4, type);
    Put16(b, 6, uint32_t(subs.size()));
    return b;
}

Bytes Frame(const std::vector<Bytes>& subs) {
    return Chunk(0xF1FA, subs);
}

// Builds a 128-byte header followed by the chunks. The fields the tests do not set stay 0, among
// them the frame offsets at 80 and 84, so a reader has to find the first chunk right after the
// header.
Bytes File(int32_t w, int32_t h, const std::vector<Bytes>& chunks, uint32_t magic = kFlc, uint32_t speed = 40,
           int32_t frames = -1) {
    Bytes b(128, 0);
    Put16(b, 4, magic);
    // With the default of -1 the count is the number of chunks. A caller passes its own count when
    // some chunks are not frames, or when the header should promise more frames than there are.
    Put16(b, 6, uint32_t(frames >= 0 ? frames : int32_t(chunks.size())));
    Put16(b, 8, uint32_t(w));
    Put16(b, 10, uint32_t(h));
    Put16(b, 12, 8);
    Put32(b, 16, speed);
    for (const Bytes& c : chunks) b.insert(b.end(), c.begin(), c.end());
    Put32(b, 0, uint32_t(b.size()));
    return b;
}

// Values wrap at 256. Ramp(24, 10) gives 10 to 33, so no two pixels of the base pictures are equal
// and a misplaced byte shows up.
Bytes Ramp(size_t n, uint8_t from) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(from + i);
    return b;
}

// pixels[k] and palettes[k] belong to the same frame. After an error they may hold just the frames
// read before it, so the tests look at status first.
struct Decoded {
    std::vector<Bytes> pixels;
    std::vector<Bytes> palettes;  // blue, green, red
    MonStatus status;             // the first error
};

// Every frame in order through the container layer, each into a fresh picture.
Decoded ReadAll(const std::string& file) {
    Decoded d;
    MviRec m;
    d.status = runMonitored([&] {
        MviOpen(&m, kFmtFLIC, file.c_str(), nullptr);
        for (int32_t i = 0; i < m.frameCount; ++i) {
            Qimg img{};
            // Position 0 asks for the next frame, so the loop walks the movie in order. The
            // picture starts out empty each time and cannot lend its old pixels to a delta frame.
            MviImgLoad(&m, &img, 0, 0);
            // The rows carry no padding: the 5 x 4 case is compared with exactly 20 bytes.
            d.pixels.emplace_back(img.pixPtr, img.pixPtr + img.totalBytes);
            d.palettes.emplace_back(img.palette, img.palette + 768);
            ImgFree(&img);
        }
    });
    // Closing runs on its own, also after a failed read, and its result is dropped so that
    // d.status keeps the error of the reading.
    runMonitored([&] { MviClose(&m); });
    return d;
}

class Flic : public ::testing::Test {
  protected:
    TempDir dir_;
    // Returns the full path. Cases that share the default name overwrite one another's file; the
    // header test passes its own names because the frame rate depends on the extension.
    std::string Put(const Bytes& bytes, const std::string& name = "t.flc") {
        const std::string f = dir_.file(name);
        WriteBytes(f, bytes);
        return f;
    }
};

// Each pixel chunk kind, and the frame buffer that later frames build on.
TEST_F(Flic, DecodesEveryPixelChunk) {
    const Bytes base24 = Ramp(24, 10), base20 = Ramp(20, 10);
    Bytes lcFrame = base24;  // rows of 6: row 1 changed, rows 0, 2 and 3 kept
    for (auto [x, v] : {std::pair{1, 90}, {2, 91}, {4, 77}, {5, 77}}) lcFrame[6 + x] = uint8_t(v);
    Bytes ss2Frame = base20;  // rows of 5: row 1 changed, its last pixel by the odd-width word
    // The word 0xFFFF is -1 and skips one line. 0x8063 has only its top bit set, so its low byte
    // 0x63 = 99 becomes the last pixel of the row. Then come 2 packets: one literal word (50, 51)
    // and, with count 0xFF = -1, the word (60, 61) repeated once.
    for (auto [x, v] : {std::pair{0, 50}, {1, 51}, {2, 60}, {3, 61}, {4, 99}}) ss2Frame[5 + x] = uint8_t(v);
    struct Case {
        const char* name;
        int32_t w, h;
        std::vector<Bytes> chunks;
        // The buffer expected after each frame. In the truncated case a run writes 8, 8, then 0xFC
        // announces 4 literals with one byte left: that packet is dropped whole, and 3, 4, 5, 6
        // remain from the frame before.
        std::vector<Bytes> want;
    } cases[] = {
        {"byte runs, with a row whose packet count is 0",
         6,
         2,
         {Frame({Sub(kBrun, {2, 4, 7, 0xFE, 1, 2, 0, 0xFD, 3, 4, 5, 3, 9})})},
         {{7, 7, 7, 7, 1, 2, 3, 4, 5, 9, 9, 9}}},
        {"copy, black, other chunks passed over",
         4,
         3,
         {Chunk(0xF100, {Sub(3, {1, 2, 3, 4})}), Frame({Sub(kCopy, Ramp(12, 1))}), Frame({Sub(kBlack, {})}),
          Frame({Sub(18, Bytes(20, 0xAB)), Sub(kCopy, Ramp(12, 5))})},
         {Ramp(12, 1), Bytes(12, 0), Ramp(12, 5)}},
        {"byte delta: lines skipped, a kept line, literal and run packets",
         6,
         4,
         {Frame({Sub(kCopy, base24)}), Frame({Sub(kLC, {1, 0, 2, 0, 2, 1, 2, 90, 91, 1, 0xFE, 77, 0})}),
          Frame({Sub(kLC, {0, 0, 0, 0})})},
         {base24, lcFrame, lcFrame}},
        {"word delta: lines skipped, the odd last pixel, literal and repeated words, a line of no packets",
         5,
         4,
         {Frame({Sub(kCopy, base20)}),
          Frame({Sub(kSS2, {2, 0, 0xFF, 0xFF, 0x63, 0x80, 2, 0, 0, 1, 50, 51, 0, 0xFF, 60, 61, 0, 0})})},
         {base20, ss2Frame}},
        {"truncated data ends the frame without a fault",
         6,
         1,
         {Frame({Sub(kCopy, Ramp(6, 1))}), Frame({Sub(kBrun, {2, 2, 8, 0xFC, 1})})},
         {Ramp(6, 1), {8, 8, 3, 4, 5, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count comes from the expected frames, not from the chunks, because the copy case has
        // a leading 0xF100 chunk that is no frame: 4 chunks, 3 frames.
        const Decoded d = ReadAll(Put(File(c.w, c.h, c.chunks, kFlc, 40, int32_t(c.want.size()))));
        ASSERT_FALSE(d.status.isSet()) << d.status.cls << ":" << d.status.code;
        EXPECT_EQ(d.pixels, c.want);
    }
}

// Colour packets: skips count on from the entry after the previous packet; 64 levels are scaled by 4; a
// count of 0 means all 256.
TEST_F(Flic, ColourChunksSetTheirEntries) {
    // Two packets. The first skips 0 and sets 16 entries, 0 to 15. The second skips 10 from entry
    // 16 and sets 5, so it lands on 26 to 30; skipping from entry 0 would hit 10 to 14 instead.
    Bytes two = {2, 0, 0, 16};
    for (int i = 0; i < 16 * 3; ++i) two.push_back(uint8_t(100 + i));
    two.insert(two.end(), {10, 5});
    for (int i = 0; i < 5 * 3; ++i) two.push_back(uint8_t(200 + i));
    // One packet, skip 0, and a count byte of 0, since 256 does not fit in a byte.
    Bytes all = {1, 0, 0, 0};
    for (int i = 0; i < 768; ++i) all.push_back(uint8_t(i % 64));
    const Decoded d =
        ReadAll(Put(File(2, 1, {Frame({Sub(kC256, two), Sub(kBlack, {})}), Frame({Sub(kC64, all)})})));
    ASSERT_FALSE(d.status.isSet());
    ASSERT_EQ(d.palettes.size(), 2u);
    // The chunks store red first while the picture's palette stores blue first, so the entry is
    // turned round before it is compared.
    const auto rgb = [](const Bytes& pal, int e) {
        return std::vector<int>{pal[e * 3 + 2], pal[e * 3 + 1], pal[e * 3]};
    };
    for (int e = 0; e < 256; ++e) {
        // Entries no packet names, 16 to 25 and 31 to 255, are expected to be black in the first
        // frame.
        std::vector<int> want = {0, 0, 0};
        if (e < 16) want = {100 + e * 3, 101 + e * 3, 102 + e * 3};
        if (e >= 26 && e <= 30) want = {200 + (e - 26) * 3, 201 + (e - 26) * 3, 202 + (e - 26) * 3};
        EXPECT_EQ(rgb(d.palettes[0], e), want) << "entry " << e;
        // The scaling is a plain times 4, so the top level 63 gives 252, not 255. Entry 21 holds
        // the levels 63, 0 and 1 and must read 252, 0, 4.
        EXPECT_EQ(rgb(d.palettes[1], e),
                  (std::vector<int>{(e * 3) % 64 * 4, (e * 3 + 1) % 64 * 4, (e * 3 + 2) % 64 * 4}))
            << "64 levels, entry " << e;
    }
}

// Any order of requests gives the frames a reader in order sees, whichever picture the caller hands in;
// reading on after the last frame is the end of the movie.
TEST_F(Flic, FramesComeOutRightInAnyOrder) {
    // The first frame is a difference from black; frame k changes pixel (k - 1, k - 1) of the frame before.
    std::vector<Bytes> chunks = {Frame({Sub(kLC, {0, 0, 1, 0, 1, 0, 1, 5})})};
    // Start line k - 1, one line, one packet that skips k - 1 pixels and writes the literal k *
    // 11. A frame thus holds the changes of those before it: frame 5 is right only if the frames
    // up to it were applied in turn.
    for (uint8_t k = 1; k < 5; ++k)
        chunks.push_back(Frame({Sub(kLC, {uint8_t(k - 1), 0, 1, 0, 1, uint8_t(k - 1), 1, uint8_t(k * 11)})}));
    const std::string file = Put(File(4, 4, chunks));
    const Decoded inOrder = ReadAll(file);
    ASSERT_EQ(inOrder.pixels.size(), 5u);
    // Guards the comparisons below: if neighbouring frames were equal, a wrong position could pass
    // unnoticed.
    EXPECT_NE(inOrder.pixels[3], inOrder.pixels[4]);
    MviRec m;
    Qimg img{};
    const MonStatus st = runMonitored([&] {
        MviOpen(&m, kFmtFLIC, file.c_str(), nullptr);
        // The order covers a jump ahead, the next frame, a step back, the same frame twice, a jump
        // to the end and two more steps back. Going back cannot be done by undoing a delta, which
        // does not hold the old pixels.
        for (int32_t n : {2, 3, 1, 1, 5, 4, 2}) {
            ImgFree(&img);
            // The last argument is 1 for odd frames and 0 for even ones; the pixels must come out
            // the same either way.
            MviImgLoad(&m, &img, n, n % 2);
            EXPECT_EQ(Bytes(img.pixPtr, img.pixPtr + img.totalBytes), inOrder.pixels[size_t(n - 1)]) << n;
            EXPECT_EQ(m.curFrame, n);
        }
        // The set position names the frame that the next load with 0 returns, so frame 3 is
        // expected, not 4.
        MviImgSetPos(&m, 3);
        MviImgLoad(&m, &img, 0, 0);
        EXPECT_EQ(Bytes(img.pixPtr, img.pixPtr + img.totalBytes), inOrder.pixels[2])
            << "after a set position";
        // Frame 5 is the last, so the load with 0 after it has nothing to return and must leave
        // the end-of-movie error.
        MviImgLoad(&m, &img, 5, 0);
        MviImgLoad(&m, &img, 0, 0);
    });
    EXPECT_EQ(st.cls, MonClass::Flic);
    EXPECT_EQ(st.code, 1);
    EXPECT_EQ(MonErrorText(st.cls, st.code), "End of FLIC movie reached.");
    ImgFree(&img);
    runMonitored([&] { MviClose(&m); });
}

// The frame rate follows the name, not the magic: 1/70 s units for .fli, milliseconds otherwise.
TEST_F(Flic, HeaderDescribesTheFile) {
    struct Case {
        const char* name;
        uint32_t magic, speed;
        // The rate is rounded to one decimal: 70 / 3 is 23.33 and must read 23.3, and 1000 / 33
        // must read 30.3, within 1e-9. A speed of 0 gives a rate of 0 in both units, not a
        // division.
        double fps;
    } cases[] = {
        {"a.fli", kFli, 5, 14.0},   {"b.FLI", kFlc, 3, 23.3}, {"c.flc", kFli, 40, 25.0},
        {"d.flc", kFlc, 33, 30.3},  {"e.flc", kFlc, 0, 0.0},  {"f.fli", kFli, 0, 0.0},
        {"g.flc", kFlc, 1000, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Put(File(320, 200, {Frame({Sub(kBlack, {})})}, c.magic, c.speed), c.name);
        FFInfoRec info;
        ASSERT_FALSE(runMonitored([&] { FFInfo(file.c_str(), K_AUTO, &info, nullptr); }).isSet());
        EXPECT_EQ(info.format, kFmtFLIC);
        EXPECT_NEAR(info.fps, c.fps, 1e-9);
        EXPECT_EQ(info.width, 320);
        EXPECT_EQ(info.height, 200);
        EXPECT_EQ(info.frameCount, 1);
        EXPECT_EQ(info.bitsPerPixel, 8);
        EXPECT_EQ(info.bytesPerPixel, 1);
        EXPECT_TRUE(info.hasVideo);
        EXPECT_EQ(info.compressionName, "RLE + pixel difference from previous frame");
        EXPECT_EQ(info.fileSize, double(fs::file_size(file)));
    }
    Bytes bad = File(4, 4, {});
    // A magic that is neither kFli nor kFlc must be refused, even though the file has a .flc name.
    Put16(bad, 4, 0xAF13);
    FFInfoRec info;
    const MonStatus st = runMonitored([&] { FFInfo(Put(bad).c_str(), K_AUTO, &info, nullptr); });
    EXPECT_EQ(st.cls, MonClass::Image);
    EXPECT_EQ(st.code, 2);
}

// Hostile files: a clear error, never a crash, a hang or a write outside the frame.
TEST_F(Flic, HostileFilesFailCleanly) {
    const Bytes copy = Frame({Sub(kCopy, Bytes(16, 1))});
    Bytes past = File(4, 4, {copy});
    // Offset 128 is the size field of the first chunk, directly behind the file header.
    Put32(past, 128, 5000);  // the frame chunk reaches past the end of the file
    Bytes zero = File(4, 4, {copy});
    Put32(zero, 128, 0);  // a chunk that would never move on
    Bytes subPast = Frame({Sub(kBlack, {})});
    // Within a frame chunk the first subchunk starts at 16. The size of 400 is far more than the
    // 22 bytes the whole frame has.
    Put32(subPast, 16, 400);
    // Two subchunks, so that a size of 0 on the first would leave the reader standing on the same
    // header when it goes for the second.
    Bytes subZero = Frame({Sub(kBlack, {}), Sub(kBlack, {})});
    Put32(subZero, 16, 0);
    const Bytes header = File(4, 4, {});
    const Bytes cut(header.begin(), header.begin() + 100);
    struct Case {
        const char* name;
        Bytes file;
        // Faults of the header or the chunk list give Image 2, faults inside a frame Movie 3, and
        // a picture too large Memory 5. Rows are limits of their own: in the 5 x 2 word case, skip
        // 4 plus one word would touch x = 5, which still lies inside the frame buffer but belongs
        // to the next row.
        int32_t cls, code;
    } cases[] = {
        {"header cut short", cut, MonClass::Image, 2},
        {"frame chunk past the file", past, MonClass::Image, 2},
        {"chunk of size 0", zero, MonClass::Image, 2},
        {"fewer frames than the header counts", File(4, 4, {copy}, kFlc, 40, 3), MonClass::Image, 2},
        {"subchunk past its frame", File(4, 4, {subPast}), MonClass::Movie, 3},
        {"subchunk of size 0", File(4, 4, {subZero}), MonClass::Movie, 3},
        {"byte run past a row", File(4, 4, {Frame({Sub(kBrun, {1, 5, 1})})}), MonClass::Movie, 3},
        {"byte run literal past a row", File(4, 4, {Frame({Sub(kBrun, {2, 2, 1, 0xFD, 1, 2, 3})})}),
         MonClass::Movie, 3},
        {"byte delta lines past the frame", File(4, 4, {Frame({Sub(kLC, {3, 0, 2, 0, 0, 0})})}),
         MonClass::Movie, 3},
        {"byte delta skip past a row", File(4, 4, {Frame({Sub(kLC, {0, 0, 1, 0, 1, 4, 1, 9})})}),
         MonClass::Movie, 3},
        {"byte delta run past a row", File(4, 4, {Frame({Sub(kLC, {0, 0, 1, 0, 1, 2, 0xFD, 9})})}),
         MonClass::Movie, 3},
        {"word delta skip past the frame",
         File(4, 4, {Frame({Sub(kSS2, {1, 0, 0xFB, 0xFF, 1, 0, 0, 1, 1, 2})})}), MonClass::Movie, 3},
        {"word delta line past the frame",
         File(4, 2, {Frame({Sub(kSS2, {3, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 2})})}), MonClass::Movie, 3},
        {"word delta words past a row", File(5, 2, {Frame({Sub(kSS2, {1, 0, 1, 0, 4, 1, 1, 2})})}),
         MonClass::Movie, 3},
        {"word delta repeat past a row", File(4, 2, {Frame({Sub(kSS2, {1, 0, 1, 0, 0, 0xFD, 1, 2})})}),
         MonClass::Movie, 3},
        {"odd last pixel below the frame", File(5, 2, {Frame({Sub(kSS2, {1, 0, 0xFE, 0xFF, 7, 0x80})})}),
         MonClass::Movie, 3},
        {"sides above the picture limit", File(40000, 2, {copy}), MonClass::Memory, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = ReadAll(Put(c.file));
        EXPECT_EQ(d.status.cls, c.cls);
        EXPECT_EQ(d.status.code, c.code);
    }
}

// ---- writing ----

struct Picture {
    Bytes pixels;
    Bytes palette;  // blue, green, red
};

// Writes the pictures as one file through the container layer.
MonStatus Write(const std::string& file, int32_t w, int32_t h, const std::vector<Picture>& frames,
                double rate = 25) {
    MviRec m;
    QffVideo slot;
    slot.format = kFmtFLIC;
    slot.frameRate = rate;
    const MonStatus st = runMonitored([&] {
        MviCreate(&m, kFmtFLIC, file.c_str(), &slot, nullptr);
        for (const Picture& p : frames) {
            Qimg img{};
            ImgAlloc(&img, w, h, 8, __LINE__, "test.frame");
            // Copies as many bytes as the vector holds, so the pixels of a Picture must be exactly
            // w * h long.
            std::memcpy(img.pixPtr, p.pixels.data(), p.pixels.size());
            std::memcpy(img.palette, p.palette.data(), 768);
            MviImgSave(&m, &img);
            ImgFree(&img);
        }
    });
    // Closing is checked too, because the ring frame back to the first picture can only be made
    // once the last one is known. The first error wins: an error of the saves hides one of the
    // close.
    const MonStatus closed = runMonitored([&] { MviClose(&m); });
    return st.isSet() ? st : closed;
}

// A linear congruential generator whose product wraps modulo 2^32. The same seed gives the same
// bytes, and Clip relies on that to repeat a noisy frame with other colours.
Bytes Noise(size_t n, uint32_t seed) {
    Bytes b(n);
    for (uint8_t& v : b) {
        seed = seed * 1103515245u + 12345u;
        v = uint8_t(seed >> 16);
    }
    return b;
}

// Different k give different palettes. Palette(0) is 3 * i and Palette(1) is 4 * i + 1, both
// modulo 256, so the values are not multiples of 4 throughout and need the 256-level colour chunk.
Bytes Palette(int k) {
    Bytes p(768);
    for (int i = 0; i < 768; ++i) p[size_t(i)] = uint8_t(i * (k + 3) + k);
    return p;
}

// A clip of the kinds of change the encoders meet, of a given size.
std::vector<Picture> Clip(int32_t w, int32_t h) {
    const size_t n = size_t(w) * size_t(h);
    std::vector<Picture> v;
    Bytes bands(n);
    // The columns go in groups of three: columns 0 to 2 are 5, columns 3 to 8 hold their own
    // number, 9 to 11 are 5 again. Each row mixes short runs with pixels that do not repeat.
    for (size_t i = 0; i < n; ++i) bands[i] = uint8_t(i % size_t(w) / 3 % 3 == 0 ? 5 : i % size_t(w));
    v.push_back({bands, Palette(0)});
    v.push_back({bands, Palette(0)});  // unchanged
    Bytes moved = bands;
    for (size_t i = n / 3; i < n / 2; ++i) moved[i] = uint8_t(i * 7);
    // Pixels 40 to 299 are 260 equal values, more than one count byte can express when they lie in
    // a single row, as at width 1000. The size test keeps the fill inside small pictures.
    if (n > 300) std::fill(moved.begin() + 40, moved.begin() + 300, uint8_t(1));  // long runs and skips
    v.push_back({moved, Palette(0)});
    Bytes dots = moved;
    // Flipping bits with a nonzero mask always changes the pixel. At width 1000 the 299 unchanged
    // pixels between two dots are more than one skip byte can hold.
    for (size_t i = 0; i < n; i += 300) dots[i] ^= 0x55;  // changes far apart
    v.push_back({dots, Palette(0)});
    v.push_back({Noise(n, 7), Palette(0)});  // nothing to gain: raw pixels
    v.push_back({Noise(n, 7), Palette(1)});  // only the colours change
    v.push_back({Bytes(n, 0), Palette(1)});
    return v;
}

TEST_F(Flic, WrittenFramesReadBackExactly) {
    struct Case {
        // Covers a single pixel, an odd width with an odd number of pixels, a common shape, and
        // rows longer than 255, where counts and skips have to be split.
        int32_t w, h;
    } cases[] = {{1, 1}, {7, 5}, {64, 48}, {320, 3}, {1000, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const std::vector<Picture> clip = Clip(c.w, c.h);
        const std::string file = dir_.file("w.flc");
        ASSERT_FALSE(Write(file, c.w, c.h, clip).isSet());
        const Decoded d = ReadAll(file);
        ASSERT_FALSE(d.status.isSet()) << d.status.cls << ":" << d.status.code;
        ASSERT_EQ(d.pixels.size(), clip.size());
        for (size_t k = 0; k < clip.size(); ++k) {
            EXPECT_EQ(d.pixels[k], clip[k].pixels) << "frame " << k;
            // The palette is compared for the frames without a colour change as well, so the
            // reader has to carry it over from earlier frames.
            EXPECT_EQ(d.palettes[k], clip[k].palette) << "frame " << k;
        }
    }
}

struct StoredChunk {
    uint32_t type;
    std::vector<std::pair<uint32_t, Bytes>> subs;  // type, data
};

// Splits a file into chunks and subchunks independently of the library's reader. It expects
// well-formed input, such as the writer has just produced, and walks from byte 128 by the stored
// sizes.
std::vector<StoredChunk> Chunks(const Bytes& f) {
    std::vector<StoredChunk> v;
    for (size_t at = 128; at + 16 <= f.size();) {
        const size_t size = Le32(&f[at]);
        StoredChunk c{Le16(&f[at + 4]), {}};
        for (size_t s = at + 16, n = Le16(&f[at + 6]); n > 0; --n) {
            const size_t sub = Le32(&f[s]);
            c.subs.emplace_back(Le16(&f[s + 4]), Bytes(f.begin() + long(s + 6), f.begin() + long(s + sub)));
            s += sub;
        }
        v.push_back(c);
        // A size below 16 is not even a chunk header, and 0 would keep the loop on the same spot.
        if (size < 16) break;
        at += size;
    }
    return v;
}

// Rows whose packets overflow their count byte: byte runs of many short packets, and a delta row whose
// skips would need more packets than it has without them.
TEST_F(Flic, RowsOfManyPacketsReadBack) {
    const int32_t w = 2000, h = 2;
    Bytes many(size_t(w * h));
    for (int32_t x = 0; x < w; ++x) {
        // Five nines and then one other pixel, over and over, makes hundreds of packets in row 0,
        // more than the 255 its count byte can state.
        many[size_t(x)] = uint8_t(x % 6 == 5 ? x : 9);
        many[size_t(w + x)] = uint8_t(x % 3 == 0 ? 5 : 9);
    }
    Bytes apart = many;
    // Changes 667 pixels of row 1, two unchanged ones between neighbours. A packet for each change
    // would need 667 packets, so the writer has to carry unchanged pixels along in longer packets.
    for (int32_t x = 0; x < w; x += 3) apart[size_t(w + x)] = 7;
    const std::vector<Picture> clip = {{many, Palette(2)}, {apart, Palette(2)}};
    const std::string file = dir_.file("many.flc");
    ASSERT_FALSE(Write(file, w, h, clip).isSet());
    const Decoded d = ReadAll(file);
    ASSERT_FALSE(d.status.isSet());
    ASSERT_EQ(d.pixels.size(), 2u);
    EXPECT_EQ(d.pixels[0], many);
    EXPECT_EQ(d.pixels[1], apart);
    const std::vector<StoredChunk> chunks = Chunks(ReadBytes(file));
    // Two pictures and the ring frame.
    ASSERT_EQ(chunks.size(), 3u);
    ASSERT_EQ(chunks[0].subs.size(), 2u);
    ASSERT_EQ(chunks[0].subs[1].first, kBrun);
    // The first data byte is the packet count of row 0. It is stored as 0 when the true count does
    // not fit, and a reader goes by the row width instead.
    EXPECT_EQ(chunks[0].subs[1].second[0], 0) << "a row of 1000 packets";
    ASSERT_EQ(chunks[1].subs[0].first, kLC);
}

// One frame: the header as written, the frame with its colours and byte runs, and the ring frame back
// to it; a frame like the one before is a byte delta of no lines.
TEST_F(Flic, WrittenFileLayout) {
    const std::string one = dir_.file("one.flc"), two = dir_.file("two.flc");
    const Picture p{Bytes(120, 3), Palette(4)};
    ASSERT_FALSE(Write(one, 40, 3, {p}, 30).isSet());
    const Bytes f = ReadBytes(one);
    ASSERT_GE(f.size(), 128u);
    EXPECT_EQ(Le32(&f[0]), f.size());
    EXPECT_EQ(Le16(&f[4]), kFlc);
    // The count leaves out the ring frame, although the file holds two frame chunks.
    EXPECT_EQ(Le16(&f[6]), 1u);
    EXPECT_EQ(Le16(&f[8]), 40u);
    EXPECT_EQ(Le16(&f[10]), 3u);
    EXPECT_EQ(Le16(&f[12]), 8u);
    EXPECT_EQ(Le16(&f[14]), 3u);
    // The rate is stored as whole milliseconds per frame: 1000 / 30 is 33.3, stored as 33.
    EXPECT_EQ(Le32(&f[16]), 33u);
    EXPECT_EQ(Le16(&f[38]), 1u);
    EXPECT_EQ(Le16(&f[40]), 1u);
    EXPECT_EQ(Le32(&f[80]), 128u);
    const std::vector<StoredChunk> chunks = Chunks(f);
    ASSERT_EQ(chunks.size(), 2u);
    // The header points at the first and the second frame chunk. With one picture the second is
    // the ring frame, which starts where the first chunk ends.
    EXPECT_EQ(Le32(&f[84]), 128u + Le32(&f[128]));
    ASSERT_EQ(chunks[0].subs.size(), 2u);
    EXPECT_EQ(chunks[0].subs[0].first, kC256);
    // A 2-byte packet count, a skip byte, a count byte and 768 colour bytes make 772.
    EXPECT_EQ(chunks[0].subs[0].second.size(), 772u);
    EXPECT_EQ(chunks[0].subs[1].first, kBrun);
    ASSERT_EQ(chunks[1].subs.size(), 1u) << "the ring frame keeps the colours";
    EXPECT_EQ(chunks[1].subs[0].first, kLC);
    // Byte 0 of the data is the first line and byte 2 the number of lines. The movie has one
    // picture, so the way back to it changes nothing.
    EXPECT_EQ(Le16(&chunks[1].subs[0].second[2]), 0u) << "no lines differ";

    ASSERT_FALSE(Write(two, 40, 3, {p, {Bytes(120, 40), Palette(4)}}).isSet());
    const std::vector<StoredChunk> c2 = Chunks(ReadBytes(two));
    ASSERT_EQ(c2.size(), 3u);
    ASSERT_EQ(c2[2].subs.size(), 1u);
    EXPECT_EQ(c2[2].subs[0].first, kLC);
    EXPECT_EQ(Le16(&c2[2].subs[0].second[2]), 3u) << "the ring frame changes every line back";
}

// Frames of more colours are reduced to 256 one by one, each written with its own palette.
TEST_F(Flic, TrueColourFramesTakeTheirOwnPalettes) {
    const std::string file = dir_.file("colour.flc");
    Qimg frames[2] = {};
    Pattern(&frames[0], 30, 20, 24);
    Pattern(&frames[1], 30, 20, 24);
    // The step of 3 hits the blue byte of each 24-bit pixel, which makes the two pictures need
    // clearly different palettes.
    for (int64_t i = 0; i < frames[1].totalBytes; i += 3) frames[1].pixPtr[i] = 250;  // far bluer
    MviRec m;
    ASSERT_FALSE(runMonitored([&] {
                     MviCreate(&m, kFmtFLIC, file.c_str(), nullptr, nullptr);
                     for (Qimg& f : frames) MviImgSave(&m, &f);
                     MviClose(&m);
                 }).isSet());
    const Decoded d = ReadAll(file);
    ASSERT_FALSE(d.status.isSet());
    ASSERT_EQ(d.pixels.size(), 2u);
    EXPECT_NE(d.palettes[0], d.palettes[1]);
    for (size_t k = 0; k < 2; ++k) {
        // The expected picture comes from the same reduction to 8 bits, run directly on the
        // source. What is read back is put into a picture of its own, so both can be compared as
        // colours rather than as indices.
        Qimg want{}, got{};
        ImgConvBpp(&frames[k], &want, 8);
        ImgAlloc(&got, 30, 20, 8, __LINE__, "test.got");
        std::memcpy(got.pixPtr, d.pixels[k].data(), d.pixels[k].size());
        std::memcpy(got.palette, d.palettes[k].data(), 768);
        EXPECT_EQ(Rgb(got), Rgb(want)) << "frame " << k;
        ImgFree(&want);
        ImgFree(&got);
        ImgFree(&frames[k]);
    }
}

TEST_F(Flic, FrameOfAnotherSizeIsRefused) {
    const std::string file = dir_.file("sizes.flc");
    MviRec m;
    const MonStatus st = runMonitored([&] {
        MviCreate(&m, kFmtFLIC, file.c_str(), nullptr, nullptr);
        // MviCreate is given no size, so the first picture, 4 x 2, fixes it and the 5 x 2 one is
        // refused.
        for (int32_t w : {4, 5}) {
            Qimg img{};
            ImgAlloc(&img, w, 2, 8, __LINE__, "test.frame");
            MviImgSave(&m, &img);
            ImgFree(&img);
        }
    });
    EXPECT_EQ(st.cls, MonClass::Image);
    EXPECT_EQ(st.code, 2);
    // The refusal must not spoil the writer: closing still succeeds and leaves a file of one
    // frame.
    EXPECT_FALSE(runMonitored([&] { MviClose(&m); }).isSet());
    const Decoded d = ReadAll(file);
    EXPECT_FALSE(d.status.isSet()) << "the frames before stay a valid file";
    EXPECT_EQ(d.pixels.size(), 1u);
}

}  // namespace
