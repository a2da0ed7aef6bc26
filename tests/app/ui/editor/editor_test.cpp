// The picture information editor on a generated album: record display, dwell-time rules, navigation,
// saving and the transition preview.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "app/store/helpers.h"
#include "app/store/pub.h"
#include "app/ui/frm_edit_p.h"
#include "ui_fixture.h"

namespace {

// Drives the picture editor TFrmEditP against the global album store and a bare table that stands
// in for the main window's list. makeAlbum has to run before an editor is built, because the
// editor takes its picture from CurPic and its fields from that record. Preview tests mostly call
// onLookXG, then beginSteps, then onTimer by hand, so the number of drawn steps is exact and no
// real waiting is needed; one test lets the timers run. Saving tests read the record again with
// LoadInfo before they compare it.
class EditorTest : public UiTest {
  protected:
    QTableWidget list;

    // An album of `count` pictures in different colours, with the list rows the main window shows.
    void makeAlbum(int count) {
        pub::AlbumStore& s = pub::Store();
        s.Open(home().toStdString());
        s.CreateAlbum("album");
        s.LoadInfo("A");
        s.SelectAlbum(0);
        std::vector<std::string> files;
        // Width and hue change with the index (160, 200, 240 pixels wide; hue 0, 70, 140), so two
        // pictures cannot be mistaken for each other when preview images are compared.
        for (int i = 0; i < count; ++i)
            files.push_back(makePicture(QString("p%1.jpg").arg(i), 160 + 40 * i, 120, 70 * i).toStdString());
        // A failed ASSERT leaves only this helper, not the calling test, which would then go on
        // with a partly filled album.
        ASSERT_EQ(s.ImportPictures(files).imported, count);
        for (int i = 0; i < count; ++i) {
            s.Pics[i].setStayTime(5);
            s.Pics[i].setEffect(10 + i);
            s.Pics[i].setTitle("picture " + std::to_string(i));
        }
        s.SaveInfo("P");
        list.setColumnCount(5);
        // Only the size is set and the cells hold no items, so a test that later reads a cell
        // without filling it first relies on the editor to have created the item.
        list.setRowCount(count);
        s.CurPic = 0;
    }
    static pub::AlbumStore& store() { return pub::Store(); }
    static void runPreview(TFrmEditP& ed, int ticks) {
        // No events are processed between the calls, so a running Timer1 cannot slip in a step of
        // its own and `ticks` is the exact count.
        for (int i = 0; i < ticks; ++i) ed.onTimer();
    }
};

TEST_F(EditorTest, ShowsTheRecordWithSaveDisabled) {
    makeAlbum(2);
    store().CurPic = 1;
    TFrmEditP ed(nullptr, &list);
    EXPECT_EQ(ed.EdtTM->text(), "picture 1");
    EXPECT_EQ(ed.EdtSJ->text(), "5");
    // The row in LbXG is the effect number itself: picture 1 was stored with effect 10 + 1 = 11.
    // Row 0 is the random choice and rows 1 to 105 are the effects, which gives 106 entries.
    EXPECT_EQ(ed.LbXG->currentRow(), 11);
    EXPECT_EQ(ed.LbXG->count(), 106);
    EXPECT_EQ(ed.LbXG->item(0)->text(), "000 随机效果");
    EXPECT_EQ(ed.LbXG->item(105)->text(), "105 星形顺时针旋转");
    // The title counts from one, so index 1 is shown as 2.
    EXPECT_EQ(ed.windowTitle(), "图片编辑[第[2]张]");
    EXPECT_FALSE(ed.BtnSave->isEnabled());
    ed.EdtTM->setText("picture 1  ");
    EXPECT_FALSE(ed.BtnSave->isEnabled());  // trimmed texts are equal
    ed.LbXG->setCurrentRow(12);
    EXPECT_TRUE(ed.BtnSave->isEnabled());
}

TEST_F(EditorTest, StayTimeZeroShowsThreeAndEnablesSave) {
    makeAlbum(1);
    // A stored time of 0 is shown as 3. The field then differs from the record, so Save is enabled
    // although the user has typed nothing.
    store().Pics[0].setStayTime(0);
    TFrmEditP ed(nullptr, &list);
    EXPECT_EQ(ed.EdtSJ->text(), "3");
    EXPECT_TRUE(ed.BtnSave->isEnabled());
}

TEST_F(EditorTest, NavigationButtonsAtTheEnds) {
    const struct {
        int count, current;
        bool previous, next;
    } cases[] = {{3, 0, false, true}, {3, 1, true, true}, {3, 2, true, false}, {1, 0, false, false}};
    // Each round builds the album again in the same home folder. DeleteAlbum at the end of a round
    // is what lets the next makeAlbum use the name "album" again and find it at index 0.
    for (const auto& c : cases) {
        makeAlbum(c.count);
        store().CurPic = c.current;
        TFrmEditP ed(nullptr, &list);
        EXPECT_EQ(ed.SbtnPP->isEnabled(), c.previous) << c.count << "/" << c.current;
        EXPECT_EQ(ed.SbtnNP->isEnabled(), c.next) << c.count << "/" << c.current;
        store().DeleteAlbum();
    }
}

TEST_F(EditorTest, SteppingMovesTheListAndDropsUnsavedEdits) {
    makeAlbum(3);
    store().CurPic = 1;
    TFrmEditP ed(nullptr, &list);
    // This edit is left unsaved on purpose. Stepping on must drop it, which the last check of the
    // test confirms on picture 1's title.
    ed.EdtTM->setText("changed");
    ed.SbtnNP->click();
    EXPECT_EQ(store().CurPic, 2);
    EXPECT_FALSE(ed.SbtnNP->isEnabled());
    EXPECT_TRUE(ed.SbtnPP->isEnabled());
    EXPECT_FALSE(ed.BtnSave->isEnabled());
    EXPECT_EQ(list.currentRow(), 2);
    // Two steps back, 2 to 1 to 0, pass over the edited picture and end on the first one, where
    // going further back is disabled.
    ed.SbtnPP->click();
    ed.SbtnPP->click();
    EXPECT_EQ(store().CurPic, 0);
    EXPECT_FALSE(ed.SbtnPP->isEnabled());
    EXPECT_EQ(ed.EdtTM->text(), "picture 0");
    EXPECT_EQ(store().Pics[1].Title(), "picture 1");
}

TEST_F(EditorTest, DwellTimeEditRules) {
    makeAlbum(1);
    TFrmEditP ed(nullptr, &list);
    ed.show();
    ed.EdtSJ->clear();
    // Letters and the minus sign are swallowed, so "1a2-" leaves "12". Backspace is ignored as
    // well, which is why the test empties the field with clear().
    QTest::keyClicks(ed.EdtSJ, "1a2-");
    EXPECT_EQ(ed.EdtSJ->text(), "12");
    QTest::keyClick(ed.EdtSJ, Qt::Key_Backspace);
    EXPECT_EQ(ed.EdtSJ->text(), "12");
    QTest::keyClicks(ed.EdtSJ, "99");
    EXPECT_EQ(ed.EdtSJ->text(), "1299");
    // The buttons work on the number in the field. 1 - 1 gives 0, which becomes 3; 3600 + 1 stays
    // at 3600; an empty field counts as 3, so it goes to 4 or 2.
    const struct {
        const char* before;
        int delta;
        const char* after;
    } cases[] = {{"1", -1, "3"},      {"2", -1, "1"}, {"7", 1, "8"},
                 {"3600", 1, "3600"}, {"", 1, "4"},   {"", -1, "2"}};
    for (const auto& c : cases) {
        ed.EdtSJ->setText(c.before);
        (c.delta < 0 ? ed.Btn_X : ed.BtnM)->click();
        EXPECT_EQ(ed.EdtSJ->text(), c.after) << c.before << " " << c.delta;
    }
    // The same limits hold for text set directly, without a button: 0 turns into 3 and 9999 is cut
    // to 3600.
    ed.EdtSJ->setText("0");
    EXPECT_EQ(ed.EdtSJ->text(), "3");
    ed.EdtSJ->setText("9999");
    EXPECT_EQ(ed.EdtSJ->text(), "3600");
    // An empty time is not saved; the user is told why.
    ed.EdtSJ->clear();
    // onSave is called directly, so the check does not depend on whether BtnSave is enabled for an
    // empty time. The single message also shows that none of the typing and button steps above
    // raised one.
    ed.onSave();
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(store().Pics[0].StayTime(), 5);
}

TEST_F(EditorTest, SavingTrimsTheTitleAndUpdatesTheRow) {
    makeAlbum(2);
    TFrmEditP ed(nullptr, &list);
    ed.show();
    ed.EdtTM->clear();
    // Forty typed characters leave 36, the longest title the field takes.
    QTest::keyClicks(ed.EdtTM, QString(40, 'x'));
    EXPECT_EQ(ed.EdtTM->text().size(), 36);
    ed.EdtTM->setText("   a title");
    ed.EdtSJ->setText("9");
    // Row 0 is saved as effect 0. The random choice itself is stored, not an effect picked at
    // saving time.
    ed.LbXG->setCurrentRow(0);
    ASSERT_TRUE(ed.BtnSave->isEnabled());
    ed.BtnSave->click();
    EXPECT_FALSE(ed.BtnSave->isEnabled());
    // Loading the record again makes the checks below look at what was saved and not at values
    // still in memory.
    store().LoadInfo("P");
    EXPECT_EQ(store().Pics[0].Title(), "a title");
    EXPECT_EQ(store().Pics[0].StayTime(), 9);
    EXPECT_EQ(store().Pics[0].Effect(), 0);
    // Column 1 holds the time, 2 the effect's name and 3 the trimmed title. The row had no items
    // before, so the save has to create them.
    EXPECT_EQ(list.item(0, 1)->text(), "9");
    EXPECT_EQ(list.item(0, 2)->text(), QString::fromStdString(pub::EffectName(0)));
    EXPECT_EQ(list.item(0, 3)->text(), "a title");
}

TEST_F(EditorTest, ToAllSetsEveryDwellTime) {
    makeAlbum(3);
    TFrmEditP ed(nullptr, &list);
    // The cells start at "5", so "12" afterwards proves that every row was rewritten, not only the
    // current one. The table takes ownership of the items.
    for (int i = 0; i < 3; ++i) list.setItem(i, 1, new QTableWidgetItem("5"));
    ed.EdtSJ->setText("12");
    ed.BtnToAll->click();
    store().LoadInfo("P");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(store().Pics[i].StayTime(), 12);
        EXPECT_EQ(list.item(i, 1)->text(), "12");
    }
}

