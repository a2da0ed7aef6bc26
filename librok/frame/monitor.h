// The monitor: nested frames that unwind tracked memory and files when an internal error is raised.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <source_location>
#include <string>

// Error classes of the monitor (MonErrorText gives their texts).
namespace MonClass {
constexpr int32_t Custom1 = 1, Custom2 = 2, Caught = 3;  // message supplied by the caller
constexpr int32_t General = 4, Memory = 5, File = 6, Image = 7, Audio = 8, Avi = 9, AviSystem = 10, Vfw = 11,
                  Movie = 12, Wav = 13, Movie2 = 14, Hav = 15, Uni = 16, Flic = 17, Acm = 19, WinMM = 20;
}  // namespace MonClass

// Code of a custom-message error (MonSetError with a text, or a foreign exception caught in a frame).
constexpr int32_t kMonCustomCode = 0x7FFFFFFF;

// Raised by MonSetError inside a frame; an empty message marks the silent abort.
struct EMon : std::exception {
    std::string message;
    explicit EMon(std::string text = {}) : message(std::move(text)) {}
    const char* what() const noexcept override { return message.c_str(); }
    bool silent() const { return message.empty(); }
};

struct MonStatus {
    int32_t cls = 0;
    int32_t code = 0;
    std::string message;  // custom text of classes 1 to 3
    bool isSet() const { return cls != 0 && code != 0; }
};

// ---- frames ----
void MonEnter(bool quiet = false);
// Call only from inside a catch handler of a monitored frame.
void MonHandle();
// May raise EMon again so that the error travels to the enclosing frame.
void MonLeave();
// Makes the next opened frame quiet.
void MonQuietNext();
int32_t MonDepth();
// Pops frames down to the given depth, releasing their resources and raising nothing (export guards).
void MonUnwindTo(int32_t depth);
// Folds frames above the given depth (left open by code an exception skipped) into the one below.
void MonDropAbove(int32_t depth);
// In an export guard's catch handler: handles the exception in the frame opened at depth + 1, then
// unwinds to depth.
void MonFailFrame(int32_t depth);
// Clean-up callback of the innermost frame, run once when the frame raises or leaves with an error.
void MonSetCleanup(std::function<void()> cleanup);

// Outside any frame these only record the error; inside one they raise EMon.
void MonSetError(int32_t cls, int32_t code, int32_t line);
void MonSetError(int32_t cls, const std::string& message, int32_t line);
void MonSetWarning(int32_t cls, int32_t code, int32_t line);
void MonSetWarning(int32_t cls, const std::string& message, int32_t line);
std::string MonErrorText(int32_t cls, int32_t code);
// Leaves the current operation early without an error.
[[noreturn]] void MonAbort();

MonStatus MonGetError();
MonStatus MonGetWarning();
void MonClearError();
void MonClearWarning();
// Text of the current error (MonErrorText, or the custom message).
std::string MonCurrentErrorText();

// The usual frame around a piece of internal work: MonEnter, guard, MonHandle, MonLeave.
template <class F>
void Monitored(F&& body, bool quiet = false) {
    int32_t depth = MonDepth() + 1;
    MonEnter(quiet);
    try {
        body();
    } catch (...) {
        MonDropAbove(depth);
        MonHandle();
    }
    MonDropAbove(depth);
    MonLeave();
}

// Value-returning form: `fail` is the result when the body did not finish.
template <class R, class F>
R MonitoredValue(R fail, F&& body, bool quiet = false) {
    R result = fail;
    int32_t depth = MonDepth() + 1;
    MonEnter(quiet);
    try {
        result = body();
    } catch (...) {
        MonDropAbove(depth);
        MonHandle();
        result = fail;
    }
    MonDropAbove(depth);
    MonLeave();
    return result;
}

// ---- tracked memory ----
// Kinds: 1 string buffer ("S"), 2 always a new block ("N"), other: new or resize keeping content ("C").
constexpr int32_t kMemString = 1, kMemNew = 2, kMemChange = 0;
constexpr int32_t kMemMaxEntries = 10240;

int32_t MemAllocRaw(void** variable, int64_t size, int32_t line, int32_t kind, const char* label);
void MemFree(void** variable);
void MemXchg(void** a, void** b);
bool MemIsRegistered(const void* block);
// True when the block is registered to exactly this holder variable (a stale pointer is not).
bool MemIsRegisteredTo(const void* block, void* const* variable);
// Re-points the registry entry of a block to the variable that now holds it (after a record moved).
void MemRebind(const void* block, void** variable);
int64_t MemBlockSize(const void* block);  // reserved bytes, 0 when not registered
int32_t MemCount();
int32_t MemPeak();
std::string MemLabel(const void* block);
// The reserved size for a request: ×1.05, halves to even, up to a multiple of 4.
int64_t MemReservedSize(int64_t size);

template <class T>
T* MemAlloc(T*& var, int64_t size, const char* label,
            std::source_location loc = std::source_location::current()) {
    MemAllocRaw(reinterpret_cast<void**>(&var), size, static_cast<int32_t>(loc.line()), kMemChange, label);
    return var;
}
template <class T>
T* MemNew(T*& var, int64_t size, const char* label,
          std::source_location loc = std::source_location::current()) {
    MemAllocRaw(reinterpret_cast<void**>(&var), size, static_cast<int32_t>(loc.line()), kMemNew, label);
    return var;
}
template <class T>
void MemRelease(T*& var) {
    MemFree(reinterpret_cast<void**>(&var));
}

// ---- tracked files ----
// Modes: 1 read-only, 2 write-only (existing), 4 create (truncate, read-write), 8 append, other read-write.
constexpr int32_t kFileRead = 1, kFileWrite = 2, kFileCreate = 4, kFileAppend = 8, kFileReadWrite = 0;
constexpr int32_t kFileMaxOpen = 64;

int32_t FOpen(const std::string& name, int32_t mode);            // handle > 0, or 0 after an error
int64_t FRead(int32_t handle, void* buffer, int64_t count);      // fewer bytes than asked: class 6 code 3
int64_t FReadUpTo(int32_t handle, void* buffer, int64_t count);  // short reads are not an error
int64_t FWrite(int32_t handle, const void* buffer, int64_t count);
int64_t FSeek(int32_t handle, int64_t offset, int whence = 0 /*SEEK_SET*/);
void FClose(int32_t handle);
void FDelete(const std::string& name);
void FRename(const std::string& from, const std::string& to);
int32_t TXTOpen(const std::string& name, int32_t mode);
void TXTWrite(int32_t handle, const std::string& line);
void TXTClose(int32_t handle);
int64_t FSize(int32_t handle);
int64_t FPos(int32_t handle);
int64_t FSizeByName(const std::string& name);  // -1 when the file cannot be examined
int32_t FOpenCount();
std::string FLastName();
