// The MPEG video dialog: what it shows for a slot, its codec list with and without MPEG-2, the presets a
// codec choice and the pop-up menus apply, and what OK and Cancel leave in the slot.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <ostream>

#include "tests/librok/dialogs/dialog_fixture.h"

namespace dlgtest {
namespace {

constexpr int32_t kMpeg = 11;

// The slot fields the dialog edits.
struct Slot {
    // The rates are in kbit/s, as the preset "CDROM-16x" with its 19200 shows. The minimum stands
    // before the maximum here and in the library calls, whereas Shown and the edit cases list the
    // maximum first; take care when adding rows.
    int32_t codec = 0, bitRate = 0, minRate = 0, maxRate = 0;
    // OK writes exactly 1.0 with the high quality box checked and 0.0 without, so the exact
    // comparison below is sound for what the dialog stores.
    double quality = 0;
    // Counts from 1: the stored ratio is the position in kAspects plus one.
    int32_t aspect = 0;
    bool operator==(const Slot&) const = default;
};

void PrintTo(const Slot& s, std::ostream* os) {
    *os << "{codec " << s.codec << ", rates " << s.bitRate << "/" << s.minRate << "/" << s.maxRate
        << ", quality " << s.quality << ", aspect " << s.aspect << "}";
}

Slot ReadSlot(QrokOutput* out) {
    Slot s;
    s.codec = RokVideoGetCodec(out);
    RokVideoGetBitRate(out, &s.bitRate, &s.minRate, &s.maxRate);
    s.quality = RokVideoGetQuality(out);
    s.aspect = RokVideoGetAspectRatio(out);
    return s;
}

// Goes past the dialog and straight to the setters, so a test can start from values the dialog
// itself would not write, such as a negative rate.
void WriteSlot(QrokOutput* out, const Slot& s) {
    RokVideoSetCodec(out, s.codec);
    RokVideoSetBitRate(out, s.bitRate, s.minRate, s.maxRate);
    RokVideoSetQuality(out, s.quality);
    RokVideoSetAspectRatio(out, s.aspect);
}

// What the dialog shows.
struct Shown {
    std::vector<std::string> codecs;
    // Stays -1 when Look gives up on a missing widget, so the comparison with an expected state
    // fails.
    int codec = -1;
    bool highQuality = false, cbr = false;
    // Kept as the text in the edits, not as numbers, so that an empty field and "0" are told
    // apart.
    std::string bitRate, maxRate, minRate;
    bool maxMinEnabled = false;
    std::string aspect;
    bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& s, std::ostream* os) {
    *os << "{codecs";
    for (const std::string& c : s.codecs) *os << " " << c;
    *os << ", codec " << s.codec << (s.highQuality ? ", high quality" : "") << (s.cbr ? ", CBR" : ", VBR")
        << ", rates " << s.bitRate << "/" << s.maxRate << "/" << s.minRate
        << (s.maxMinEnabled ? ", max/min enabled" : ", max/min disabled") << ", aspect " << s.aspect << "}";
}

std::string Text(QWidget* d, const char* name) {
    auto* e = Find<QLineEdit>(d, name);
    return e ? e->text().toStdString() : "";
}

// Takes a snapshot of the dialog for comparison as a whole. If one of the main widgets is missing,
// Find has already recorded the failure, and the early return avoids using a null pointer.
Shown Look(QWidget* d) {
    Shown s;
    auto* codec = Find<QComboBox>(d, "codec");
    auto* maxRate = Find<QLineEdit>(d, "maxRate");
    auto* minRate = Find<QLineEdit>(d, "minRate");
    auto* cbr = Find<QRadioButton>(d, "cbr");
    auto* vbr = Find<QRadioButton>(d, "vbr");
    if (!codec || !maxRate || !minRate || !cbr || !vbr) return s;
    for (int i = 0; i < codec->count(); ++i) s.codecs.push_back(codec->itemText(i).toStdString());
    s.codec = codec->currentIndex();
    s.highQuality = Find<QCheckBox>(d, "highQuality")->isChecked();
    // Exactly one of the two buttons must be on, so the single cbr flag describes both.
    EXPECT_NE(cbr->isChecked(), vbr->isChecked());
    s.cbr = cbr->isChecked();
    s.bitRate = Text(d, "bitRate");
    s.maxRate = Text(d, "maxRate");
    s.minRate = Text(d, "minRate");
    // Both edits are expected to be enabled or disabled together, which lets one flag stand for
    // the pair.
    EXPECT_EQ(maxRate->isEnabled(), minRate->isEnabled());
    s.maxMinEnabled = maxRate->isEnabled();
    s.aspect = Find<QLabel>(d, "aspectName")->text().toStdString();
    return s;
}

// With MPEG-2 on, the position in this list is also the codec number in the slot: 4 is DVD.
const std::vector<std::string> kAllCodecs = {"MPEG-1", "VCD", "MPEG-2", "SVCD", "DVD"};
// The first five follow the order of the codec list. Entries 1 and 3 give the same rates as
// choosing codec 1 or 3, as the two preset tests show. The texts must match the menu exactly.
const std::vector<std::string> kRatePresets = {
    "MPEG-1 standard",
    "VCD standard",
    "MPEG-2 standard",
    "SVCD standard",
    "DVD standard",
    "28k modem (3.5 kbytes/s, 28 kbits/s)",
    "56k modem (7 kbytes/s, 56 kbits/s)",
    "ISDN-1x (8 kbytes/s, 64 kbits/s)",
    "ISDN-2x (16 kbytes/s, 128 kbits/s)",
    "DSL (96 kbytes/s, 768 kbits/s)",
    "CDROM-1x (150 kbytes/s, 1200 kbits/s)",
    "CDROM-2x (300 kbytes/s, 2400 kbits/s)",
    "CDROM-4x (600 kbytes/s, 4800 kbits/s)",
    "CDROM-8x (1200 kbytes/s, 9600 kbits/s)",
    "CDROM-16x (2400 kbytes/s, 19200 kbits/s)",
};
const std::vector<std::string> kAspects = {"1:1 Square Pixels (VGA)", "4:3 Standard TV",
                                           "16:9 Wide Screen TV", "2.21:1 Cinema Format"};

std::vector<std::string> MenuTexts(QMenu* m) {
    std::vector<std::string> texts;
    for (QAction* a : m->actions()) texts.push_back(a->text().toStdString());
    return texts;
}

// Clicks the named "Pick..." button; once its menu is up, `look` sees it and item `pick` is chosen with
// the keyboard (none: the menu is closed with Escape).
void PickFromMenu(QWidget* d, const char* button, int pick, const std::function<void(QMenu*)>& look = {}) {
    // Works like WhenShown, but waits for the active popup, because a menu is a popup and not a
    // modal dialog. It must be running before the click below, which does not return while the
    // menu is open.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, look, pick] {
        auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!m || !m->isVisible()) return;
        // Stopped before look and the key press, either of which may process events and let the
        // timer fire a second time.
        timer->stop();
        timer->deleteLater();
        if (look) look(m);
        // QList::value returns a null action for a position outside the list, so -1 leads to the
        // Escape branch. A position past the end is reported as a failure but also closes the
        // menu, since an open one would block the test.
        QAction* a = m->actions().value(pick);
        EXPECT_TRUE(pick < 0 || a) << "no item " << pick;
        if (!a) return QTest::keyClick(m, Qt::Key_Escape);
        // Return triggers the highlighted item, so the wanted one is highlighted first.
        m->setActiveAction(a);
        QTest::keyClick(m, Qt::Key_Return);
    });
    timer->start();
    if (auto* b = Find<QPushButton>(d, button)) b->click();  // returns when the menu has closed
}