TEST_F(EditorTest, PreviewStartsFromTheEmptyPictureOrThePreviousOne) {
    makeAlbum(2);
    {
        TFrmEditP ed(nullptr, &list);
        ed.onLookXG();
        EXPECT_TRUE(ed.PreviewRunning());
        EXPECT_EQ(ed.BtnLookXG->text(), "停止预览");
        // The first picture has no predecessor, so its transition starts from the empty preview.
        // The second one, below, starts from picture 0 as fitted to the preview.
        EXPECT_EQ(ed.OldPic(), TFrmEditP::EmptyPreview());
        EXPECT_EQ(ed.Shown(), ed.OldPic());
        EXPECT_EQ(ed.NewPic(), TFrmEditP::FittedPicture(0));
    }
    store().CurPic = 1;
    TFrmEditP ed(nullptr, &list);
    ed.onLookXG();
    EXPECT_EQ(ed.OldPic(), TFrmEditP::FittedPicture(0));
    EXPECT_EQ(ed.OldPic().format(), QImage::Format_BGR888);
}

TEST_F(EditorTest, PreviewDraws24StepsAndEndsOnThePicture) {
    makeAlbum(2);
    store().CurPic = 1;
    TFrmEditP ed(nullptr, &list);
    ed.LbXG->setCurrentRow(63);
    ed.onLookXG();
    // Called by hand in place of the pause's end: without an event loop PauseTimer cannot fire.
    ed.beginSteps();
    EXPECT_EQ(ed.PreviewEffect(), 63);
    runPreview(ed, 12);
    // Halfway, after 12 of 24 steps, the image must be a mixture: neither the new picture nor the
    // one the transition started from.
    EXPECT_NE(ed.Shown(), ed.NewPic());
    EXPECT_NE(ed.Shown(), TFrmEditP::FittedPicture(0));
    runPreview(ed, 12);
    EXPECT_EQ(ed.StepsDrawn(), 24);
    // Drawing the 24th step does not end the preview. The next tick does: it stops Timer1, leaves
    // the finished picture and restores the button's text.
    EXPECT_TRUE(ed.PreviewRunning());
    ed.onTimer();
    EXPECT_FALSE(ed.PreviewRunning());
    EXPECT_FALSE(ed.Timer1->isActive());
    EXPECT_EQ(ed.Shown(), ed.NewPic());
    EXPECT_EQ(ed.BtnLookXG->text(), "效果预览");
}

