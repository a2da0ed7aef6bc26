// The main window, the new-album and import dialogs, the splash and the scrolling notice.
#include "tests/app/ui/ui_fixture.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QScrollBar>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "app/store/helpers.h"
#include "app/store/pub.h"
#include "app/ui/frm_add_a.h"
#include "app/ui/frm_add_p.h"
#include "app/ui/frm_main.h"
#include "app/ui/frm_splash.h"
#include "app/ui/qor_scroll_text.h"

namespace {

// The handler is registered before the click because a modal dialog keeps click() from returning
// until it closes. The handler therefore has to close the dialog itself; a successful add leaves
// it open.
void CreateAlbumThroughWindow(TFrmMain& w, const QString& name) {
    OnModal<TFrmAddA>([name](TFrmAddA* d) {
        // The text must come first: the add button is disabled while the field is empty, and
        // click() on a disabled button does nothing.
        d->Edt->setText(name);
        d->BtnAdd->click();
        d->close();
    });
    w.SbtNewAblm->click();
}

}  // namespace

// No album is created here, so the captions carry 暂无 (none) and the buttons that need an album or
// its contents stay disabled.
TEST_F(UiTest, MainWindowWithNoAlbums) {
    TFrmMain w;
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("albrava2009  V9.0"));
    EXPECT_EQ(w.PnlAllAblumTile->text(), QStringLiteral("现有相册列表[暂无]"));
    EXPECT_FALSE(w.BtnAddP->isEnabled());
    EXPECT_FALSE(w.SbtDelA->isEnabled());
    EXPECT_FALSE(w.BtnBeginMake->isEnabled());
    EXPECT_TRUE(w.SbtEditpic->isChecked());
    EXPECT_EQ(w.PnlListTile->text(), QStringLiteral("当前相册全部图片列表 [暂无图片]"));
    EXPECT_EQ(w.PnlCurLook->text(), QStringLiteral("图片预览[暂无]"));
    EXPECT_EQ(w.LvwP->horizontalHeaderItem(3)->text(), QStringLiteral("图片题目"));
    EXPECT_EQ(w.LvwM->horizontalHeaderItem(4)->text(), QStringLiteral("备注信息"));
    EXPECT_EQ(w.BtnUP->toolTip(), QStringLiteral("当前项向前移动"));
    EXPECT_EQ(w.BtnNP->toolTip(), QStringLiteral("浏览下幅图片"));
    EXPECT_EQ(w.size(), QSize(800, 567));

    // "关于" shows the splash form again, modally; a click closes it.
    bool shown = false;
    // Visibility is recorded before the mouse click, since that click closes the splash and so
    // lets PnlReg->click() return.
    OnModal<TForm1login>([&](TForm1login* splash) {
        shown = splash->isVisible();
        QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(10, 10));
    });
    w.PnlReg->click();
    // Without this flag the test would also pass if the button opened nothing, because the handler
    // would simply not run.
    EXPECT_TRUE(shown);
}

