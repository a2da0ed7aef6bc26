// The output handle: defaults, slot switching, setters and getters, presets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "librok/engine/output.h"
#include "librok/frame/rok.h"

using namespace rok;

namespace {

// Checks what an output handle stores and reports, without running a conversion. Each test starts
// with a new handle and frees it at the end. A file name or format selects a slot, and the codec,
// bit rate and quality calls then work on that slot; with none selected, the getters answer
// K_AUTO. Some tests read the handle's fields directly for state they check there. The MPEG-2 and
// MPEG-4 switches take no handle, so they are not undone by a new one.
class Output : public ::testing::Test {
  protected:
    void SetUp() override { h_ = RokCreate(); }
    void TearDown() override { RokFree(h_); }
    QrokOutput* h_ = nullptr;
};

// Packs four characters with the first in the lowest byte, so "cvid" becomes 0x64697663. The
// shifts are done unsigned, which keeps the top character from being shifted into a sign bit. The
// string must have at least four characters.
constexpr int32_t fourCC(const char* s) {
    return int32_t(uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24);
}

}  // namespace

TEST_F(Output, NewHandleDefaults) {
    ASSERT_NE(h_, nullptr);
    int32_t w = 0, h = 0, bpp = 0;
    RokVideoGetFormat(h_, &w, &h, &bpp);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(bpp, 24);
    EXPECT_DOUBLE_EQ(RokVideoGetFrameRate(h_), 30.0);
    EXPECT_EQ(RokVideoGetKeepDuration(h_), 0);
    EXPECT_EQ(RokAudioGetTruncateToVideo(h_), -1);
    // No file name has been given yet, so no slot is selected and there is no codec or quality to
    // report.
    EXPECT_EQ(RokVideoGetFileFormat(h_), K_AUTO);
    EXPECT_EQ(RokAudioGetFileFormat(h_), K_AUTO);
    EXPECT_EQ(RokVideoGetCodec(h_), K_AUTO);
    EXPECT_DOUBLE_EQ(RokVideoGetQuality(h_), K_AUTO_DOUBLE);
    int32_t rate = 0, ch = 0, bits = 0;
    RokAudioGetFormat(h_, &rate, &ch, &bits);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(ch, 2);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(RokGetError(), 0);
    EXPECT_EQ(RokGetUserData(h_), 0);
}

TEST_F(Output, SlotDefaultsByFormat) {
    struct Case {
        const char* name;
        int32_t codec;
        int32_t kbps;
        double quality;
        // Yes is -1 and no is 0, as in the library's other switches.
        RokBool dialog;
    } cases[] = {
        {"a.avi", fourCC("cvid"), 0, 100.0, -1},
        {"a.hav", 2, 0, 0.0, -1},
        {"a.jpg", 0, 0, 85.0, -1},
        {"a.png", 7, 0, 0.0, -1},
        {"a.tif", 5, 0, 0.0, -1},
        {"a.mpg", 0, 1700, 0.0, -1},
        {"a.mp4", 5, 1700, 0.0, -1},
        {"a.bmp", 0, 0, 0.0, 0},
        {"a.tga", 1, 0, 0.0, -1},
    };
    // One handle goes through all the names, so a row also shows that nothing leaks in from the
    // slot selected before it.
    for (const Case& c : cases) {
        RokVideoSetFileName(h_, c.name);
        EXPECT_EQ(RokVideoGetCodec(h_), c.codec) << c.name;
        int32_t kbps = 0, minK = 0, maxK = 0;
        RokVideoGetBitRate(h_, &kbps, &minK, &maxK);
        EXPECT_EQ(kbps, c.kbps) << c.name;
        EXPECT_DOUBLE_EQ(RokVideoGetQuality(h_), c.quality) << c.name;
        EXPECT_EQ(RokVideoHasCodecDlg(h_), c.dialog) << c.name;
    }
    // The same extension has separate picture and sound settings: .mpg starts with codec 0 for
    // video and 2 for audio. An image name selects no sound slot, so the last row expects K_AUTO
    // three times.
    struct AudioCase {
        const char* name;
        int32_t format, codec, kbps;
    } audio[] = {{"s.wav", kFmtWAV, 1, 0},    {"s.mp2", kFmtMPA, 2, 224}, {"s.ac3", kFmtAC3, 4, 192},
                 {"s.mpg", kFmtMPEG, 2, 224}, {"s.avi", kFmtAVI, 1, 0},   {"s.jpg", K_AUTO, K_AUTO, K_AUTO}};
    for (const AudioCase& c : audio) {
        RokAudioSetFileName(h_, c.name);
        EXPECT_EQ(RokAudioGetFileFormat(h_), c.format) << c.name;
        EXPECT_EQ(RokAudioGetCodec(h_), c.codec) << c.name;
        EXPECT_EQ(RokAudioGetBitRate(h_), c.kbps) << c.name;
    }
}