TEST_F(EditorTest, PreviewOnTheTimersKeepsTheWindowResponsive) {
    makeAlbum(2);
    store().CurPic = 1;
    TFrmEditP ed(nullptr, &list);
    ed.show();
    ed.onEffectClicked(95);
    EXPECT_EQ(ed.LbXG->toolTip(), ed.LbXG->item(95)->text());
    EXPECT_TRUE(ed.PreviewRunning());
    EXPECT_TRUE(ed.PauseTimer->isActive());
    // The one-second wait does not block: an event due meanwhile is handled while it still runs.
    bool handled = false, duringPause = false;
    // 100 ms lies well inside the one-second pause, so PauseTimer should still be active when this
    // fires. A blocking wait would deliver the event only after the pause.
    QTimer::singleShot(100, [&] {
        handled = true;
        duringPause = ed.PauseTimer->isActive();
    });
    ASSERT_TRUE(WaitFor([&] { return handled; }, 10000));
    EXPECT_TRUE(duringPause);
    // The pause has not ended yet, so the timer that draws the steps must not have started.
    EXPECT_FALSE(ed.Timer1->isActive());
    ASSERT_TRUE(WaitFor([&] { return !ed.PreviewRunning(); }, 5000));
    EXPECT_EQ(ed.StepsDrawn(), 24);
    EXPECT_EQ(ed.Shown(), ed.NewPic());
}

