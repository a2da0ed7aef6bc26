// Shared helpers of the engine tests: a private folder, generated media and small readers.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "librok/frame/rok.h"

namespace enginetest {

namespace fs = std::filesystem;

class TempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/rok-engine-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string P(const std::string& name) const { return (dir_ / name).string(); }
    // Runs ffmpeg quietly with arguments made only of this test's own paths.
    static void Ffmpeg(const std::string& args) {
        const std::string cmd = "ffmpeg -v error -y " + args + " > /dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // An MPEG-1 file whose frame k (from 1) is a flat grey of level 20 * k.
    void MakeGreyMovie(const std::string& name, int frames) {
        std::string expr = "geq=lum='20*(N+1)':cb=128:cr=128";
        Ffmpeg("-f lavfi -i color=c=black:s=64x48:r=25:d=" + std::to_string(frames / 25.0) + " -vf " + expr +
               " -frames:v " + std::to_string(frames) + " -c:v mpeg1video -q:v 2 -g 1 -f mpeg '" + P(name) +
               "'");
    }
    fs::path dir_;
};

// Grey level of the centre pixel of an image.
inline int CentreGrey(Qimg* img) {
    int32_t w = 0, h = 0, bpp = 0, total = 0;
    void* pix = nullptr;
    void* pal = nullptr;
    RokImgGetInfo(img, &w, &h, &bpp, &total, &pix, &pal);
    int32_t r = 0, g = 0, b = 0;
    RokImgGetPixelRGB(img, w / 2, h / 2, &r, &g, &b);
    return g;
}

}  // namespace enginetest
