/*
 * Lets a test act on a dialog that blocks its caller: WhenShown starts a polling timer before the
 * dialog opens, the dialog's own event loop fires it, and the action then finds widgets by object
 * name. Press only queues its click, so the rest of the action runs before the dialog closes. The
 * fixture creates an output handle for each test and frees it afterwards.
 */
#include "tests/librok/dialogs/dialog_fixture.h"

#include <QApplication>
#include <QDir>
#include <QRadioButton>
#include <QTimer>
#include <memory>

namespace dlgtest {

void WhenShown(std::function<void(QDialog*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible()) return;
        // Stopped before the action runs, because the action may enter a nested event loop, such
        // as a menu's, where a running timer would start it again. The timer owns the lambda being
        // executed, hence deleteLater instead of delete.
        timer->stop();
        timer->deleteLater();
        act(d);
    });
    timer->start();
}

void Shot(QWidget* w, const std::string& name) {
    const QString dir = QString::fromLocal8Bit(qgetenv("ROK_BINARY_DIR")) + "/dialog-shots";
    QDir().mkpath(dir);
    EXPECT_TRUE(w->grab().save(dir + "/" + QString::fromStdString(name) + ".png")) << name;
}

void Press(QWidget* dialog, const char* name) {
    if (auto* b = Find<QAbstractButton>(dialog, name)) QTimer::singleShot(0, b, &QAbstractButton::click);
}

Options ChooseOptions(QWidget* dialog) {
    Options o;
    for (int i = 0;; ++i) {
        // Uses findChild, not Find, since the first missing number is the normal end of the list
        // and no failure.
        auto* b = dialog->findChild<QRadioButton*>(QString("option%1").arg(i));
        if (!b) break;
        o.texts.push_back(b->text().toStdString());
        if (b->isChecked()) o.checked = i;
    }
    return o;
}

void DialogFixture::SetUp() {
    out = RokCreate();
    ASSERT_NE(out, nullptr);
}

void DialogFixture::TearDown() {
    RokFree(out);
}

void DialogFixture::useVideo(int32_t format) {
    RokVideoSetFileFormat(out, format);
    ASSERT_EQ(RokVideoGetFileFormat(out), format);
}

void DialogFixture::useAudio(int32_t format) {
    RokAudioSetFileFormat(out, format);
    ASSERT_EQ(RokAudioGetFileFormat(out), format);
}

}  // namespace dlgtest
