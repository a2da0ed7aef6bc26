// The library error state, the translation table and the plain-text trace.
#include "librok/frame/errors.h"

#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <vector>

#include "librok/frame/monitor.h"
#include "platform/paths.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

struct ErrorState {
    // Code and text are stored apart because code 100 has no table text; its message exists only
    // in this state.
    int32_t code = 0;
    std::string text = "OK";
    bool textSet = false;  // the initial "OK" is translated on first use
};

// The trace file is not held open; only its name is kept, and WriteRaw opens it anew for each
// line.
struct TraceState {
    bool on = false;
    bool extra = false;
    std::string fileName = "/trace.txt";
    std::vector<std::string> tags;
    int32_t depth = 0;  // pushes beyond the 256 kept tags are counted, not stored
};

constexpr size_t kMaxTags = 256;

// Process-wide state lives for the whole process, so unload reporting can still use it.
ErrorState& Err() {
    static auto* s = new ErrorState;
    return *s;
}
TraceState& Trace() {
    static auto* s = new TraceState;
    return *s;
}
// Must stay sorted by key, because FindKey does a binary search in it; TranSet keeps the order by
// inserting at the position found.
std::vector<std::pair<std::string, std::string>>& Table() {
    static auto* t = new std::vector<std::pair<std::string, std::string>>;
    return *t;
}

struct CodeText {
    int32_t code;
    const char* text;
};
// Codes are only ever added, never renumbered.
constexpr CodeText kCodeTexts[] = {
    {0, "OK"},
    {1, "Conversion aborted by user"},
    {2, "Invalid input file"},
    {3, "Invalid output file name or format"},
    {4, "Error reading input file"},
    {5, "Error writing output file"},
    {20, "ROK output handle not created (use RokCreate)"},
    {21, "Image handle not created (use RokImgCreate)"},
    {22, "Sound handle not allocated (use RokSndCreate)"},
};

// Returns the first entry whose key is not less than the wanted one. A hit therefore still needs
// an equality test by the caller, and after a miss the iterator is the place where the key has to
// be inserted.
auto FindKey(const std::string& key) {
    auto& t = Table();
    return std::lower_bound(t.begin(), t.end(), key,
                            [](const auto& item, const std::string& k) { return item.first < k; });
}

// Multiplies before dividing so that small units are not rounded away: 262,144 units of 4,096
// bytes are 1,073,741,824 bytes and give "1,024".
std::string MegaBytes(uint64_t units, uint64_t unitSize) {
    return ThousandsText(static_cast<int64_t>(units * unitSize / (1024 * 1024)));
}

std::string CpuName() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        if (line.rfind("model name", 0) == 0 || line.rfind("Processor", 0) == 0) {
            auto colon = line.find(':');
            if (colon != std::string::npos) {
                auto name = line.substr(colon + 1);
                // If only blanks follow the colon, find_first_not_of gives npos and the erase
                // leaves an empty name.
                name.erase(0, name.find_first_not_of(" \t"));
                return name;
            }
        }
    }
    return "N/A";
}

// Gives the file system type of the first mount on "/", such as ext4. The getline in the condition
// eats the remaining fields, so that the next round starts on a new line.
std::string RootLabel() {
    std::ifstream in("/proc/self/mounts");
    std::string dev, dir, type, rest;
    while (in >> dev >> dir >> type && std::getline(in, rest)) {
        if (dir == "/") return type;
    }
    return "N/A";
}

