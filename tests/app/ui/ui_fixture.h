// A temporary data folder, generated pictures and songs, answered message boxes and screenshots.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include "app/ui/app_look.h"

class UiTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A JPEG of the given size with a colour gradient; returns its path.
    QString makePicture(const QString& name, int w = 64, int h = 48, int hue = 0);
    // A file named like a picture that holds no picture.
    QString makeCorruptPicture(const QString& name);
    // A sine MP3 of the given seconds, made by ffmpeg.
    QString makeSong(const QString& name, double seconds = 2.0);
    // Saves a picture of the widget under the build folder for a person to look at.
    void screenshot(QWidget* w, const QString& name);

    QString home() const { return dir_.path() + "/home/"; }
    QString src() const { return dir_.path() + "/src/"; }

    // Every message box the windows asked, in order; answered with `answer`.
    std::vector<ui::MessageRequest> messages;
    QMessageBox::StandardButton answer = QMessageBox::No;

  private:
    QTemporaryDir dir_;
};

// Processes events until the condition holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 20000);

// Runs `action` on the next modal dialog of type D once it is shown.
template <class D>
void OnModal(const std::function<void(D*)>& action) {
    QTimer::singleShot(0, [action] {
        ASSERT_TRUE(WaitFor([] { return qobject_cast<D*>(QApplication::activeModalWidget()) != nullptr; }));
        action(qobject_cast<D*>(QApplication::activeModalWidget()));
    });
}
