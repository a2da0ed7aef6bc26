// The dialog library's frame: the application a dialog runs in, the translation of its captions and the
// pieces every dialog shares.
#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace rok::dlg {

struct Host;

// A caption through the library's translation table.
QString Tr(const char* text);
// A text librok has already made ready to show.
QString Shown(const std::string& text);

// Runs one modal dialog: uses the host's application or makes one for the time of the dialog (when a
// display can be reached), and turns an exception into a message and Cancel. `run` returns 1 for OK and
// 0 for Cancel; the result is -1 with `why` set when nothing could be shown.
int Session(std::string& why, const std::function<int()>& run);

// The OK and Cancel buttons wired to the dialog.
QDialogButtonBox* OkCancel(QDialog* dialog);
// Shows the dialog modally, centred on the screen; true when closed with OK.
bool Exec(QDialog* dialog);

// A pop-up menu at the mouse position; the value of the item chosen, `none` when nothing was.
struct PopupItem {
    QString text;
    int32_t value;
};
int32_t PopupDisplay(QWidget* parent, const std::vector<PopupItem>& items, int32_t none);

void SetHost(const Host* host);

}  // namespace rok::dlg