TEST_F(UiTest, NewAlbumDialogHintsAndFilter) {
    // No main window exists in this test, so it opens the shared store itself before the dialog
    // reads the album list.
    pub::Store().Open(ui::S(home()));
    TFrmAddA d;
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("添加相册"));
    EXPECT_EQ(d.Lab->text(), QStringLiteral("系统已有相册列表(暂无)："));
    EXPECT_FALSE(d.BtnAdd->isEnabled());

    struct Case {
        QString typed, notice;
        bool enabled;
    };
    // Three spaces give the same hint as an empty field, so a blank name counts as no name. The
    // blank row comes first so that the following "" is a real change; QLineEdit signals
    // textChanged only when the text differs.
    const Case cases[] = {
        {"   ", " 提示：请输入新的相册名称!", false},
        {"", " 提示：请输入新的相册名称!", false},
        {"A1", " 提示：当前已经输入的相册名称系统还没有,可以创建!", true},
    };
    for (const Case& c : cases) {
        d.Edt->setText(c.typed);
        EXPECT_EQ(d.PnlNotice->text(), c.notice) << c.typed.toStdString();
        EXPECT_EQ(d.BtnAdd->isEnabled(), c.enabled) << c.typed.toStdString();
    }
    // Enter creates the album; the dialog stays open for the next one.
    d.Edt->setText("A1");
    QTest::keyClick(d.Edt, Qt::Key_Return);
    EXPECT_EQ(pub::Store().AlbumCount(), 1);
    EXPECT_EQ(d.Lst->count(), 1);
    EXPECT_EQ(d.Lab->text(), QStringLiteral("系统已有相册列表(共1个)："));
    // Creating the album empties the field, which disables the add button again, while
    // AlbumCreated() keeps the fact that something was added.
    EXPECT_TRUE(d.Edt->text().isEmpty());
    EXPECT_FALSE(d.BtnAdd->isEnabled());
    EXPECT_TRUE(d.AlbumCreated());

    // The same name that was accepted a moment ago is now refused while it is being entered,
    // before any attempt to create it.
    d.Edt->setText("A1");
    EXPECT_EQ(d.PnlNotice->text(), QStringLiteral(" 提示：现输入的相册名称已存在,创建无效!"));
    EXPECT_FALSE(d.BtnAdd->isEnabled());

    // Typed and pasted characters that a folder name cannot hold are dropped.
    d.Edt->clear();
    // keyClicks sends one key at a time, so the slash and the colon are dropped in passing and
    // "a/b:c" ends as "abc".
    QTest::keyClicks(d.Edt, "a/b:c");
    EXPECT_EQ(d.Edt->text(), QStringLiteral("abc"));
    d.Edt->setText(QStringLiteral("x\\y*?|\"<>z"));
    EXPECT_EQ(d.Edt->text(), QStringLiteral("xyz"));
    d.Edt->setText(QStringLiteral("新相册"));
    screenshot(&d, "new_album_dialog");
}

// Walks one album from empty to ready for production. Pictures come first, then songs one at a
// time, so the moment when the production button becomes enabled can be pinned down.
TEST_F(UiTest, ImportsEnableProductionAndPagesShowTheirLists) {
    TFrmMain w;
    w.show();
    CreateAlbumThroughWindow(w, "Trip");
    EXPECT_EQ(w.PnlAllAblumTile->text(), QStringLiteral("现有相册列表[共1个]"));
    EXPECT_EQ(w.PnlCurAblmTile->text(), QStringLiteral("编辑相册《Trip》中的图片与音乐"));
    EXPECT_TRUE(w.BtnAddP->isEnabled());

    QStringList pictures = {makePicture("sea.jpg", 320, 240, 180), makePicture("hill.jpg", 200, 300, 90)};
    QStringList songs = {makeSong("one.mp3", 1.5), makeSong("two.mp3", 2.5)};
    // A pointer to the list, not a copy: the hook sees both a switch to the other list and a new
    // value assigned to the same one.
    QStringList* next = &pictures;
    // ChooseFiles takes the place of the file dialog, so no modal window opens. It also checks
    // that the window asks for the right kind: music must be true exactly when next points at
    // songs.
    w.ChooseFiles = [&](bool music) {
        EXPECT_EQ(music, next == &songs);
        return *next;
    };
    w.BtnAddP->click();
    EXPECT_EQ(w.LvwP->rowCount(), 2);
    EXPECT_EQ(w.LvwP->item(0, 1)->text(), "3");
    EXPECT_EQ(w.LvwP->item(0, 2)->text(), QStringLiteral("随机效果"));
    // Column 4 shows the source file's name, although the album stores the picture under a
    // numbered name of its own.
    EXPECT_EQ(w.LvwP->item(1, 4)->text(), "hill.jpg");
    // After an import the last added row is current. With two pictures that is row 1, shown to the
    // user as 第2张 (number 2), so "next" is disabled and "previous" enabled.
    EXPECT_EQ(SelectedRow(w.LvwP), 1);
    EXPECT_EQ(w.PnlCurLook->text(), QStringLiteral("图片预览[第2张]"));
    EXPECT_TRUE(w.ImgPicShow->isVisible());
    EXPECT_FALSE(w.BtnBeginMake->isEnabled()) << "pictures and no songs";
    EXPECT_FALSE(w.BtnNP->isEnabled());
    EXPECT_TRUE(w.BtnPP->isEnabled());
    screenshot(&w, "main_window_pictures");

    // Both pages share BtnAddP, BtnNP and the captions; changing the page changes their texts and
    // the list they act on.
    w.SbtEditMusic->click();
    EXPECT_EQ(w.Page(), 1);
    EXPECT_FALSE(w.BtnEditP->isVisible());
    EXPECT_EQ(w.BtnAddP->text(), QStringLiteral("继续加入音乐"));
    EXPECT_EQ(w.PnlListTile->text(), QStringLiteral("当前相册全部音乐列表 [暂无音乐]"));
    // The switch has to come before the next click, or the hook would hand out pictures and its
    // own check would fail.
    next = &songs;
    // Cut to one path so that the first import adds a single song, enough to enable production
    // when pictures are already there.
    songs = {songs[0]};
    w.BtnAddP->click();
    EXPECT_EQ(w.LvwM->rowCount(), 1);
    EXPECT_TRUE(w.BtnBeginMake->isEnabled()) << "after the first song";
    // A second import appends to the list instead of replacing it, so this song becomes row 1.
    songs = {makeSong("two.mp3", 2.5)};
    w.BtnAddP->click();
    ASSERT_EQ(w.LvwM->rowCount(), 2);
    EXPECT_EQ(w.LvwM->item(1, 2)->text(), "two.mp3");
    EXPECT_EQ(w.PnlListTile->text(), QStringLiteral("当前相册全部音乐列表 [共2张音乐]"));

    // On the song before the last, "next" makes the last one current and hands it to the player.
    SelectRow(w.LvwM, 0);
    // Brings the buttons and the preview in line with row 0 before the "next" button is checked
    // and pressed.
    w.RefreshView();
    EXPECT_TRUE(w.BtnNP->isEnabled());
    w.BtnNP->click();
    EXPECT_EQ(SelectedRow(w.LvwM), 1);
    EXPECT_EQ(w.PnlCurLook->text(), QStringLiteral("音乐视听[第2张]"));
    // The player gets the file in the album folder, not the chosen source. Numbering starts at 0,
    // so the second song, two.mp3, is M1.mp3.
    EXPECT_TRUE(w.PlayerFileName().endsWith("/Trip/M1.mp3")) << w.PlayerFileName().toStdString();
    EXPECT_FALSE(w.BtnNP->isEnabled());
    // The expected value is taken from the disc: playing is offered exactly when the player's file
    // exists.
    EXPECT_EQ(w.SbtPlay->isEnabled(), QFile::exists(w.PlayerFileName()));
    screenshot(&w, "main_window_music");

    // Delete on the list removes the current song without a question.
    w.LvwM->setFocus();
    QTest::keyClick(w.LvwM, Qt::Key_Delete);
    EXPECT_EQ(w.LvwM->rowCount(), 1);
    EXPECT_TRUE(messages.empty());
}

