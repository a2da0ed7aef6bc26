// The exports of the library frame: error state, translation table and trace switches.
#include <string>

#include "librok/frame/errors.h"
#include "librok/frame/exports.h"
#include "librok/frame/rok.h"

namespace {

// These exports run outside the wrapper but still let nothing escape.
template <class F>
void Guarded(F&& body) {
    try {
        body();
    } catch (...) {
    }
}

std::string& ErrorStrBuffer() {
    static auto* buffer = new std::string;
    return *buffer;
}

}  // namespace

extern "C" {

ROK_API int32_t RokGetError(void) {
    return GetErrorCode();
}

ROK_API const char* RokGetErrorStr(void) {
    Guarded([] { ErrorStrBuffer() = GetErrorText(); });
    return ErrorStrBuffer().c_str();
}

ROK_API void RokClearErrors(void) {
    RokExportVoid("RokClearErrors", {}, [] { SetErrorCode(0); });
}

ROK_API void RokTranslate(const char* key, const char* translation) {
    if (!key) return;
    Guarded([&] { TranSet(key, translation ? translation : ""); });
}

ROK_API void RokTranslateClear(void) {
    Guarded([] { TranClear(); });
}

ROK_API void RokLogStart(const char* fileName) {
    if (!fileName || !*fileName) return;
    Guarded([&] { TraceStart(fileName); });
}

ROK_API void RokLogExtra(int32_t flag) {
    TraceSetExtra(flag != 0);
}

ROK_API void RokLogStop(void) {
    Guarded([] { TraceStop(); });
}

}  // extern "C"