// Opening and closing around each line means that lines already written survive a crash of the
// process. If the file cannot be opened, the line is dropped without an error.
void WriteRaw(const std::string& line) {
    auto& t = Trace();
    if (!t.on) return;
    if (FILE* f = std::fopen(t.fileName.c_str(), "a")) {
        std::fputs(line.c_str(), f);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

}  // namespace

// An empty text is replaced by the code's table text. For code 100 that would be whatever message
// the error state holds at the moment, so a caller using that code should pass its own.
[[noreturn]] void FailWithCode(int32_t code, const std::string& text) {
    throw RokFailure(code, text.empty() ? ErrorCodeText(code) : text);
}

// ---- error state ----

std::string ErrorCodeText(int32_t code) {
    if (code == RokCode::Internal) return Err().text;
    for (const auto& ct : kCodeTexts) {
        if (ct.code == code) return TranGet(ct.text);
    }
    // Keeps an unlisted code readable: without a translation, 42 gives "Unknown error (42)".
    return TranGet("Unknown error") + " (" + std::to_string(code) + ")";
}

// Code 0 writes no trace line, so the clearing at the start of an export leaves no mark in the
// trace.
void SetErrorCode(int32_t code) {
    auto& e = Err();
    e.code = code;
    // For code 100 this puts the stored text back unchanged, so the message set by
    // SetInternalError survives.
    e.text = ErrorCodeText(code);
    e.textSet = true;
    if (code != 0) TraceLine(e.text);
}

int32_t SetInternalError(const std::string& message) {
    auto& e = Err();
    // Has to come before SetErrorCode, which for code 100 reads its text back from this state and
    // traces it.
    e.text = message;
    e.textSet = true;
    SetErrorCode(RokCode::Internal);
    if (TraceOn()) {
        // SetErrorInternal clears the tags after its own trace entry, so the list can be empty
        // here.
        TraceBlock("ERROR IN: " + TagStack());
        TraceBlock("MESSAGE: " + message);
    }
    return RokCode::Internal;
}

int32_t GetErrorCode() {
    return Err().code;
}

std::string GetErrorText() {
    auto& e = Err();
    // Translating the initial text on the first read lets a table filled after start-up still
    // apply to it. Texts set later are translated when the code is set and do not follow later
    // table changes.
    if (!e.textSet) {
        e.text = ErrorCodeText(e.code);
        e.textSet = true;
    }
    return e.text;
}

int32_t ReportInternalError(const std::string& message) {
    return SetInternalError(message);
}

int32_t ReportInternalError() {
    std::string message;
    try {
        // Rethrows the exception being handled to find out its type; with none active, the bare
        // throw would end the process through std::terminate.
        throw;
    } catch (const std::exception& ex) {
        message = ex.what();
    } catch (...) {
        message = "Unknown exception";
    }
    return SetInternalError(message);
}

// ---- translation ----

std::string TranEscapes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '#' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        // Consumes the escaped character together with its #, so the second # of a pair does not
        // start a new escape: "##n" gives "#n", not a line break.
        char next = text[++i];
        switch (next) {
            case '.':
                out += '\'';
                break;
            case ':':
                out += '"';
                break;
            case 'n':
                out += "\r\n";
                break;
            case 't':
                out += '\t';
                break;
            default:
                out += next;
                break;
        }
    }
    return out;
}

// A text without a translation stands for itself, and both kinds pass through TranEscapes, so keys
// may hold escapes too. An exception on the way is answered with the marked raw text, because
// error reporting itself depends on this call.
std::string TranGet(const std::string& text) {
    try {
        auto it = FindKey(text);
        const std::string& found = (it != Table().end() && it->first == text) ? it->second : text;
        return TranEscapes(found);
    } catch (...) {
        return "#<ERROR>#: " + text;
    }
}

// An empty translation removes the entry, so that lookups fall back to the key; for an unknown key
// it does nothing.
void TranSet(const std::string& key, const std::string& translation) {
    auto& t = Table();
    auto it = FindKey(key);
    bool exists = it != t.end() && it->first == key;
    if (exists) {
        if (translation.empty())
            t.erase(it);
        else
            it->second = translation;
    } else if (!translation.empty()) {
        t.insert(it, {key, translation});
    }
}

void TranClear() {
    Table().clear();
}

// ---- trace ----

bool TraceOn() {
    return Trace().on;
}
// The extra switch has an effect only while a trace runs. TraceStart and TraceStop both reset it,
// so it has to be set again after each start.
bool TraceExtra() {
    return Trace().on && Trace().extra;
}
void TraceSetExtra(bool on) {
    Trace().extra = on;
}
std::string TraceFileName() {
    return Trace().fileName;
}
std::string TraceDefaultFolder() {
    return StateFolder("librok");
}

void TagPush(const std::string& tag) {
    auto& t = Trace();
    if (!t.on) return;
    // A tag is stored only if no tag before it was merely counted. With 256 tags stored, the next
    // push raises depth to 257 and stores nothing; its pop lowers depth to 256 and leaves the
    // stored tags alone.
    if (t.tags.size() < kMaxTags && static_cast<size_t>(t.depth) == t.tags.size()) t.tags.push_back(tag);
    ++t.depth;
}

void TagPop() {
    auto& t = Trace();
    // TagClear may run between a push and its pop, after an error for example. The pops still to
    // come from open scopes then find depth 0 and must do nothing.
    if (!t.on || t.depth == 0) return;
    --t.depth;
    if (t.tags.size() > static_cast<size_t>(t.depth)) t.tags.pop_back();
}

void TagClear() {
    Trace().tags.clear();
    Trace().depth = 0;
}

std::string TagStack() {
    std::string out;
    for (const auto& tag : Trace().tags) {
        if (!out.empty()) out += ':';
        out += tag;
    }
    return out;
}

// Builds the text from the right, with a comma before each further group of three digits. The sign
// is added last so that it is not counted as a digit: -123456 becomes "123,456" and then
// "-123,456".
std::string ThousandsText(int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    int n = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it, ++n) {
        if (n && n % 3 == 0) out.insert(out.begin(), ',');
        out.insert(out.begin(), *it);
    }
    return value < 0 ? "-" + out : out;
}

void TraceLine(const std::string& text) {
    WriteRaw(text);
}