TEST_F(UiTest, DeletingAnAlbumAsksWithItsCounts) {
    {
        // The albums are filled through the store before the window exists, so the window has to
        // pick them up when it starts. Creation order gives the rows: Full is 0, Empty is 1.
        pub::AlbumStore& s = pub::Store();
        s.Open(ui::S(home()));
        s.CreateAlbum("Full");
        s.CreateAlbum("Empty");
        // Imports go into the selected album, so Full must be selected before the pictures and
        // songs are added.
        s.SelectAlbum(0);
        s.ImportPictures(
            {ui::S(makePicture("a.jpg")), ui::S(makePicture("b.jpg")), ui::S(makePicture("c.jpg"))});
        s.ImportMusic({ui::S(makeSong("x.mp3", 1)), ui::S(makeSong("y.mp3", 1))});
    }
    TFrmMain w;
    w.show();
    ASSERT_EQ(w.LvwA->rowCount(), 2);
    EXPECT_EQ(SelectedRow(w.LvwA), 0);
    // The reply is set before the click, because the question is asked and answered while click()
    // is still running.
    answer = QMessageBox::No;
    w.SbtDelA->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("当前相册已有3张图片和2首音乐，确定要删除本相册吗？"));
    EXPECT_EQ(messages[0].caption, QStringLiteral("提示"));
    EXPECT_EQ(w.LvwA->rowCount(), 2);
    EXPECT_EQ(w.LvwP->rowCount(), 3);
    EXPECT_EQ(w.LvwM->rowCount(), 2);
    // After "No" the files must be untouched as well as the lists; P2.jpg is the third picture,
    // counted from 0.
    EXPECT_TRUE(QFile::exists(home() + "Full/P2.jpg"));

    // Selecting the other album forgets the first one's picture and song.
    SelectRow(w.LvwA, 1);
    // Raises the list's selection signal explicitly, so the checks below do not depend on
    // SelectRow raising it.
    emit w.LvwA->itemSelectionChanged();
    EXPECT_FALSE(w.ImgPicShow->isVisible());
    EXPECT_TRUE(w.PlayerFileName().isEmpty());
    EXPECT_EQ(w.LvwP->rowCount(), 0);

    // An empty album goes without a question; the Delete key follows the button's rules.
    messages.clear();
    w.LvwA->setFocus();
    QTest::keyClick(w.LvwA, Qt::Key_Delete);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(w.LvwA->rowCount(), 1);
    // With Empty gone, the remaining album is current again and its three pictures are back in the
    // list.
    EXPECT_EQ(w.LvwP->rowCount(), 3);

    answer = QMessageBox::Yes;
    w.SbtDelA->click();
    EXPECT_EQ(w.LvwA->rowCount(), 0);
    // A confirmed deletion removes the album's folder from the disc, not just its row.
    EXPECT_FALSE(QFile::exists(home() + "Full"));
    EXPECT_EQ(w.PnlAllAblumTile->text(), QStringLiteral("现有相册列表[暂无]"));
    EXPECT_FALSE(w.BtnBeginMake->isEnabled());
}

