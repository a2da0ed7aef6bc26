// The monitor: frames, error classes and their texts, and the registries of tracked memory and files.
#include "librok/frame/monitor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "librok/frame/errors.h"
#include "librok/frame/exports.h"

namespace {

// Nesting beyond this raises an error in MonEnter, so a runaway recursion or frames left open
// cannot grow the stack without end.
constexpr size_t kMaxFrames = 256;
// Larger requests are refused as an allocation fault instead of being tried.
constexpr int64_t kMaxBlock = int64_t(3) << 30;

// State of one monitored call. cls and code hold the failure it carries, raised says that an
// exception is already on its way for it, and quiet keeps MonLeave from passing the failure
// outward.
struct Frame {
    uint64_t memMark;  // sequence number of the next block at entry
    int32_t fileMark;  // next file handle at entry
    bool raised = false;
    bool quiet = false;
    int32_t cls = 0;
    int32_t code = 0;
    std::function<void()> cleanup;
};

struct MemEntry {
    void* block;
    // Address of the caller's pointer, which the monitor does not own. MemAllocRaw resizes a block
    // only when it is asked through this same address.
    void** variable;
    // The size after MemReservedSize, without the additional terminator byte of a string.
    int64_t size;
    bool isString;
    std::string label;
};

struct FileEntry {
    int fd;
    bool text;
    std::string name;
};

// mem owns the blocks and memByBlock leads from a pointer back to its sequence number, so the two
// must be changed together. Sequence numbers and file handles only count up, which is what makes a
// frame's marks a valid dividing line.
struct Monitor {
    MonStatus error, warning;
    std::string lastFile;
    // Set while an error is being recorded, so that a further error from within returns at once.
    bool lock = false;
    // Set while a cleanup runs; MonEnter and MonLeave do nothing then, so calls made by the
    // cleanup open no frames.
    bool suspended = false;
    bool quietNext = false;
    std::vector<Frame> frames;
    std::exception_ptr pendingFailure;  // a RokFailure travelling outward through frames
    // Blocks keyed by registration order, so a frame releases exactly what came after its entry.
    std::map<uint64_t, MemEntry> mem;
    std::unordered_map<const void*, uint64_t> memByBlock;
    uint64_t nextSeq = 1;
    int32_t memPeak = 0;
    std::map<int32_t, FileEntry> files;
    int32_t nextHandle = 1;
};

Monitor& M() {
    static auto* m = new Monitor;
    return *m;
}

// ---- texts ----

struct ClassTexts {
    int32_t cls;
    std::vector<const char*> texts;  // by code from 1; the last one serves every other code
};

const std::vector<ClassTexts>& TextTable() {
    static const std::vector<ClassTexts> table = {
        {4, {"Out of range.", "Not supported.", "Invalid variable type.", "General \"GEN\" error."}},
        {5,
         {"Memory allocation fault.", "Memory manager fault.", "Memory reallocation fault.",
          "Memory could not be deallocated.", "Invalid memory request.", "Fatal memory manager error.",
          "General memory fault."}},
        {7,
         {"Image format not supported.", "Invalid image format.", "Cannot decompress image data.",
          "Image header invalid.", "Cannot compress image data.", "Cannot initialize image function.",
          "Cannot initialize image compression data.", "Cannot open image file.", "Image data corrupted.",
          "Cannot realize palette.", "Cannot create image file.", "General image handling fault."}},
        {8,
         {"Audio conversion error.", "Audio conversion error (ACM).", "Audio conversion error (WAVE).",
          "Invalid audio format.", "General audio handling fault."}},
        {9,
         {"Cannot read from AVI file.", "Cannot write to AVI file.", "Cannot read audio data from AVI file.",
          "Cannot write audio data to AVI file.", "Cannot open AVI file.", "Cannot create AVI file.",
          "Cannot initialize AVI codec.",
          "Switching to DirectX interface for audio decode (ACM decompressor not found ?)",
          "General AVI handling fault."}},
        {12,
         {"Invalid movie format.", "Cannot write to movie file.", "Cannot decompress movie image data.",
          "Cannot compress movie image data.", "Movie format not supported.", "Cannot open movie file.",
          "End of movie reached.", "Cannot create movie file.", "General \"MVI\" handling fault."}},
        {13,
         {"Cannot open WAV file.", "Cannot create WAV file.", "Cannot read from WAV file.",
          "Cannot write to WAV file.", "Cannot seek in WAV file.", "general \"WAV\" handling fault."}},
        {15, {"End of HAV movie reached.", "General \"HAV\" handling fault."}},
        {16, {"UNI protocol fault.", "General \"UNI\" handling fault."}},
        {17, {"End of FLIC movie reached.", "General \"FLIC\" handling fault."}},
    };
    return table;
}

// The name comes from lastFile, which each open, delete and rename overwrites, so the text has to
// be built before the next such call.
std::string FileErrorText(int32_t code) {
    const std::string& name = M().lastFile;
    switch (code) {
        case 1:
            return "Cannot open file: " + name;
        case 2:
            return "Cannot create file: " + name;
        case 3:
            return "Cannot read from file.";
        case 4:
            return "Cannot write to file.";
        case 5:
            return "Cannot seek in file.";
        case 6:
            return "Cannot delete file: \"" + name + "\". Is file open in another application?";
        case 7:
            return "Cannot append to file: " + name;
        case 8:
            return "Cannot close file.";
        case 9:
            return "File not exist.";
        case 10:
            return "File name change failed.";
        case 11:
            return "Fatal file manager fault.";
        default:
            return "General file handling fault.";
    }
}

// ---- releasing ----

void FreeEntry(MemEntry& e) {
    std::free(e.block);
}

void CloseEntry(FileEntry& f) {
    ::close(f.fd);
}

// Frees the blocks and closes the files registered since the frame's entry, newest first.
void ReleaseSince(const Frame& f) {
    auto& m = M();
    while (!m.mem.empty()) {
        auto last = std::prev(m.mem.end());
        // Keys ascend, so the first entry below the mark ends the search. With mark 5 and blocks
        // 3, 5 and 6, blocks 6 and 5 are freed and 3 stays.
        if (last->first < f.memMark) break;
        FreeEntry(last->second);
        // Needs the pointer value held in the entry, so it comes before the entry itself is
        // erased.
        m.memByBlock.erase(last->second.block);
        m.mem.erase(last);
    }
    while (!m.files.empty()) {
        auto last = std::prev(m.files.end());
        if (last->first < f.fileMark) break;
        CloseEntry(last->second);
        m.files.erase(last);
    }
}

// The cleanup runs before the release because it may still use the frame's blocks and files. Its
// exceptions are swallowed, since another error is usually being handled already. The old
// suspended value is put back, so a call from within another cleanup does not end the outer
// suspension.
void RunCleanupAndRelease(Frame& f) {
    auto& m = M();
    bool wasSuspended = m.suspended;
    m.suspended = true;
    if (f.cleanup) {
        // Taken out of the frame before the call, because MonLeave and MonUnwindTo come here again
        // for a frame that has already raised and the cleanup must run only once.
        auto cleanup = std::move(f.cleanup);
        f.cleanup = nullptr;
        try {
            cleanup();
        } catch (...) {
        }
    }
    ReleaseSince(f);
    m.suspended = wasSuspended;
}

// Stores the error and, if the innermost frame has not raised yet, releases that frame's resources
// and throws. It returns normally when class or code is 0, when no frame is open or when the frame
// has already raised, so callers need a return path of their own after it.
void SetErrorInternal(int32_t cls, int32_t code, const std::string& message, int32_t line) {
    auto& m = M();
    if (m.lock) return;
    m.lock = true;
    if (cls != 0 && code != 0) {
        m.error = {cls, code, message};
        // Has to precede TagClear, because the entry contains the tag stack.
        TraceErrorEntry('!', cls, code, MonCurrentErrorText(), line);
        TagClear();
    } else {
        m.error = {};
    }
    // Reset before the throw below; if it stayed set, all later errors would be ignored.
    m.lock = false;
    if (m.frames.empty() || cls == 0 || code == 0 || m.frames.back().raised) return;
    Frame& f = m.frames.back();
    f.cls = cls;
    f.code = code;
    // Must be set before the cleanup runs. An error recorded by the cleanup then returns at the
    // test above instead of throwing and releasing the same frame a second time.
    f.raised = true;
    RunCleanupAndRelease(f);
    throw EMon(MonCurrentErrorText());
}

// A warning does not throw and leaves the frames alone; it replaces the stored warning and adds a
// '?' entry to the trace.
void SetWarningInternal(int32_t cls, int32_t code, const std::string& message, int32_t line) {
    auto& m = M();
    if (cls != 0 && code != 0) {
        m.warning = {cls, code, message};
        // For classes 1 to 3 MonErrorText would give the message of the stored error, so the
        // warning's own message is used.
        std::string text = (cls >= 1 && cls <= 3) ? message : MonErrorText(cls, code);
        TraceErrorEntry('?', cls, code, text, line);
    } else {
        m.warning = {};
    }
}

// Usable only while an exception is being handled, because it rethrows that exception to read its
// message.
std::string CurrentExceptionMessage() {
    try {
        throw;
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "Unknown exception";
    }
}

bool CurrentIsFailure() {
    try {
        throw;
    } catch (const RokFailure&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Frames above keep (skipped while an exception passed them) are folded into the frame below them.
void DropAbove(size_t keep) {
    auto& m = M();
    // One frame is always left, since the status of a dropped frame needs a frame below to go to.
    // The dropped frame's blocks and files stay registered; their numbers are not below the lower
    // frame's marks, so they are released with that frame if it fails.
    while (m.frames.size() > keep && m.frames.size() >= 2) {
        Frame top = std::move(m.frames.back());
        m.frames.pop_back();
        Frame& below = m.frames.back();
        // A frame that has already raised keeps its own status, as its exception is already on the
        // way.
        if (top.cls && top.code && !below.raised) {
            below.cls = top.cls;
            below.code = top.code;
            below.raised = top.raised;
        }
    }
}

// Returns a handle from 1 upward. It returns 0 after a failure if the error did not throw, for
// example when no frame is open.
int32_t OpenFile(const std::string& name, int32_t mode, bool text) {
    auto& m = M();
    m.lastFile = name;
    if (m.files.size() >= static_cast<size_t>(kFileMaxOpen)) {
        SetErrorInternal(MonClass::File, 11, {}, __LINE__);
        return 0;
    }
    int access = mode == kFileRead ? O_RDONLY : mode == kFileWrite ? O_WRONLY : O_RDWR;
    int flags = access | O_CLOEXEC;
    if (mode == kFileCreate) flags |= O_CREAT | O_TRUNC;
    int fd = ::open(name.c_str(), flags, 0644);
    // Append means opening an existing file and moving to its end. O_APPEND is not used, so after
    // FSeek a write goes to the new position, and a missing file is an error because O_CREAT is
    // set only for kFileCreate.
    if (fd >= 0 && mode == kFileAppend && ::lseek(fd, 0, SEEK_END) < 0) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        int32_t code = mode == kFileCreate ? 2 : mode == kFileAppend ? 7 : 1;
        SetErrorInternal(MonClass::File, code, {}, __LINE__);
        return 0;
    }
    // The handle is a running number and not the descriptor. The system reuses descriptors, which
    // would break the comparison with a frame's fileMark and let an old handle reach a new file.
    int32_t handle = m.nextHandle++;
    m.files[handle] = {fd, text, name.substr(0, 255)};
    return handle;
}

// The result stays valid until that entry is erased, because std::map does not move its elements.
FileEntry* FindFile(int32_t handle) {
    auto it = M().files.find(handle);
    return it == M().files.end() ? nullptr : &it->second;
}

MemEntry* FindBlock(const void* block) {
    auto& m = M();
    auto it = m.memByBlock.find(block);
    // at() relies on the two maps agreeing; an index entry without its block would throw
    // std::out_of_range.
    return it == m.memByBlock.end() ? nullptr : &m.mem.at(it->second);
}

void MemUnload();

// At unload: report what was left over (when tracing) and release it. A host thread that is still
// inside an export when the process exits keeps its blocks: they are in use, and waiting for it could
// hang the exit.
__attribute__((destructor)) void FrameUnload() {
    std::unique_lock hold(LibraryLock(), std::try_to_lock);
    if (hold.owns_lock()) MemUnload();
}

// The report comes before the release, because labels, sizes and names disappear with the entries.
void MemUnload() {
    auto& m = M();
    if (TraceOn()) {
        TraceLine("Max. allocated memory handles: " + std::to_string(m.memPeak));
        TraceLine("Memory handles not freed:");
        for (auto& [seq, e] : m.mem) TraceLine("  " + e.label + ":" + std::to_string(e.size) + " bytes");
        TraceLine("Files not closed: " + std::to_string(m.files.size()));
        for (auto& [h, f] : m.files) TraceLine("  " + f.name);
        if (!m.frames.empty())
            TraceLine("Monitoring failure: " + std::to_string(m.frames.size()) + " hanging processes.");
    }
    for (auto& [seq, e] : m.mem) FreeEntry(e);
    m.mem.clear();
    m.memByBlock.clear();
    for (auto& [h, f] : m.files) CloseEntry(f);
    m.files.clear();
}

}  // namespace

// ---- texts ----

std::string MonErrorText(int32_t cls, int32_t code) {
    if (cls == 0 || code == 0) return "No errors.";
    switch (cls) {
        case 1:
        case 2:
        case 3:
            // Classes 1 to 3 have free texts, and only the stored error holds one, so the code
            // passed in plays no part here.
            return M().error.message;
        case 6:
            return FileErrorText(code);
        case 10:
            return "AVI subsystem malfunction: " + std::to_string(code);
        case 11:
            return "Video For Windows malfunction: " + std::to_string(code);
        case 14:
            // Class 14 shares the texts of class 12.
            return MonErrorText(12, code);
        case 19:
            return "Fatal error in Audio Compression Manager: " + std::to_string(code);
        case 20:
            return "Fatal error in Win-MM: " + std::to_string(code);
        default:
            break;
    }
    for (const auto& row : TextTable()) {
        if (row.cls != cls) continue;
        // Code 1 is index 0, and a code outside the list takes the last, general text: class 15
        // has two texts, so code 7 gives index 1.
        size_t index =
            (code >= 1 && static_cast<size_t>(code) <= row.texts.size()) ? code - 1 : row.texts.size() - 1;
        return row.texts[index];
    }
    return "Undefined error: " + std::to_string(cls) + ":" + std::to_string(code);
}

std::string MonCurrentErrorText() {
    const auto& e = M().error;
    if (e.cls >= 1 && e.cls <= 3) return e.message;
    return MonErrorText(e.cls, e.code);
}

// ---- frames ----

void MonEnter(bool quiet) {
    auto& m = M();
    if (m.suspended) return;
    if (m.frames.size() >= kMaxFrames) {
        TraceLine("Fatal error: internal monitoring overflow.");
        // Without this a frame that has already raised would make SetErrorInternal return
        // silently; the overflow has to throw.
        m.frames.back().raised = false;
        SetErrorInternal(MonClass::General, 4, {}, __LINE__);
        return;
    }
    Frame f;
    // These are the next numbers to be given out, so whatever is registered from now on lies at or
    // above the marks and belongs to this frame.
    f.memMark = m.nextSeq;
    f.fileMark = m.nextHandle;
    f.quiet = quiet || m.quietNext;
    // A request from MonQuietNext covers a single frame.
    m.quietNext = false;
    // At the outermost level nothing can still be waiting for a stored failure; an old one would
    // otherwise be rethrown by an unrelated call.
    if (m.frames.empty()) m.pendingFailure = nullptr;
    m.frames.push_back(std::move(f));
    // Nested frames clear the status too, so an error or warning has to be read before the next
    // call that opens a frame.
    m.error = {};
    m.warning = {};
}

void MonQuietNext() {
    M().quietNext = true;
}
int32_t MonDepth() {
    return static_cast<int32_t>(M().frames.size());
}

// Replaces an earlier cleanup of the innermost frame and is ignored when no frame is open. The
// function runs only if the frame fails, not on a normal end.
void MonSetCleanup(std::function<void()> cleanup) {
    if (!M().frames.empty()) M().frames.back().cleanup = std::move(cleanup);
}

// Turns the exception being handled into the error of the innermost frame. If an error is already
// set or the frame has raised, as after a throw from SetErrorInternal, the release has been done
// and nothing is left to do.
void MonHandle() {
    auto& m = M();
    if (m.frames.empty() || m.error.isSet() || m.frames.back().raised) return;
    Frame& f = m.frames.back();
    std::string message = CurrentExceptionMessage();
    // Kept so that MonLeave can pass on the original failure with its library code instead of
    // replacing it with an EMon.
    if (CurrentIsFailure()) m.pendingFailure = std::current_exception();
    f.raised = true;
    RunCleanupAndRelease(f);
    // Written after the cleanup, which may itself change the stored error.
    m.error = {MonClass::Caught, kMonCustomCode, message};
    f.cls = MonClass::Caught;
    f.code = kMonCustomCode;
    TraceErrorEntry('!', f.cls, f.code, message, 0);
}

void MonLeave() {
    auto& m = M();
    if (m.suspended || m.frames.empty()) return;
    // Removed from the stack before anything below can throw, so a handler further out finds the
    // right depth.
    Frame f = std::move(m.frames.back());
    m.frames.pop_back();
    bool failed = f.cls != 0 && f.code != 0;
    // Without a failure nothing is released. The blocks and files stay registered and now fall
    // under the outer frame, whose marks are not higher.
    if (failed) RunCleanupAndRelease(f);
    // A text of classes 1 to 3 exists only in the stored error, so it is saved before that is
    // replaced.
    std::string message = (f.cls >= 1 && f.cls <= 3) ? m.error.message : std::string();
    m.error = failed ? MonStatus{f.cls, f.code, message} : MonStatus{};
    // A quiet frame leaves its error readable through MonGetError but neither marks the outer
    // frame nor throws.
    if (f.quiet || !failed) return;
    if (!m.frames.empty()) {
        Frame& outer = m.frames.back();
        outer.cls = f.cls;
        outer.code = f.code;
        // With raised inherited, the outer frame does not throw a second time for new errors, and
        // its own MonLeave carries the failure further out.
        outer.raised = f.raised;
    }
    if (!f.raised) return;
    if (m.pendingFailure) {
        auto failure = m.pendingFailure;
        // While outer frames remain, the failure stays stored, because their MonLeave has to
        // rethrow the same one.
        if (m.frames.empty()) m.pendingFailure = nullptr;
        std::rethrow_exception(failure);
    }
    throw EMon(MonCurrentErrorText());
}

// Closes frames from the inside out without throwing, which allows its use in a catch handler.
// Frames with a failure get their cleanup and release; the others are just removed. A negative
// depth counts as 0.
void MonUnwindTo(int32_t depth) {
    auto& m = M();
    while (static_cast<int32_t>(m.frames.size()) > std::max(depth, 0)) {
        Frame f = std::move(m.frames.back());
        m.frames.pop_back();
        if (f.cls != 0 && f.code != 0) RunCleanupAndRelease(f);
    }
    if (m.frames.empty()) m.pendingFailure = nullptr;
}

// Call only while handling an exception, which MonHandle reads. With depth 2 and four frames open,
// the fourth is folded into the third, the third takes the exception as its error, and the
// unwinding then leaves two.
void MonFailFrame(int32_t depth) {
    auto& m = M();
    if (static_cast<int32_t>(m.frames.size()) > depth) {
        DropAbove(static_cast<size_t>(depth) + 1);
        MonHandle();
    }
    MonUnwindTo(depth);
}

void MonDropAbove(int32_t depth) {
    DropAbove(static_cast<size_t>(std::max(depth, 1)));
}

void MonSetError(int32_t cls, int32_t code, int32_t line) {
    SetErrorInternal(cls, code, {}, line);
}
void MonSetError(int32_t cls, const std::string& message, int32_t line) {
    SetErrorInternal(cls, kMonCustomCode, message, line);
}
void MonSetWarning(int32_t cls, int32_t code, int32_t line) {
    SetWarningInternal(cls, code, {}, line);
}
void MonSetWarning(int32_t cls, const std::string& message, int32_t line) {
    SetWarningInternal(cls, kMonCustomCode, message, line);
}

// Marks the frame as raised but gives it no class or code, so MonHandle leaves it alone and
// nothing is recorded or traced.
[[noreturn]] void MonAbort() {
    auto& m = M();
    if (!m.suspended && !m.frames.empty()) m.frames.back().raised = true;
    throw EMon();
}

MonStatus MonGetError() {
    return M().error;
}
MonStatus MonGetWarning() {
    return M().warning;
}
void MonClearError() {
    M().error = {};
}
void MonClearWarning() {
    M().warning = {};
}

// ---- tracked memory ----

int64_t MemReservedSize(int64_t size) {
    double scaled = std::nearbyint(static_cast<double>(size) * 1.05);
    if (scaled <= 0) return 0;
    // Tested before the conversion, because turning a double beyond the int64_t range into an
    // integer is undefined. The result is above kMaxBlock and is refused there.
    if (scaled > 9e18) return INT64_MAX;
    int64_t n = static_cast<int64_t>(scaled);
    return (n + 3) / 4 * 4;
}

// Resizes the block if the variable already holds one registered to it, and otherwise allocates a
// new zeroed one; kMemString and kMemNew always take a new one. A failure comes back as the memory
// error code unless the error throws.
int32_t MemAllocRaw(void** variable, int64_t size, int32_t line, int32_t kind, const char* label) {
    auto& m = M();
    int32_t result = 0;
    int64_t reserved = MemReservedSize(size);
    MemEntry* existing = nullptr;
    if (variable && *variable) {
        MemEntry* e = FindBlock(*variable);
        // A pointer copied from another variable is not resized through the copy, because the
        // first variable would be left with an outdated address.
        if (e && e->variable == variable) existing = e;
    }
    char letter = kind == kMemString ? 'S' : kind == kMemNew ? 'N' : 'C';
    if (!variable || reserved <= 0) {
        result = 5;
    } else if (reserved > kMaxBlock) {
        result = existing && kind != kMemString && kind != kMemNew ? 3 : 1;
    } else if (existing && kind != kMemString && kind != kMemNew) {
        // If realloc fails, the old block stays valid, and so does its registration.
        void* grown = std::realloc(existing->block, static_cast<size_t>(reserved));
        if (!grown) {
            result = 3;
        } else {
            // realloc does not clear the added part; this keeps the rule that new bytes are zero,
            // as with calloc.
            if (reserved > existing->size)
                std::memset(static_cast<char*>(grown) + existing->size, 0, reserved - existing->size);
            // The block keeps its number when it grows, so it still belongs to the frame in which
            // it was first allocated, even if a deeper one resizes it.
            uint64_t seq = m.memByBlock.at(existing->block);
            m.memByBlock.erase(existing->block);
            existing->block = grown;
            existing->size = reserved;
            m.memByBlock[grown] = seq;
            *variable = grown;
        }
    } else if (m.mem.size() >= static_cast<size_t>(kMemMaxEntries)) {
        result = 6;
    } else {
        // The additional zero byte ends a string that fills the whole reserved size.
        size_t bytes = static_cast<size_t>(reserved) + (kind == kMemString ? 1 : 0);
        void* block = std::calloc(1, bytes);
        if (!block) {
            result = 1;
        } else {
            uint64_t seq = m.nextSeq++;
            // Reads letter, name and line, such as "C:Handle #7:1,326" when seven blocks are
            // registered. The number is the current count, so it can occur more than once.
            std::string text =
                std::string(1, letter) + ":" +
                (label && *label ? std::string(label) : "Handle #" + std::to_string(m.mem.size())) + ":" +
                ThousandsText(line);
            m.mem[seq] = {block, variable, reserved, kind == kMemString, std::move(text)};
            m.memByBlock[block] = seq;
            m.memPeak = std::max<int32_t>(m.memPeak, static_cast<int32_t>(m.mem.size()));
            *variable = block;
        }
    }
    // With result 0 this clears the stored error.
    SetErrorInternal(result ? MonClass::Memory : 0, result, {}, line);
    return result;
}

void MemFree(void** variable) {
    if (!variable || !*variable) return;
    auto& m = M();
    auto it = m.memByBlock.find(*variable);
    // An unregistered pointer is not freed, since the monitor cannot know who owns it; the
    // variable keeps its value and a warning is set.
    if (it == m.memByBlock.end()) {
        TraceLine("MemFree failed with: unregistered block");
        SetWarningInternal(MonClass::Memory, 4, {}, __LINE__);
        return;
    }
    auto entry = m.mem.find(it->second);
    FreeEntry(entry->second);
    m.mem.erase(entry);
    m.memByBlock.erase(it);
    *variable = nullptr;
}

// Swaps the contents of two registered blocks' entries, while variable, label and sequence number
// stay in place. Each variable thus remains tied to its entry, and each block moves to the other
// one's frame.
void MemXchg(void** a, void** b) {
    MemEntry* ea = (a && *a) ? FindBlock(*a) : nullptr;
    MemEntry* eb = (b && *b) ? FindBlock(*b) : nullptr;
    if (!ea || !eb) {
        SetErrorInternal(MonClass::Memory, 2, {}, __LINE__);
        return;
    }
    auto& m = M();
    uint64_t seqA = m.memByBlock.at(ea->block), seqB = m.memByBlock.at(eb->block);
    std::swap(ea->block, eb->block);
    std::swap(ea->size, eb->size);
    std::swap(ea->isString, eb->isString);
    // If block P had number 3 and block Q had 8, Q now has to lead to 3 and P to 8.
    m.memByBlock[ea->block] = seqA;
    m.memByBlock[eb->block] = seqB;
    std::swap(*a, *b);
}

bool MemIsRegistered(const void* block) {
    return block && M().memByBlock.count(block) != 0;
}

bool MemIsRegisteredTo(const void* block, void* const* variable) {
    MemEntry* e = block ? FindBlock(block) : nullptr;
    return e && e->variable == variable;
}

// Needed after a pointer has moved to another variable; otherwise MemAllocRaw would allocate a new
// block there instead of resizing this one.
void MemRebind(const void* block, void** variable) {
    if (MemEntry* e = block ? FindBlock(block) : nullptr) e->variable = variable;
}

// Gives the reserved size, which is 108 for a request of 100, and 0 for an unknown block.
int64_t MemBlockSize(const void* block) {
    MemEntry* e = block ? FindBlock(block) : nullptr;
    return e ? e->size : 0;
}

int32_t MemCount() {
    return static_cast<int32_t>(M().mem.size());
}
int32_t MemPeak() {
    return M().memPeak;
}

std::string MemLabel(const void* block) {
    MemEntry* e = block ? FindBlock(block) : nullptr;
    return e ? e->label : std::string();
}

// ---- tracked files ----

int32_t FOpen(const std::string& name, int32_t mode) {
    return OpenFile(name, mode, false);
}
int32_t TXTOpen(const std::string& name, int32_t mode) {
    return OpenFile(name, mode, true);
}

// read may deliver less than asked, so it is repeated until count is reached or the file ends. A
// short result at the end of the file is no error here; FRead makes it one.
int64_t FReadUpTo(int32_t handle, void* buffer, int64_t count) {
    FileEntry* f = FindFile(handle);
    if (!f || count <= 0) return 0;
    int64_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < count) {
        ssize_t n = ::read(f->fd, out + done, static_cast<size_t>(count - done));
        // A signal interrupted the call before it read anything, so it is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetErrorInternal(MonClass::File, 3, {}, __LINE__);
            return done;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

int64_t FRead(int32_t handle, void* buffer, int64_t count) {
    if (!FindFile(handle)) return 0;
    int64_t done = FReadUpTo(handle, buffer, count);
    if (done < count) SetErrorInternal(MonClass::File, 3, {}, __LINE__);
    return done;
}

int64_t FWrite(int32_t handle, const void* buffer, int64_t count) {
    FileEntry* f = FindFile(handle);
    if (!f || count <= 0) return 0;
    int64_t done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < count) {
        ssize_t n = ::write(f->fd, in + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 ends the loop as well, as it could otherwise repeat forever; the shortfall
        // is reported below.
        if (n <= 0) break;
        done += n;
    }
    if (done < count) SetErrorInternal(MonClass::File, 4, {}, __LINE__);
    return done;
}

// Returns the new position, 0 for an unknown handle, and -1 after a failed seek whose error did
// not throw.
int64_t FSeek(int32_t handle, int64_t offset, int whence) {
    FileEntry* f = FindFile(handle);
    if (!f) return 0;
    off_t pos = ::lseek(f->fd, static_cast<off_t>(offset), whence);
    if (pos < 0) SetErrorInternal(MonClass::File, 5, {}, __LINE__);
    return pos;
}

void FClose(int32_t handle) {
    auto& m = M();
    auto it = m.files.find(handle);
    if (it == m.files.end()) return;
    int rc = ::close(it->second.fd);
    // Erased whatever close returned, because on Linux the descriptor is released even on an
    // error, and closing it again could hit another file.
    m.files.erase(it);
    if (rc != 0) SetWarningInternal(MonClass::File, 8, {}, __LINE__);
}

void TXTWrite(int32_t handle, const std::string& line) {
    std::string withBreak = line + "\n";
    FWrite(handle, withBreak.data(), static_cast<int64_t>(withBreak.size()));
}

void TXTClose(int32_t handle) {
    FClose(handle);
}

void FDelete(const std::string& name) {
    M().lastFile = name;
    struct stat st {};
    // A missing file is not an error. lstat looks at a symbolic link itself, so a link whose
    // target is gone is still deleted.
    if (::lstat(name.c_str(), &st) != 0) return;
    if (::unlink(name.c_str()) != 0) SetErrorInternal(MonClass::File, 6, {}, __LINE__);
}

void FRename(const std::string& from, const std::string& to) {
    M().lastFile = from;
    // An existing target is replaced, and a move to another file system fails.
    if (::rename(from.c_str(), to.c_str()) != 0) SetErrorInternal(MonClass::File, 10, {}, __LINE__);
}

int64_t FSize(int32_t handle) {
    FileEntry* f = FindFile(handle);
    struct stat st {};
    if (!f || ::fstat(f->fd, &st) != 0) return 0;
    return st.st_size;
}

int64_t FPos(int32_t handle) {
    FileEntry* f = FindFile(handle);
    if (!f) return 0;
    off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
    return pos < 0 ? 0 : pos;
}

// Returns -1 for a missing file, so it can be told from an empty one; FSize gives 0 in both an
// empty file and a failure.
int64_t FSizeByName(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return -1;
    return st.st_size;
}

int32_t FOpenCount() {
    return static_cast<int32_t>(M().files.size());
}
std::string FLastName() {
    return M().lastFile;
}