namespace {

// FFmpeg may log from an encoder's slice threads; the trace's state only changes between exports,
// never while a conversion runs them, and each line is one append.
void FFmpegLogLine(void* avcl, int level, const char* fmt, va_list vl) {
    // FFmpeg hands a custom callback messages of all levels; the filtering is normally done by its
    // default callback, so it has to be repeated here.
    if (level > av_log_get_level() || !Trace().on) return;
    char line[1024];
    // Set to 1 for each call, so a message gets its component prefix even if it continues an
    // earlier one.
    int printPrefix = 1;
    av_log_format_line2(avcl, level, fmt, vl, line, sizeof line, &printPrefix);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The message's own line breaks are gone by now because WriteRaw adds one; a message made only
    // of breaks writes nothing.
    if (!text.empty()) WriteRaw("FFmpeg: " + text);
}

}  // namespace

void TraceTakeFFmpegLog(bool take) {
    av_log_set_callback(take ? FFmpegLogLine : av_log_default_callback);
}

// Writes each line of the text with a leading # and without the carriage return of a CRLF:
// "a\r\nb" gives "#a" and "#b".
void TraceBlock(const std::string& text) {
    if (!TraceOn()) return;
    if (text.empty()) {
        WriteRaw("#");
        return;
    }
    size_t start = 0;
    // After a trailing line break, start equals the size; substr accepts that position and the
    // last piece is a bare "#".
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty() && piece.back() == '\r') piece.pop_back();
        WriteRaw("#" + piece);
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

void TraceMemory() {
    if (!TraceOn()) return;
    struct sysinfo si {};
    if (sysinfo(&si) != 0) return;
    TraceBlock("Physical memory:");
    TraceBlock("  total: " + MegaBytes(si.totalram, si.mem_unit) +
               " MB, free: " + MegaBytes(si.freeram, si.mem_unit) + " MB");
    TraceBlock("Swap memory:");
    TraceBlock("  total: " + MegaBytes(si.totalswap, si.mem_unit) +
               " MB, free: " + MegaBytes(si.freeswap, si.mem_unit) + " MB");
}

// For '!', class 5, code 1 and a last argument of 1234, the entry starts with !5:1;"Memory
// allocation fault." and then @, the joined tags and ;1234. It must be written before the tags are
// cleared.
void TraceErrorEntry(char marker, int32_t cls, int32_t code, const std::string& text, int32_t line) {
    if (!TraceOn()) return;
    WriteRaw(std::string(1, marker) + std::to_string(cls) + ":" + std::to_string(code) + ";\"" + text + "\"");
    // Appending instead of chaining operator+ keeps GCC's -Wrestrict false positive away at -O3.
    std::string where(1, '@');
    where.append(TagStack()).append(1, ';').append(std::to_string(line));
    WriteRaw(where);
    TraceMemory();
    struct statvfs vfs {};
    if (statvfs("/", &vfs) == 0) {
        TraceBlock("Drive / (" + RootLabel() + ")");
        // f_bavail leaves out the blocks reserved for root, so the free figure is what an ordinary
        // user can still fill.
        TraceBlock("  total: " + MegaBytes(vfs.f_blocks, vfs.f_frsize) +
                   " MB, free: " + MegaBytes(vfs.f_bavail, vfs.f_frsize) + " MB");
    }
}

bool TraceStart(const std::string& fileName) {
    auto& t = Trace();
    // A running trace ends here even if the new one cannot be started. The stored file name
    // changes only once the new file exists.
    t.on = false;
    TagClear();
    std::string path = fileName;
    if (path.find('/') == std::string::npos) {
        std::string folder = TraceDefaultFolder();
        if (folder.empty()) return false;
        // The two parts are joined as they are, so the folder has to end in a slash.
        path = folder + path;
    }
    // Removing the old file instead of truncating it leaves its contents to a program that still
    // has it open.
    if (::access(path.c_str(), F_OK) == 0 && ::unlink(path.c_str()) != 0) return false;
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fclose(f);
    t.fileName = path;
    // WriteRaw drops lines while this is false, so it must be set before the heading is written.
    t.on = true;

    WriteRaw("librok 4.2.0");
    char when[32] = "";
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y-%m-%d, %H:%M", &local);
    WriteRaw(std::string("Trace started at ") + when);
    struct utsname u {};
    if (uname(&u) == 0) {
        int major = 0, minor = 0, build = 0;
        // Reading stops at a suffix, so "5.15.0-91-generic" gives 5, 15 and 0; parts that cannot
        // be read stay 0.
        std::sscanf(u.release, "%d.%d.%d", &major, &minor, &build);
        WriteRaw(std::string("OS: ") + u.sysname + " v" + std::to_string(major) + "." +
                 std::to_string(minor) + " - build " + std::to_string(build & 0xFFFF) + " - " + u.version);
    }
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    WriteRaw("CPU: " + CpuName() + ", processors: " + std::to_string(cpus > 0 ? cpus : 1));
    WriteRaw(std::string(75, '_'));
    TraceMemory();
    t.extra = false;
    return true;
}

void TraceStop() {
    auto& t = Trace();
    t.extra = false;
    // Must run before the trace is switched off, since TraceMemory writes nothing without a
    // running trace.
    TraceMemory();
    TagClear();
    t.on = false;
}
