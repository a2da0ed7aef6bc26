// The AVI dialogs: the video dialog lists the compressors for the slot's frames and writes its settings,
// the audio dialog lists the sound codecs and their best formats and the chosen format reaches the file,
// and the comments go from the information pairs into the dialog and back.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "librok/dialogs/dialog_api.h"
#include "tests/librok/dialogs/dialog_fixture.h"
#include "tests/librok/formats/format_test_support.h"

namespace dlgtest {
namespace {

using rok::dlg::Fit;
using rok::test::run;
using rok::test::TempDir;

// Drives the modal AVI dialogs from inside their own event loop and checks what they leave in the
// output handle. Each test sets up the slot, queues a callback with WhenScanned and then calls the
// show function, which comes back once the callback has pressed ok or cancel. The callback looks
// widgets up by object name, compares them with the codec list export or with fixed texts, and
// edits them. Afterwards the test reads the slot back, and the comment and audio tests also write
// a short AVI and inspect the file. Callbacks must be queued before the call that opens their
// dialog.
int32_t FourCC(const char* s) {
    // The first character lands in the lowest byte, so "MJPG" gives 0x47504A4D. The step through
    // uint8_t keeps characters above 127 from spreading their sign over the other bytes. Four
    // bytes are read whatever the text, so shorter codes need padding, as in "DIB ".
    return int32_t(uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
                   uint32_t(uint8_t(s[3])) << 24);
}

// Runs `act` once `ready` holds, polled on the event loop.
void When(std::function<bool()> ready, std::function<void()> act) {
    // The timer has no parent and frees itself after its one successful poll; When itself returns
    // at once.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, ready = std::move(ready), act = std::move(act)] {
        if (!ready()) return;
        // Stopped before act runs, because act may enter a nested event loop in which a live timer
        // would fire again and run act twice. The deletion is deferred since this very handler,
        // with its captured functions, belongs to the timer's connection.
        timer->stop();
        timer->deleteLater();
        act();
    });
    timer->start();
}

// The count line is empty until the scan starts and then says "Scanning codecs..." until it ends.
bool Scanned(QDialog* d) {
    // A dialog without a count label reads as not scanned, so the poll simply goes on.
    auto* count = d->findChild<QLabel*>("count");
    return count && !count->text().isEmpty() && count->text() != "Scanning codecs...";
}

// Runs `act` on the AVI dialog once its list is built.
void WhenScanned(std::function<void(QDialog*)> act) {
    // Two waits in a row: first for the dialog to be shown, then for its list. The inner callbacks
    // hold act by value because When returns long before they run.
    WhenShown([act = std::move(act)](QDialog* d) { When([d] { return Scanned(d); }, [d, act] { act(d); }); });
}

// Runs `act` on the next modal dialog shown over `over`, or on `over` again once it is back on top.
void WhenOver(QDialog* over, std::function<void(QDialog*)> act) {
    // No modal widget at all is not taken for a new dialog, hence the first test. The cast gives
    // null for a modal widget that is not a QDialog, so callbacks check their argument before
    // using it.
    When([over] { return QApplication::activeModalWidget() && QApplication::activeModalWidget() != over; },
         [act] { act(qobject_cast<QDialog*>(QApplication::activeModalWidget())); });
}
// Needed after closing a nested dialog: d must be the active modal widget again before its buttons
// are pressed.
void WhenBack(QDialog* d, std::function<void()> act) {
    When([d] { return QApplication::activeModalWidget() == d; }, std::move(act));
}

// The text must match exactly and the first such row wins. A missing row records a failure without
// ending the test and returns null, so callers test the pointer.
QTreeWidgetItem* Row(QTreeWidget* tree, int column, const QString& text) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(column) == text) return tree->topLevelItem(i);
    ADD_FAILURE() << "no row " << text.toStdString();
    return nullptr;
}

// When the row is not found the selection stays as it was; Row has already recorded the failure.
void Pick(QTreeWidget* tree, int column, const QString& text) {
    if (QTreeWidgetItem* item = Row(tree, column, text)) tree->setCurrentItem(item);
}

// The current item can outlive clearSelection, so it counts only while it is also selected;
// otherwise the result is empty.
std::string Current(QTreeWidget* tree, int column) {
    QTreeWidgetItem* item = tree->currentItem();
    return item && item->isSelected() ? item->text(column).toStdString() : "";
}

