// A temporary data folder, generated pictures and songs, answered message boxes and screenshots.
#include "tests/app/ui/ui_fixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QThread>

// Gives a UI test its own temporary home, source, config and video folders and points the program
// at them through environment variables. This has to happen before a test opens the store or
// builds a dialog. Message boxes go to a hook that records the request and returns the current
// `answer`, so no box blocks a test. The helpers make pictures and songs in the source folder, and
// TearDown removes the hook and closes windows still open.
void UiTest::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    QDir().mkpath(home());
    QDir().mkpath(src());
    qputenv("ALBRAVA_HOME", home().toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
    qputenv("XDG_VIDEOS_DIR", (dir_.path() + "/videos").toUtf8());
    QDir().mkpath(dir_.path() + "/videos");
    ui::SetMessageHook([this](const ui::MessageRequest& r) {
        messages.push_back(r);
        return answer;
    });
}

void UiTest::TearDown() {
    // The hook captured `this`, so it must go before the fixture is destroyed.
    ui::SetMessageHook({});
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) w->close();
}

QString UiTest::makePicture(const QString& name, int w, int h, int hue) {
    QImage img(w, h, QImage::Format_RGB888);
    // Hue runs across and brightness downwards. In a picture 160 wide with hue 0, column 80 gets
    // 80 * 300 / 160 = 150 degrees; brightness climbs from 120 to just under 240.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, y, QColor::fromHsv((hue + x * 300 / w) % 360, 160, 120 + y * 120 / h));
    const QString path = src() + name;
    EXPECT_TRUE(img.save(path, "JPEG"));
    return path;
}

QString UiTest::makeCorruptPicture(const QString& name) {
    const QString path = src() + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xFF\xD8\xFF\xE0 this is not a picture at all", 34);
    return path;
}

QString UiTest::makeSong(const QString& name, double seconds) {
    const QString path = src() + name;
    QProcess ff;
    ff.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), "-ac", "2", "-ar",
                        "44100", "-codec:a", "libmp3lame", "-b:a", "128k", path});
    EXPECT_TRUE(ff.waitForFinished(60000));
    EXPECT_EQ(ff.exitCode(), 0) << ff.readAllStandardError().toStdString();
    return path;
}

void UiTest::screenshot(QWidget* w, const QString& name) {
    const QString folder = qEnvironmentVariable("ROK_BINARY_DIR", ".") + "/screenshots/gui";
    QDir().mkpath(folder);
    // Lets pending layout and paint events finish before the widget is grabbed.
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(folder + "/" + name + ".png"));
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds returns true without
    // processing any event.
    while (!condition()) {
        if (t.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}
