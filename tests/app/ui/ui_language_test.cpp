// The main window, the editor and the production dialog in the language ALBRAVA_LANG chooses: English
// has no Chinese left and no caption cut off (English words are longer); Chinese keeps the source texts.
#include "tests/app/ui/ui_fixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTableWidget>
#include <QTest>

#include "app/i18n/language.h"
#include "app/store/pub.h"
#include "app/ui/frm_add_a.h"
#include "app/ui/frm_edit_p.h"
#include "app/ui/frm_main.h"
#include "app/ui/disc_image_box.h"
#include "app/ui/frm_make.h"

namespace {

// Collects the texts a window shows, together with the pixels each has and needs, and checks them
// against the language in force. ShownTexts fills a list of these records and checkSpeaks walks
// it: in English a Chinese character or a caption wider than its room fails, in Chinese enough
// texts must be Chinese. The language is read from i18n and not set here, so one run covers one
// language. Tests make the album first, then show a window and pass it to checkSpeaks.
struct Shown {
    const QWidget* widget;
    QString text;
    int available;  // pixels the text has; below zero when it may wrap or elide
    int needed;     // pixels the text takes
};

// isVisibleTo asks whether the widget would show when `top` does, so widgets on hidden pages are
// left out. Zero width leaves out those squeezed to nothing.
bool Visible(const QWidget* w, const QWidget* top) {
    return w->isVisibleTo(top) && w->width() > 0;
}

// Takes the widest line of a text with several lines. The & that marks a shortcut letter is not
// drawn, so it is removed first: "&Save" is measured as "Save".
int Advance(const QWidget* w, const QString& text) {
    int widest = 0;
    for (const QString& line : QString(text).remove('&').split('\n'))
        widest = std::max(widest, w->fontMetrics().horizontalAdvance(line));
    return widest;
}

// Every caption the window shows, with the room it has: labels, buttons, group titles, list headers,
// list entries and the window's title.
std::vector<Shown> ShownTexts(const QWidget* top) {
    // The window's title comes first. The system draws it, so it gets -1 and is checked for
    // language only.
    std::vector<Shown> out{{top, top->windowTitle(), -1, 0}};
    for (const auto* l : top->findChildren<QLabel*>()) {
        // Rich text is skipped because its text holds markup, which would be measured as if it
        // were drawn.
        if (!Visible(l, top) || l->text().isEmpty() || l->textFormat() == Qt::RichText) continue;
        const int room = l->wordWrap() ? -1 : l->contentsRect().width() - 2 * l->margin() - l->indent();
        out.push_back({l, l->text(), room, Advance(l, l->text())});
    }
    for (const auto* b : top->findChildren<QAbstractButton*>()) {
        if (!Visible(b, top) || b->text().isEmpty()) continue;
        // Pixels of the button that the text cannot use: the indicator and its gap for check boxes
        // and radio buttons, the frame on both sides for the others, and for an icon its width
        // plus 4.
        int decoration = 0;
        if (qobject_cast<const QCheckBox*>(b) || qobject_cast<const QRadioButton*>(b))
            decoration = b->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, b) +
                         b->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, b);
        else
            decoration = 2 * b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
        if (!b->icon().isNull()) decoration += b->iconSize().width() + 4;
        out.push_back({b, b->text(), b->width() - decoration, Advance(b, b->text())});
        // A tooltip has its own window and takes no room from the button, so only its language
        // matters.
        if (!b->toolTip().isEmpty()) out.push_back({b, b->toolTip(), -1, 0});
    }
    for (const auto* g : top->findChildren<QGroupBox*>())
        if (Visible(g, top)) out.push_back({g, g->title(), g->width() - 16, Advance(g, g->title())});
    for (const auto* t : top->findChildren<QTableWidget*>()) {
        if (!Visible(t, top)) continue;
        const QHeaderView* header = t->horizontalHeader();
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        // Columns without a header item and hidden columns are passed over. A section loses the
        // style's header margin on both sides before its text is compared.
        for (int c = 0; c < t->columnCount(); ++c)
            if (const auto* h = t->horizontalHeaderItem(c); h && !t->isColumnHidden(c))
                out.push_back(
                    {t, h->text(), header->sectionSize(c) - 2 * margin, Advance(header, h->text())});
    }
    // Visibility is part of the loop condition, so a hidden list adds nothing. Entries get -1 and
    // are not measured.
    for (const auto* list : top->findChildren<QListWidget*>())
        for (int i = 0; Visible(list, top) && i < list->count(); ++i)
            out.push_back({list, list->item(i)->text(), -1, 0});
    return out;
}