TEST_F(UiTest, CancelDuringTheThirdOfFiveKeepsThree) {
    pub::AlbumStore& s = pub::Store();
    s.Open(ui::S(home()));
    s.CreateAlbum("Five");
    s.SelectAlbum(0);
    QStringList paths;
    for (int i = 0; i < 5; ++i) paths << makePicture(QStringLiteral("p%1.jpg").arg(i), 800, 600, i * 60);
    // Building the dialog only queues the paths; importing starts with Run(), which allows the
    // first label to be checked beforehand.
    TFrmAddP d(nullptr, paths);
    // Before the first file starts, the dialog already names it (no placeholder path).
    EXPECT_EQ(d.Label2->text(), paths[0]);
    EXPECT_EQ(d.Label1->text(), QStringLiteral("正在导入文件：（1/5）"));
    d.show();
    screenshot(&d, "import_before_start");
    QStringList seen;
    // The slot runs inside Run(), as each file starts, and i counts from 1 like the label.
    // Cancelling at i == 3 does not drop the file already started: it is finished, and files 4 and
    // 5 never start.
    QObject::connect(&d, &TImportDialog::fileStarted, [&](int i, int, const QString&) {
        seen << d.Label1->text();
        if (i == 3) {
            screenshot(&d, "import_in_progress");
            d.Button1->click();
        }
    });
    // Run() returns true although the import was cancelled, as pictures were added; the
    // cancellation is reported separately in Result().
    EXPECT_TRUE(d.Run());
    EXPECT_EQ(seen.last(), QStringLiteral("正在导入文件：（3/5）"));
    EXPECT_EQ(seen.size(), 3);
    EXPECT_TRUE(d.Result().cancelled);
    s.SelectAlbum(0);  // reread from disc: the three records were saved
    ASSERT_EQ(s.PicCount(), 3);
    EXPECT_EQ(s.Pics[2].FileName(), "P2.jpg");
    EXPECT_TRUE(QFile::exists(home() + "Five/P2.jpg"));
    // The names count from 0, so three kept pictures are P0 to P2, and P3.jpg would be the fourth.
    EXPECT_FALSE(QFile::exists(home() + "Five/P3.jpg"));
}

TEST_F(UiTest, CorruptSecondPictureIsSkippedAndListed) {
    pub::AlbumStore& s = pub::Store();
    s.Open(ui::S(home()));
    s.CreateAlbum("Mixed");
    s.SelectAlbum(0);
    // The broken file stands between two good ones to show that the import carries on after a
    // failure.
    const QStringList paths = {makePicture("good1.jpg"), makeCorruptPicture("broken.jpg"),
                               makePicture("good2.jpg")};
    answer = QMessageBox::Ok;
    EXPECT_TRUE(ImportPictureFiles(nullptr, paths));
    ASSERT_EQ(s.PicCount(), 2);
    EXPECT_EQ(s.Pics[0].FileName(), "P0.jpg");
    // A skipped file uses up no number: good2.jpg is the third path but becomes P1.jpg, and its
    // remark still names the source.
    EXPECT_EQ(s.Pics[1].FileName(), "P1.jpg");
    EXPECT_EQ(s.Pics[1].Remark(), "good2.jpg");
    ASSERT_EQ(messages.size(), 1u) << "one message for all skipped files";
    EXPECT_TRUE(messages[0].text.contains("broken.jpg"));
}

