// TIFF handles whose messages are handed on as whole texts to the installed handlers.
#include "tessel/tessel_tiff.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Looked up at each message, so a handler set later also serves handles that are already open.
ExternMessageFn gError = nullptr;
ExternMessageFn gWarning = nullptr;

int pass(ExternMessageFn fn, const char* module, const char* fmt, va_list ap) {
    if (!fn) return 1;
    char text[512];
    int n = 0;
    // snprintf returns the length it wanted: "TIFFOpen: " gives n = 10 and leaves 502 bytes for
    // the message. A prefix that does not fit resets n to 0, and the message takes the whole
    // buffer.
    if (module && *module) n = std::snprintf(text, sizeof text, "%s: ", module);
    if (n < 0 || size_t(n) >= sizeof text) n = 0;
    std::vsnprintf(text + n, sizeof text - size_t(n), fmt, ap);
    fn(text);
    return 1;  // handled: libtiff's process-wide handlers stay out of it
}

int onError(TIFF*, void*, const char* module, const char* fmt, va_list ap) {
    return pass(gError, module, fmt, ap);
}

int onWarning(TIFF*, void*, const char* module, const char* fmt, va_list ap) {
    return pass(gWarning, module, fmt, ap);
}

}  // namespace

extern "C" void ExternErrorSet(ExternMessageFn fn) {
    gError = fn;
}

extern "C" void ExternWarningSet(ExternMessageFn fn) {
    gWarning = fn;
}

extern "C" TIFF* TesselTIFFOpen(const char* fileName, const char* mode) {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) return nullptr;
    // Set before opening, so messages raised by the open itself reach them too. The options can be
    // freed afterwards because libtiff copies the handlers into the handle.
    TIFFOpenOptionsSetErrorHandlerExtR(opts, onError, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, onWarning, nullptr);
    TIFF* t = TIFFOpenExt(fileName, mode, opts);
    TIFFOpenOptionsFree(opts);
    return t;
}