// Sides are rounded up to a multiple of 16: 350 x 250 becomes 352 x 256, and 4 x 3 becomes 16 x
// 16. The largest side, 30000, is 1875 * 16 and so stays within the limit after rounding.
TEST_F(Output, MpegRoundsToMacroblocks) {
    RokVideoSetFileName(h_, "out.mpg");
    struct Case {
        int32_t w, h, ew, eh;
    } cases[] = {{350, 250, 352, 256}, {720, 576, 720, 576}, {4, 3, 16, 16}, {30000, 30000, 30000, 30000}};
    for (const Case& c : cases) {
        RokVideoSetFormat(h_, c.w, c.h, K_AUTO);
        int32_t w = 0, h = 0, bpp = 0;
        RokVideoGetFormat(h_, &w, &h, &bpp);
        EXPECT_EQ(w, c.ew);
        EXPECT_EQ(h, c.eh);
        EXPECT_EQ(bpp, 24);
    }
}

TEST_F(Output, SetFormatRules) {
    RokVideoSetFormat(h_, K_AUTO, K_AUTO, K_AUTO);
    EXPECT_TRUE(h_->file.sizeNotSet);
    // 12 is not a depth the handle takes, so it stays at 24, but the call still counts as setting
    // the size.
    RokVideoSetFormat(h_, K_AUTO, K_AUTO, 12);
    EXPECT_FALSE(h_->file.sizeNotSet) << "a depth alone fixes the size too";
    EXPECT_EQ(h_->file.bpp, 24);
    // Sizes are clamped without an error: 0 becomes 1 and 40000 becomes 30000.
    RokVideoSetFormat(h_, 0, 40000, 8);
    EXPECT_EQ(h_->file.width, 1);
    EXPECT_EQ(h_->file.height, 30000);
    EXPECT_EQ(h_->file.bpp, 8);
    // The depth the writer stores comes from the writer table.
    RokVideoSetFileName(h_, "anim.gif");
    // The caller asks for 24 bits, yet the getter reports the 8 bits that a GIF holds.
    RokVideoSetFormat(h_, 100, 100, 24);
    int32_t w, h, bpp;
    RokVideoGetFormat(h_, &w, &h, &bpp);
    EXPECT_EQ(bpp, 8);
}