// The user's choice in the codec list.
void ChooseCodec(QWidget* d, int index) {
    // setCurrentIndex does not emit activated, which Qt reserves for choices by the user, so it is
    // sent by hand. This matters most when the entry is already current: choosing DVD in a DVD
    // slot changes no index, yet the preset has to be applied.
    if (auto* c = Find<QComboBox>(d, "codec")) {
        c->setCurrentIndex(index);
        emit c->activated(index);
    }
}

// Works on disabled edits too, which lets the CBR cases fill in a maximum and minimum that the
// dialog should ignore.
void SetText(QWidget* d, const char* name, const char* text) {
    if (auto* e = Find<QLineEdit>(d, name)) e->setText(QString::fromUtf8(text));
}

// Radio buttons with the same parent exclude each other by default, so checking "cbr" or "vbr" is
// enough to switch the other off. setChecked emits toggled but not clicked.
void Check(QWidget* d, const char* name, bool on) {
    if (auto* b = Find<QAbstractButton>(d, name)) b->setChecked(on);
}

// Judges by the length of the library's codec list: five entries, as in kAllCodecs, mean that
// MPEG-2 is on.
bool Mpeg2Enabled() {
    RokCodecList* list = RokCodecsVideoCreate(kMpeg, 352, 288, 24);
    const int32_t count = RokCodecsGetCount(list);
    RokCodecsFree(list);
    return count == 5;
}