// Gives the label's text, or an empty string when Find returns null, so a comparison fails instead
// of crashing.
std::string Text(QDialog* d, const char* label) {
    auto* l = Find<QLabel>(d, label);
    return l ? l->text().toStdString() : "";
}

// The dialog keeps each row's fit as an integer in the user data of column 0, apart from the shown
// text, so translation cannot affect it.
Fit FitOf(QTreeWidgetItem* item) {
    return Fit(item->data(0, Qt::UserRole).toInt());
}

// Takes over the list and frees it, so callers pass the result of a create call directly and must
// not use it again. A negative count becomes an empty vector rather than a huge size.
std::vector<RokCodecInfo> Infos(RokCodecList* list) {
    std::vector<RokCodecInfo> out(size_t(std::max(RokCodecsGetCount(list), 0)));
    for (size_t i = 0; i < out.size(); ++i) RokCodecsGetInfo(list, int32_t(i), &out[i]);
    RokCodecsFree(list);
    return out;
}

// Eight upper-case digits with leading zeros, the form of the Hex Code column: "cvid" becomes
// 64697663, its characters in reverse byte order.
std::string Hex8(int32_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "%08X", uint32_t(v));
    return s;
}

// Writes one second of frames and sound to FILE through the output handle's direct writer.
void WriteAvi(QrokOutput* out, const std::string& file) {
    // Both streams get the same name, so pictures and sound end up in one AVI.
    RokVideoSetFileName(out, file.c_str());
    RokAudioSetFileName(out, file.c_str());
    RokVideoSetFormat(out, 64, 48, 24);
    RokVideoSetFrameRate(out, 25.0);
    // The picture side is fixed here whatever the video dialog chose; callers examine only the
    // sound or the information pairs of the file.
    RokVideoSetCodec(out, FourCC("MJPG"));
    Qimg* img = RokImgCreate();
    RokSound* snd = RokSndCreate();
    // One picture's share of sound: 44100 / 25 = 1764 sample frames, times 2 channels = 3528
    // values. Twenty-five rounds make exactly one second.
    std::vector<int16_t> pcm(size_t(44100 / 25) * 2);
    // A sawtooth from -10000 to at most 9999, which stays inside 16 bits and gives the encoders
    // something other than silence.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t((i * 97) % 20000 - 10000);
    std::vector<uint8_t> pixels(64 * 48 * 3, 128);
    int32_t rc = 0;
    // The loop ends at the first error, and sound is written only after its picture succeeded, so
    // rc keeps the first failure for the check below.
    for (int n = 0; n < 25 && rc == 0; ++n) {
        RokImgSetPixels(img, 64, 48, 24, pixels.data(), nullptr);
        rc = RokWriteImage(out, img);
        RokSndSetSamples(snd, 44100 / 25, 44100, 2, 16, pcm.data());
        if (rc == 0) rc = RokWriteSound(out, snd);
    }
    // Closed before rc is checked and on failure too, so the file is finished by the time a caller
    // reads it.
    RokWriteClose(out);
    EXPECT_EQ(rc, 0) << RokGetErrorStr();
    RokSndFree(snd);
    RokImgFree(img);
}

// Asks ffprobe for one field of the first sound stream and strips the line end and any trailing
// comma, so "mp3\n" compares as "mp3". The path stands in single quotes and therefore must not
// contain one.
std::string Probe(const std::string& file, const char* entry) {
    std::string s = run(std::string("ffprobe -v error -select_streams a:0 -show_entries stream=") + entry +
                        " -of csv=p=0 '" + file + "'");
    while (!s.empty() && (s.back() == '\n' || s.back() == ',')) s.pop_back();
    return s;
}

// ---- video ----

const int32_t kCinepak = FourCC("cvid");

// Gives every test a video slot of type 6, the number also passed to RokCodecsVideoCreate, so the
// dialog and the export describe the same compressors. The tests count on it starting with
// Cinepak, quality 100 and no key frame or data rate.
class AviVideoDialog : public DialogFixture {
  protected:
    void SetUp() override {
        DialogFixture::SetUp();
        useVideo(6);
    }
};

struct FrameSize {
    int32_t width, height, depth;
};

class AviVideoList : public AviVideoDialog, public ::testing::WithParamInterface<FrameSize> {};

