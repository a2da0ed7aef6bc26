// Numbered picture sequences: splitting a name around its number and scanning the folder.
#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "librok/formats/uni.h"

namespace rok {

namespace {

// Turns one file name into a numbered sequence and finds how far it runs on disk. SeqSplit cuts
// the absolute name into prefix, number and suffix; SeqScan then reads the folder once, marks the
// numbers it meets and counts the unbroken run from the start number. SeqName goes the other way
// and builds the name of the k-th picture, which SeqScan uses to measure each file. SeqSplit has
// to come first, since the other two rely on its start, digits, prefix and suffix.
constexpr int32_t kMaxSeqDigits = 6;
constexpr int32_t kSeqRange = 1000000;

std::string absolutePath(const std::string& name) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(name, ec);
    return ec ? name : p.lexically_normal().string();
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int64_t fileSize(const std::string& name) {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return int64_t(st.st_size);
}

// Parses the part between prefix and suffix; false when it is not a number of the sequence.
bool parseNumber(std::string_view middle, int32_t digits, bool allowSign, int64_t* value) {
    bool negative = false;
    if (allowSign && !middle.empty() && middle.front() == '-') {
        negative = true;
        middle.remove_prefix(1);
    }
    // Longer numbers than the padding are accepted, so a two-digit sequence can go on from 99 to
    // 100. The cap of 18 digits keeps the value within 64 bits.
    if (middle.size() < size_t(digits) || middle.empty() || middle.size() > 18) return false;
    int64_t v = 0;
    for (char c : middle) {
        if (!isDigit(c)) return false;
        v = v * 10 + (c - '0');
    }
    *value = negative ? -v : v;
    return true;
}

}  // namespace

SeqDesc SeqSplit(const std::string& fileName, int32_t flags) {
    SeqDesc seq;
    const std::string full = absolutePath(fileName);
    const size_t slash = full.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = full.find_last_of('.');
    if (dot == std::string::npos || dot < nameStart) dot = full.size();
    // The position in the flags is 1-based, and 0 sets no limit: with 3, the first two characters
    // of the name can't become part of the number.
    const size_t limit = nameStart + size_t(std::max(0, (flags & kSeqPosMask) - 1));
    // Back over the non-digits before the extension, then over at most six digits.
    size_t end = dot;
    while (end > nameStart && !isDigit(full[end - 1])) --end;
    // "img0012.bmp" gives prefix "img", start 12, digits 4. In "shot12_v.tga" the "_v" joins the
    // suffix, and of eight digits in a row the first two stay in the prefix.
    size_t begin = end;
    while (begin > limit && end - begin < size_t(kMaxSeqDigits) && isDigit(full[begin - 1])) --begin;
    if (begin == end) {
        seq.prefix = full.substr(0, dot);
        seq.suffix = full.substr(dot);
        return seq;
    }
    seq.digits = int32_t(end - begin);
    int32_t value = std::atoi(full.substr(begin, end - begin).c_str());
    // The sign is taken out of the prefix but not counted in digits: "shot-05" gives start -5 with
    // 2 digits.
    if ((flags & kSeqSigned) && begin > nameStart && full[begin - 1] == '-') {
        --begin;
        value = -value;
    }
    seq.start = value;
    seq.prefix = full.substr(0, begin);
    seq.suffix = full.substr(end);
    return seq;
}

// k is 1-based and zeros pad the number without its sign: start 8 with 3 digits and k = 3 gives
// "010".
std::string SeqName(const SeqDesc& seq, int32_t k) {
    const int64_t n = int64_t(seq.start) + k - 1;
    std::string digits = std::to_string(n < 0 ? -n : n);
    if (digits.size() < size_t(seq.digits)) digits.insert(0, size_t(seq.digits) - digits.size(), '0');
    return seq.prefix + (n < 0 ? "-" : "") + digits + seq.suffix;
}

bool SeqScan(SeqDesc& seq, int32_t flags, const FFScan* scan) {
    const size_t slash = seq.prefix.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : seq.prefix.substr(0, slash + 1);
    const std::string head = slash == std::string::npos ? seq.prefix : seq.prefix.substr(slash + 1);
    // Folder entries come in no fixed order, so the numbers are marked first and the run is
    // counted afterwards.
    std::vector<bool> present(kSeqRange, false);
    bool aborted = false;
    int32_t seen = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            // The length test keeps prefix and suffix from overlapping in a short name and the
            // subtraction below from wrapping around.
            if (name.size() < head.size() + seq.suffix.size() || name.substr(0, head.size()) != head ||
                name.substr(name.size() - seq.suffix.size()) != seq.suffix)
                continue;
            int64_t n = 0;
            const std::string_view middle =
                name.substr(head.size(), name.size() - head.size() - seq.suffix.size());
            if (!parseNumber(middle, seq.digits, flags & kSeqSigned, &n)) continue;
            // Indexes are relative to the start: with start 5, number 7 sets index 2, which the
            // counting loop names with k = 3.
            if (n >= seq.start && n - seq.start < kSeqRange) present[size_t(n - seq.start)] = true;
            if (++seen % 100 == 0 && scan && scan->report(entry->d_name, seen, -1.0, false)) {
                aborted = true;
                break;
            }
        }
        ::closedir(dir);
    }
    // The run of consecutive numbers from the start; a gap ends it.
    seq.count = 0;
    seq.totalSize = 0;
    for (int32_t i = 0; i < kSeqRange && present[size_t(i)]; ++i) {
        const int64_t size = fileSize(SeqName(seq, i + 1));
        // A marked number may belong to a folder or to a name padded differently from what SeqName
        // builds; without a regular file of the exact name the run ends.
        if (size < 0) break;
        seq.count = i + 1;
        seq.totalSize += double(size);
    }
    // After an abort the final report is skipped, yet count and totalSize still hold the run found
    // among the entries read so far.
    if (!aborted && scan && scan->report(seq.prefix.c_str(), seen, 1.0, true)) aborted = true;
    return !aborted;
}

}  // namespace rok
