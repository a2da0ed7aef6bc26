// The export wrapper and the value-to-text rules of its extra-detail lines.
#include "librok/frame/exports.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "librok/frame/handles.h"
#include "librok/imaging/qimg.h"

namespace {

// Holds an empty function until SetSoundTextHook fills it; ArgText tests for that and falls back
// to the pointer value.
std::function<std::string(const RokSound*)>& SoundHook() {
    static auto* hook = new std::function<std::string(const RokSound*)>;
    return *hook;
}

// Red is in the lowest byte and the top byte is ignored: 0x00FF8040 gives R(64) G(128) B(255).
std::string ColorText(int64_t v) {
    auto c = static_cast<uint32_t>(v);
    return "R(" + std::to_string(c & 0xFF) + ") G(" + std::to_string((c >> 8) & 0xFF) + ") B(" +
           std::to_string((c >> 16) & 0xFF) + ")";
}

std::string ImageText(const void* p) {
    auto* img = static_cast<const Qimg*>(p);
    if (!img) return "not allocated";
    // Must come before any field is read, because a pointer that is not in the registry may no
    // longer point to an image.
    if (!ImgIsLive(img)) return PointerText(p) + " (" + kInvalidHandleText + ")";
    if (!ImgHasPixels(img)) return "not allocated";
    return std::to_string(img->resX) + "x" + std::to_string(img->resY) + "x" + std::to_string(img->bpp);
}

}  // namespace

void SetSoundTextHook(std::function<std::string(const RokSound*)> describe) {
    SoundHook() = std::move(describe);
}

std::string IntText(int64_t v) {
    return v == K_AUTO ? "K_AUTO" : std::to_string(v);
}

std::string DoubleText(double v) {
    // Compared with a tolerance, so a value that picked up a small rounding error still counts as
    // K_AUTO.
    if (std::fabs(v - K_AUTO_DOUBLE) < 0.0001) return "K_AUTO";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

std::string PointerText(const void* p) {
    return p ? std::to_string(reinterpret_cast<uintptr_t>(p)) : "NULL";
}

std::string ArgText(const Arg& arg) {
    switch (arg.kind) {
        case Arg::Int:
            return IntText(arg.i);
        case Arg::Double:
            return DoubleText(arg.d);
        case Arg::Bool:
            return arg.i ? "TRUE" : "FALSE";
        case Arg::Pointer:
            return PointerText(arg.p);
        case Arg::Text:
            return arg.p ? static_cast<const char*>(arg.p) : "NULL";
        case Arg::Color:
            return ColorText(arg.i);
        case Arg::Named:
            return arg.describe ? arg.describe(static_cast<int32_t>(arg.i)) : IntText(arg.i);
        case Arg::Image:
            return ImageText(arg.p);
        case Arg::Sound:
            if (!arg.p) return "not allocated";
            return SoundHook() ? SoundHook()(static_cast<const RokSound*>(arg.p)) : PointerText(arg.p);
    }
    return {};
}

std::recursive_mutex& LibraryLock() {
    // Never destroyed: a host thread may still be inside an export while the process exits.
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

// hold_ is the first member, so the lock is held before MonDepth reads shared state and is
// released only after the destructor body. depth_ is read before MonEnter adds this export's frame
// and is thus the level to return to.
ExportFrame::ExportFrame(const char* name, std::initializer_list<Arg> args, unsigned flags)
    : hold_(LibraryLock()), depth_(MonDepth()), flags_(flags) {
    TagPush(std::string("RokMain.") + name);
    if (!(flags & kKeepError)) SetErrorCode(0);
    if (TraceExtra()) {
        TraceLine(name);
        for (const Arg& a : args) TraceLine(std::string("  ") + a.name + "=" + ArgText(a));
    }
    MonEnter();
}

ExportFrame::~ExportFrame() {
    TagPop();
}

void ExportFrame::leave() {
    // Set first because MonLeave can throw after it has removed the frame; fail() must then not
    // look for that frame again.
    left_ = true;
    // Folds frames the body left open into the export's own, so that MonLeave closes the right
    // one.
    MonDropAbove(depth_ + 1);
    MonLeave();
}

// Settles the monitor's frames first and then rethrows the active exception to choose the library
// error by its type. A RokFailure keeps its own code, a silent EMon leaves the error as it is, and
// the rest becomes code 100.
void ExportFrame::fail() {
    if (!left_) MonFailFrame(depth_);
    MonUnwindTo(depth_);
    try {
        throw;
    } catch (const RokFailure& f) {
        if (f.code == RokCode::Internal)
            SetInternalError(f.text);
        else
            SetErrorCode(f.code);
    } catch (const EMon& e) {
        if (!e.silent()) ReportInternalError(e.message);
    } catch (...) {
        ReportInternalError();
    }
}

void ExportFrame::result(const std::string& text) {
    if (TraceExtra()) TraceLine("  result=" + text);
}
