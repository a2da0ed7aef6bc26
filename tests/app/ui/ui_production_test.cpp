// The production dialog: its settings, a full VCD production checked by disc-check, and a stop.
#include "tests/app/ui/ui_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include "app/store/pub.h"
#include "app/ui/disc_image_box.h"
#include "app/ui/frm_add_a.h"
#include "app/ui/frm_main.h"
#include "app/ui/frm_make.h"
#include "app/ui/frm_splash.h"

namespace {

// Runs the production dialog from its settings to the finished file. makeAlbum fills the global
// store before a dialog is built, since the dialog takes its times and names from the selected
// album. A click on SbtnMake returns only when the production is over; handlers connected to
// progressShown act while it runs, and afterwards the tests read LastResult, the labels, the
// recorded messages and the files. `answer` is set before the click because it decides what the
// closing message box gets. External programs check the finished movies.
class MakeTest : public UiTest {
  protected:
    // A tiny album: two small pictures shown one second each and one song as long as the video.
    void makeAlbum(int pictures = 2, double songSeconds = 6.5) {
        pub::AlbumStore& s = pub::Store();
        s.Open(ui::S(home()));
        s.CreateAlbum("Tiny");
        s.SelectAlbum(0);
        std::vector<std::string> pics;
        // Heights are 120, 80 and 40, so the pictures differ in shape. A fourth would have height
        // 0 and could not be saved, so `pictures` must not exceed 3.
        for (int i = 0; i < pictures; ++i)
            pics.push_back(ui::S(makePicture(QStringLiteral("p%1.jpg").arg(i), 160, 120 - i * 40, i * 120)));
        s.ImportPictures(pics);
        for (auto& p : s.Pics) {
            p.setStayTime(1);
            p.setTitle("Title");
        }
        s.Pics[0].setEffect(1);
        s.SaveInfo("P");
        s.ImportMusic({ui::S(makeSong("song.mp3", songSeconds))});
        // These checks leave only this helper when they fail; the test that called it goes on.
        ASSERT_EQ(s.PicCount(), pictures);
        ASSERT_EQ(s.MusicCount(), 1);
    }
};

// The colour the screen shows in the middle of the dialog's preview (what was last flushed, not a fresh
// paint).
QColor ShownPreviewCentre(TFrmMake& d) {
    // Reads the pixels from the screen and not from the widget, because grabbing the widget would
    // paint it afresh and hide a preview that was never flushed.
    const QImage shown = d.screen()->grabWindow(d.winId()).toImage();
    const QPoint centre = d.PnlBack->mapTo(&d, d.PreviewRect().center());
    // The grabbed image is in device pixels. With a ratio of 2, the point (100, 80) of the dialog
    // is read at (200, 160).
    return shown.pixelColor(centre * d.devicePixelRatioF());
}

}  // namespace

