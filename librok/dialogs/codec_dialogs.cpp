/*
 * Loads the dialog library on demand and runs the codec settings dialogs through the function
 * table it returns. The save functions take the dialog function from the slot's format descriptor,
 * while the choose and one-value helpers fill a record, call the table and copy the value back
 * only on OK. Table calls go through DialogTable, which keeps the loaded table in a static guarded
 * by a mutex. A dialog that cannot be shown ends in CannotShow, which does not return.
 */
#include "librok/dialogs/codec_dialogs.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

#include "librok/frame/errors.h"
#include "librok/frame/library_dir.h"
#include "librok/formats/registry.h"

namespace rok {
namespace {

std::string Translate(const std::string& text) {
    return TranGet(text);
}

[[noreturn]] void CannotShow(const std::string& why) {
    FailWithCode(RokCode::Internal, "Cannot show the codec dialog: " + why + ".");
}

// The dialog library is taken only from librok's own folder, never from a search path.
const dlg::Table* Load(std::string& why) {
    const auto dir = LibraryDirectory();
    // The comma expression stores the reason first and then returns the null pointer.
    if (dir.empty()) return why = "dialogs not installed", nullptr;
    const std::string path = (dir / dlg::kLibraryName).string();
    // Never closed: Qt keeps threads and handlers that must outlive any dialog.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Reading dlerror also clears it, so it is called once and kept; the path stands in when
        // it gives null.
        const char* e = dlerror();
        return why = "dialogs not installed (" + std::string(e ? e : path) + ")", nullptr;
    }
    auto entry = reinterpret_cast<dlg::EntryFn>(dlsym(handle, dlg::kEntrySymbol));
    // Static, so the pointer passed to the entry function stays valid after Load returns.
    static const dlg::Host host{Translate};
    const dlg::Table* table = entry ? entry(&host) : nullptr;
    // The version must match exactly, because the table is a plain struct of function pointers. A
    // missing symbol, a null table and a wrong version all fall through to the same message.
    if (table && table->version == dlg::kTableVersion) return table;
    return why = "dialogs not installed (" + path + " does not suit this librok)", nullptr;
}

}  // namespace

const dlg::Table& DialogTable() {
    static std::mutex m;
    static const dlg::Table* table = nullptr;
    // The lock covers the load too, so two threads cannot both run it. Once set, the table is
    // never replaced.
    std::lock_guard lock(m);
    std::string why;
    if (!table) table = Load(why);  // tried again next time: the library may be installed meanwhile
    if (!table) CannotShow(why);
    return *table;
}

bool DialogResult(int shown, const std::string& why) {
    if (shown < 0) CannotShow(why);
    return shown > 0;
}

namespace {

// A library error the dialog left behind is shown to the user as well.
int Finish(bool ok) {
    // The dialog has already closed here, since its result is the argument, so this reads the
    // error state as it stands afterwards.
    if (GetErrorCode() != RokCode::Ok) DialogTable().message(GetErrorText());
    return ok ? 1 : 0;
}

}  // namespace

bool FFHasDlgVideo(const QffVideo* slot) {
    const FormatDesc* d = slot ? FFDesc(slot->format) : nullptr;
    return d && slot->hasDialog && d->videoDialog;
}

bool FFHasDlgAudio(const QffAudio* slot) {
    const FormatDesc* d = slot ? FFDesc(slot->format) : nullptr;
    return d && slot->hasDialog && d->audioDialog;
}

int FFSaveDlgVideo(FFSaveOptions& options, QffVideo& slot) {
    // The flag is tested before the format, so a slot with a clear flag returns 0 even when its
    // format has no dialog.
    if (!slot.hasDialog) return 0;
    const FormatDesc* d = FFDesc(slot.format);
    if (!d || !d->videoDialog) return -1;
    return Finish(d->videoDialog(&slot, &options));
}

int FFSaveDlgAudio(FFSaveOptions& options, QffAudio& slot, const WaveFmt& input) {
    if (!slot.hasDialog) return 0;
    const FormatDesc* d = FFDesc(slot.format);
    if (!d || !d->audioDialog) return -1;
    return Finish(d->audioDialog(&slot, &options, input));
}

bool DlgChooseShown(const std::string& title, const std::vector<ChooseOption>& options, int32_t& value) {
    dlg::ChooseData data;
    data.title = TranGet(title);
    // The record holds 16 options, so the count is capped: a list of 20 shows the first 16 and
    // drops the other 4.
    data.count = static_cast<int>(std::min<size_t>(options.size(), data.options.size()));
    for (size_t i = 0; i < size_t(data.count); ++i) {
        data.options[i] = options[i].first;
        data.values[i] = options[i].second;
    }
    data.value = value;
    std::string why;
    // On Cancel the caller's value stays untouched.
    if (!DialogResult(DialogTable().choose(data, why), why)) return false;
    value = data.value;
    return true;
}

bool DlgChooseValue(const std::string& title, const std::vector<ChooseOption>& options, int32_t& value) {
    // Works on a copy because the caller's list is const. The title goes on untranslated, since
    // DlgChooseShown translates it.
    std::vector<ChooseOption> shown = options;
    for (ChooseOption& o : shown) o.first = TranGet(o.first);
    return DlgChooseShown(title, shown, value);
}

bool DlgOneValue(dlg::OneData data, double& value) {
    // The record was passed by value, so translating in place leaves the caller's texts alone. The
    // current value replaces whatever data.value held.
    data.title = TranGet(data.title);
    data.unit = TranGet(data.unit);
    data.value = value;
    std::string why;
    if (!DialogResult(DialogTable().one(data, why), why)) return false;
    value = data.value;
    return true;
}

}  // namespace rok
