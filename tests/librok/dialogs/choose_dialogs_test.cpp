// The choose dialogs: each format's caption and options, the slot's value selected, OK writing the chosen
// value and Cancel writing nothing.
#include <QRadioButton>
#include <algorithm>

#include "tests/librok/dialogs/dialog_fixture.h"
#include "tests/librok/dialogs/slot_settings.h"

namespace dlgtest {
namespace {

// One row per format. The stored values (before, after) and the positions in options (selected,
// pick) are separate numbers: for TIFF, option 1 stands for the stored 5 and option 3 for 32773,
// so a change to the option list must be matched in both pairs.
struct ChooseCase {
    const char* shot;
    Slot slot;
    int32_t format;
    const char* field;  // the setting the dialog writes
    const char* title;
    std::vector<std::string> options;
    int32_t before;  // the slot's default
    int selected;    // its option
    int pick;        // the option chosen
    int32_t after;   // its value
};

// GoogleTest finds this through argument-dependent lookup and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const ChooseCase& c, std::ostream* os) {
    *os << c.shot;
}

// Position and stored value run in opposite directions here: option 0 stands for 1 and option 1
// for 0.
const std::vector<std::string> kRle = {"RLE Compressed", "Uncompressed"};

const ChooseCase kVideoCases[] = {
    {"choose-tga", Slot::Video, 1, "video codec", "TGA Video Codec", kRle, 1, 0, 1, 0},
    {"choose-tiff",
     Slot::Video,
     10,
     "video codec",
     "TIFF Video Codec",
     {"Deflate (ZIP)", "LZW Compressed", "JPEG DCT", "PackBits (Macintosh RLE)", "CCITT modified Huffman RLE",
      "CCITT Group 3 fax encoding", "CCITT Group 4 fax encoding", "Uncompressed"},
     5,
     1,
     3,
     32773},
    {"choose-sgi", Slot::Video, 13, "video codec", "SGI Video Codec", kRle, 1, 0, 1, 0},
    {"choose-ras", Slot::Video, 14, "video codec", "RAS Video Codec", kRle, 1, 0, 1, 0},
    {"choose-pnm",
     Slot::Video,
     15,
     "video codec",
     "PPM Video Format",
     {"Binary Encoded", "ASCII Encoded"},
     1,
     0,
     1,
     0},
};

// The position of a rate matters to the cases below: 64 is option 0, 224 is option 4 and 384 is
// option 7.
const std::vector<std::string> kMpegRates = {"64 kbit/s",  "128 kbit/s",           "160 kbit/s",
                                             "192 kbit/s", "224 (VCD) kbit/s",     "256 kbit/s",
                                             "320 kbit/s", "384 (SVCD/DVD) kbit/s"};

const ChooseCase kAudioCases[] = {
    {"choose-mpeg_audio", Slot::Audio, 11, "audio bit rate", "MPEG Audio Bit Rate", kMpegRates, 224, 4, 7,
     384},
    {"choose-mpa", Slot::Audio, 18, "audio bit rate", "MPEG Audio Bit Rate", kMpegRates, 224, 4, 0, 64},
    {"choose-ac3",
     Slot::Audio,
     21,
     "audio bit rate",
     "AC3 Audio Bit Rate",
     {"128 kbit/s", "160 kbit/s", "192 (DVD stereo) kbit/s", "224 kbit/s", "256 kbit/s", "320 kbit/s",
      "384 (DVD 5.1 channels) kbit/s", "448 (DVD 5.1 channels) kbit/s", "512 kbit/s", "576 kbit/s",
      "640 kbit/s"},
     192,
     2,
     7,
     448},
};

using ChooseDialog = DialogFixture;

class ChooseDialogs : public ChooseDialog, public ::testing::WithParamInterface<ChooseCase> {};

TEST_P(ChooseDialogs, ShowTheSlotAndWriteBackOnlyOnOk) {
    const ChooseCase& c = GetParam();
    UseSlot(out, c.slot, c.format);
    // The casts are needed because turning a non-constant int32_t into a double inside braces is a
    // narrowing error. A double holds each int32_t exactly, so no value is rounded.
    ExpectWriteBackOnlyOnOk(
        out, {c.slot, c.field, double(c.before), double(c.after), c.shot}, [&](QDialog* d) {
            EXPECT_EQ(d->windowTitle().toStdString(), c.title);
            const Options o = ChooseOptions(d);
            EXPECT_EQ(o.texts, c.options);
            EXPECT_EQ(o.checked, c.selected);
            // Option buttons are named by position, the same names ChooseOptions counts through. A
            // click, unlike setChecked, also emits clicked, as a user's choice does.
            if (auto* b = Find<QRadioButton>(d, ("option" + std::to_string(c.pick)).c_str())) b->click();
        });
}

// Drops the seven characters of "choose-", so "choose-tga" becomes "tga". A hyphen in the rest
// would be turned into an underscore, because GoogleTest accepts only letters, digits and
// underscores in these names. A shot name shorter than seven characters would make substr throw.
std::string CaseName(const ::testing::TestParamInfo<ChooseCase>& p) {
    std::string name = std::string(p.param.shot).substr(7);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Video, ChooseDialogs, ::testing::ValuesIn(kVideoCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Audio, ChooseDialogs, ::testing::ValuesIn(kAudioCases), CaseName);

// A value no option has selects the first option, which OK then stores.
TEST_F(ChooseDialog, AValueWithoutOptionSelectsTheFirst) {
    UseSlot(out, Slot::Audio, 21);
    // 100 is below the lowest AC3 rate and equals none of them; 128 is the rate of option 0.
    RokAudioSetBitRate(out, 100);
    WhenShown([&](QDialog* d) {
        EXPECT_EQ(ChooseOptions(d).checked, 0);
        Press(d, "ok");
    });
    EXPECT_TRUE(ShowDialog(out, Slot::Audio));
    EXPECT_EQ(RokAudioGetBitRate(out), 128);
}

// The bit-rate options are made of translated pieces, each translated once: "##" stands for "#", so a
// second pass would turn the "#." left by the first into a quote.
TEST_F(ChooseDialog, OptionTextsAreComposedOfTranslatedPieces) {
    UseSlot(out, Slot::Audio, 11);
    RokTranslate("MPEG Audio Bit Rate", "Débit audio MPEG");
    RokTranslate(" (VCD)", " (CD vidéo)");
    RokTranslate("kbit/s", "kbit/s##.");
    std::vector<std::string> want;
    for (std::string text : kMpegRates) {
        // Each rate text contains "kbit/s", so find succeeds here; the 6 is its length and also
        // that of " (VCD)". The text "224 (VCD) kbit/s" ends up as "224 (CD vidéo) kbit/s#.",
        // while " (SVCD/DVD)" has no translation and stays.
        text.replace(text.find("kbit/s"), 6, "kbit/s#.");
        if (text.find(" (VCD)") != std::string::npos) text.replace(text.find(" (VCD)"), 6, " (CD vidéo)");
        want.push_back(text);
    }
    WhenShown([&](QDialog* d) {
        EXPECT_EQ(d->windowTitle().toStdString(), "Débit audio MPEG");
        EXPECT_EQ(ChooseOptions(d).texts, want);
        Press(d, "cancel");
    });
    EXPECT_FALSE(ShowDialog(out, Slot::Audio));
    // The translations belong to no output handle, so freeing the fixture's handle would not
    // remove them, and later tests expecting English texts would fail.
    RokTranslateClear();
}

}  // namespace
}  // namespace dlgtest