TEST_F(MakeTest, SettingsAndStartValues) {
    makeAlbum(3, 4.5);
    // A folder with a picture's name; the list of background pictures must leave it out.
    QDir().mkpath(home() + "BackPic/x.jpg");
    // Capital letters and the longer ending .jpeg must both be recognised.
    QFile::copy(src() + "p0.jpg", home() + "BackPic/a.JPG");
    QFile::copy(src() + "p1.jpg", home() + "BackPic/b.jpeg");
    // With VCD-0.mpg taken, the dialog has to suggest VCD-1.mpg.
    QFile(qEnvironmentVariable("XDG_VIDEOS_DIR") + "/VCD-0.mpg").open(QIODevice::WriteOnly);
    TFrmMake d;
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("相册《Tiny》VCD视频文件制作"));
    EXPECT_TRUE(d.EdtOut->text().endsWith("/VCD-1.mpg")) << d.EdtOut->text().toStdString();
    EXPECT_TRUE(d.EdtOut->isReadOnly());
    // Three pictures of one second, each with a transition of about two seconds: 3 * (1 + 2) = 9.
    EXPECT_EQ(d.LPicTime->text(), QStringLiteral("全部图片播放时间:00 时 00 分 09 秒"));
    // The song lasts 4.5 seconds; the fraction is dropped in the display.
    EXPECT_EQ(d.LMusTime->text(), QStringLiteral("全部音乐播放时间:00 时 00 分 04 秒"));
    EXPECT_EQ(d.Lguage->text(), QStringLiteral("完成进度：0%"));
    EXPECT_EQ(d.LOverTine->text(), QStringLiteral("剩余时间：00:00"));
    EXPECT_TRUE(d.SbtnMake->isEnabled());
    EXPECT_FALSE(d.SbtnStop->isEnabled());
    ASSERT_EQ(d.Clb1->count(), 2) << "picture files of every kind, never folders";
    EXPECT_EQ(d.Clb1->item(0)->text(), "a.JPG");
    EXPECT_EQ(d.Clb1->item(1)->text(), "b.jpeg");
    EXPECT_EQ(d.Clb1->item(0)->checkState(), Qt::Checked);
    EXPECT_TRUE(d.RbtnTP->isEnabled());
    EXPECT_TRUE(d.RbtnYS->isChecked());
    EXPECT_EQ(d.RbtnYS->toolTip(),
              QStringLiteral("当图片的高宽与视频的高宽的比\n值不同时将填充图片的背景色。"));
    EXPECT_EQ(d.FillColor(), QColor(Qt::black));

    // Preview: 233 × 189 panel; VCD frames are 320 × 288.
    EXPECT_EQ(d.PreviewRect(), QRect(11, 0, 210, 189));
    // The frame is fitted into the panel and centred. For VCD the height limits: 189 * 320 / 288 =
    // 210 wide, with (233 - 210) / 2 = 11 on the left. For DVD the width limits: 186 high, with 1
    // above.
    d.RbtnFormat[2]->click();
    EXPECT_EQ(d.PreviewRect(), QRect(0, 1, 233, 186));  // 720 × 576: 233 × 186.4
    EXPECT_TRUE(d.EdtOut->text().endsWith("/DVD-0.mpg"));
    // Back to VCD, the format the dialog started with, for the remaining checks and the
    // screenshot.
    d.RbtnFormat[0]->click();

    // Three pictures need more than 6 seconds of music to synchronise.
    d.CboxTB->click();
    // The box does not stay checked when the music is too short. The transitions alone take 3 * 2
    // = 6 seconds and the song has 4.
    EXPECT_FALSE(d.CboxTB->isChecked());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("音乐太短,无法同步!请删除部分图片或者添加音乐。\n"
                                               "3 张图片需要超过 6 秒的音乐，现在只有 4 秒。"));
    EXPECT_EQ(messages[0].caption, QStringLiteral("错误提示"));
    screenshot(&d, "production_dialog_before");
}