// Uses the codec list export as the reference: the dialog must show the same compressors first and
// in the same order, and may add others only as rows marked unusable.
TEST_P(AviVideoList, ListsTheCompressorsForTheSlotsFrames) {
    const FrameSize s = GetParam();
    RokVideoSetFormat(out, s.width, s.height, s.depth);
    const std::vector<RokCodecInfo> accepted = Infos(RokCodecsVideoCreate(6, s.width, s.height, s.depth));
    // With nothing accepted the row loop would never compare a name, so the test stops here.
    ASSERT_FALSE(accepted.empty());
    const std::string frame =
        std::to_string(s.width) + " x " + std::to_string(s.height) + ", " + std::to_string(s.depth) + " bits";
    WhenScanned([&](QDialog* d) {
        EXPECT_EQ(d->windowTitle().toStdString(), "AVI Video Encoder Parameters");
        EXPECT_EQ(Text(d, "input"), "Input Resolution:  " + frame);
        auto* tree = Find<QTreeWidget>(d, "codecs");
        ASSERT_NE(tree, nullptr);
        const QStringList columns = {"Codec Name", "Output Resolution", "FourCC", "Hex Code"};
        for (int c = 0; c < 4; ++c) EXPECT_EQ(tree->headerItem()->text(c), columns[c]);
        const int rows = tree->topLevelItemCount();
        EXPECT_EQ(Text(d, "count"), std::to_string(rows) + " codecs in the list");
        ASSERT_GE(size_t(rows), accepted.size());
        // The compressors that take the frames come first, in the order of the codec list export.
        for (int i = 0; i < rows; ++i) {
            QTreeWidgetItem* item = tree->topLevelItem(i);
            SCOPED_TRACE(item->text(0).toStdString());
            const Fit fit = FitOf(item);
            // Rows up to accepted.size() are paired with the export by index; later ones have no
            // counterpart and are judged by their fit alone.
            if (size_t(i) < accepted.size()) {
                EXPECT_EQ(item->text(0).toStdString(), accepted[size_t(i)].name);
                EXPECT_EQ(FourCC(item->text(2).toLatin1().constData()), accepted[size_t(i)].codecId);
                EXPECT_EQ(item->text(3).toStdString(), Hex8(accepted[size_t(i)].codecId));
                // Both kinds can be chosen. Only an exact fit has a known output text, the input
                // frame itself, so an accepted one is not checked for its resolution.
                EXPECT_TRUE(fit == Fit::Exact || fit == Fit::Accepted);
                if (fit == Fit::Exact) {
                    EXPECT_EQ(item->text(1).toStdString(), frame + " (exact)");
                }
            } else {
                EXPECT_TRUE(fit == Fit::Unsupported || fit == Fit::DecoderOnly);
                EXPECT_EQ(item->text(1), fit == Fit::Unsupported ? "unsupported input" : "decoder only");
            }
        }
        // The slot's own compressor is selected when the dialog opens, without any click.
        EXPECT_EQ(Current(tree, 2), "cvid");
        EXPECT_EQ(Text(d, "codecName"), Current(tree, 0));
        Shot(d, "avi-video-" + std::to_string(s.width) + "x" + std::to_string(s.height));
        Press(d, "cancel");
    });
    EXPECT_EQ(RokVideoShowCodecDlg(out), 0);
    EXPECT_EQ(RokGetError(), 0) << RokGetErrorStr();
    EXPECT_EQ(RokVideoGetCodec(out), kCinepak);
}

// Both sides of 320x240 divide by 4 while neither side of 350x242 does, so compressors that work
// on blocks of four meet both cases.
INSTANTIATE_TEST_SUITE_P(Sizes, AviVideoList,
                         ::testing::Values(FrameSize{320, 240, 24}, FrameSize{350, 242, 24}),
                         [](const auto& p) {
                             // Yields names such as 320x240; test names may hold only letters,
                             // digits and underscores.
                             return std::to_string(p.param.width) + "x" + std::to_string(p.param.height);
                         });

