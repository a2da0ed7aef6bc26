// CINE files written to the camera maker's layout read the same through the library and through FFmpeg's
// own CINE reader: size, frame count, rate and every picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "librok/frame/rok.h"
#include "librok/imaging/qimg.h"
#include "tests/librok/formats/cine_files.h"
#include "tests/librok/formats/still_support.h"

using namespace rok::test;

using still::WriteBytes;

// Builds each movie in memory, writes it to one temporary file and decodes it twice: first with
// ffprobe and ffmpeg run as commands, then with the library's reader. FFmpeg hands back samples at
// their stored depth, so CineTo8 brings them down to the reader's 8 bits before the two are
// compared. The size checks are ASSERTs because the loops below index straight into both buffers,
// and a command that failed would leave too few bytes.
TEST(CinePeers, FfmpegReadsTheSamePictures) {
    TempDir dir;
    struct Case {
        const char* name;
        CineSpec spec;
        const char* peerFormat;  // FFmpeg's pixel format for the stored samples
    };
    const Case cases[] = {
        {"grey 8", {.width = 7, .height = 5, .bits = 8, .frames = 4, .fps = 24}, "gray"},
        {"grey 16, 12-bit white", {.width = 5, .height = 4, .bits = 16, .white = 4096}, "gray16le"},
        {"grey 16", {.width = 6, .height = 3, .bits = 16, .fps = 2000}, "gray16le"},
        {"colour 24", {.width = 9, .height = 4, .bits = 24, .frames = 5}, "bgr24"},
        {"colour 48", {.width = 3, .height = 6, .bits = 48, .white = 1024}, "bgr48le"},
        {"annotated", {.width = 4, .height = 4, .bits = 24, .annotation = 24}, "bgr24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CineSpec& s = c.spec;
        const std::string file = dir.file("m.cine");
        WriteBytes(file, MakeCine(s));

        const std::vector<uint8_t> probe = still::Run(
            "ffprobe -v error -count_frames -show_entries "
            "stream=width,height,nb_read_frames,r_frame_rate -of csv=p=0 " +
            file + " 2>/dev/null");
        // ffprobe prints fields in its own order, not the order asked for, so the rate comes
        // before the frame count: the first case gives "7,5,24/1,4".
        const std::string want = std::to_string(s.width) + "," + std::to_string(s.height) + "," +
                                 std::to_string(s.fps) + "/1," + std::to_string(s.frames) + "\n";
        ASSERT_EQ(std::string(probe.begin(), probe.end()), want);
        const std::vector<uint8_t> peer = still::Run("ffmpeg -v error -i " + file + " -f rawvideo -pix_fmt " +
                                                     c.peerFormat + " - 2>/dev/null");
        const size_t samples = size_t(s.width) * size_t(s.height) * (s.bits > 16 ? 3 : 1);
        const size_t sampleBytes = s.bits % 16 == 0 ? 2 : 1;
        ASSERT_EQ(peer.size(), samples * sampleBytes * size_t(s.frames));

        QrokInput* r = RokReadOpen(file.c_str(), 0, nullptr, 0);
        ASSERT_NE(r, nullptr) << RokGetErrorStr();
        RokFileInfo info{};
        RokReadInfo(r, &info);
        EXPECT_EQ(info.frameCount, s.frames);
        EXPECT_EQ(info.frameRate, s.fps);
        Qimg* img = RokImgCreate();
        for (int32_t n = 0; n < s.frames; ++n) {
            ASSERT_EQ(RokReadImage(r, n, img), 0) << RokGetErrorStr();
            // One byte per sample and no padding at row ends: 7x5 grey is 35 bytes, where rows
            // padded to 4 bytes would make 40.
            ASSERT_EQ(size_t(img->totalBytes), samples);
            const uint8_t* p = peer.data() + samples * sampleBytes * size_t(n);
            std::vector<uint8_t> theirs(samples);
            // Two-byte samples are joined low byte first, then scaled: with white 1024, bytes 00
            // 02 are 512 and become 128. Colours need no swap, as the bgr formats keep the stored
            // order.
            for (size_t i = 0; i < samples; ++i)
                theirs[i] = CineTo8(s, sampleBytes == 1 ? p[i] : uint32_t(p[2 * i] | p[2 * i + 1] << 8));
            EXPECT_EQ(std::vector<uint8_t>(img->pixPtr, img->pixPtr + samples), theirs) << "frame " << n;
        }
        RokImgFree(img);
        RokReadClose(r);
    }
}