TEST_F(MakeTest, FullVcdProductionPassesTheDiscCheck) {
    makeAlbum();
    TFrmMake d;
    d.show();
    const QString out = qEnvironmentVariable("XDG_VIDEOS_DIR") + "/tiny.mpg";
    d.EdtOut->setText(out);
    // The handler below runs for every report; `shot` makes the attempt to close and the
    // screenshot happen once.
    bool shot = false;
    int reports = 0;
    // The preview is sampled over the run: it shows a frame (or the fill colour before the first one),
    // never the bare panel.
    const QColor panel = d.PnlBack->palette().color(QPalette::Window);
    int samples = 0, empty = 0;
    QObject::connect(&d, &TFrmMake::progressShown, [&](int status, qint64 frames, qint64) {
        ++reports;
        // Every second report is sampled until there are 50 samples, so the last one falls on
        // report 100. The check for more than 100 reports makes sure the run was long enough for
        // that.
        if (reports % 2 == 0 && samples < 50) {
            ++samples;
            // A sample counts as empty when no pixmap was set or when the screen still shows the
            // panel's own colour in the middle.
            if (d.ImgMpg->pixmap().isNull() || ShownPreviewCentre(d) == panel) ++empty;
        }
        EXPECT_TRUE(d.Running());
        EXPECT_FALSE(d.SbtnMake->isEnabled());
        EXPECT_FALSE(d.RGOutType->isEnabled());
        // Frame 60 of 152 is well inside the run, so the dialog is asked to close while the
        // production is truly busy.
        if (!shot && status == 3 && frames >= 60) {
            shot = true;
            d.close();  // refused while running
            EXPECT_TRUE(d.isVisible());
            screenshot(&d, "production_dialog_running");
        }
    });
    // No declines the offer to open the folder, so no file manager is started.
    answer = QMessageBox::No;
    d.SbtnMake->click();
    EXPECT_GT(reports, 100);
    EXPECT_EQ(samples, 50);
    EXPECT_EQ(empty, 0) << "of 50 samples";
    EXPECT_EQ(d.LastResult().outcome, albrava::ProductionOutcome::Finished) << d.LastResult().message;
    // Each of the two pictures gives 51 frames of transition and 25 frames for its one second: 2 *
    // 76 = 152.
    EXPECT_EQ(d.LastResult().framesDelivered, 2 * (51 + 25));
    EXPECT_EQ(d.Lguage->text(), QStringLiteral("相册生成完毕!"));
    EXPECT_EQ(d.LOverTine->text(), QStringLiteral("剩余时间：00:00"));
    EXPECT_TRUE(d.SbtnMake->isEnabled());
    EXPECT_FALSE(d.SbtnStop->isEnabled());
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().text, QStringLiteral("文件生成完毕！请确定查看。"));
    EXPECT_EQ(messages.back().caption, QStringLiteral("完成"));
    // "请确定查看": the button that opens the folder is "确定".
    ASSERT_EQ(messages.back().buttonTexts.size(), 2u);
    EXPECT_EQ(messages.back().buttonTexts[0].first, QMessageBox::Yes);
    EXPECT_EQ(messages.back().buttonTexts[0].second, QStringLiteral("确定"));

    const QString check = qEnvironmentVariable("ROK_BINARY_DIR") + "/tools/disc-check/disc-check";
    ASSERT_TRUE(QFileInfo::exists(check)) << check.toStdString();
    QProcess p;
    p.start(check, {out, "vcd"});
    ASSERT_TRUE(p.waitForFinished(120000));
    // The checker's exit code is the verdict; its output is printed only when the check fails.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString()
                               << p.readAllStandardError().toStdString();
}

// MP4 is the fourth format: its size and shape are offered only while it is chosen, and a 720p run makes an
// H.264 file of that size.
TEST_F(MakeTest, Hd720pMp4FromTheDialog) {
    makeAlbum();
    TFrmMake d;
    d.show();
    EXPECT_EQ(d.RbtnFormat[3]->text(), QStringLiteral("MP4"));
    EXPECT_FALSE(d.CmbHdSize->isEnabled());
    EXPECT_FALSE(d.CmbHdAspect->isEnabled());
    // Choosing the format enables the two HD boxes and puts a file name with the matching ending
    // into EdtOut.
    d.RbtnFormat[3]->click();
    EXPECT_TRUE(d.CmbHdSize->isEnabled());
    EXPECT_TRUE(d.CmbHdAspect->isEnabled());
    EXPECT_TRUE(d.EdtOut->text().endsWith("/HD-0.mp4")) << d.EdtOut->text().toStdString();
    // 233 * 9 / 16 = 131.06, so 131 lines are used and (189 - 131) / 2 = 29 stay free above. At
    // 4:3 it is 175 lines with 7 above.
    EXPECT_EQ(d.PreviewRect(), QRect(0, 29, 233, 131));  // 16:9: 233 × 131.06
    d.CmbHdAspect->setCurrentIndex(1);
    EXPECT_EQ(d.PreviewRect(), QRect(0, 7, 233, 175));  // 4:3: 233 × 174.75
    d.CmbHdAspect->setCurrentIndex(0);
    d.CmbHdSize->setCurrentIndex(1);
    EXPECT_EQ(d.HdShape().lines, 720);
    EXPECT_TRUE(d.HdShape().wide);
    screenshot(&d, "production_dialog_mp4");

    const QString out = qEnvironmentVariable("XDG_VIDEOS_DIR") + "/tiny.mp4";
    // Set after the format was chosen, because a click on a format writes its own suggestion into
    // this field.
    d.EdtOut->setText(out);
    answer = QMessageBox::No;
    d.SbtnMake->click();
    EXPECT_EQ(d.LastResult().outcome, albrava::ProductionOutcome::Finished) << d.LastResult().message;
    // The same 152 frames as for the VCD: the format changes the picture's size, not the timing.
    EXPECT_EQ(d.LastResult().framesDelivered, 2 * (51 + 25));
    QProcess probe;
    // ffprobe reads the file independently of the dialog; its line holds codec, width and height,
    // and 720 lines at 16:9 are 1280 wide.
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                            "stream=codec_name,width,height", "-of", "csv=p=0", out});
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.readAllStandardOutput().trimmed(), "h264,1280,720");
}