// Settings belong to the slot and not to the file name, so going from AVI to MPEG and back finds
// the AVI codec and bit rates unchanged. The upper-case name checks that the extension is matched
// without regard to case.
TEST_F(Output, SlotsKeepTheirSettingsAcrossSwitches) {
    RokVideoSetFileName(h_, "movie.avi");
    RokVideoSetCodec(h_, fourCC("XVID"));
    RokVideoSetBitRate(h_, 900, 100, 1800);
    RokVideoSetFileName(h_, "movie.mpg");
    EXPECT_EQ(RokVideoGetCodec(h_), 0);
    RokVideoSetCodec(h_, 1);
    RokVideoSetFileName(h_, "movie.AVI");
    EXPECT_EQ(RokVideoGetCodec(h_), fourCC("XVID"));
    int32_t kbps, minK, maxK;
    RokVideoGetBitRate(h_, &kbps, &minK, &maxK);
    EXPECT_EQ(kbps, 900);
    EXPECT_EQ(minK, 100);
    EXPECT_EQ(maxK, 1800);
    // Choosing the format directly switches the slot but leaves the stored name alone, as the name
    // check below shows.
    RokVideoSetFileFormat(h_, kFmtMPEG);
    EXPECT_EQ(RokVideoGetCodec(h_), 1);
    // The getter is given no buffer size, so the caller must provide room for the name and its
    // closing zero.
    char name[64];
    RokVideoGetFileName(h_, name);
    EXPECT_STREQ(name, "movie.AVI");
    // An unknown extension or a sound-only format selects no video slot; setters then do nothing.
    RokVideoSetFileName(h_, "movie.xyz");
    EXPECT_EQ(RokVideoGetFileFormat(h_), K_AUTO);
    // There is no slot to store the codec in, so the call is dropped without an error.
    RokVideoSetCodec(h_, 3);
    RokVideoGetBitRate(h_, &kbps, &minK, &maxK);
    EXPECT_EQ(kbps, K_AUTO);
    RokVideoSetFileName(h_, "song.wav");
    EXPECT_EQ(RokVideoGetFileFormat(h_), K_AUTO);
    EXPECT_EQ(RokGetError(), 0);
}

// The name is 609 characters long with its extension at the very end, so a cut name would fail
// both the comparison and the format check.
TEST_F(Output, LongFileNamesAreKeptWhole) {
    const std::string longName = "/tmp/" + std::string(600, 'n') + ".mpg";
    RokVideoSetFileName(h_, longName.c_str());
    // The extra byte holds the closing zero.
    std::string back(longName.size() + 1, '\0');
    RokVideoGetFileName(h_, back.data());
    EXPECT_STREQ(back.c_str(), longName.c_str());
    EXPECT_EQ(RokVideoGetFileFormat(h_), kFmtMPEG);
}

// The first check needs MPEG-2 to be off still, so a test that enables it must not run earlier in
// the same process. The name is set again after the switch, and the slot then starts with codec 2
// and that codec's bit rates.
TEST_F(Output, M2vSelectsMpeg2WhenEnabled) {
    RokVideoSetFileName(h_, "clip.m2v");
    EXPECT_EQ(RokVideoGetCodec(h_), 0);
    EXPECT_EQ(RokEnableMPEG2(), -1);
    RokVideoSetFileName(h_, "clip.M2V");
    EXPECT_EQ(RokVideoGetCodec(h_), 2);
    int32_t kbps, minK, maxK;
    RokVideoGetBitRate(h_, &kbps, &minK, &maxK);
    EXPECT_EQ(kbps, 4200);
    EXPECT_EQ(minK, 2500);
    EXPECT_EQ(maxK, 6000);
}

