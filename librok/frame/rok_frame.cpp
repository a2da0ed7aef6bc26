// The exports of the library frame: error state, translation table and trace switches.
#include <string>

#include "librok/frame/errors.h"
#include "librok/frame/exports.h"
#include "librok/frame/rok.h"

namespace {

// These exports run outside the wrapper but still hold the library lock and let nothing escape.
template <class F>
void Guarded(F&& body) {
    RokLocked([&] {
        try {
            body();
        } catch (...) {
        }
    });
}

// One copy per thread: a text another thread's call replaced would change under its reader.
std::string& ErrorStrBuffer() {
    thread_local std::string buffer;
    return buffer;
}

}  // namespace

extern "C" {

ROK_API int32_t RokGetError(void) {
    return RokLocked([] { return GetErrorCode(); });
}

ROK_API const char* RokGetErrorStr(void) {
    Guarded([] { ErrorStrBuffer() = GetErrorText(); });
    return ErrorStrBuffer().c_str();
}

ROK_API void RokClearErrors(void) {
    RokExportVoid("RokClearErrors", {}, [] { SetErrorCode(0); });
}

ROK_API void RokTranslate(const char* key, const char* translation) {
    Guarded([&] {
        if (key) TranSet(key, translation ? translation : "");
    });
}

ROK_API void RokTranslateClear(void) {
    Guarded([] { TranClear(); });
}

ROK_API void RokLogStart(const char* fileName) {
    Guarded([&] {
        if (fileName && *fileName) TraceStart(fileName);
    });
}

ROK_API void RokLogExtra(int32_t flag) {
    Guarded([&] { TraceSetExtra(flag != 0); });
}

ROK_API void RokLogFFmpeg(int32_t flag) {
    Guarded([&] { TraceTakeFFmpegLog(flag != 0); });
}

ROK_API void RokLogStop(void) {
    Guarded([] { TraceStop(); });
}

}  // extern "C"