TEST_F(UiTest, PictureFilterDropsMetafilesWithoutALoader) {
    QString note;
    const QStringList filters = PictureOpenFilters(&note);
    ASSERT_GE(filters.size(), 7);
    EXPECT_TRUE(filters[0].startsWith("All (*.jpg *.jpeg *.bmp *.tif *.tiff *.ico"));
    EXPECT_EQ(filters[1], "JPEG Image File (*.jpg)");
    EXPECT_TRUE(filters.last().contains("*.png"));
    // Which image loaders are present depends on the installation, so the note is required only
    // when no filter offers emf.
    if (!filters.join(' ').contains("emf")) {
        EXPECT_FALSE(note.isEmpty());
    }
}

TEST_F(UiTest, ScrollTextSteps) {
    TQorScrollText t;
    t.resize(200, 25);
    EXPECT_TRUE(t.Active());
    EXPECT_EQ(t.Interval(), 200);
    EXPECT_EQ(t.Step(), 5);
    EXPECT_EQ(t.ScrollDirection(), sdLeft);
    t.SetQorScrollText(QString(20, QChar(0x4E2D)));  // 20 double-byte characters, 12-pixel font
    // Twenty characters of 12 pixels make 240, taken as a lower limit because the font actually
    // used may be wider.
    EXPECT_GE(t.TextWidth(), 240);
    EXPECT_EQ(t.ScrollPos(), 0);

    const int width = t.TextWidth();
    int steps = 0;
    // The text moves left by 5 until it has passed its own width, then jumps to a positive
    // position. The limit of 1000 keeps a text that does not move from looping forever.
    while (t.ScrollPos() <= 0 && steps < 1000) {
        const int before = t.ScrollPos();
        t.ScrollStep();
        ++steps;
        if (t.ScrollPos() > 0) break;
        EXPECT_EQ(t.ScrollPos(), before - 5);
    }
    // At a width of 240, step 48 reaches -240, which is not yet past the end; step 49 wraps, and
    // 240 / 5 + 1 = 49. A width of 243 also gives 49, as the division rounds down.
    EXPECT_EQ(steps, width / 5 + 1);
    EXPECT_EQ(t.ScrollPos(), t.contentsRect().width() - 1) << "re-enters at the right edge";

    t.SetStep(200);
    EXPECT_EQ(t.Step(), 5) << "a step as wide as the area is refused";
    // The area is 200 wide, so 199 is the largest step accepted.
    t.SetStep(199);
    EXPECT_EQ(t.Step(), 199);
    t.SetStep(5);

    // Choosing a direction also resets the layout: scrolling up turns word wrap on, aligns to the
    // top and returns the position to 0.
    t.SetScrollDirection(sdUp);
    EXPECT_TRUE(t.WordWrap());
    EXPECT_EQ(t.Layout(), tlTop);
    EXPECT_EQ(t.ScrollPos(), 0);
    t.SetAlignment(taCenter);
    EXPECT_EQ(t.Alignment(), taCenter);
    // Going back to the left turns wrapping off and replaces the centred alignment set just
    // before.
    t.SetScrollDirection(sdLeft);
    EXPECT_FALSE(t.WordWrap());
    EXPECT_EQ(t.Alignment(), taLeftJustify);

    int raised = 0;
    // Called once the text has left the area. Setting abort stops the scrolling at that point, so
    // the position stays beyond -TextWidth() instead of jumping to the right edge.
    t.OnFrameScrolled = [&](TScrollDirect d, int pos, bool& abort) {
        EXPECT_EQ(d, sdLeft);
        EXPECT_LT(pos, 0);
        ++raised;
        abort = true;
    };
    // The loop normally ends when the abort clears Active(); the count is a safeguard against a
    // text that keeps scrolling.
    for (int i = 0; i < 1000 && t.Active(); ++i) t.ScrollStep();
    EXPECT_EQ(raised, 1);
    EXPECT_FALSE(t.Active());
    EXPECT_LT(t.ScrollPos(), -t.TextWidth()) << "stays out of sight";
    // The widest line counts, not the sum of the lines: four double-byte characters at 12 pixels
    // give 48, and "ab" is narrower. The negative size is used by its amount.
    EXPECT_EQ(EstimateTextWidth(QStringLiteral("ab\n中文中文"), -12), 48);
}

