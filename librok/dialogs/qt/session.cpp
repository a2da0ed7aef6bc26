/*
 * Lets a dialog run whether or not the host already has a Qt application. Session borrows the
 * host's application, on that application's own thread, or checks for a display and makes an
 * application that lives only for the call. Either way the dialog's code runs under RunGuarded,
 * which turns exceptions into a message and the result of Cancel. The shared helpers for buttons,
 * placing and menus are meant to be called from inside that run. Captions are translated through
 * the host pointer, so SetHost must come before the first dialog.
 */
#include "librok/dialogs/qt/session.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QThread>
#include <cstdlib>
#include <exception>
#include <memory>

#include "librok/dialogs/dialog_api.h"

namespace rok::dlg {
namespace {

// Borrowed, not owned. While it is null, or has no `tran`, captions appear untranslated.
const Host* gHost = nullptr;

// A variable that is set but empty counts as not set.
bool EnvSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Qt ends the process when its platform cannot start, so the display is tried first.
bool DisplayReachable(std::string& why) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string p = platform ? platform : "";
    // rfind with position 0 tests for a prefix, so "wayland-egl" counts as Wayland.
    if (!p.empty() && p.rfind("xcb", 0) != 0 && p.rfind("wayland", 0) != 0) return true;  // offscreen, vnc...
    // With no platform named, Wayland is assumed only when DISPLAY is not set.
    if (p.rfind("wayland", 0) == 0 || (p.empty() && !EnvSet("DISPLAY") && EnvSet("WAYLAND_DISPLAY"))) {
        if (EnvSet("WAYLAND_DISPLAY")) return true;
        return why = "no display", false;
    }
    if (!EnvSet("DISPLAY")) return why = "no display", false;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // xcb_connect hands back a connection object even when it fails, so the error has to be asked
    // for and the object released in both cases.
    const bool ok = c && !xcb_connection_has_error(c);
    if (c) xcb_disconnect(c);
    if (!ok) why = std::string("no display (cannot open display ") + std::getenv("DISPLAY") + ")";
    return ok;
}

int RunGuarded(const std::function<int()>& run) {
    try {
        return run();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, Tr("Error"), QString::fromUtf8(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, Tr("Error"), Tr("Unexpected failure."));
    }
    return 0;
}

}  // namespace

void SetHost(const Host* host) {
    gHost = host;
}

QString Tr(const char* text) {
    return QString::fromStdString(gHost && gHost->tran ? gHost->tran(text) : std::string(text));
}

QString Shown(const std::string& text) {
    return QString::fromStdString(text);
}

int Session(std::string& why, const std::function<int()>& run) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // A plain QCoreApplication or QGuiApplication cannot carry widgets, and a second
        // application object must not be made beside it.
        if (!qobject_cast<QApplication*>(app)) return why = "the host's application has no widgets", -1;
        if (QThread::currentThread() != app->thread())
            return why = "dialogs must be shown on the thread of the host's application", -1;
        return RunGuarded(run);
    }
    if (!DisplayReachable(why)) return -1;
    // QApplication keeps references to argc and argv for its whole life, hence static storage and
    // a writable name.
    static int argc = 1;
    static char name[] = "librok";
    static char* argv[] = {name, nullptr};
    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    const int r = RunGuarded(run);
    // The dialog lived inside `run` and is gone by now, so no widget of it outlasts the
    // application.
    app.reset();
    return r;
}

QDialogButtonBox* OkCancel(QDialog* dialog) {
    auto* box = new QDialogButtonBox(dialog);
    QPushButton* ok = box->addButton(Tr("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName("ok");
    ok->setDefault(true);  // Enter accepts wherever the focus is
    box->addButton(Tr("Cancel"), QDialogButtonBox::RejectRole)->setObjectName("cancel");
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

bool Exec(QDialog* dialog) {
    dialog->setModal(true);
    // The size must be settled before the centre is worked out from it.
    dialog->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = dialog->frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        dialog->move(r.topLeft());
    }
    return dialog->exec() == QDialog::Accepted;
}

int32_t PopupDisplay(QWidget* parent, const std::vector<PopupItem>& items, int32_t none) {
    QMenu menu(parent);
    menu.setObjectName("popup");
    for (const PopupItem& item : items) menu.addAction(item.text)->setData(item.value);
    QAction* chosen = menu.exec(QCursor::pos());
    // exec returns null when the menu is closed without a choice, so `none` should be a value no
    // item carries.
    return chosen ? chosen->data().toInt() : none;
}

}  // namespace rok::dlg
