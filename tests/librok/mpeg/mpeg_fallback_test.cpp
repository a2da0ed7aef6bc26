// Without the MPEG-2 switch the DVD preset writes an MPEG-1 stream (this process never enables MPEG-2).
#include <gtest/gtest.h>

#include <vector>

#include "../engine/engine_fixture.h"

namespace {

using namespace enginetest;

// Converts sixty flat grey 64 x 48 pictures through the DVD preset, then probes the file and
// counts the codecs offered for a 720 x 576 picture.
class MpegFallback : public TempDir {};

TEST_F(MpegFallback, DvdPresetWithoutMpeg2WritesMpeg1) {
    QrokOutput* h = RokCreate();
    RokAssignVideoSource(h, [](QrokOutput* o, int32_t n) {
        if (n >= 60) return RokSourceFinished(o);
        // A row takes 64 * 3 = 192 bytes, already a multiple of 4, so the buffer needs no row
        // padding.
        std::vector<uint8_t> pix(64 * 48 * 3, 90);
        RokSourceSetPixels(o, pix.data(), nullptr, 64, 48, 24);
    });
    RokSetFormatPreset(h, 2, 0);
    RokVideoSetFileName(h, P("dvd.mpg").c_str());
    ASSERT_EQ(RokConvert(h), 0) << RokGetErrorStr();
    RokFree(h);
    RokFileInfo info;
    RokGetFileInfo(P("dvd.mpg").c_str(), 0, &info, nullptr, 0);
    EXPECT_EQ(info.frameCount, 60);
    // The source is 64 wide, so 720 shows that the preset's size was applied.
    EXPECT_EQ(info.width, 720);
    EXPECT_EQ(info.videoCompression, 0);
    EXPECT_STREQ(info.videoCompressionName, "MPEG-1");

    RokCodecList* list = RokCodecsVideoCreate(11, 720, 576, 24);
    EXPECT_EQ(RokCodecsGetCount(list), 2);
    RokCodecsFree(list);
}

}  // namespace