TEST_F(UiTest, SplashWaitsAndClosesOnClick) {
    const long long waited = SplashWait();
    // A range instead of an exact value, since the length of a wait varies with the load of the
    // machine.
    EXPECT_GE(waited, 990);
    EXPECT_LE(waited, 2100);
    TForm1login splash(nullptr, false);
    EXPECT_EQ(splash.size(), QSize(711, 292));
    EXPECT_EQ(splash.Label1->text(), "Var 2009");
    EXPECT_EQ(splash.Label1->pos(), QPoint(600, 96));
    const QImage picture = TForm1login::SplashPicture().toImage();
    EXPECT_EQ(picture.size(), QSize(711, 292));
    splash.show();
    screenshot(&splash, "splash");
    QTest::mouseClick(&splash, Qt::LeftButton, {}, QPoint(300, 150));
    EXPECT_FALSE(splash.isVisible());
}

TEST_F(UiTest, WindowRemembersItsSize) {
    {
        // The inner scope closes and destroys the first window before the second is built, so the
        // size has to come from what was saved.
        TFrmMain w;
        w.show();
        w.resize(900, 640);
        w.close();
    }
    TFrmMain again;
    // The window is not shown here: the saved size must already be in place after construction.
    EXPECT_EQ(again.size(), QSize(900, 640));
}

// Also run at QT_SCALE_FACTOR=2 (ui_windows_test_2x).
TEST_F(UiTest, StartUpPreviewFitsItsArea) {
    pub::AlbumStore& s = pub::Store();
    s.Open(ui::S(home()));
    s.CreateAlbum("Fit");
    s.SelectAlbum(0);
    // One picture is wide and one is tall, so both the width and the height get a turn at limiting
    // the fit.
    s.ImportPictures(
        {ui::S(makePicture("wide.jpg", 640, 360, 30)), ui::S(makePicture("tall.jpg", 240, 400))});
    TFrmMain w;
    w.show();
    // Layouts settle only once the window is on screen; measured earlier, Image1 could still have
    // a provisional size.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::processEvents();
    // Computes the expected rectangle afresh from the current pixmap and the current area, so the
    // same check holds after a resize or a change of picture.
    auto fitted = [&] {
        const QSize picture = w.ImgPicShow->pixmap().size();
        pub::FitRect r;
        EXPECT_TRUE(
            pub::FitImage(picture.width(), picture.height(), w.Image1->width(), w.Image1->height(), r));
        return QRect(r.left, r.top, r.width, r.height);
    };
    ASSERT_TRUE(w.ImgPicShow->isVisible());
    EXPECT_EQ(w.ImgPicShow->geometry(), fitted());
    // A picture kept in proportion touches its area in at least one direction; the 2 pixels allow
    // for rounding. This catches a preview that is placed consistently but too small.
    auto fills = [&] {
        return w.ImgPicShow->width() >= w.Image1->width() - 2 ||
               w.ImgPicShow->height() >= w.Image1->height() - 2;
    };
    EXPECT_TRUE(fills());
    // Keeps the screenshots of runs at different scale factors from overwriting each other.
    const QString scale = QStringLiteral("_%1x").arg(w.devicePixelRatioF());
    screenshot(&w, "main_window_startup_preview" + scale);

    // The area changes size with the window; the preview follows.
    w.resize(1200, 900);
    // The preview may follow the resize a little later, so the geometry is polled for up to 3
    // seconds. After the button click below it must fit at once.
    ASSERT_TRUE(WaitFor([&] { return w.ImgPicShow->geometry() == fitted(); }, 3000))
        << w.Image1->width() << "x" << w.Image1->height();
    (w.BtnNP->isEnabled() ? w.BtnNP : w.BtnPP)->click();
    EXPECT_EQ(w.ImgPicShow->geometry(), fitted());
    EXPECT_TRUE(fills());
    screenshot(&w, "main_window_large" + scale);
}

