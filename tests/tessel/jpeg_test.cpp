// JPEG reading limits: a small progressive file declaring a huge picture is refused before decoding.
#include "librok/frame/rok.h"
#include "tessel/tessel_jpeg.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A colour progressive JPEG of w x h in memory.
std::vector<uint8_t> progressiveJpeg(int w, int h) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error manager goes in before jpeg_create_compress, which may already report errors
    // through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer and may replace it as it grows, so out and size are
    // final only after jpeg_finish_compress, and the caller frees the buffer.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    // This has to follow jpeg_set_defaults, which resets the scan script. It also makes the frame
    // marker FF C2, which the test searches for.
    jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w * 3; ++x) row[x] = uint8_t(x * 7 + y * 3);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// The process id in the name keeps test runs going on at the same time apart.
std::string writeTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path =
        (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + name)).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

}  // namespace

TEST(JpegLimits, SmallProgressiveFileDeclaringAHugePictureIsRefused) {
    const std::vector<uint8_t> good = progressiveJpeg(64, 48);
    // The same headers with the frame declaring 16401 x 15369, cut after 301 bytes.
    std::vector<uint8_t> bomb = good;
    // After the two marker bytes come a two-byte length and one byte of precision, so the height
    // is at +5 and the width at +7, high byte first. 15369 becomes 3C 09 and 16401 becomes 40 11.
    // The loop bound keeps i + 8 inside the vector.
    for (size_t i = 0; i + 9 < bomb.size(); ++i)
        if (bomb[i] == 0xFF && bomb[i + 1] == 0xC2) {
            bomb[i + 5] = 15369 >> 8, bomb[i + 6] = 15369 & 0xFF;
            bomb[i + 7] = 16401 >> 8, bomb[i + 8] = 16401 & 0xFF;
            break;
        }
    // The header now promises about 252 million pixels, some 756 MB at three bytes each.
    bomb.resize(std::min<size_t>(bomb.size(), 301));
    const std::string goodPath = writeTemp("good.jpg", good), bombPath = writeTemp("bomb.jpg", bomb);

    int32_t w = 0, h = 0, comps = 0;
    EXPECT_EQ(info_JPEG_file(goodPath.c_str(), &w, &h, &comps), 0);
    EXPECT_EQ(w, 64);
    Qimg* img = RokImgCreate();
    EXPECT_EQ(RokSimpleReadFirstImage(goodPath.c_str(), img), 0);
    int32_t resX = 0, resY = 0;
    int32_t bpp = 0, total = 0;
    void *pix = nullptr, *pal = nullptr;
    RokImgGetInfo(img, &resX, &resY, &bpp, &total, &pix, &pal);
    EXPECT_EQ(resX, 64);
    EXPECT_EQ(resY, 48);

    EXPECT_NE(info_JPEG_file(bombPath.c_str(), &w, &h, &comps), 0);
    // The time is printed but not checked, so a slow machine cannot fail the test.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(RokSimpleReadFirstImage(bombPath.c_str(), img), 0);
    EXPECT_NE(RokGetError(), 0);
    std::printf("refused in %.3f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    RokClearErrors();
    RokImgFree(img);
    std::remove(goodPath.c_str());
    std::remove(bombPath.c_str());
}
