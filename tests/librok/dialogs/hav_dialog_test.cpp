// The HAV dialog: the slot's method selected and its key frame interval shown; OK writing the method's
// codec and the edited interval, clamped, or the old interval for an entry that is no number.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "tests/librok/dialogs/dialog_fixture.h"
#include "tests/librok/dialogs/slot_settings.h"

namespace dlgtest {
namespace {

constexpr int32_t kHav = 7;

class HavDialog : public DialogFixture {
  protected:
    // The base creates the handle that useVideo needs, so it has to run first.
    void SetUp() override {
        DialogFixture::SetUp();
        useVideo(kHav);
    }

    // Opens the dialog, checks the method checked and the interval shown, then picks and edits (a null
    // text leaves the edit) and presses the button.
    bool show(int checked, const char* shown, int pick, const char* text, bool ok,
              const char* shot = nullptr) {
        // The action is registered before ShowDialog, which does not return until the dialog has
        // closed. The checks come before the edits, so they see what the slot alone produced.
        WhenShown([=](QDialog* d) {
            auto* method = Find<QRadioButton>(d, checked ? "method1" : "method0");
            EXPECT_TRUE(method && method->isChecked());
            auto* edit = Find<QLineEdit>(d, "interval");
            if (edit) {
                EXPECT_EQ(edit->text().toStdString(), shown);
            }
            if (auto* b = Find<QRadioButton>(d, pick ? "method1" : "method0")) b->click();
            // An empty text is not a null one: it clears the field, which the clamping test relies
            // on, while null keeps the interval the dialog filled in.
            if (edit && text) edit->setText(QString::fromUtf8(text));
            if (shot) Shot(d, shot);
            Press(d, ok ? "ok" : "cancel");
        });
        const bool shownOk = ShowDialog(out, Slot::Video);
        // Checked after Cancel as well as after OK: leaving the dialog without writing must not
        // count as a library error.
        EXPECT_EQ(RokGetError(), 0) << RokGetErrorStr();
        return shownOk;
    }
};

TEST_F(HavDialog, ShowsTheCaptionsAndTheSlot) {
    EXPECT_TRUE(HasDialog(out, Slot::Video));
    WhenShown([](QDialog* d) {
        EXPECT_EQ(d->windowTitle().toStdString(), "HAV Video Encoder Parameters");
        if (auto* g = Find<QGroupBox>(d, "method")) {
            EXPECT_EQ(g->title().toStdString(), "Compression Method");
        }
        if (auto* b = Find<QRadioButton>(d, "method0")) {
            EXPECT_EQ(b->text().toStdString(), "FAST Compression");
        }
        if (auto* b = Find<QRadioButton>(d, "method1")) {
            EXPECT_EQ(b->text().toStdString(), "BEST Compression");
        }
        QStringList labels;
        // The captions are looked up among the texts of all labels, so the test depends neither on
        // object names for them nor on their order.
        for (const QLabel* l : d->findChildren<QLabel*>()) labels << l->text();
        EXPECT_TRUE(labels.contains("Key frame every")) << labels.join("|").toStdString();
        EXPECT_TRUE(labels.contains("frame(s)")) << labels.join("|").toStdString();
        Press(d, "cancel");
    });
    EXPECT_FALSE(ShowDialog(out, Slot::Video));
}

TEST_F(HavDialog, TheTextsAreTranslated) {
    RokTranslate("HAV Video Encoder Parameters", "HAV-Kodierung");
    RokTranslate("BEST Compression", "Beste Kompression");
    RokTranslate("Compression Method", "Kompressionsverfahren");
    RokTranslate("Key frame every", "Schlüsselbild alle");
    WhenShown([](QDialog* d) {
        EXPECT_EQ(d->windowTitle().toStdString(), "HAV-Kodierung");
        if (auto* b = Find<QRadioButton>(d, "method1")) {
            EXPECT_EQ(b->text().toStdString(), "Beste Kompression");
        }
        if (auto* g = Find<QGroupBox>(d, "method")) {
            EXPECT_EQ(g->title().toStdString(), "Kompressionsverfahren");
        }
        QStringList labels;
        for (const QLabel* l : d->findChildren<QLabel*>()) labels << l->text();
        EXPECT_TRUE(labels.contains("Schlüsselbild alle")) << labels.join("|").toStdString();
        Press(d, "cancel");
    });
    EXPECT_FALSE(ShowDialog(out, Slot::Video));
    // The table outlives the fixture's handle; left filled, it would break the tests that compare
    // English captions.
    RokTranslateClear();
}

TEST_F(HavDialog, OkWritesTheMethodAndIntervalCancelNothing) {
    const Settings before = SlotSettings(out);
    EXPECT_FALSE(show(0, "25", 1, "50", false));
    // Compares the whole set of settings, so a stray write to a field the dialog does not edit
    // would show up too.
    EXPECT_EQ(SlotSettings(out), before);

    // Method 0 and 25 are expected once more, which shows that the cancelled choice of method 1
    // and 50 was not kept anywhere. This time OK stores codec 3 for method 1.
    EXPECT_TRUE(show(0, "25", 1, "50", true, "hav"));
    Settings want = before;
    want["video codec"] = 3;
    want["video key frames"] = 50;
    EXPECT_EQ(SlotSettings(out), want);

    // Reopens on the values just stored, picks method 0 and leaves the interval alone: the codec
    // goes back to 2 and the 50 stays.
    EXPECT_TRUE(show(1, "50", 0, nullptr, true));
    EXPECT_EQ(RokVideoGetCodec(out), 2);
    EXPECT_EQ(RokVideoGetKeyFrameRate(out), 50);
}

TEST_F(HavDialog, ACodecOfNeitherMethodSelectsTheFirst) {
    // 9 is neither 2 nor 3, the codecs of the two methods. The dialog falls back to method 0, and
    // OK replaces the 9 with 2.
    RokVideoSetCodec(out, 9);
    EXPECT_TRUE(show(0, "25", 0, nullptr, true));
    EXPECT_EQ(RokVideoGetCodec(out), 2);
}

// Whole numbers of any length are clamped to 0 through 2147483647, and blanks around them are
// ignored: "-5" gives 0 and 2147483648, one above the limit, gives 2147483647. "3.5" and "1e3" are
// not read as whole numbers, so the old interval stays.
TEST_F(HavDialog, TheIntervalIsClampedAndAnUnreadableOneKeepsTheOld) {
    const struct {
        const char* text;
        int32_t stored;
    } cases[] = {
        {" 7 ", 7},
        {"-5", 0},
        {"2147483648", 2147483647},
        {"99999999999999999999999", 2147483647},
        {"abc", 12},
        {"", 12},
        {"3.5", 12},
        {"1e3", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Set anew for each case, since the previous one has overwritten it. 12 differs from the
        // default of 25, so a fallback to the default could not pass for keeping the old value.
        RokVideoSetKeyFrameRate(out, 12);
        EXPECT_TRUE(show(0, "12", 0, c.text, true));
        EXPECT_EQ(RokVideoGetKeyFrameRate(out), c.stored);
    }
}

}  // namespace
}  // namespace dlgtest
