// The wrapper every Rok* export runs in: tag, error clearing, extra-detail lines and the exception guard.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <type_traits>

#include "librok/frame/errors.h"
#include "librok/frame/monitor.h"
#include "librok/frame/rok.h"

struct RokSound;

// One argument of an export as it is written in the extra-detail lines; formatted only when needed.
struct Arg {
    enum Kind { Int, Double, Bool, Pointer, Text, Color, Named, Image, Sound };
    using Describe = std::string (*)(int32_t);
    const char* name;
    Kind kind;
    int64_t i = 0;
    double d = 0;
    const void* p = nullptr;
    Describe describe = nullptr;  // the text of a Named value

    Arg(const char* n, int32_t v) : name(n), kind(Int), i(v) {}
    Arg(const char* n, double v) : name(n), kind(Double), d(v) {}
    Arg(const char* n, const char* text) : name(n), kind(Text), p(text) {}
    Arg(const char* n, const Qimg* img) : name(n), kind(Image), p(img) {}
    Arg(const char* n, const RokSound* snd) : name(n), kind(Sound), p(snd) {}
    Arg(const char* n, const void* ptr) : name(n), kind(Pointer), p(ptr) {}
    Arg(const char* n, Kind k, int64_t v) : name(n), kind(k), i(v) {}
    Arg(const char* n, int32_t v, Describe text) : name(n), kind(Named), i(v), describe(text) {}
};
inline Arg ArgBool(const char* name, int32_t v) {
    return Arg(name, Arg::Bool, v);
}
inline Arg ArgColor(const char* name, int32_t v) {
    return Arg(name, Arg::Color, v);
}

// Hooks filled by the families that know how to describe their values.
void SetSoundTextHook(std::function<std::string(const RokSound*)> describe);  // only live sounds reach it

std::string ArgText(const Arg& arg);
std::string IntText(int64_t v);    // K_AUTO aware
std::string DoubleText(double v);  // two decimals, K_AUTO aware
std::string PointerText(const void* p);

// Flags of an export.
enum ExportFlags : unsigned {
    kExportDefault = 0,
    kKeepError = 1,    // leaves the library error as it was
    kResultBool = 2,   // the int32_t result is a boolean
    kResultColor = 4,  // the int32_t result is a colour
};

// The one process-wide lock every export holds for its whole call. Recursive, because callbacks into
// the host run under it and may call exports again.
std::recursive_mutex& LibraryLock();

// For the few exports that need no frame (error reading, translation, trace switches, colour
// arithmetic): only the lock.
template <class F>
decltype(auto) RokLocked(F&& body) {
    std::lock_guard hold(LibraryLock());
    return body();
}

// The non-template part of the wrapper. It takes the library lock first and releases it last.
class ExportFrame {
  public:
    ExportFrame(const char* name, std::initializer_list<Arg> args, unsigned flags);
    ~ExportFrame();
    ExportFrame(const ExportFrame&) = delete;
    ExportFrame& operator=(const ExportFrame&) = delete;
    void leave();                          // normal end of the body
    void fail();                           // inside a catch handler: sets the library error
    void result(const std::string& text);  // "  result=" when extra detail is on
    unsigned flags() const { return flags_; }

  private:
    std::lock_guard<std::recursive_mutex> hold_;
    int32_t depth_;
    unsigned flags_;
    bool left_ = false;
};

template <class R>
std::string ResultText(const R& r, unsigned flags, Arg::Describe describe) {
    if constexpr (std::is_same_v<R, double>) {
        return DoubleText(r);
    } else if constexpr (std::is_pointer_v<R>) {
        return PointerText(reinterpret_cast<const void*>(r));
    } else {
        if (flags & kResultBool) return ArgText(ArgBool("", static_cast<int32_t>(r)));
        if (flags & kResultColor) return ArgText(ArgColor("", static_cast<int32_t>(r)));
        if (describe) return describe(static_cast<int32_t>(r));
        return IntText(static_cast<int64_t>(r));
    }
}

// return RokExport("RokImgCopy", 0, {Arg("mImgDest", dst), Arg("mImgSrc", src)}, [&] { ...; return 0; });
// `describe` gives the text of an int32_t result that names something (a format).
template <class R, class F>
R RokExport(const char* name, R fail, std::initializer_list<Arg> args, F&& body, unsigned flags = 0,
            Arg::Describe describe = nullptr) {
    ExportFrame frame(name, args, flags);
    try {
        R r = body();
        frame.leave();
        frame.result(ResultText(r, flags, describe));
        return r;
    } catch (...) {
        frame.fail();
    }
    frame.result(ResultText(fail, flags, describe));
    return fail;
}

// Exports without a result.
template <class F>
void RokExportVoid(const char* name, std::initializer_list<Arg> args, F&& body, unsigned flags = 0) {
    ExportFrame frame(name, args, flags);
    try {
        body();
        frame.leave();
    } catch (...) {
        frame.fail();
    }
}
