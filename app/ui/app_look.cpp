// The program's look and shared window services: style and palette, drawn icons, settings and message boxes.
#include "app/ui/app_look.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLibraryInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QStyleFactory>
#include <QTranslator>
#include <QUrl>

namespace ui {
namespace {
// QT_TRANSLATE_NOOP just marks the literal for extraction. The lookup happens in T when the text
// is used, so a translator installed later still counts; its context, "ui", must be the same in
// both places.
const char* const kOpenFolderFailed = QT_TRANSLATE_NOOP("ui", "无法打开文件夹，请手动打开：\n%1");
const char* const kOpenAddressFailed = QT_TRANSLATE_NOOP("ui", "无法打开网页，请在浏览器中打开：\n%1");
const char* const kOpenCaption = QT_TRANSLATE_NOOP("ui", "提示");
const char* const kGreeting = QT_TRANSLATE_NOOP("ui",
                                                "欢迎使用 albrava 电子相册：新建相册，导入图片和音乐，"
                                                "设置过渡效果，一键生成 VCD、SVCD 或 DVD 视频文件！");

// The text in the language the program speaks.
QString T(const char* s) {
    return QCoreApplication::translate("ui", s);
}

MessageHook& hook() {
    // Built on the first call, so the hook can be set or read at any time without depending on the
    // order in which other statics are initialised.
    static MessageHook h;
    return h;
}

QPalette programPalette() {
    QPalette p;
    const QColor window(236, 239, 243), base(255, 255, 255), text(30, 36, 44);
    const QColor button(226, 231, 238), highlight(46, 110, 180);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(244, 247, 250));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(255, 252, 222));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Link, highlight);
    p.setColor(QPalette::PlaceholderText, QColor(130, 138, 148));
    // Setting a colour without a group sets it for the disabled state too, so these greys must
    // come after the general colours or they would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(150, 156, 164));
    // Disabled fields take the window's colour, so they no longer look like places to type in.
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    return p;
}

QPixmap drawIcon(int size, const std::function<void(QPainter&, double)>& draw) {
    QPixmap pm(size, size);
    // A new pixmap's contents are undefined, so without this the area around the drawing would
    // show garbage.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawings work on a grid of 16 units and get the size of one unit: an icon of 40 pixels
    // passes 2.5. Pen widths scale with it as well.
    draw(p, size / 16.0);
    return pm;
}

void drawPicture(QPainter& p, double u) {
    p.setPen(QPen(QColor(60, 90, 130), u));
    p.setBrush(QColor(210, 228, 246));
    p.drawRoundedRect(QRectF(1.5 * u, 3 * u, 13 * u, 10 * u), u, u);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 190, 60));
    p.drawEllipse(QPointF(5 * u, 6 * u), 1.4 * u, 1.4 * u);
    QPainterPath hill;
    hill.moveTo(2.5 * u, 12 * u);
    hill.lineTo(7 * u, 7.5 * u);
    hill.lineTo(10 * u, 10 * u);
    hill.lineTo(11.5 * u, 8.5 * u);
    hill.lineTo(13.5 * u, 12 * u);
    hill.closeSubpath();
    p.setBrush(QColor(70, 140, 90));
    p.drawPath(hill);
}

void drawSong(QPainter& p, double u) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(140, 70, 150));
    p.drawEllipse(QPointF(5 * u, 12 * u), 2.3 * u, 1.8 * u);
    p.drawEllipse(QPointF(12 * u, 10.5 * u), 2.3 * u, 1.8 * u);
    p.setPen(QPen(QColor(140, 70, 150), 1.3 * u));
    // The stem overlaps the right edge of its note head, which ends at 7.3 units. The other note
    // is built the same way, and the thicker line drawn last joins the two stems.
    p.drawLine(QPointF(7.1 * u, 12 * u), QPointF(7.1 * u, 3.5 * u));
    p.drawLine(QPointF(14.1 * u, 10.5 * u), QPointF(14.1 * u, 2 * u));
    p.setPen(QPen(QColor(140, 70, 150), 2 * u));
    p.drawLine(QPointF(7.1 * u, 3.5 * u), QPointF(14.1 * u, 2 * u));
}

void drawAlbum(QPainter& p, double u) {
    p.setPen(QPen(QColor(120, 80, 30), u));
    p.setBrush(QColor(230, 170, 80));
    p.drawRoundedRect(QRectF(2 * u, 2 * u, 12 * u, 12.5 * u), u, u);
    p.setBrush(QColor(255, 244, 220));
    p.drawRect(QRectF(5 * u, 4.5 * u, 7 * u, 5.5 * u));
    p.setPen(QPen(QColor(120, 80, 30), 1.2 * u));
    p.drawLine(QPointF(3.5 * u, 2 * u), QPointF(3.5 * u, 14.5 * u));
}

}  // namespace

void ApplyLook() {
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(programPalette());
    QApplication::setApplicationName("albrava");
    // Drawing the icon needs pixmaps, so the QApplication must already exist when this function
    // runs.
    QApplication::setWindowIcon(AppIcon());
    QApplication::setDesktopFileName("albrava");
}

