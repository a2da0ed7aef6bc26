// The library error state at the boundary, the translation table and the trace.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

// Library error codes (RokGetError).
namespace RokCode {
constexpr int32_t Ok = 0, Aborted = 1, BadInput = 2, BadOutput = 3, ReadError = 4, WriteError = 5;
constexpr int32_t NoOutput = 20, NoImage = 21, NoSound = 22, Internal = 100;
}  // namespace RokCode

constexpr const char* kInvalidHandleText = "invalid handle";

// Thrown inside an export to end it with a given library error code (code 100 carries its text).
struct RokFailure : std::exception {
    int32_t code;
    std::string text;
    RokFailure(int32_t c, std::string t) : code(c), text(std::move(t)) {}
    const char* what() const noexcept override { return text.c_str(); }
};
[[noreturn]] void FailWithCode(int32_t code, const std::string& text = {});

// ---- error state ----
void SetErrorCode(int32_t code);
// Code 100 with the given message (written to the trace like ReportInternalError).
int32_t SetInternalError(const std::string& message);
int32_t GetErrorCode();
std::string GetErrorText();
// Call only from inside a catch handler: stores the exception's message as code 100.
int32_t ReportInternalError();
int32_t ReportInternalError(const std::string& message);
std::string ErrorCodeText(int32_t code);

// ---- translation ----
std::string TranGet(const std::string& text);
void TranSet(const std::string& key, const std::string& translation);
void TranClear();
// The escapes of translated texts: #. ' #: " #n CRLF #t tab, #x → x, a final # stays.
std::string TranEscapes(const std::string& text);

// ---- trace ----
bool TraceOn();
bool TraceExtra();
void TraceSetExtra(bool on);
void TagPush(const std::string& tag);
void TagPop();
std::string TagStack();  // tags joined with ":"
void TagClear();
void TraceLine(const std::string& text);
void TraceBlock(const std::string& text);
void TraceMemory();
// Entry written by MonSetError/MonSetWarning: marker '!' or '?'.
void TraceErrorEntry(char marker, int32_t cls, int32_t code, const std::string& text, int32_t line);
bool TraceStart(const std::string& fileName);
void TraceStop();
std::string TraceFileName();
// true: FFmpeg's log lines go to the trace while one runs, and nowhere otherwise; false: FFmpeg's
// own handling (standard error).
void TraceTakeFFmpegLog(bool take);
// Folder for bare trace names ($XDG_STATE_HOME/librok/).
std::string TraceDefaultFolder();
// Decimal with thousands separators ("1,234,567").
std::string ThousandsText(int64_t value);

// Pushes a tag for the lifetime of the object.
struct TagScope {
    explicit TagScope(const std::string& tag) { TagPush(tag); }
    ~TagScope() { TagPop(); }
    TagScope(const TagScope&) = delete;
    TagScope& operator=(const TagScope&) = delete;
};
