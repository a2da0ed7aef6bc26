// The newer HAV generation in the service library: a stream written to a pipe, the index and the walk of
// the records agreeing, and files that break one rule of the layout each.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "tessel/hav/hav.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Picture, WriteMovie and ReadMovie share this size. A row is 6 * 3 = 18 bytes and a picture 72,
// handed to the library with no padding between rows.
constexpr int32_t kW = 6, kH = 4;

// ReadMovie rebuilds the expected picture from N. The (i % 7) * n term makes neighbouring frames
// differ unevenly: from frame 0 to frame 1, byte 0 grows by 11 and byte 6 by 17. Values wrap at
// 256.
Bytes Picture(int32_t n) {
    Bytes p(size_t(kW) * kH * 3);
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 5 + size_t(n) * 11 + (i % 7) * n);
    return p;
}

// Four bytes make one stereo 16-bit sample. The pattern repeats after 256 bytes, so the 200 bytes
// of a 50-sample block all differ and a read starting at the wrong sample of a block shows.
Bytes Samples(int32_t count) {
    Bytes s(size_t(count) * 4);
    for (size_t i = 0; i < s.size(); ++i) s[i] = uint8_t(i * 3 + 1);
    return s;
}

// Writes `frames` predicted 24-bit pictures (a key frame every 2) and, after each, 50 stereo samples.
void WriteMovie(const std::string& name, int32_t frames, bool sound) {
    const int32_t h = hav_handle_alloc();
    ASSERT_NE(h, 0);
    ASSERT_EQ(hav_create(h, name.c_str()), HAV_OK);
    // ReadMovie expects codec 4, 24 bits, a key interval of 2 and 22050 Hz by number, so change
    // both together. The format must come before the first picture: a write without one gives
    // HAV_ERR_HANDLE.
    ASSERT_EQ(hav_video_set_format(h, 4, kW, kH, 24, 25.0, 2), HAV_OK);
    if (sound) {
        ASSERT_EQ(hav_audio_set_format(h, 1, 22050, 2, 16, -1), HAV_OK);
    }
    // The same block follows each picture, so the sound repeats every 50 samples; ReadMovie's
    // comparison counts on it.
    const Bytes s = Samples(50);
    for (int32_t n = 0; n < frames; ++n) {
        int64_t written = 0;
        ASSERT_EQ(hav_video_write_ex(h, Picture(n).data(), nullptr, &written), HAV_OK);
        EXPECT_GT(written, 0);
        if (sound) {
            ASSERT_EQ(hav_audio_write_ex(h, s.data(), 50, &written), HAV_OK);
        }
    }
    ASSERT_EQ(hav_close(h), HAV_OK);
    hav_handle_free(h);
}

// Reads every frame (backwards, then in order) and all the sound; the result of the first call that fails.
int32_t ReadMovie(const std::string& name, int32_t frames, bool sound) {
    const int32_t h = hav_handle_alloc();
    int32_t rc = hav_open(h, name.c_str());
    int32_t count = 0, codec = 0, w = 0, hh = 0, bits = 0, key = 0;
    double fps = 0;
    if (rc == HAV_OK) rc = hav_video_get_format(h, &count, &codec, &w, &hh, &bits, &fps, &key);
    if (rc == HAV_OK) {
        EXPECT_EQ(count, frames);
        EXPECT_EQ(codec, 4);
        EXPECT_EQ(bits, 24);
        EXPECT_EQ(key, 2);
    }
    Bytes pix(size_t(kW) * kH * 3);
    // With 5 frames the order is 4, 0, 2, 1, 3, 4; with 3 frames it is 2, 0, 2, 1 and the rest is
    // skipped. Frame 1 right after frame 2 makes the reader step back. A movie of more than six
    // frames would need a longer list.
    for (int32_t n : {frames - 1, 0, 2, 1, 3, 4}) {
        if (rc != HAV_OK || n >= frames) continue;
        rc = hav_video_seek(h, n);
        if (rc == HAV_OK) rc = hav_video_read(h, pix.data(), int64_t(pix.size()));
        if (rc == HAV_OK) {
            EXPECT_EQ(pix, Picture(n)) << n;
        }
    }
    if (rc == HAV_OK && sound) {
        int64_t samples = 0;
        int32_t flags = 0, rate = 0, channels = 0, sampleBits = 0;
        hav_audio_get_format(h, &samples, &flags, &rate, &channels, &sampleBits);
        EXPECT_EQ(samples, 50 * frames);
        EXPECT_EQ(rate, 22050);
        Bytes all(size_t(samples) * 4);
        int32_t got = 0;
        // Sample 25 lies in the middle of the first block. The read asks for the whole length, so
        // for 5 frames it must stop short at 250 - 25 = 225.
        rc = hav_audio_seek(h, 25);
        if (rc == HAV_OK) rc = hav_audio_read(h, all.data(), int32_t(samples), &got);
        EXPECT_EQ(got, samples - 25);
        const Bytes one = Samples(50);
        int32_t differ = 0;
        // Sample i of this read is sample i + 25 of the movie: i = 0 is compared with sample 25 of
        // the block, i = 25 with sample 0.
        for (int32_t i = 0; i < got; ++i)
            differ += std::memcmp(&all[size_t(i) * 4], &one[size_t((i + 25) % 50) * 4], 4) != 0;
        EXPECT_EQ(differ, 0);
    }
    hav_handle_free(h);
    return rc;
}

