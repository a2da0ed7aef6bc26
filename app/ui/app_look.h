// The program's look and shared window services: style and palette, drawn icons, settings and message boxes.
#pragma once

#include <functional>

#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QString>

class QWidget;

namespace ui {

// Fusion with the program's palette, the application title and its icon.
void ApplyLook();

// State icons of the list rows: 0 picture, 1 song, 2 album.
QIcon StateIcon(int index);
QIcon AppIcon();
// The 32 × 32 picture stretched behind the picture preview and the player.
QPixmap EmptyPreviewPicture();

// Settings the user may change in the configuration file.
QString GreetingText();
QString HelpAddress();

// One message box as the windows ask it; tests answer through the hook instead of a dialog.
struct MessageRequest {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::Information;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
};
using MessageHook = std::function<QMessageBox::StandardButton(const MessageRequest&)>;
void SetMessageHook(MessageHook hook);
QMessageBox::StandardButton ShowMessage(QWidget* parent, const MessageRequest& request);

// Text of a store or file error for the default error message.
void ShowError(QWidget* parent, const QString& text);

// UTF-8 store strings to and from Qt.
inline QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
inline std::string S(const QString& s) {
    return s.toStdString();
}

}  // namespace ui