// Also run at QT_SCALE_FACTOR=2 (ui_windows_test_2x).
TEST_F(UiTest, ColumnsFollowTheWindow) {
    pub::AlbumStore& s = pub::Store();
    s.Open(ui::S(home()));
    s.CreateAlbum("Meadows");
    s.SelectAlbum(0);
    s.ImportPictures({ui::S(makePicture("GreenMeadowsUnderTheMorningSun.jpg"))});
    TFrmMain w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTableWidget* list = w.LvwP;
    // Pending events are handled first so that the column widths are final. The sum must equal the
    // viewport width exactly: less would leave a gap, more would need the horizontal scroll bar.
    auto check = [&] {
        QApplication::processEvents();
        int sum = 0;
        for (int c = 0; c < list->columnCount(); ++c) sum += list->columnWidth(c);
        EXPECT_EQ(sum, list->viewport()->width()) << "the last column takes the free width";
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
        const QFontMetrics fm(list->font());
        for (int c = 1; c < list->columnCount(); ++c) {
            const QString text = list->item(0, c)->text();
            EXPECT_GE(list->columnWidth(c), fm.horizontalAdvance(text)) << text.toStdString();
        }
        // The cell in column 1 can be shorter than its heading, so the heading is measured as
        // well.
        EXPECT_GE(list->columnWidth(1), fm.horizontalAdvance(list->horizontalHeaderItem(1)->text()));
    };
    check();
    const int before = list->columnWidth(4), effect = list->columnWidth(2);
    w.resize(w.width() + 300, w.height());
    check();
    // Column 4 takes the whole 300 pixels of the wider window, while the effect column keeps its
    // width.
    EXPECT_EQ(list->columnWidth(4), before + 300);
    EXPECT_EQ(list->columnWidth(2), effect);
    screenshot(&w, QStringLiteral("main_window_columns_%1x").arg(w.devicePixelRatioF()));
}

TEST_F(UiTest, ImportedLastRowIsScrolledIntoView) {
    TFrmMain w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    CreateAlbumThroughWindow(w, "Many");
    QStringList pictures;
    for (int i = 0; i < 24; ++i) pictures << makePicture(QStringLiteral("p%1.jpg").arg(i), 32, 24, i * 15);
    w.ChooseFiles = [&](bool) { return pictures; };
    w.BtnAddP->click();
    ASSERT_EQ(w.LvwP->rowCount(), 24);
    EXPECT_EQ(SelectedRow(w.LvwP), 23);
    // Lets outstanding layout and scrolling finish before the row's position is read.
    QApplication::processEvents();
    // visualItemRect gives viewport coordinates, so it can be compared directly with the
    // viewport's own rectangle; a partly hidden row fails.
    const QRect row = w.LvwP->visualItemRect(w.LvwP->item(23, 4));
    EXPECT_TRUE(w.LvwP->viewport()->rect().contains(row))
        << row.y() << " in " << w.LvwP->viewport()->height();
    screenshot(&w, "main_window_24_pictures");
}