class HavLayout : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X characters, so it needs a writable string.
        std::string tmpl = (fs::temp_directory_path() / "havlayoutXXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string P(const std::string& name) const { return dir_ + "/" + name; }
    static Bytes Load(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // An old file is replaced, which lets the loops below reuse d.hav. The unnamed stream closes
    // at the end of the statement, before a reader opens the file.
    static void Save(const std::string& name, const Bytes& b) {
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    std::string dir_;
};

TEST_F(HavLayout, AStreamWrittenToAPipeReadsBack) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Bytes received;
    // A pipe holds a limited amount, so a second thread empties it while WriteMovie runs;
    // otherwise a full pipe would block the writer.
    std::thread drain([&] {
        uint8_t buf[4096];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
            received.insert(received.end(), buf, buf + n);
    });
    WriteMovie("/proc/self/fd/" + std::to_string(fds[1]), 5, true);
    ::close(fds[1]);
    // read returns 0 once no write end is open, so fds[1] has to be closed before the join or the
    // thread would wait for ever. After the join the vector belongs to this thread alone.
    drain.join();
    ::close(fds[0]);
    Save(P("piped.hav"), received);
    WriteMovie(P("file.hav"), 5, true);
    EXPECT_EQ(received, Load(P("file.hav")));
    EXPECT_EQ(ReadMovie(P("piped.hav"), 5, true), HAV_OK);
}

// Without its index, or with an index that does not agree with the file, a reader walks the records.
TEST_F(HavLayout, TheWalkStandsInForAMissingOrBrokenIndex) {
    WriteMovie(P("m.hav"), 5, true);
    const Bytes good = Load(P("m.hav"));
    const size_t trailer = good.size() - 16;
    uint64_t index = 0;
    std::memcpy(&index, &good[trailer + 8], 8);
    // The trailer's second half is the offset of the index. In the index, the highest byte of the
    // entry count is at 11 and the entries begin at 12. The first case changes nothing and shows
    // that the reader accepts the file as written.
    const std::vector<std::pair<const char*, std::function<void(Bytes&)>>> cases = {
        {"as written", [](Bytes&) {}},
        {"no trailer", [&](Bytes& b) { b.resize(trailer); }},
        {"no index", [&](Bytes& b) { b.resize(size_t(index)); }},
        {"index entry outside the file",
         [&](Bytes& b) { std::memset(&b[size_t(index) + 12 + 16], 0x7F, 8); }},
        {"index entry count of 2^31", [&](Bytes& b) { b[size_t(index) + 11] = 0x80; }},
        {"trailer pointing past the file", [&](Bytes& b) { b[trailer + 14] = 0x7F; }},
    };
    for (const auto& [what, damage] : cases) {
        Bytes b = good;
        damage(b);
        Save(P("d.hav"), b);
        // ReadMovie also compares pictures and sound, so the walk has to find the same records as
        // the index does.
        EXPECT_EQ(ReadMovie(P("d.hav"), 5, true), HAV_OK) << what;
    }
}

TEST_F(HavLayout, FilesBreakingTheLayoutAreRefused) {
    WriteMovie(P("m.hav"), 3, false);
    Bytes base = Load(P("m.hav"));
    base.resize(base.size() - 16);  // no trailer: every record is walked
    // The video format record's payload starts at 40, the first frame record at 68.
    const auto put32 = [](Bytes& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    // A tag and a size, four bytes each, precede a payload. That puts width at 44, height at 48,
    // bits at 52, and the first frame's size at 72 and number at 76. 30000 x 30000 at 32 bits is
    // 3.6 billion bytes; 20000 x 20000 at 24 bits is 1.2 billion. Overwriting the tag at 32 hides
    // the format, so a frame record comes first.
    const std::vector<std::pair<const char*, std::function<void(Bytes&)>>> cases = {
        {"magic", [](Bytes& b) { b[3] = '9'; }},
        {"version", [&](Bytes& b) { put32(b, 8, 99); }},
        {"header size", [&](Bytes& b) { put32(b, 4, 5000); }},
        {"record size past the file", [&](Bytes& b) { put32(b, 72, 0x7FFFFFF0); }},
        {"width 0", [&](Bytes& b) { put32(b, 44, 0); }},
        {"codec 9", [&](Bytes& b) { put32(b, 40, 9); }},
        {"a picture above the size cap",
         [&](Bytes& b) { put32(b, 44, 30000), put32(b, 48, 30000), put32(b, 52, 32); }},
        {"a large picture in a small record", [&](Bytes& b) { put32(b, 44, 20000), put32(b, 48, 20000); }},
        {"frames out of order", [&](Bytes& b) { put32(b, 76, 5); }},
        {"a frame before the format", [&](Bytes& b) { std::memcpy(&b[32], "XXXX", 4); }},
    };
    for (const auto& [what, damage] : cases) {
        Bytes b = base;
        damage(b);
        Save(P("d.hav"), b);
        EXPECT_EQ(ReadMovie(P("d.hav"), 3, false), HAV_ERR_FORMAT) << what;
    }
    // A coded picture that does not inflate to its size opens, and its frame is refused.
    Bytes b = base;
    // Eight bytes of record head, eight of payload fields and four more lead to byte 88, inside
    // the coded data of frame 0. ReadMovie asks for frame 2 first and for frame 0 after it.
    b[68 + 8 + 8 + 4] ^= 0xFF;
    Save(P("d.hav"), b);
    EXPECT_EQ(ReadMovie(P("d.hav"), 3, false), HAV_ERR_CODING);
}

TEST_F(HavLayout, WritersRefuseWhatTheLayoutCannotHold) {
    const int32_t h = hav_handle_alloc();
    ASSERT_EQ(hav_create(h, P("w.hav").c_str()), HAV_OK);
    EXPECT_EQ(hav_video_write_ex(h, Picture(0).data(), nullptr, nullptr), HAV_ERR_HANDLE);  // no format yet
    EXPECT_EQ(hav_video_set_format(h, 5, kW, kH, 24, 25, 0), HAV_ERR_ARGUMENT);
    EXPECT_EQ(hav_video_set_format(h, 1, kW, kH, 12, 25, 0), HAV_ERR_ARGUMENT);
    EXPECT_EQ(hav_audio_set_format(h, 1, 44100, 3, 16, -1), HAV_ERR_ARGUMENT);
    EXPECT_EQ(hav_audio_set_format(h, 1, 44100, 2, 24, -1), HAV_ERR_ARGUMENT);
    // This handle has just refused four formats; a refusal must leave it ready for a valid one.
    ASSERT_EQ(hav_video_set_format(h, 1, kW, kH, 8, 25, 0), HAV_OK);
    EXPECT_EQ(hav_video_write_ex(h, Picture(0).data(), nullptr, nullptr),
              HAV_ERR_ARGUMENT);  // 8 bits, no palette
    EXPECT_EQ(hav_close(h), HAV_OK);
    EXPECT_EQ(hav_create(h, P("no/such/folder/w.hav").c_str()), HAV_ERR_OPEN);
    hav_handle_free(h);
    EXPECT_EQ(hav_open(h, P("w.hav").c_str()), HAV_ERR_HANDLE);  // freed
}

}  // namespace
