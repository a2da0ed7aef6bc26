// The dialog library's one entry point.
#include <QMessageBox>

#include "librok/dialogs/qt/dialogs.h"
#include "librok/dialogs/qt/session.h"

namespace rok::dlg {
namespace {

// Session gives 1 once the box was closed, 0 after a caught exception and -1 when nothing could be
// shown, so true means Session got as far as running the box. The reason in `why` is dropped.
bool Message(const std::string& text) {
    std::string why;
    return Session(why, [&] {
               QMessageBox::warning(nullptr, Tr("Error"), Shown(text));
               return 1;
           }) >= 0;
}

}  // namespace
}  // namespace rok::dlg

extern "C" __attribute__((visibility("default"))) const rok::dlg::Table* rok_dialogs_entry(
    const rok::dlg::Host* host) {
    using namespace rok::dlg;
    // The host is replaced on each call, while the table below is built once, on the first call.
    // Only the pointer is kept, so the host must stay alive while dialogs use it.
    SetHost(host);
    static const Table table = [] {
        Table t;
        t.choose = ChooseDialog;
        t.one = OneDialog;
        t.hav = HavDialog;
        t.mpg = MpgDialog;
        t.vfw = VfwDialog;
        t.acm = AcmDialog;
        t.message = Message;
        return t;
    }();
    return &table;
}