// Selects compressors one after another in a single dialog, so it also shows that controls opened
// for one are closed again for the next.
TEST_F(AviVideoDialog, ControlsFollowTheSelectedCompressorsFlags) {
    struct Flags {
        const char* fourcc;
        bool quality, keyFrames, dataRate;
    };
    // The codes must equal the FourCC column exactly, including the trailing space of "DIB ".
    const Flags cases[] = {{"MJPG", true, false, true},
                           {"HFYU", false, false, false},
                           {"DIB ", false, false, false},
                           {"XVID", true, true, true},
                           {"cvid", true, true, true}};
    WhenScanned([&](QDialog* d) {
        auto* tree = Find<QTreeWidget>(d, "codecs");
        auto* keyOn = Find<QCheckBox>(d, "keyFramesOn");
        auto* rateOn = Find<QCheckBox>(d, "dataRateOn");
        for (const Flags& c : cases) {
            SCOPED_TRACE(c.fourcc);
            Pick(tree, 2, c.fourcc);
            EXPECT_EQ(Text(d, "codecName"), Current(tree, 0));
            EXPECT_EQ(Find<QSlider>(d, "quality")->isEnabled(), c.quality);
            EXPECT_EQ(keyOn->isEnabled(), c.keyFrames);
            EXPECT_EQ(rateOn->isEnabled(), c.dataRate);
            // An edit is open only while its box is checked.
            EXPECT_FALSE(Find<QSpinBox>(d, "keyFrames")->isEnabled());
            // A disabled box can still be checked from code. For HFYU this proves that the edit
            // needs the compressor's flag as well as the check mark.
            rateOn->setChecked(true);
            EXPECT_EQ(Find<QSpinBox>(d, "dataRate")->isEnabled(), c.dataRate);
            rateOn->setChecked(false);
            // Our compressors offer no dialogs of their own.
            EXPECT_FALSE(Find<QPushButton>(d, "configure")->isEnabled());
            EXPECT_FALSE(Find<QPushButton>(d, "about")->isEnabled());
            EXPECT_TRUE(Find<QPushButton>(d, "comments")->isEnabled());
        }
        // With no row selected the name line turns into a message and the controls close, as there
        // is no compressor to apply them to.
        tree->clearSelection();
        EXPECT_EQ(Text(d, "codecName"), "No compatible codec can be found.");
        EXPECT_FALSE(Find<QSlider>(d, "quality")->isEnabled());
        Press(d, "cancel");
    });
    EXPECT_EQ(RokVideoShowCodecDlg(out), 0);
    // No callback is queued for this call, so it has to return 0 by itself instead of waiting in a
    // dialog.
    EXPECT_EQ(RokVideoAviCodecConfigDlg(out), 0);
    EXPECT_EQ(RokGetError(), 0) << RokGetErrorStr();
}

TEST_F(AviVideoDialog, OkWritesTheSettingsAndCancelNothing) {
    // Five bytes: the four characters and the terminator. The size read back later tells whether
    // this data survived.
    RokVideoSetCodecData(out, "bf=2", 5);
    // Cancel goes first because it must find the slot's starting values untouched; the OK round
    // then changes them.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        WhenScanned([&](QDialog* d) {
            Pick(Find<QTreeWidget>(d, "codecs"), 2, "XVID");
            Find<QSlider>(d, "quality")->setValue(60);
            EXPECT_EQ(Text(d, "qualityLabel"), "Video Quality: 60%");
            Find<QCheckBox>(d, "keyFramesOn")->setChecked(true);
            Find<QSpinBox>(d, "keyFrames")->setValue(50);
            Find<QCheckBox>(d, "dataRateOn")->setChecked(true);
            Find<QSpinBox>(d, "dataRate")->setValue(700);
            if (ok) Shot(d, "avi-video-edited");
            Press(d, ok ? "ok" : "cancel");
        });
        EXPECT_EQ(RokVideoShowCodecDlg(out) != 0, ok);
        EXPECT_EQ(RokGetError(), 0) << RokGetErrorStr();
        int32_t kbps = 0, minKbps = 0, maxKbps = 0;
        RokVideoGetBitRate(out, &kbps, &minKbps, &maxKbps);
        EXPECT_EQ(RokVideoGetCodec(out), ok ? FourCC("XVID") : kCinepak);
        EXPECT_EQ(RokVideoGetQuality(out), ok ? 60.0 : 100.0);
        EXPECT_EQ(RokVideoGetKeyFrameRate(out), ok ? 50 : 0);
        // The dialog has a single data rate, and OK writes it as the average, the minimum and the
        // maximum alike.
        EXPECT_EQ(std::vector<int32_t>({kbps, minKbps, maxKbps}), std::vector<int32_t>(3, ok ? 700 : 0));
        // XVID starts from its own settings; the slot's belonged to Cinepak.
        EXPECT_EQ(RokVideoGetCodecData(out, nullptr), ok ? 0 : 5);
    }
}