class MpgDialog : public DialogFixture {
  protected:
    void SetUp() override {
        DialogFixture::SetUp();
        // Takes no handle and holds for the whole process, so the tests of this fixture can expect
        // all five codecs in whatever order they run.
        RokEnableMPEG2();
        useVideo(kMpeg);
    }

    // Shows the dialog for `before`, runs `act` on it and closes it with OK or Cancel; the slot after.
    Slot show(const Slot& before, bool ok, const std::function<void(QDialog*)>& act) {
        WriteSlot(out, before);
        WhenShown([&](QDialog* d) {
            EXPECT_EQ(d->windowTitle().toStdString(), "MPEG Video Encoder Parameters");
            act(d);
            Press(d, ok ? "ok" : "cancel");
        });
        EXPECT_EQ(RokVideoShowCodecDlg(out) != 0, ok);
        EXPECT_EQ(RokGetError(), 0) << RokGetErrorStr();
        return ReadSlot(out);
    }
};

// ---- filling ----

struct FillCase {
    // Also serves as the test's name, so it has to be unique and may hold only letters, digits and
    // underscores.
    const char* name;
    Slot slot;
    Shown shown;
};

// Three equal rates show as CBR with the maximum and minimum disabled; anything else is VBR. Rates
// are clamped for display from 0 to a limit that depends on the codec: 104857 for codec 0, so
// 104858 loses one, and 429496729 for codec 4, where 200000 stays. A quality of 0.25 checks the
// high quality box, 0 and -1.0 do not. An unknown codec selects entry 0 and an unknown aspect
// shows "?".
const FillCase kFillCases[] = {
    {"Defaults",
     {0, 1700, 0, 1856, 0, 1},
     {kAllCodecs, 0, false, false, "1700", "1856", "0", true, "1:1 Square Pixels (VGA)"}},
    {"EqualRatesAreCbr",
     {1, 1150, 1150, 1150, 1.0, 2},
     {kAllCodecs, 1, true, true, "1150", "1150", "1150", false, "4:3 Standard TV"}},
    {"Mpeg1RatesClamped",
     {0, 200000, -5, 104858, 0.25, 3},
     {kAllCodecs, 0, true, false, "104857", "104857", "0", true, "16:9 Wide Screen TV"}},
    {"Mpeg2RatesClamped",
     {4, 200000, -1, 429496730, 0, 4},
     {kAllCodecs, 4, false, false, "200000", "429496729", "0", true, "2.21:1 Cinema Format"}},
    {"UnknownCodecAndAspect", {9, 5, 5, 5, -1.0, 0}, {kAllCodecs, 0, false, true, "5", "5", "5", false, "?"}},
};

class MpgDialogFill : public MpgDialog, public ::testing::WithParamInterface<FillCase> {};

TEST_P(MpgDialogFill, ShowsTheSlotAndCancelWritesNothing) {
    const FillCase& c = GetParam();
    EXPECT_NE(RokVideoHasCodecDlg(out), 0);
    const Slot after = show(c.slot, false, [&](QDialog* d) {
        EXPECT_EQ(Look(d), c.shown);
        // The name is a plain character pointer, so one side is made a std::string; otherwise the
        // addresses would be compared and not the letters.
        if (c.name == std::string("Defaults")) Shot(d, "mpg");
        if (c.name == std::string("EqualRatesAreCbr")) Shot(d, "mpg-cbr");
    });
    // Cancel must also keep values that were clamped for display: a minimum of -5 was shown as "0"
    // but is still -5 in the slot.
    EXPECT_EQ(after, c.slot);
}