TEST_F(MakeTest, StopKeepsThePartialFileAndReportsItAborted) {
    makeAlbum(2, 6.5);
    TFrmMake d;
    d.show();
    const QString out = qEnvironmentVariable("XDG_VIDEOS_DIR") + "/stopped.mpg";
    d.EdtOut->setText(out);
    QObject::connect(&d, &TFrmMake::progressShown, [&](int status, qint64 frames, qint64) {
        // Stops from inside the run once 40 of the 152 frames are delivered. The test for
        // isEnabled keeps later reports from clicking again once the button is disabled.
        if (status == 3 && frames >= 40 && d.SbtnStop->isEnabled()) d.SbtnStop->click();
    });
    answer = QMessageBox::No;
    d.SbtnMake->click();
    EXPECT_EQ(d.LastResult().outcome, albrava::ProductionOutcome::Aborted) << d.LastResult().message;
    EXPECT_LT(d.LastResult().framesDelivered, 2 * (51 + 25));
    // A stopped run leaves its data under a name with ".partial" before the ending, and nothing
    // under the name the user chose, so the two cannot be confused.
    const QString partial = qEnvironmentVariable("XDG_VIDEOS_DIR") + "/stopped.partial.mpg";
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_GT(QFileInfo(partial).size(), 0);
    ASSERT_FALSE(messages.empty());
    // The message names the kept file and its exact size in bytes, so the expected text is built
    // from the file on disk.
    EXPECT_EQ(messages.back().text,
              QStringLiteral("相册生成已终止，已生成的部分文件已保留。请确定查看。\n已保留的文件：") +
                  partial + QStringLiteral("（") + QString::number(QFileInfo(partial).size()) +
                  QStringLiteral(" 字节）"));
    EXPECT_EQ(d.Lguage->text(), QStringLiteral("相册生成已终止!"));
    EXPECT_TRUE(d.SbtnMake->isEnabled());
    EXPECT_TRUE(d.RGOutType->isEnabled());
}

TEST_F(MakeTest, MissingOutputIsReportedAsAnError) {
    makeAlbum(1, 3);
    TFrmMake d;
    // The folder does not exist, so creating the file fails during the run and not in the checks
    // before it.
    d.EdtOut->setText(home() + "no/such/folder/x.mpg");
    d.SbtnMake->click();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().text, QStringLiteral("创建相册视频文件出错，请重新制作！"))
        << "no internal detail";
    // The technical reason is kept in LastResult, while the message box shows only the general
    // sentence.
    EXPECT_FALSE(d.LastResult().message.empty());
    EXPECT_EQ(messages.back().caption, QStringLiteral("错误"));
}

// What would fail only after the encode is refused when "生成相册" is pressed, with the reason, and
// nothing runs.
TEST_F(MakeTest, WhatCanFailIsRefusedBeforeTheRun) {
    const struct {
        const char* what;
        QString output;
        const char* removed;  // a picture copy taken away behind the program's back
        QString said;
    } cases[] = {
        {"inside the album", home() + "Tiny/x.mpg", nullptr, QStringLiteral("在相册自己的文件夹")},
        {"a folder", home(), nullptr, QStringLiteral("是文件夹")},
        {"a picture gone", QString(), "P1.jpg", QStringLiteral("第 2 张图片“Title”（p1.jpg）")},
    };
    makeAlbum();
    for (const auto& c : cases) {
        // This case comes last in the table because the album is made once for all of them and the
        // removed copy does not come back. The file in the album is P1.jpg, while the message uses
        // the imported name p1.jpg.
        if (c.removed) {
            ASSERT_TRUE(QFile::remove(home() + "Tiny/" + c.removed));
        }
        TFrmMake d;
        // An empty output leaves the dialog's own suggestion in place, so the missing picture is
        // the only reason to refuse.
        if (!c.output.isEmpty()) d.EdtOut->setText(c.output);
        messages.clear();
        d.SbtnMake->click();
        ASSERT_EQ(messages.size(), 1u) << c.what;
        EXPECT_TRUE(messages[0].text.contains(c.said)) << c.what << ": " << messages[0].text.toStdString();
        EXPECT_EQ(messages[0].caption, QStringLiteral("错误"));
        EXPECT_EQ(d.LastResult().framesDelivered, 0) << c.what;
        // A run that fails leaves a message here, as the test above shows, so an empty one tells a
        // refusal from a failure.
        EXPECT_TRUE(d.LastResult().message.empty()) << c.what << ": nothing ran";
        EXPECT_TRUE(d.SbtnMake->isEnabled());
        EXPECT_FALSE(d.SbtnStop->isEnabled());
    }
}