TEST_F(Output, FrameRateMustBePositiveAndFinite) {
    RokVideoSetFrameRate(h_, 25.0);
    for (double bad : {0.0, -5.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        // A refused rate sets error 3 and leaves the earlier 25 in place.
        RokVideoSetFrameRate(h_, bad);
        EXPECT_EQ(RokGetError(), 3) << bad;
        EXPECT_DOUBLE_EQ(RokVideoGetFrameRate(h_), 25.0) << bad;
    }
    // The automatic value means no change, so it is accepted, and the error left by the loop is
    // gone afterwards.
    RokVideoSetFrameRate(h_, K_AUTO_DOUBLE);
    EXPECT_EQ(RokGetError(), 0);
    EXPECT_DOUBLE_EQ(RokVideoGetFrameRate(h_), 25.0);
}

TEST_F(Output, CodecData) {
    RokVideoSetFileName(h_, "x.avi");
    const char data[] = "state";
    RokVideoSetCodecData(h_, data, 5);
    // A null buffer asks for the size alone, so a caller can allocate before fetching the data.
    EXPECT_EQ(RokVideoGetCodecData(h_, nullptr), 5);
    // The five stored bytes have no closing zero; the zero-filled buffer supplies it for the
    // string comparison.
    char back[8] = {};
    EXPECT_EQ(RokVideoGetCodecData(h_, back), 5);
    EXPECT_STREQ(back, "state");
    // A size of 0 removes the stored data, whatever the pointer is.
    RokVideoSetCodecData(h_, data, 0);
    EXPECT_EQ(RokVideoGetCodecData(h_, back), 0);
    // The array holds six bytes, so this huge size has to be refused before anything is read from
    // it.
    RokVideoSetCodecData(h_, data, 0x7FFFFFFF);
    EXPECT_EQ(RokGetError(), 3);
}

TEST_F(Output, AviCustomInfoHoldsSixteenPairs) {
    // The tag is one character too long, the values are longer than 255, and there is one pair
    // more than fits. The first two are cut to length and the 17th pair is dropped, so the last
    // one kept starts with 'a' + 15 = 'p'.
    for (int i = 0; i < 17; ++i) RokAviAddCustomInfo(h_, "ICMTX", std::string(300, char('a' + i)).c_str());
    const auto& pairs = h_->file.saveOptions.pairs;
    ASSERT_EQ(pairs.size(), 16u);
    EXPECT_STREQ(pairs[0].tag, "ICMT");
    EXPECT_EQ(pairs[0].value.size(), 255u);
    EXPECT_EQ(pairs[15].value[0], 'p');
    RokAviClearCustomInfo(h_);
    EXPECT_TRUE(h_->file.saveOptions.pairs.empty());
}

TEST_F(Output, Presets) {
    // Without the switch the SVCD and DVD rows would not get codecs 3 and 4.
    RokEnableMPEG2();
    struct Case {
        int32_t preset;
        RokBool ntsc;
        int32_t videoFormat, codec, kbps, minKbps, maxKbps, w, h;
        double fps;
        int32_t audioFormat, audioCodec, audioKbps, rate;
        // Rows that stop before this field get the 4:3 aspect, and their quality goes unchecked.
        int32_t aspect = 2;  // 4:3 display
        double quality = 0;  // checked when set: the constant rate factor
    } cases[] = {
        {0, 0, kFmtMPEG, 1, 1150, 1150, 1150, 352, 288, 25.0, kFmtMPEG, 2, 224, 44100},
        {0, -1, kFmtMPEG, 1, 1150, 1150, 1150, 352, 240, 30000.0 / 1001, kFmtMPEG, 2, 224, 44100},
        {1, 0, kFmtMPEG, 3, 2376, 1982, 2420, 480, 576, 25.0, kFmtMPEG, 2, 224, 44100},
        {2, 0, kFmtMPEG, 4, 6000, 2500, 8000, 720, 576, 25.0, kFmtMPEG, 4, 192, 48000},
        {2, -1, kFmtMPEG, 4, 6000, 2500, 8000, 720, 480, 30000.0 / 1001, kFmtMPEG, 4, 192, 48000},
        {3, 0, kFmtAVI, fourCC("XVID"), 700, 0, 1400, 720, 576, 25.0, kFmtAVI, 85, 128, 44100},
        {4, -1, kFmtAVI, fourCC("DIVX"), 780, 0, 1560, 720, 480, 30000.0 / 1001, kFmtAVI, 85, 128, 44100},
        // HD: H.264 at constant quality, square pixels, 48 kHz AAC.
        {5, 0, kFmtMP4, 6, 0, 0, 0, 1920, 1080, 25.0, kFmtMP4, 5, 192, 48000, 1, 20},
        {6, 0, kFmtMP4, 6, 0, 0, 0, 1280, 720, 25.0, kFmtMP4, 5, 192, 48000, 1, 20},
        {6, -1, kFmtMP4, 6, 0, 0, 0, 1280, 720, 30000.0 / 1001, kFmtMP4, 5, 192, 48000, 1, 20},
    };
    for (const Case& c : cases) {
        // A new handle for each row keeps one preset's settings from hiding a value the next one
        // fails to set.
        QrokOutput* h = RokCreate();
        EXPECT_EQ(RokSetFormatPreset(h, c.preset, c.ntsc), 0);
        EXPECT_EQ(RokVideoGetFileFormat(h), c.videoFormat) << c.preset;
        EXPECT_EQ(RokVideoGetCodec(h), c.codec) << c.preset;
        int32_t kbps, minK, maxK, w, ht, bpp, rate, ch, bits;
        RokVideoGetBitRate(h, &kbps, &minK, &maxK);
        EXPECT_EQ(kbps, c.kbps);
        EXPECT_EQ(minK, c.minKbps);
        EXPECT_EQ(maxK, c.maxKbps);
        RokVideoGetFormat(h, &w, &ht, &bpp);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(ht, c.h);
        EXPECT_EQ(bpp, 24);
        EXPECT_DOUBLE_EQ(RokVideoGetFrameRate(h), c.fps);
        EXPECT_EQ(RokVideoGetKeepDuration(h), -1);
        EXPECT_EQ(RokVideoGetAspectRatio(h), c.aspect) << c.preset;
        if (c.quality > 0) {
            EXPECT_DOUBLE_EQ(RokVideoGetQuality(h), c.quality) << c.preset;
        }
        EXPECT_EQ(RokAudioGetFileFormat(h), c.audioFormat);
        EXPECT_EQ(RokAudioGetCodec(h), c.audioCodec);
        EXPECT_EQ(RokAudioGetBitRate(h), c.audioKbps);
        RokAudioGetFormat(h, &rate, &ch, &bits);
        EXPECT_EQ(rate, c.rate) << c.preset;
        EXPECT_EQ(ch, 2);
        EXPECT_EQ(bits, 16);
        // A preset fixes the sound format as well, so it no longer counts as left open for the
        // source to decide.
        EXPECT_FALSE(h->file.audioFormatNotSet);
        RokFree(h);
    }
    // Square pixels stay available to a caller who asks for them.
    RokSetFormatPreset(h_, 0, 0);
    RokVideoSetAspectRatio(h_, 1);
    EXPECT_EQ(RokVideoGetAspectRatio(h_), 1);
    // Outside 0..6 nothing changes.
    RokSetFormatPreset(h_, 7, 0);
    EXPECT_EQ(RokVideoGetCodec(h_), 1);
}

// The name selects the slot, the format call stores the wish, and RokOut_PrepareAudio then
// replaces it with what the slot can hold. An .mpg file raises 22050 Hz mono to 32000 Hz stereo,
// while .mp2 keeps mono and .wav takes 11025 Hz as it is.
TEST_F(Output, PreparedSoundFollowsTheSlot) {
    struct Case {
        const char* name;
        int32_t rate, channels;
        int32_t erate, echannels;
    } cases[] = {{"x.mpg", 22050, 1, 32000, 2},
                 {"x.mpg", 48000, 2, 48000, 2},
                 {"x.mp2", 44100, 1, 44100, 1},
                 {"x.ogg", 96000, 2, 48000, 2},
                 {"x.wav", 11025, 1, 11025, 1}};
    for (const Case& c : cases) {
        RokAudioSetFileName(h_, c.name);
        RokAudioSetFormat(h_, c.rate, c.channels, 16);
        ASSERT_TRUE(RokOut_PrepareAudio(h_)) << c.name;
        int32_t rate, ch, bits;
        RokAudioGetFormat(h_, &rate, &ch, &bits);
        EXPECT_EQ(rate, c.erate) << c.name << " " << c.rate;
        EXPECT_EQ(ch, c.echannels) << c.name;
        EXPECT_EQ(bits, 16);
    }
    RokAudioSetFormat(h_, 0, K_AUTO, K_AUTO);
    EXPECT_EQ(RokGetError(), 3);
    // An unusable sound depth is an error, unlike the picture depth of 12, which is passed over
    // quietly.
    RokAudioSetFormat(h_, K_AUTO, K_AUTO, 12);
    EXPECT_EQ(RokGetError(), 3);
}

TEST_F(Output, UserDataAndSwitchesKeepTheError) {
    // This plants error 3, which the user data calls and the MPEG-4 switch below must leave
    // standing.
    RokVideoSetFrameRate(h_, -1);
    ASSERT_EQ(RokGetError(), 3);
    EXPECT_EQ(RokSetUserData(h_, 1234), 1234);
    EXPECT_EQ(RokGetUserData(h_), 1234);
    EXPECT_EQ(RokEnableMPEG4(), -1);
    EXPECT_EQ(RokGetError(), 3);
    EXPECT_EQ(RokSetUserData(nullptr, 5), 0);
    EXPECT_EQ(RokGetUserData(nullptr), 0);
}

TEST_F(Output, BadHandlesAreReportedNotFollowed) {
    EXPECT_EQ(RokVideoGetCodec(nullptr), K_AUTO);
    EXPECT_EQ(RokGetError(), 100);
    EXPECT_DOUBLE_EQ(RokVideoGetQuality(nullptr), K_AUTO_DOUBLE);
    // Zeroed memory with suitable alignment stands for a pointer that RokCreate never returned.
    alignas(8) char foreign[64] = {};
    auto* fake = reinterpret_cast<QrokOutput*>(foreign);
    EXPECT_EQ(RokVideoGetFileFormat(fake), K_AUTO);
    EXPECT_EQ(RokGetError(), 100);
    EXPECT_STREQ(RokGetErrorStr(), "invalid handle");
    RokVideoSetFileName(fake, "x.mpg");
    EXPECT_EQ(RokGetError(), 100);
    // Freeing a foreign pointer or null must do nothing: the array is on the stack and was never
    // allocated.
    RokFree(fake);
    RokFree(nullptr);
    // This getter answers 0 for a bad handle, where the codec and format getters answer K_AUTO.
    EXPECT_EQ(RokAudioGetTruncateToVideo(fake), 0);
}

TEST_F(Output, FreeWhileConvertingDoesNothing) {
    QrokOutput* h = RokCreate();
    // The status is set by hand to look like a running conversion, in which state RokFree must
    // refuse.
    h->status = 3;
    RokFree(h);
    EXPECT_TRUE(OutIsLive(h));
    EXPECT_EQ(RokVideoGetFileFormat(h), K_AUTO);
    // The busy handle is still a known one, so using it does not raise the invalid handle error.
    EXPECT_EQ(RokGetError(), 0);
    // With the status back at 0 the handle can be freed, so the test does not leak it.
    h->status = 0;
    RokFree(h);
    EXPECT_FALSE(OutIsLive(h));
}

// A slot without a settings dialog shows nothing and is no error (the dialogs have their own tests).
TEST_F(Output, SlotsWithoutADialogShowNothing) {
    RokVideoSetFileName(h_, "x.bmp");
    RokAudioSetFileName(h_, "x.wav");
    EXPECT_EQ(RokVideoHasCodecDlg(h_), 0);
    EXPECT_EQ(RokAudioHasCodecDlg(h_), 0);
    EXPECT_EQ(RokVideoShowCodecDlg(h_), 0);
    EXPECT_EQ(RokGetError(), 0) << RokGetErrorStr();
    EXPECT_EQ(RokAudioShowCodecDlg(h_), 0);
    EXPECT_EQ(RokGetError(), 0) << RokGetErrorStr();
    EXPECT_EQ(RokVideoAviCodecConfigDlg(h_), 0);
    // Nothing has been converted with this handle, so both byte counts are still zero.
    EXPECT_DOUBLE_EQ(RokVideoGetBytesWritten(h_), 0.0);
    EXPECT_DOUBLE_EQ(RokAudioGetBytesWritten(h_), 0.0);
}