// Unlike a switch to XVID, pressing OK with the slot's own compressor keeps its codec data, and
// the controls open with the slot's values.
TEST_F(AviVideoDialog, TheSlotsSettingsShowAndStayWithItsCompressor) {
    RokVideoSetCodecData(out, "bf=2", 5);
    RokVideoSetQuality(out, 75.0);
    RokVideoSetKeyFrameRate(out, 25);
    // The limits differ from the average on purpose of the check below: after OK all three read
    // 900, since the dialog shows only the average.
    RokVideoSetBitRate(out, 900, 0, 1800);
    WhenScanned([&](QDialog* d) {
        EXPECT_EQ(Text(d, "qualityLabel"), "Video Quality: 75%");
        EXPECT_TRUE(Find<QCheckBox>(d, "keyFramesOn")->isChecked());
        EXPECT_EQ(Find<QSpinBox>(d, "keyFrames")->value(), 25);
        EXPECT_TRUE(Find<QCheckBox>(d, "dataRateOn")->isChecked());
        EXPECT_EQ(Find<QSpinBox>(d, "dataRate")->value(), 900);
        // Unchecking wins over the number left in the edit: the slot gets key frame rate 0, not
        // 25.
        Find<QCheckBox>(d, "keyFramesOn")->setChecked(false);
        Press(d, "ok");
    });
    EXPECT_NE(RokVideoShowCodecDlg(out), 0);
    int32_t kbps = 0, minKbps = 0, maxKbps = 0;
    RokVideoGetBitRate(out, &kbps, &minKbps, &maxKbps);
    EXPECT_EQ(std::vector<int32_t>({kbps, minKbps, maxKbps}), std::vector<int32_t>(3, 900));
    EXPECT_EQ(RokVideoGetKeyFrameRate(out), 0);
    EXPECT_EQ(RokVideoGetQuality(out), 75.0);
    EXPECT_EQ(RokVideoGetCodec(out), kCinepak);
    char data[8] = {};
    ASSERT_EQ(RokVideoGetCodecData(out, data), 5);
    EXPECT_STREQ(data, "bf=2");
}

TEST_F(AviVideoDialog, SystemDefaultsAsksThenRebuildsTheList) {
    RokVideoSetCodecData(out, "bf=2", 5);
    // Presses the defaults button, answers the question and goes on with `then` once the AVI
    // dialog is on top again. The wait for the question is queued before the press, which may not
    // return until the question is closed.
    const auto answer = [](QDialog* d, const char* button, std::function<void()> then) {
        WhenOver(d, [d, button, then](QDialog* ask) {
            ASSERT_NE(ask, nullptr);
            EXPECT_EQ(ask->findChild<QLabel*>("qt_msgbox_label")->text().toStdString(),
                      "Do you want to reload system default settings (it will affect all AVI codecs)?");
            if (std::string(button) == "no") Shot(ask, "avi-video-defaults");
            Press(ask, button);
            WhenBack(d, then);
        });
        Press(d, "defaults");
    };
    int rows = 0;
    WhenScanned([&](QDialog* d) {
        auto* tree = Find<QTreeWidget>(d, "codecs");
        rows = tree->topLevelItemCount();
        Pick(tree, 2, "MJPG");
        // These steps run after the enclosing callback has returned, so d and tree are captured by
        // value. The row count and `answer` live in the test body, which is still inside the show
        // call, and may be references.
        answer(d, "no", [&, d, tree] {
            // Answering no leaves the unsaved selection alone.
            EXPECT_EQ(Current(tree, 2), "MJPG");
            Pick(tree, 2, "cvid");
            answer(d, "yes", [&, d, tree] {
                // The rebuilt list must already be complete when the question has gone, with as
                // many rows as before and Cinepak still selected.
                EXPECT_TRUE(Scanned(d));
                EXPECT_EQ(tree->topLevelItemCount(), rows);
                EXPECT_EQ(Current(tree, 2), "cvid");
                Press(d, "ok");
            });
        });
    });
    EXPECT_NE(RokVideoShowCodecDlg(out), 0);
    EXPECT_EQ(RokGetError(), 0) << RokGetErrorStr();
    // The defaults replaced the slot's own settings of Cinepak.
    EXPECT_EQ(RokVideoGetCodec(out), kCinepak);
    EXPECT_EQ(RokVideoGetCodecData(out, nullptr), 0);
}

// ---- comments ----

class AviComments : public DialogFixture, public ::testing::WithParamInterface<bool> {
  protected:
    bool audio() const { return GetParam(); }
    // Both dialogs offer the same comments button, so one test body serves the two show functions.
    int32_t show() { return audio() ? RokAudioShowCodecDlg(out) : RokVideoShowCodecDlg(out); }
};