INSTANTIATE_TEST_SUITE_P(Slots, MpgDialogFill, ::testing::ValuesIn(kFillCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(MpgDialog, CancelAfterEveryChangeWritesNothing) {
    const Slot before = {0, 1700, 0, 1856, 0, 1};
    const Slot after = show(before, false, [](QDialog* d) {
        ChooseCodec(d, 4);
        Check(d, "highQuality", true);
        PickFromMenu(d, "pickRate", 1);
        SetText(d, "bitRate", "999");
        PickFromMenu(d, "pickAspect", 3);
        // Makes sure the changes reached the dialog; without this the test would also pass if none
        // of them had worked.
        EXPECT_EQ(Look(d).aspect, "2.21:1 Cinema Format");
    });
    EXPECT_EQ(after, before);
}

// ---- without MPEG-2 ----

// MPEG-2 stays on once switched on, so when a test before this one did, a fresh process of this
// executable runs the case.
TEST(MpgDialogWithoutMpeg2, OffersOnlyTheMpeg1Codecs) {
    if (Mpeg2Enabled()) {
        // The variable marks the child process. If MPEG-2 is on even there, the test fails at this
        // point instead of starting child after child.
        ASSERT_TRUE(qgetenv("ROK_MPG_FRESH").isEmpty()) << "MPEG-2 is on in a fresh process";
        const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
        QProcess p;
        // Puts standard error into the same output, so a failure message shows all the child
        // printed.
        p.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ROK_MPG_FRESH", "1");
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(),
                {QString("--gtest_filter=%1.%2").arg(t->test_suite_name(), t->name())});
        // Waits for at most 300000 ms, which is five minutes.
        ASSERT_TRUE(p.waitForFinished(300000));
        const std::string output = p.readAll().toStdString();
        EXPECT_EQ(p.exitCode(), 0) << output;
        // The exit code alone is not enough, because a filter that matches no test also ends with
        // 0. This line proves that one test ran.
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
        return;
    }
    // Slots with a codec that is not in the short list fall back to one that is: 2 shows MPEG-1,
    // while 3 and 4 show VCD.
    struct Case {
        int32_t codec;  // the slot's
        int shown;      // the list entry selected, also the codec OK writes
    } cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        // Creates its own handle and does not use MpgDialog, whose SetUp would switch MPEG-2 on.
        QrokOutput* out = RokCreate();
        RokVideoSetFileFormat(out, kMpeg);
        RokVideoSetCodec(out, c.codec);
        WhenShown([&](QDialog* d) {
            const Shown s = Look(d);
            EXPECT_EQ(s.codecs, (std::vector<std::string>{"MPEG-1", "VCD"}));
            EXPECT_EQ(s.codec, c.shown);
            if (c.codec == 3) Shot(d, "mpg-no-mpeg2");
            Press(d, "ok");
        });
        EXPECT_NE(RokVideoShowCodecDlg(out), 0);
        // OK stores the entry shown, even though the list was not touched: a slot with codec 4
        // ends up with 1.
        EXPECT_EQ(RokVideoGetCodec(out), c.shown);
        RokFree(out);
    }
}

// ---- codec choice and presets ----

struct PresetCase {
    int pick;      // the entry chosen
    // The aspect is left empty in the tables and filled in by the tests, since neither kind of
    // preset may change it.
    Shown shown;   // codec list and aspect as in the start slot
    Slot written;  // by OK
};

// Every choice starts from a DVD slot at high quality with 16:9 pictures.
const Slot kDvd = {4, 6000, 2500, 8000, 1.0, 3};