TEST_F(EditorTest, StopEndsThePreview) {
    makeAlbum(2);
    TFrmEditP ed(nullptr, &list);
    ed.LbXG->setCurrentRow(5);
    ed.onLookXG();
    // onLookXG is a toggle: a call while a preview runs stops it. Stopped during the pause, it
    // jumps straight to the new picture without drawing a step.
    ed.onLookXG();  // stopped during the wait
    EXPECT_FALSE(ed.PreviewRunning());
    EXPECT_FALSE(ed.PauseTimer->isActive());
    EXPECT_EQ(ed.Shown(), ed.NewPic());

    ed.onLookXG();
    ed.beginSteps();
    runPreview(ed, 3);
    ed.BtnLookXG->click();
    EXPECT_EQ(ed.BtnLookXG->text(), "效果预览");
    // A tick that arrives after the stop must draw nothing, so the count stays at 3. The checks
    // come after this tick and therefore do not fix whether Timer1 stops at the click or at the
    // tick.
    ed.onTimer();
    EXPECT_FALSE(ed.Timer1->isActive());
    EXPECT_EQ(ed.StepsDrawn(), 3);
    EXPECT_EQ(ed.Shown(), ed.NewPic());
}

TEST_F(EditorTest, RandomEffectPicksOneOfTheTable) {
    makeAlbum(1);
    TFrmEditP ed(nullptr, &list);
    ed.LbXG->setCurrentRow(0);
    // Several rounds, because one random pick could fall into range by luck. Each round stops its
    // preview and adds a tick, so that the next onLookXG starts a preview and does not stop the
    // old one.
    for (int i = 0; i < 5; ++i) {
        ed.onLookXG();
        ed.beginSteps();
        EXPECT_GE(ed.PreviewEffect(), 1);
        EXPECT_LE(ed.PreviewEffect(), 105);
        ed.onLookXG();
        ed.onTimer();
    }
}

TEST_F(EditorTest, MissingPictureShowsBlackWithItsName) {
    makeAlbum(2);
    // Only the stored file goes; the album's record stays, so the editor still has a picture 1 to
    // show.
    QFile::remove(QString::fromStdString(store().PicPath(1)));
    const QImage img = TFrmEditP::FittedPicture(1);
    ASSERT_EQ(img.size(), QSize(185, 153));
    // A pixel near the corner tells the background, away from the text. The scan below then stops
    // at the first pixel that is not black, which must belong to the name.
    EXPECT_EQ(img.pixelColor(2, 2), QColor(Qt::black));
    bool text = false;
    for (int y = 0; y < img.height() && !text; ++y)
        for (int x = 0; x < img.width() && !text; ++x) text = img.pixelColor(x, y) != QColor(Qt::black);
    EXPECT_TRUE(text);
    store().CurPic = 1;
    TFrmEditP ed(nullptr, &list);
    ed.show();
    ed.onLookXG();
    ed.beginSteps();
    // 24 steps and the tick that ends the preview.
    runPreview(ed, 25);
    EXPECT_FALSE(ed.PreviewRunning());
    screenshot(&ed, "editor_missing_picture");  // shows "p1.jpg", the imported file's name
}

TEST_F(EditorTest, ScreenshotsMidPreview) {
    makeAlbum(2);
    store().CurPic = 1;
    TFrmEditP ed(nullptr, &list);
    ed.show();
    // The widths below come from the layout of a shown window, so the test waits until it is
    // exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ed));
    EXPECT_FALSE(ed.LbXG->horizontalScrollBar()->isVisible());
    for (int row : {0, ed.LbXG->count() - 1})
        EXPECT_LE(ed.LbXG->visualItemRect(ed.LbXG->item(row)).width(), ed.LbXG->viewport()->width());
    EXPECT_GE(ed.LbXG->viewport()->width(), ed.LbXG->sizeHintForColumn(0)) << "no effect name is cut";
    for (int effect : {63, 95}) {
        ed.LbXG->setCurrentRow(effect);
        ed.onLookXG();
        ed.beginSteps();
        runPreview(ed, 12);
        screenshot(&ed, QString("editor_preview_effect%1").arg(effect));
        // Stops the preview and lets one tick pass, so the next effect begins with a fresh start
        // instead of a stop.
        ed.onLookXG();
        ed.onTimer();
    }
}

}  // namespace
