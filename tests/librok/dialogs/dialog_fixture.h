// Drives a library dialog: an action runs once the modal dialog is on screen, finds its widgets by
// object name, saves a screenshot and presses a button.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QString>
#include <functional>
#include <string>

#include "librok/frame/rok.h"

namespace dlgtest {

// Runs `act` on the first modal dialog shown after this call (on the event loop of the dialog).
void WhenShown(std::function<void(QDialog*)> act);

// Saves the dialog's picture as dialog-shots/NAME.png in the build folder.
void Shot(QWidget* w, const std::string& name);

template <class W>
W* Find(QWidget* parent, const char* name) {
    W* w = parent->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << "no widget " << name;
    return w;
}

// Clicks the named button (later, so the caller's checks finish first).
void Press(QWidget* dialog, const char* name);

// The radio buttons' texts and the checked one's index, for the choose dialog.
struct Options {
    std::vector<std::string> texts;
    int checked = -1;
};
Options ChooseOptions(QWidget* dialog);

// An output handle with the slot of that format selected, freed with the fixture.
class DialogFixture : public ::testing::Test {
  protected:
    QrokOutput* out = nullptr;
    void SetUp() override;
    void TearDown() override;
    void useVideo(int32_t format);
    void useAudio(int32_t format);
};

}  // namespace dlgtest
