// Message handlers of libtiff handed on as whole texts.
#include "tessel/tessel_tiff.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>

namespace {

ExternMessageFn gError = nullptr;
ExternMessageFn gWarning = nullptr;
TIFFErrorHandler gDefaultError = nullptr;
TIFFErrorHandler gDefaultWarning = nullptr;
bool gSaved = false;

void pass(ExternMessageFn fn, const char* module, const char* fmt, va_list ap) {
    char text[512];
    int n = 0;
    if (module && *module) n = std::snprintf(text, sizeof text, "%s: ", module);
    if (n < 0 || size_t(n) >= sizeof text) n = 0;
    std::vsnprintf(text + n, sizeof text - size_t(n), fmt, ap);
    fn(text);
}

void onError(const char* module, const char* fmt, va_list ap) {
    if (gError) pass(gError, module, fmt, ap);
}

void onWarning(const char* module, const char* fmt, va_list ap) {
    if (gWarning) pass(gWarning, module, fmt, ap);
}

void saveDefaults() {
    if (gSaved) return;
    gSaved = true;
    gDefaultError = TIFFSetErrorHandler(nullptr);
    gDefaultWarning = TIFFSetWarningHandler(nullptr);
}

}  // namespace

extern "C" void ExternErrorSet(ExternMessageFn fn) {
    saveDefaults();
    gError = fn;
    TIFFSetErrorHandler(fn ? onError : gDefaultError);
}

extern "C" void ExternWarningSet(ExternMessageFn fn) {
    saveDefaults();
    gWarning = fn;
    TIFFSetWarningHandler(fn ? onWarning : gDefaultWarning);
}