// The comments dialog is closed with ok in both rounds; only the button of the AVI dialog behind
// it decides whether the texts reach the pairs.
TEST_P(AviComments, ComeFromThePairsAndGoBackOnOk) {
    useVideo(6);
    useAudio(6);
    RokAviAddCustomInfo(out, "IART", "Ann");
    RokAviAddCustomInfo(out, "ICMT", "old");
    // The comments dialog has no field for this tag, so it shows that OK leaves unknown pairs
    // alone.
    RokAviAddCustomInfo(out, "ISRC", "kept");
    TempDir dir;
    // Cancel first again: its file must still carry the pairs set above, before the OK round
    // alters them.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        WhenScanned([&](QDialog* d) {
            WhenOver(d, [&, d](QDialog* c) {
                ASSERT_NE(c, nullptr);
                EXPECT_EQ(c->windowTitle().toStdString(), "Avi Comments");
                const std::map<std::string, std::string> before = {
                    {"INAM", ""}, {"IART", "Ann"}, {"ICOP", ""},   {"IENG", ""},
                    {"ISBJ", ""}, {"IPRD", ""},    {"ICMT", "old"}};
                for (const auto& [tag, text] : before) {
                    auto* e = Find<QLineEdit>(c, tag.c_str());
                    ASSERT_NE(e, nullptr);
                    EXPECT_EQ(e->text().toStdString(), text) << tag;
                    EXPECT_EQ(e->maxLength(), 255);
                }
                // Three different edits: a text where no pair existed, an emptied one and a
                // replaced one.
                Find<QLineEdit>(c, "INAM")->setText("Title");
                Find<QLineEdit>(c, "IART")->clear();
                Find<QLineEdit>(c, "ICMT")->setText("new");
                if (ok && !audio()) Shot(c, "avi-comments");
                Press(c, "ok");
                WhenBack(d, [&, d] { Press(d, ok ? "ok" : "cancel"); });
            });
            Press(d, "comments");
        });
        EXPECT_EQ(show() != 0, ok);
        EXPECT_EQ(RokGetError(), 0) << RokGetErrorStr();
        const std::string file = dir.file(ok ? "ok.avi" : "cancel.avi");
        WriteAvi(out, file);
        const auto info = [&](const char* tag) {
            // Zeroed, so a tag for which nothing is written reads as an empty string.
            char value[260] = {};
            RokAviGetCustomInfo(file.c_str(), tag, value, 256);
            return std::string(value);
        };
        EXPECT_EQ(info("INAM"), ok ? "Title" : "");  // a pair added for the new text
        EXPECT_EQ(info("IART"), "Ann");              // an emptied text leaves its pair
        EXPECT_EQ(info("ICMT"), ok ? "new" : "old");
        EXPECT_EQ(info("ISRC"), "kept");
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, AviComments, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "Audio" : "Video"; });

// ---- translation ----

class AviTranslation : public DialogFixture {
  protected:
    // RokTranslate takes no handle, so its entries would carry over to later tests that expect the
    // English captions.
    void TearDown() override {
        RokTranslateClear();
        DialogFixture::TearDown();
    }
};

TEST_F(AviTranslation, CaptionsAndDescriptionsGoThroughTheTable) {
    // The keys are fragments, not whole lines: the dialog adds the colon, the numbers and the
    // brackets itself. "exact" thus appears as "(exacte)" after the translated frame text.
    const std::pair<const char*, const char*> table[] = {
        {"AVI Video Encoder Parameters", "Paramètres vidéo AVI"},
        {"Input Resolution", "Entrée"},
        {"bits", "bits par point"},
        {"Codec Name", "Nom"},
        {"codecs in the list", "codecs listés"},
        {"Key Frame Every", "Image clé toutes les"},
        {"AVI Comments...", "Commentaires AVI..."},
        {"exact", "exacte"},
    };
    for (const auto& [text, translated] : table) RokTranslate(text, translated);
    useVideo(6);
    // "Scanning codecs..." must stay out of the table, because Scanned compares the count line
    // with that English text to know when the scan has ended.
    WhenScanned([&](QDialog* d) {
        EXPECT_EQ(d->windowTitle().toStdString(), "Paramètres vidéo AVI");
        EXPECT_EQ(Text(d, "input"), "Entrée:  320 x 240, 24 bits par point");
        auto* tree = Find<QTreeWidget>(d, "codecs");
        EXPECT_EQ(tree->headerItem()->text(0).toStdString(), "Nom");
        EXPECT_EQ(Text(d, "count"), std::to_string(tree->topLevelItemCount()) + " codecs listés");
        EXPECT_EQ(Find<QCheckBox>(d, "keyFramesOn")->text().toStdString(), "Image clé toutes les");
        EXPECT_EQ(Find<QPushButton>(d, "comments")->text().toStdString(), "Commentaires AVI...");
        // Uncompressed frames come first and take them as they are.
        EXPECT_EQ(tree->topLevelItem(0)->text(1).toStdString(), "320 x 240, 24 bits par point (exacte)");
        Press(d, "cancel");
    });
    EXPECT_EQ(RokVideoShowCodecDlg(out), 0);
    EXPECT_EQ(RokGetError(), 0) << RokGetErrorStr();
}

