// The program's look and shared window services: style and palette, drawn icons, settings and message boxes.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <QIcon>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QString>

class QUrl;
class QWidget;

namespace ui {

// Fusion with the program's palette, the application title and its icon.
void ApplyLook();

// Qt's own texts (standard buttons, file and colour dialogs) in the locale's language where the program
// speaks it, which is Chinese; other locales keep Qt's defaults. Returns whether a translation is in use.
bool LoadQtTranslations(const QLocale& locale = QLocale());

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
    // The program's own captions for buttons its text names.
    std::vector<std::pair<QMessageBox::StandardButton, QString>> buttonTexts = {};
};
using MessageHook = std::function<QMessageBox::StandardButton(const MessageRequest&)>;
void SetMessageHook(MessageHook hook);
QMessageBox::StandardButton ShowMessage(QWidget* parent, const MessageRequest& request);

// Text of a store or file error for the default error message.
void ShowError(QWidget* parent, const QString& text);

// Hands a folder or web address to the desktop's opener. When none is set up, or it fails, a message
// shows the path or address so that the user can copy it.
void OpenWithDesktop(QWidget* parent, const QUrl& url);

// UTF-8 store strings to and from Qt.
inline QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
inline std::string S(const QString& s) {
    return s.toStdString();
}

}  // namespace ui