TEST_F(MpgDialog, ChoosingACodecAppliesItsFlagAndRatePreset) {
    // Only choice 1 turns high quality on; the others turn it off. Choice 1 also selects CBR: the
    // edits then show 1150, 1151 and 0, but OK writes the bit rate into all three fields, hence
    // 1150 three times.
    const PresetCase cases[] = {
        {0, {kAllCodecs, 0, false, false, "1700", "1856", "0", true, ""}, {0, 1700, 0, 1856, 0.0, 3}},
        {1, {kAllCodecs, 1, true, true, "1150", "1151", "0", false, ""}, {1, 1150, 1150, 1150, 1.0, 3}},
        {2, {kAllCodecs, 2, false, false, "4200", "6000", "2500", true, ""}, {2, 4200, 2500, 6000, 0.0, 3}},
        {3, {kAllCodecs, 3, false, false, "2376", "2420", "1982", true, ""}, {3, 2376, 1982, 2420, 0.0, 3}},
        {4, {kAllCodecs, 4, false, false, "6000", "8000", "2500", true, ""}, {4, 6000, 2500, 8000, 0.0, 3}},
    };
    for (const PresetCase& c : cases) {
        SCOPED_TRACE(c.pick);
        const Slot after = show(kDvd, true, [&](QDialog* d) {
            ChooseCodec(d, c.pick);
            Shown want = c.shown;
            want.aspect = kAspects[2];
            EXPECT_EQ(Look(d), want);
        });
        EXPECT_EQ(after, c.written);
    }
}

TEST_F(MpgDialog, RatePickAppliesThePreset) {
    // Unlike a codec choice, a rate preset leaves the codec at 4 and high quality on. Preset 1
    // switches to CBR. Preset 14 stays VBR, because its minimum of 0 differs from the 19200 of the
    // other two.
    const PresetCase cases[] = {
        {1, {kAllCodecs, 4, true, true, "1150", "1151", "0", false, ""}, {4, 1150, 1150, 1150, 1.0, 3}},
        {3, {kAllCodecs, 4, true, false, "2376", "2420", "1982", true, ""}, {4, 2376, 1982, 2420, 1.0, 3}},
        {14, {kAllCodecs, 4, true, false, "19200", "19200", "0", true, ""}, {4, 19200, 0, 19200, 1.0, 3}},
        {-1, {kAllCodecs, 4, true, false, "6000", "8000", "2500", true, ""}, kDvd},  // nothing chosen
    };
    for (const PresetCase& c : cases) {
        SCOPED_TRACE(c.pick);
        const Slot after = show(kDvd, true, [&](QDialog* d) {
            // The menu has closed when this returns, so the state read below already includes the
            // preset.
            PickFromMenu(d, "pickRate", c.pick, [&](QMenu* m) {
                EXPECT_EQ(MenuTexts(m), kRatePresets);
                if (c.pick == 1) Shot(m, "mpg-rate-menu");
            });
            Shown want = c.shown;
            want.aspect = kAspects[2];
            EXPECT_EQ(Look(d), want);
            if (c.pick == 3) Shot(d, "mpg-svcd-rates");
        });
        EXPECT_EQ(after, c.written);
    }
}

TEST_F(MpgDialog, AspectPickShowsAndWritesTheRatio) {
    // -1 closes the menu without a choice: the dialog then keeps showing position 2 and OK writes
    // ratio 3 back unchanged.
    for (int pick = -1; pick < 4; ++pick) {
        SCOPED_TRACE(pick);
        const Slot after = show(kDvd, true, [&](QDialog* d) {
            PickFromMenu(d, "pickAspect", pick, [&](QMenu* m) {
                EXPECT_EQ(MenuTexts(m), kAspects);
                if (pick == 0) Shot(m, "mpg-aspect-menu");
            });
            EXPECT_EQ(Look(d).aspect, kAspects[size_t(pick < 0 ? 2 : pick)]);
        });
        Slot want = kDvd;
        if (pick >= 0) want.aspect = pick + 1;
        EXPECT_EQ(after, want);
    }
}

