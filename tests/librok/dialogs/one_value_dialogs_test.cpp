// The one-value dialogs: each format's caption, range, steps, decimals and unit, the slot's value shown,
// OK writing the slider's value to the format's field and Cancel writing nothing.
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <cmath>

#include "tests/librok/dialogs/dialog_fixture.h"
#include "tests/librok/dialogs/slot_settings.h"

namespace dlgtest {
namespace {

// The limits, steps and values are in the unit the dialog shows. The slider works in whole
// numbers, so its expected figures are these multiplied by ten to the power of decimals.
struct OneCase {
    const char* shot;
    Slot slot;
    int32_t format;
    const char* field;  // the setting the dialog writes
    const char* title;
    const char* unit;
    double minimum, maximum;
    int decimals;
    double smallStep, largeStep;
    double before;  // the slot's default
    double after;   // after one large step up and one small step up
};

void PrintTo(const OneCase& c, std::ostream* os) {
    *os << c.shot;
}

// after is before plus largeStep plus smallStep: 85 + 5 + 1 = 91 for JPEG and 2.0 + 1.0 + 0.1 =
// 3.1 for Ogg. PNG goes from 7 to 9, exactly its maximum; a higher starting value would be cut off
// there and break the sum.
const OneCase kCases[] = {
    {"one-jpeg", Slot::Video, 8, "video quality", "JPEG Video Quality", "", 0, 100, 0, 1, 5, 85, 91},
    {"one-png", Slot::Video, 9, "video codec", "PNG Video Compression Level", "", 0, 9, 0, 1, 1, 7, 9},
    {"one-mp4", Slot::Video, 22, "video bit rate", "Quick Time MPEG-4 Video Bit Rate", "kbit/s", 8, 4000, 0,
     1, 50, 1700, 1751},
    {"one-ogg", Slot::Audio, 19, "audio quality", "Ogg Vorbis Audio Quality", "Quality", -1, 10, 1, 0.1, 1.0,
     2.0, 3.1},
};

using OneDialog = DialogFixture;

class OneDialogs : public OneDialog, public ::testing::WithParamInterface<OneCase> {};

void ExpectShown(QDialog* d, const OneCase& c) {
    // For Ogg the scale is 10: the slider runs from -10 to 100 in steps of 1 and 10 and stands at
    // 20 for 2.0. With no decimals the scale is 1.
    const double scale = std::pow(10.0, c.decimals);
    EXPECT_EQ(d->windowTitle().toStdString(), c.title);
    if (auto* g = Find<QGroupBox>(d, "title")) {
        EXPECT_EQ(g->title().toStdString(), c.title);
    }
    if (auto* spin = Find<QDoubleSpinBox>(d, "value")) {
        EXPECT_EQ(spin->minimum(), c.minimum);
        EXPECT_EQ(spin->maximum(), c.maximum);
        EXPECT_EQ(spin->decimals(), c.decimals);
        // 0.1 has no exact binary form, so the comparison allows for rounding; lround does the
        // same for the slider figures.
        EXPECT_DOUBLE_EQ(spin->singleStep(), c.smallStep);
        EXPECT_DOUBLE_EQ(spin->value(), c.before);
    }
    if (auto* slider = Find<QSlider>(d, "slider")) {
        EXPECT_EQ(slider->minimum(), std::lround(c.minimum * scale));
        EXPECT_EQ(slider->maximum(), std::lround(c.maximum * scale));
        EXPECT_EQ(slider->singleStep(), std::lround(c.smallStep * scale));
        EXPECT_EQ(slider->pageStep(), std::lround(c.largeStep * scale));
        EXPECT_EQ(slider->value(), std::lround(c.before * scale));
    }
    // Uses findChild and not Find, because a dialog without a unit may lack the label; a missing
    // label counts as an empty unit.
    const auto* unit = d->findChild<QLabel*>("unit");
    EXPECT_EQ(unit ? unit->text().toStdString() : "", c.unit);
    if (auto* low = Find<QLabel>(d, "minimum")) {
        // The labels carry the same decimals as the value, so the Ogg limits read "-1.0" and
        // "10.0".
        EXPECT_EQ(low->text(), QString::number(c.minimum, 'f', c.decimals));
    }
    if (auto* high = Find<QLabel>(d, "maximum")) {
        EXPECT_EQ(high->text(), QString::number(c.maximum, 'f', c.decimals));
    }
}

TEST_P(OneDialogs, ShowTheSlotAndWriteBackOnlyOnOk) {
    const OneCase& c = GetParam();
    UseSlot(out, c.slot, c.format);
    ExpectWriteBackOnlyOnOk(out, {c.slot, c.field, c.before, c.after, c.shot}, [&](QDialog* d) {
        ExpectShown(d, c);
        if (auto* slider = Find<QSlider>(d, "slider")) {
            // triggerAction moves the slider the way a page or arrow key does, by its own step
            // sizes, so the steps are tested in use and not only read.
            slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
            slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        }
        if (auto* spin = Find<QDoubleSpinBox>(d, "value")) {
            // Only the slider was moved, so this shows that the spin box follows it.
            EXPECT_DOUBLE_EQ(spin->value(), c.after);
        }
    });
}

// Drops the four characters of "one-", leaving names such as "jpeg".
INSTANTIATE_TEST_SUITE_P(Formats, OneDialogs, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.shot).substr(4); });

// The slot's value is shown within the range and with the dialog's decimals, and OK stores what is shown.
TEST_F(OneDialog, OkStoresTheShownValue) {
    UseSlot(out, Slot::Video, 8);
    // This dialog has no decimals: 42.6 is shown as 43, and OK stores the rounded value although
    // nothing was edited.
    RokVideoSetQuality(out, 42.6);
    WhenShown([](QDialog* d) { Press(d, "ok"); });
    EXPECT_TRUE(ShowDialog(out, Slot::Video));
    EXPECT_EQ(RokVideoGetQuality(out), 43.0);

    UseSlot(out, Slot::Video, 9);
    // 12 lies above the maximum of 9, so the dialog shows 9 and OK writes that back.
    RokVideoSetCodec(out, 12);
    WhenShown([](QDialog* d) {
        if (auto* slider = Find<QSlider>(d, "slider")) {
            EXPECT_EQ(slider->value(), 9);
        }
        Press(d, "ok");
    });
    EXPECT_TRUE(ShowDialog(out, Slot::Video));
    EXPECT_EQ(RokVideoGetCodec(out), 9);

    UseSlot(out, Slot::Audio, 19);
    // With one decimal 4.46 becomes 4.5. The stored value is compared with a tolerance, as it may
    // come from a scaled whole number.
    RokAudioSetQuality(out, 4.46);
    WhenShown([](QDialog* d) { Press(d, "ok"); });
    EXPECT_TRUE(ShowDialog(out, Slot::Audio));
    EXPECT_DOUBLE_EQ(RokAudioGetQuality(out), 4.5);
}

}  // namespace
}  // namespace dlgtest