// ---- audio ----

class AviAudioDialog : public DialogFixture {
  protected:
    void SetUp() override {
        DialogFixture::SetUp();
        useAudio(6);
        RokAudioSetFormat(out, 44100, 2, 16);
        // 85 is 0x55, the tag that the dialog shows as "55 hex" for MPEG Layer-3.
        RokAudioSetCodec(out, 85);
        RokAudioSetBitRate(out, 128);
    }
};

// Checks the codec rows against the export as in the video test, then the second list, which is
// refilled whenever another codec is selected.
TEST_F(AviAudioDialog, ListsTheCodecsAndTheBestFormatsForTheInput) {
    const std::vector<RokCodecInfo> accepted = Infos(RokCodecsAudioCreate(6, 44100, 2, 16));
    ASSERT_GE(accepted.size(), 2u);
    WhenScanned([&](QDialog* d) {
        EXPECT_EQ(d->windowTitle().toStdString(), "AVI Audio Encoder Parameters");
        EXPECT_EQ(Text(d, "input"), "Input Format:  44100 Hz, 16 bits, Stereo");
        auto* codecs = Find<QTreeWidget>(d, "codecs");
        auto* formats = Find<QTreeWidget>(d, "formats");
        ASSERT_TRUE(codecs && formats);
        const QStringList columns = {"Codec Name", "Output Format", "Format Tag"};
        for (int c = 0; c < 3; ++c) EXPECT_EQ(codecs->headerItem()->text(c), columns[c]);
        EXPECT_EQ(formats->headerItem()->text(0), "Bit Rate");
        EXPECT_EQ(formats->headerItem()->text(1), "Byte Rate");
        const int rows = codecs->topLevelItemCount();
        EXPECT_EQ(Text(d, "count"), std::to_string(rows) + " codecs in the list");
        ASSERT_GE(size_t(rows), accepted.size());
        // Tags have at least two upper-case hexadecimal digits, so a small one needs a leading
        // zero.
        const QRegularExpression tag("^[0-9A-F]{2,} hex$");
        for (int i = 0; i < rows; ++i) {
            QTreeWidgetItem* item = codecs->topLevelItem(i);
            SCOPED_TRACE(item->text(0).toStdString());
            EXPECT_TRUE(tag.match(item->text(2)).hasMatch()) << item->text(2).toStdString();
            EXPECT_TRUE(item->textAlignment(2) & Qt::AlignRight);
            const Fit fit = FitOf(item);
            if (size_t(i) < accepted.size()) {
                EXPECT_EQ(item->text(0).toStdString(), accepted[size_t(i)].name);
                EXPECT_TRUE(fit == Fit::Exact || fit == Fit::Accepted);
            } else {
                EXPECT_TRUE(fit == Fit::Unsupported || fit == Fit::DecoderOnly);
            }
        }
        // The slot's codec with the format nearest its bit rate.
        EXPECT_EQ(Current(codecs, 0), "MPEG Layer-3");
        EXPECT_EQ(Current(codecs, 2), "55 hex");
        // MPEG-1 Layer III defines 14 fixed bit rates at 44100 Hz, from 32 to 320 kbit/s.
        EXPECT_EQ(formats->topLevelItemCount(), 14);
        EXPECT_EQ(Current(formats, 0), "128 kbit/s");
        // 128 kbit/s divided by 8 is 16 kB/s.
        EXPECT_EQ(Current(formats, 1), "16 kB/s");
        Shot(d, "avi-audio");
        Pick(codecs, 0, "PCM, uncompressed");
        EXPECT_EQ(Current(codecs, 1), "44100 Hz, 16 bits, Stereo");
        ASSERT_EQ(formats->topLevelItemCount(), 1);
        // 44100 x 2 x 16 = 1411200 bit/s, cut to 1411; an eighth of it, 176400 bytes, is shown as
        // 176.
        EXPECT_EQ(Current(formats, 0), "1411 kbit/s");
        EXPECT_EQ(Current(formats, 1), "176 kB/s");
        Pick(codecs, 0, "MPEG Layer-3");
        // Coming back selects the row nearest the slot's 128 again, not one near the PCM rate just
        // shown.
        EXPECT_EQ(Current(formats, 0), "128 kbit/s");
        EXPECT_FALSE(Find<QPushButton>(d, "configure")->isEnabled());
        EXPECT_FALSE(Find<QPushButton>(d, "about")->isEnabled());
        Press(d, "cancel");
    });
    EXPECT_EQ(RokAudioShowCodecDlg(out), 0);
    EXPECT_EQ(RokGetError(), 0) << RokGetErrorStr();
    EXPECT_EQ(RokAudioGetCodec(out), 85);
    EXPECT_EQ(RokAudioGetBitRate(out), 128);
}