bool LoadQtTranslations(const QLocale& locale) {
    // Remembers the translator in use, so a second call replaces it instead of stacking another on
    // top. It is removed even when the new locale is not Chinese, which brings back Qt's own
    // texts.
    static QTranslator* installed = nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    // Compares the language without the territory, so any Chinese locale gets the zh_CN texts.
    if (locale.language() != QLocale::Chinese) return false;
    auto* qt = new QTranslator;
    if (!qt->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // The file may not be installed with Qt; then nothing stays installed and the caller gets
        // false.
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    installed = qt;
    return true;
}

QIcon StateIcon(int index) {
    static const std::function<void(QPainter&, double)> draws[3] = {drawPicture, drawSong, drawAlbum};
    // Any other index gives a null icon rather than reading outside the array.
    if (index < 0 || index > 2) return {};
    QIcon icon;
    // Drawn at twice each size too, so that they stay sharp at 2× scale.
    for (int size : {16, 20, 32, 40, 64}) icon.addPixmap(drawIcon(size, draws[index]));
    return icon;
}

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        icon.addPixmap(drawIcon(size, [](QPainter& p, double u) {
            QLinearGradient g(0, 0, 0, 16 * u);
            g.setColorAt(0, QColor(58, 124, 196));
            g.setColorAt(1, QColor(24, 62, 116));
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawRoundedRect(QRectF(0.5 * u, 0.5 * u, 15 * u, 15 * u), 3 * u, 3 * u);
            // The picture is drawn at three quarters of its size and shifted. Restoring the
            // painter afterwards puts the play triangle back on the full 16-unit grid.
            p.save();
            p.translate(2 * u, 1.5 * u);
            p.scale(0.75, 0.75);
            drawPicture(p, u);
            p.restore();
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 230));
            QPolygonF play({QPointF(9 * u, 9 * u), QPointF(14 * u, 11.75 * u), QPointF(9 * u, 14.5 * u)});
            p.drawPolygon(play);
        }));
    }
    return icon;
}

QPixmap EmptyPreviewPicture() {
    QPixmap pm(32, 32);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 32, 32);
    g.setColorAt(0, QColor(52, 58, 68));
    g.setColorAt(1, QColor(22, 26, 32));
    // Covers the whole pixmap, so no earlier fill is needed.
    p.fillRect(pm.rect(), g);
    return pm;
}

QString GreetingText() {
    QSettings s;
    // The default is translated at the time of the call and used when the key is missing. A key
    // that is present but empty gives an empty greeting.
    return s.value("notice/greeting", T(kGreeting)).toString();
}

QString HelpAddress() {
    QSettings s;
    return s.value("help/address", QStringLiteral("https://albrava.org/help/")).toString();
}

void SetMessageHook(MessageHook h) {
    hook() = std::move(h);
}

QMessageBox::StandardButton ShowMessage(QWidget* parent, const MessageRequest& r) {
    // With a hook set, no dialog is built and the parent is not used; setting an empty hook brings
    // the dialogs back.
    if (hook()) return hook()(r);
    QMessageBox box(r.icon, r.caption, r.text, r.buttons, parent);
    // Paths and addresses in a message can be copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    for (const auto& [button, text] : r.buttonTexts)
        if (QAbstractButton* b = box.button(button)) b->setText(text);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void ShowError(QWidget* parent, const QString& text) {
    ShowMessage(parent, {QStringLiteral("albrava"), text, QMessageBox::Critical, QMessageBox::Ok});
}

void OpenWithDesktop(QWidget* parent, const QUrl& url) {
    // xdg-open's exit code tells whether a handler took the address; QDesktopServices cannot.
    auto* opener = new QProcess(qApp);
    // Becomes null if the window is destroyed before the opener ends; the message then appears
    // without a parent.
    QPointer<QWidget> owner(parent);
    const QString shown = url.isLocalFile() ? url.toLocalFile() : url.toString();
    const char* text = url.isLocalFile() ? kOpenFolderFailed : kOpenAddressFailed;
    auto fail = [opener, owner, shown, text] {
        // Deleted later because this runs inside one of the opener's own signals.
        opener->deleteLater();
        ShowMessage(owner, {T(kOpenCaption), T(text).arg(shown), QMessageBox::Information, QMessageBox::Ok});
    };
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, fail](QProcess::ProcessError e) {
        // Other errors are left alone here: a crash, for example, is followed by finished, and the
        // user would see the message twice. A failed start is not followed by it.
        if (e == QProcess::FailedToStart) fail();
    });
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, fail](int code, QProcess::ExitStatus status) {
                         // After a crash the exit code means nothing, so the status is tested as
                         // well.
                         if (code != 0 || status != QProcess::NormalExit)
                             fail();
                         else
                             opener->deleteLater();
                     });
    // The opener's own complaints would only reach a terminal; the message above says it instead.
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    // Started after the connections, because a failed start may be reported during this call. No
    // shell is involved, so spaces in a path need no quoting. A web address is passed
    // percent-encoded, while the message shows the readable form.
    opener->start(QStringLiteral("xdg-open"), {url.isLocalFile() ? shown : url.toString(QUrl::FullyEncoded)});
}

}  // namespace ui