// Each way a production ends (finished, stopped, failed) and each way the dialog closes leaves the main
// window answering real clicks.
TEST_F(MakeTest, MainWindowAnswersAfterEveryWayOfClosingTheProduction) {
    makeAlbum(2, 6.5);
    TFrmMain w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QString videos = qEnvironmentVariable("XDG_VIDEOS_DIR");
    struct Case {
        const char* name;
        QString out;
        bool stop;
        QString caption;
        Qt::Key closeKey;  // 0: the close box
    };
    const Case cases[] = {
        {"finished", videos + "/done.mpg", false, QStringLiteral("完成"), Qt::Key(0)},
        {"stopped", videos + "/stopped.mpg", true, QStringLiteral("完成"), Qt::Key_Escape},
        {"failed", home() + "no/such/folder/x.mpg", false, QStringLiteral("错误"), Qt::Key(0)},
    };
    answer = QMessageBox::No;
    // All three cases use the same main window, so anything one production leaves behind would
    // show in the clicks that follow or in the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        bool ran = false;
        // Queued before the click on BtnBeginMake, which does not return while the dialog is open.
        // The action may refer to `c` and `ran` because it finishes before that click returns.
        OnModal<TFrmMake>([&](TFrmMake* d) {
            d->EdtOut->setText(c.out);
            if (c.stop)
                QObject::connect(d, &TFrmMake::progressShown, d, [d](int status, qint64 frames, qint64) {
                    if (status == 3 && frames >= 40 && d->SbtnStop->isEnabled())
                        QTest::mouseClick(d->SbtnStop, Qt::LeftButton);
                });
            QTest::mouseClick(d->SbtnMake, Qt::LeftButton);
            // The click on SbtnMake has returned, so the production must be over; this also proves
            // that the action ran at all.
            ran = !d->Running();
            // Qt::Key(0) counts as false here and closes the dialog through close(); the stopped
            // case uses Escape.
            if (c.closeKey)
                QTest::keyClick(d, c.closeKey);
            else
                d->close();
        });
        QTest::mouseClick(w.BtnBeginMake, Qt::LeftButton);
        ASSERT_TRUE(ran);
        // A dialog still modal would swallow the clicks below, so the test first waits until none
        // is left.
        ASSERT_TRUE(WaitFor([] { return QApplication::activeModalWidget() == nullptr; }));
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back().caption, c.caption);

        bool newAlbum = false, about = false;
        OnModal<TFrmAddA>([&](TFrmAddA* a) {
            newAlbum = true;
            a->close();
        });
        QTest::mouseClick(w.SbtNewAblm, Qt::LeftButton);
        EXPECT_TRUE(newAlbum) << "新建相册";
        OnModal<TForm1login>([&](TForm1login* s) {
            about = true;
            // A click on the window closes it; without that the click on PnlReg would not return.
            QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(10, 10));
        });
        QTest::mouseClick(w.PnlReg, Qt::LeftButton);
        EXPECT_TRUE(about) << "关于";
        // Clears the production's messages, so the one counted next is the question about
        // deleting.
        messages.clear();
        QTest::mouseClick(w.SbtDelA, Qt::LeftButton);
        ASSERT_EQ(messages.size(), 1u) << "删除相册 asks first";
        // The answer is No, so the album must still be listed; the next case needs it.
        EXPECT_EQ(w.LvwA->rowCount(), 1);
    }
    screenshot(&w, "main_window_after_productions");
}