// The dialog's captions and tables pass through the library's translation table.
TEST_F(MpgDialog, TextsAreTranslated) {
    // "DVD" and "DVD standard" are separate entries with different endings, which shows that each
    // text is looked up as a whole and not word by word.
    const std::pair<const char*, const char*> words[] = {
        {"MPEG Video Encoder Parameters", "MPEG 视频编码参数"},
        {"Bit Rate", "码率"},
        {"&CBR - Constant bit rate", "&CBR - 固定码率"},
        {"DVD", "DVD 光盘"},
        {"DVD standard", "DVD 标准"},
        {"16:9 Wide Screen TV", "16:9 宽屏"},
    };
    for (const auto& [key, text] : words) RokTranslate(key, text);
    // Does not go through show(), which expects the English window title.
    WriteSlot(out, kDvd);
    WhenShown([&](QDialog* d) {
        EXPECT_EQ(d->windowTitle().toStdString(), "MPEG 视频编码参数");
        std::vector<std::string> groups;
        for (const QGroupBox* g : d->findChildren<QGroupBox*>()) groups.push_back(g->title().toStdString());
        // The first and last captions have no translation and keep their English text. The
        // comparison also fixes the order of the groups.
        EXPECT_EQ(groups, (std::vector<std::string>{"Codec", "码率", "Aspect Ratio"}));
        EXPECT_EQ(Find<QRadioButton>(d, "cbr")->text().toStdString(), "&CBR - 固定码率");
        EXPECT_EQ(Find<QComboBox>(d, "codec")->currentText().toStdString(), "DVD 光盘");
        EXPECT_EQ(Look(d).aspect, "16:9 宽屏");
        // Position 4 is "DVD standard"; the -1 then closes the menu with Escape, so no preset is
        // applied.
        PickFromMenu(d, "pickRate", -1,
                     [](QMenu* m) { EXPECT_EQ(m->actions().value(4)->text().toStdString(), "DVD 标准"); });
        Shot(d, "mpg-translated");
        Press(d, "cancel");
    });
    EXPECT_EQ(RokVideoShowCodecDlg(out), 0);
    // The translations are not tied to the handle and would otherwise show up in the following
    // tests.
    RokTranslateClear();
}

// ---- OK ----

struct EditCase {
    const char* what;
    Slot before;
    bool cbr, highQuality;
    const char *bitRate, *maxRate, *minRate;
    Slot written;
};

TEST_F(MpgDialog, OkReadsTheEditsClampedAndCbrUsesTheBitRate) {
    const Slot mpeg1 = {0, 1700, 0, 1856, 0, 1}, vcd = {1, 1150, 1150, 1150, 1.0, 1},
               svcd = {3, 2376, 1982, 2420, 0, 2};
    // Each edit is read by itself: text that is no number, including an empty one, gives 0, and so
    // does 99999999999, which does not fit in 32 bits, instead of being clamped. Readable numbers
    // are clamped to the codec's range, so "104858" becomes 104857 for codec 0 and "-7" becomes 0.
    // With CBR the other two edits are ignored: "2000" is written three times in spite of "5" and
    // "x".
    const EditCase cases[] = {
        {"plain", mpeg1, false, false, "300", "400", "200", {0, 300, 200, 400, 0.0, 1}},
        {"unreadable", mpeg1, false, true, "abc", "104858", "-7", {0, 0, 0, 104857, 1.0, 1}},
        {"32 bits", vcd, false, false, "99999999999", "", "12", {1, 0, 12, 0, 0.0, 1}},
        {"MPEG-2", svcd, false, false, "429496730", "429496729", "1", {3, 429496729, 1, 429496729, 0, 2}},
        {"CBR", mpeg1, true, true, "2000", "5", "x", {0, 2000, 2000, 2000, 1.0, 1}},
        {"CBR unreadable", vcd, true, false, "fast", "1", "1", {1, 0, 0, 0, 0.0, 1}},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Slot after = show(c.before, true, [&](QDialog* d) {
            Check(d, c.cbr ? "cbr" : "vbr", true);
            // The vcd slot has equal rates and so opens as CBR, while mpeg1 opens as VBR. "32
            // bits" therefore switches CBR off and "CBR" switches it on, and the two edits must
            // follow both ways.
            EXPECT_EQ(Look(d).maxMinEnabled, !c.cbr);
            Check(d, "highQuality", c.highQuality);
            SetText(d, "bitRate", c.bitRate);
            SetText(d, "maxRate", c.maxRate);
            SetText(d, "minRate", c.minRate);
        });
        EXPECT_EQ(after, c.written);
    }
}

}  // namespace
}  // namespace dlgtest