bool HasChinese(const QString& s) {
    // Besides the ideographs, the ranges cover Chinese punctuation and full-width forms, so a
    // translated caption that kept a full-width colon still counts as Chinese.
    static const QRegularExpression han(
        QStringLiteral("[\\x{3000}-\\x{303F}\\x{4E00}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
    return s.contains(han);
}

std::string Describe(const Shown& s) {
    return (s.widget->objectName() + " " + s.widget->metaObject()->className() + ": \"" + s.text + "\"")
        .toStdString();
}

class LanguageTest : public UiTest {
  protected:
    bool english() const { return i18n::CurrentLanguage() == i18n::Language::English; }
    QString suffix() const { return english() ? "_en" : "_zh"; }

    // English: no Chinese character anywhere and every caption fits; Chinese: the captions are Chinese.
    void checkSpeaks(QWidget* top, const QString& name) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(top));
        // Layout changes may still be queued after the window is exposed; the widths are right
        // only once they are done.
        QApplication::processEvents();
        const std::vector<Shown> texts = ShownTexts(top);
        // Guards against a pass with nothing checked: if almost no text were collected, the loop
        // below would find no fault.
        ASSERT_GT(texts.size(), 5u);
        int chinese = 0, captions = 0;
        for (const Shown& s : texts) {
            // Only texts with a known room count as captions and are measured; -1 marks those that
            // may wrap or elide.
            if (s.available >= 0) {
                ++captions;
                EXPECT_LE(s.needed, s.available) << "cut off: " << Describe(s);
            }
            if (HasChinese(s.text)) {
                ++chinese;
                EXPECT_FALSE(english()) << "Chinese left: " << Describe(s);
            }
        }
        // Some texts, such as file names and numbers, hold no Chinese in either language, so not
        // all are required to. With 21 measured captions, more than 10 texts must be Chinese.
        if (!english()) {
            EXPECT_GT(chinese, captions / 2) << name.toStdString();
        }
        screenshot(top, name + suffix());
    }

    // An album of two pictures and one song, selected.
    void makeAlbum() {
        pub::AlbumStore& s = pub::Store();
        s.Open(ui::S(home()));
        s.CreateAlbum("Holiday");
        s.SelectAlbum(0);
        s.ImportPictures({ui::S(makePicture("beach.jpg", 320, 240, 200)), ui::S(makePicture("hill.jpg"))});
        s.Pics[0].setEffect(42);
        s.SaveInfo("P");
        s.ImportMusic({ui::S(makeSong("song.mp3", 3))});
    }
};

TEST_F(LanguageTest, MainWindowSpeaksTheChosenLanguage) {
    makeAlbum();
    TFrmMain w;
    w.show();
    checkSpeaks(&w, "language_main_pictures");
    EXPECT_EQ(w.SbtNewAblm->text(), english() ? QString("New album") : QStringLiteral("新建相册"));
    // Switches the main window to the song list, whose captions are checked as a second view.
    w.SbtEditMusic->click();
    checkSpeaks(&w, "language_main_music");
    EXPECT_EQ(w.PnlListTile->text(), english() ? QString("Songs of this album [1]")
                                               : QStringLiteral("当前相册全部音乐列表 [共1张音乐]"));

    // The new-album dialog with a name that already exists, and the question before deleting an album.
    OnModal<TFrmAddA>([this](TFrmAddA* d) {
        // The album made above has the same name, so the dialog is checked in the state it has for
        // a name already taken.
        d->Edt->setText("Holiday");
        checkSpeaks(d, "language_new_album");
        d->close();
    });
    // The click does not return while the modal dialog is open, so the action that closes it had
    // to be queued before.
    w.SbtNewAblm->click();
    SelectRow(w.LvwA, 0);
    w.RefreshView();
    // The hook answers No by default, so the question is recorded and the album stays.
    w.SbtDelA->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(HasChinese(messages[0].caption + messages[0].text), !english())
        << messages[0].text.toStdString();
}

TEST_F(LanguageTest, EditorSpeaksTheChosenLanguage) {
    makeAlbum();
    pub::Store().CurPic = 0;
    // Two rows for the two pictures and the five columns of the main window's list.
    QTableWidget list(2, 5);
    TFrmEditP ed(nullptr, &list);
    ed.show();
    checkSpeaks(&ed, "language_editor");
    EXPECT_EQ(ed.BtnSave->text(), english() ? QString("Save") : QStringLiteral("保存"));
}

TEST_F(LanguageTest, ProductionDialogSpeaksTheChosenLanguage) {
    makeAlbum();
    TFrmMake d;
    d.show();
    checkSpeaks(&d, "language_production");
    EXPECT_EQ(d.SbtnMake->text(), english() ? QString("Make video") : QStringLiteral("生成相册"));
}

}  // namespace

namespace {

// The checks made before a run speak the window's language: the refusal of an image the disc cannot
// hold, and the state line that says a movie will not fit, at the dialog's smallest and a large size.
TEST_F(LanguageTest, ProductionDialogSaysWhatWillNotFitInTheChosenLanguage) {
    makeAlbum();
    // Two pictures of an hour each make a movie of more than two hours, too much for the disc of
    // the format the dialog starts with.
    for (auto& p : pub::Store().Pics) p.setStayTime(3600);
    TFrmMake d;
    d.show();
    d.EdtOut->setText(qEnvironmentVariable("XDG_VIDEOS_DIR") + "/long.mpg");
    d.BoxImage->CboxImage->click();
    d.SbtnMake->click();
    // One message means the run was refused at the image check.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(HasChinese(messages[0].text), !english()) << messages[0].text.toStdString();
    // The hook only recorded the request and no box was drawn, so a real one is built from it for
    // the screenshot.
    QMessageBox box(messages[0].icon, messages[0].caption, messages[0].text, messages[0].buttons, &d);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    screenshot(&box, "language_disc_too_small_message" + suffix());
    box.close();

    // The second click takes the wish for an image back, so the run is no longer refused and the
    // state line can appear.
    d.BoxImage->CboxImage->click();
    // Stops at the first report with status 3; otherwise the test would encode two hours of video.
    QObject::connect(&d, &TFrmMake::progressShown, &d, [&](int status, qint64, qint64) {
        if (status == 3) d.StopProduction();
    });
    d.SbtnMake->click();
    EXPECT_EQ(HasChinese(d.LCheck->text()), !english()) << d.LCheck->text().toStdString();
    // The capacity is written the same way in both languages, so this check needs no case for
    // each.
    EXPECT_NE(d.LCheck->text().indexOf("834 MB"), -1);
    // The long state line has the least room at the smallest size, where a cut caption would show
    // first.
    d.resize(d.minimumSizeHint());
    checkSpeaks(&d, "language_production_too_long_small");
    d.resize(1400, 900);
    checkSpeaks(&d, "language_production_too_long_large");
}

}  // namespace