// A DVD made with "make a disc image": the check's line and the image's name in the state box, the ISO
// beside the movie; an image already there is replaced only when the user agrees.
TEST_F(MakeTest, DvdProductionWithADiscImage) {
    makeAlbum();
    TFrmMake d;
    d.show();
    EXPECT_FALSE(d.BoxImage->CboxImage->isChecked());
    EXPECT_FALSE(d.BoxImage->EdtImage->isEnabled());
    d.RbtnFormat[2]->click();
    const QString videos = qEnvironmentVariable("XDG_VIDEOS_DIR");
    d.EdtOut->setText(videos + "/tiny.mpg");
    // The image's name follows the movie's path, with .iso in place of .mpg.
    EXPECT_EQ(d.BoxImage->EdtImage->text(), videos + "/tiny.iso");
    d.BoxImage->CboxImage->click();
    EXPECT_TRUE(d.BoxImage->EdtImage->isEnabled());

    // An empty file is enough to bring up the question about replacing it.
    QFile(videos + "/tiny.iso").open(QIODevice::WriteOnly);
    answer = QMessageBox::No;
    EXPECT_FALSE(d.BoxImage->ConfirmReplace(&d, d.Format()));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("光盘映像已经存在，是否要覆盖？"));
    // Removed again so that the run below finds nothing to replace and raises no question.
    QFile::remove(videos + "/tiny.iso");

    d.SbtnMake->click();
    ASSERT_EQ(d.LastResult().outcome, albrava::ProductionOutcome::Finished) << d.LastResult().message;
    // The album's two pictures give two chapters.
    EXPECT_EQ(d.LCheck->text(), QStringLiteral("检查通过：符合 DVD 规格\n光盘映像：") + videos +
                                    QStringLiteral("/tiny.iso\n章节：2 个"));
    // The image contains the movie together with the disc's own structures, so it must be larger.
    EXPECT_GT(QFileInfo(videos + "/tiny.iso").size(), QFileInfo(videos + "/tiny.mpg").size());
    EXPECT_EQ(messages.back().text, QStringLiteral("文件生成完毕！请确定查看。"));
    screenshot(&d, "production_dialog_disc_image");
}

// A movie too long for the disc: with an image wanted, the run is refused before it starts, with the sizes;
// without one it runs, and the state box says it will not fit meanwhile.
TEST_F(MakeTest, AMovieTooLongForTheDiscIsRefusedBeforeTheRun) {
    makeAlbum();
    for (auto& p : pub::Store().Pics) p.setStayTime(3600);  // 2:00:04 with the transitions
    TFrmMake d;
    d.EdtOut->setText(qEnvironmentVariable("XDG_VIDEOS_DIR") + "/long.mpg");
    d.BoxImage->CboxImage->click();
    d.SbtnMake->click();
    ASSERT_EQ(messages.size(), 1u);
    // Two hours are 7200 seconds, and two transitions of about two seconds add the 4 in 2:00:04.
    // The estimate of 1.26 GB is above the 834 MB the disc holds.
    EXPECT_EQ(messages[0].text,
              QStringLiteral("视频超出光盘容量，无法制作光盘映像：预计大小约为 1.26 GB（时长 "
                             "2:00:04），超过 80 分钟 CD 的容量（834 MB）"));
    EXPECT_EQ(messages[0].caption, QStringLiteral("错误"));
    EXPECT_FALSE(QFileInfo::exists(d.EdtOut->text()));
    EXPECT_TRUE(d.SbtnMake->isEnabled());

    QString shown;
    // Unticks the image again, which turns the refusal into a mere notice.
    d.BoxImage->CboxImage->click();
    QObject::connect(&d, &TFrmMake::progressShown, &d, [&](int status, qint64, qint64) {
        // The label is copied during the run, because its text may change once the production has
        // ended.
        shown = d.LCheck->text();
        // Ends the run at the first report with status 3, long before two hours of video are
        // encoded.
        if (status == 3) d.StopProduction();
    });
    d.SbtnMake->click();
    EXPECT_EQ(shown,
              QStringLiteral("预计大小约为 1.26 GB（时长 2:00:04），超过 80 分钟 CD 的容量（834 MB）"));
}