struct AudioPick {
    const char* name;
    const char* codec;
    const char* format;  // the row chosen; null: none, so the codec's first format
    int32_t tag;
    const char* probed;  // what ffprobe names the file's sound
};

class AviAudioPick : public AviAudioDialog, public ::testing::WithParamInterface<AudioPick> {};

// Follows the choice from the dialog to the slot and on to the encoded file, where ffprobe gives
// an independent answer.
TEST_P(AviAudioPick, TheChosenFormatReachesTheFile) {
    const AudioPick& p = GetParam();
    std::string row;
    WhenScanned([&](QDialog* d) {
        auto* formats = Find<QTreeWidget>(d, "formats");
        Pick(Find<QTreeWidget>(d, "codecs"), 0, p.codec);
        if (p.format) {
            Pick(formats, 0, p.format);
        } else {
            ASSERT_GT(formats->topLevelItemCount(), 0);
            // Read before the selection is cleared, since Current gives an empty string
            // afterwards. Pressing ok without a selected format must then use this first row.
            row = formats->topLevelItem(0)->text(0).toStdString();
            formats->clearSelection();
        }
        row = p.format ? Current(formats, 0) : row;
        Press(d, "ok");
    });
    EXPECT_NE(RokAudioShowCodecDlg(out), 0);
    EXPECT_EQ(RokGetError(), 0) << RokGetErrorStr();
    EXPECT_EQ(RokAudioGetCodec(out), p.tag);
    // kbit/s, as the row shows it (the row cuts what the slot rounds).
    EXPECT_NEAR(RokAudioGetBitRate(out), std::atoi(row.c_str()), 1) << row;
    TempDir dir;
    const std::string file = dir.file("sound.avi");
    WriteAvi(out, file);
    EXPECT_EQ(Probe(file, "codec_name"), p.probed);
    EXPECT_EQ(Probe(file, "sample_rate"), "44100");
    EXPECT_EQ(Probe(file, "channels"), "2");
    if (p.tag == 85) {
        // The header's byte rate is the one measured over the short file: the frame size tells the rate.
        const std::string packets =
            run("ffprobe -v error -select_streams a:0 -show_entries packet=size -of "
                "csv=p=0 -read_intervals %+#3 '" +
                file + "'");
        // An MP3 frame at this rate holds 1152 samples, and atof reads just the first packet's
        // size. A frame of 627 bytes gives 627 x 8 x 44100 / 1152 / 1000 = 192.02 kbit/s. Frame
        // sizes are whole bytes, hence the tolerance of 1.
        const double kbps = std::atof(packets.c_str()) * 8 * 44100 / 1152 / 1000;
        EXPECT_NEAR(kbps, RokAudioGetBitRate(out), 1.0) << packets;
    }
}

// The first field becomes the test's name, so it holds letters and digits only. The null format of
// IMA ADPCM takes the branch without a selected row.
INSTANTIATE_TEST_SUITE_P(
    Codecs, AviAudioPick,
    ::testing::Values(AudioPick{"Mp3", "MPEG Layer-3", "192 kbit/s", 85, "mp3"},
                      AudioPick{"Pcm", "PCM, uncompressed", "1411 kbit/s", 1, "pcm_s16le"},
                      AudioPick{"ImaFirstFormat", "IMA ADPCM", nullptr, 0x11, "adpcm_ima_wav"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace dlgtest