// Without a desktop opener (none found, or one that fails) the help button says where to go.
TEST_F(UiTest, HelpWithoutABrowserShowsTheAddress) {
    // PATH belongs to the whole process, so the old value is kept and put back after the loop for
    // the tests that follow.
    const QByteArray path = qgetenv("PATH");
    const QString bin = home() + "bin/";
    QDir().mkpath(bin);
    QFile failing(bin + "xdg-open");
    ASSERT_TRUE(failing.open(QIODevice::WriteOnly));
    // Stands for an opener that is found but fails. It runs even with PATH cut down to this
    // folder, because /bin/sh is an absolute path and echo and exit are built into the shell.
    failing.write("#!/bin/sh\necho 'no method available' >&2\nexit 3\n");
    failing.close();
    // Without the execute permission the file would not count as a program, and this round would
    // repeat the "no opener" case.
    failing.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    TFrmMain w;
    w.show();
    for (bool present : {false, true}) {
        SCOPED_TRACE(present ? "failing opener" : "no opener");
        // PATH is replaced, not extended, so an opener installed on the system is not found. The
        // "empty/" folder is not created here, which gives the round without one.
        qputenv("PATH", (present ? bin : home() + "empty/").toUtf8());
        messages.clear();
        w.PnlHelp->click();
        // The failure may be reported after click() has returned, so the test waits for the
        // message instead of reading it at once.
        ASSERT_TRUE(WaitFor([&] { return !messages.empty(); }, 10000));
        EXPECT_TRUE(messages[0].text.endsWith("\n" + ui::HelpAddress())) << messages[0].text.toStdString();
        EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("无法打开网页")));
        // The production's "open the folder" goes the same way.
        messages.clear();
        ui::OpenWithDesktop(&w, QUrl::fromLocalFile(src()));
        ASSERT_TRUE(WaitFor([&] { return !messages.empty(); }, 10000));
        EXPECT_EQ(messages[0].text, QStringLiteral("无法打开文件夹，请手动打开：\n") + src());
    }
    qputenv("PATH", path);

    // Shown for real, the path can be selected and copied; buttons the text names carry its words.
    ui::MessageRequest request = messages[0];
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.buttonTexts = {{QMessageBox::Yes, QStringLiteral("确定")}};
    // With the hook removed, ShowMessage opens a real QMessageBox, which the handler below must
    // answer.
    ui::SetMessageHook({});
    bool shown = false;
    OnModal<QMessageBox>([&](QMessageBox* box) {
        shown = true;
        // This is the object name Qt itself gives the text label inside a message box.
        const auto* label = box->findChild<QLabel*>("qt_msgbox_label");
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_EQ(box->button(QMessageBox::Yes)->text(), QStringLiteral("确定"));
        screenshot(box, "open_failed_message");
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_EQ(ui::ShowMessage(&w, request), QMessageBox::Yes);
    EXPECT_TRUE(shown);
}

// Under a Chinese locale Qt's own dialogs speak Chinese like the program; other locales keep Qt's texts.
TEST_F(UiTest, QtDialogsFollowAChineseLocale) {
    ASSERT_TRUE(ui::LoadQtTranslations(QLocale(QLocale::Chinese, QLocale::China)));
    {
        QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("确定要删除本相册吗？"),
                        QMessageBox::Yes | QMessageBox::No);
        box.show();
        EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("是(&Y)"));
        EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("否(&N)"));
        screenshot(&box, "qt_message_box_zh");
    }
    {
        QFileDialog dialog(nullptr, QStringLiteral("继续加入图片"), src());
        // Only Qt's own dialog has the child widgets and translated texts looked up below; a
        // native one would come from the platform.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setNameFilters(PictureOpenFilters());
        dialog.show();
        const auto* lookIn = dialog.findChild<QLabel*>("lookInLabel");
        ASSERT_NE(lookIn, nullptr);
        EXPECT_NE(lookIn->text(), "Look in:");
        // Also catches an untranslated label written differently, for example with a shortcut mark
        // inside it.
        EXPECT_FALSE(lookIn->text().contains("Look")) << lookIn->text().toStdString();
        screenshot(&dialog, "qt_file_dialog_zh");
    }
    {
        QColorDialog colours;
        colours.show();
        const auto* ok = colours.findChild<QDialogButtonBox*>();
        ASSERT_NE(ok, nullptr);
        EXPECT_NE(ok->button(QDialogButtonBox::Ok)->text(), "OK");
        screenshot(&colours, "qt_colour_dialog_zh");
    }
    // False means no Chinese texts were loaded for this locale. The box built afterwards shows
    // "&Yes", so the translation loaded earlier no longer applies.
    EXPECT_FALSE(ui::LoadQtTranslations(QLocale(QLocale::English, QLocale::UnitedStates)));
    QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Yes);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), "&Yes");
}

// The picture dialog's file-type label stays short; a dropped kind is explained in a tool tip.
TEST_F(UiTest, PictureDialogKeepsTheFileTypeLabelShort) {
    pub::Store().Open(ui::S(home()));
    TFrmMain w;
    w.show();
    CreateAlbumThroughWindow(w, "Dialog");
    QString note;
    // Fetches the note for the present set of image loaders, to compare with the dialog's tool
    // tip.
    PictureOpenFilters(&note);
    bool seen = false;
    // ChooseFiles is left unset in this test, so the add button opens the real file dialog.
    OnModal<QFileDialog>([&](QFileDialog* d) {
        seen = true;
        const auto* label = d->findChild<QLabel*>("fileTypeLabel");
        ASSERT_NE(label, nullptr);
        EXPECT_LE(label->text().size(), 16) << label->text().toStdString();
        EXPECT_EQ(label->toolTip(), note);
        screenshot(d, "picture_open_dialog");
        // Rejecting the dialog ends the modal loop without choosing a file, which lets the click
        // below return.
        d->reject();
    });
    w.BtnAddP->click();
    EXPECT_TRUE(seen);
}
