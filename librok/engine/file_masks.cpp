// Wildcard masks of file lists.
#include "librok/engine/file_masks.h"

#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace rok {

namespace fs = std::filesystem;

namespace {

// Turns a file spec into full paths of regular files. SplitFileSpec cuts the spec at semicolons,
// ListMaskFiles reads the folder of one mask and filters its entries with MaskMatches, and
// ExpandFileSpec joins the results or handles one exact path. File system errors shorten or empty
// the result instead of throwing where an error code is passed.
std::string Trim(const std::string& s) {
    // Control characters count as blanks too. The unsigned cast keeps bytes from 0x80 up, as in
    // UTF-8 names, from turning negative and being cut off.
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Names that differ only in case fall back to byte order, so "A.avi" always sorts before "a.avi"
// and the listing order is fixed.
bool NameLess(const std::string& a, const std::string& b) {
    const int c = ::strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
}

}  // namespace

std::vector<std::string> SplitFileSpec(const std::string& spec) {
    std::vector<std::string> masks;
    const std::string all = Trim(spec);
    size_t pos = 0;
    while (pos <= all.size()) {
        size_t end = all.find(';', pos);
        if (end == std::string::npos) end = all.size();
        std::string piece = Trim(all.substr(pos, end - pos));
        // Blank pieces are dropped: "a.avi; ;*.wav" gives two masks, and an empty spec gives none.
        if (!piece.empty()) masks.push_back(piece);
        pos = end + 1;
    }
    return masks;
}

bool MaskMatches(const std::string& mask, const std::string& name) {
    // Handled apart because fnmatch would demand a dot for "*.*" and miss a name such as "README".
    if (mask == "*.*" || mask == "*") return true;
    // Brackets are literal in a directory search; only "*" and "?" are wildcards.
    std::string pattern;
    for (char c : mask) {
        if (c == '[' || c == ']' || c == '\\') pattern += '\\';
        pattern += c;
    }
    return ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

std::vector<std::string> ListMaskFiles(const std::string& mask) {
    std::error_code ec;
    fs::path full = fs::absolute(fs::path(mask), ec).lexically_normal();
    if (ec) return {};
    const std::string pattern = full.filename().string();
    const fs::path folder = full.parent_path();
    std::vector<std::string> names;
    // Without a wildcard the path goes straight to stat, so its case is judged by the file system
    // and not by MaskMatches.
    if (pattern.find_first_of("*?") == std::string::npos) {
        if (IsRegularFile(full.string())) names.push_back(full.string());
        return names;
    }
    // A folder that cannot be opened gives an empty list; an error on the way ends the loop and
    // keeps the names found so far.
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!MaskMatches(pattern, name)) continue;
        const std::string path = (folder / name).string();
        if (IsRegularFile(path)) names.push_back(path);
    }
    std::sort(names.begin(), names.end(), NameLess);
    return names;
}

std::vector<std::string> ExpandFileSpec(const std::string& spec, bool literal) {
    if (literal) {
        if (spec.empty() || !IsRegularFile(spec)) return {};
        std::error_code ec;
        fs::path full = fs::absolute(fs::path(spec), ec);
        // The file is already known to exist, so if no absolute path can be formed the spec is
        // returned as given.
        return {ec ? spec : full.lexically_normal().string()};
    }
    std::vector<std::string> all;
    for (const std::string& mask : SplitFileSpec(spec)) {
        std::vector<std::string> found = ListMaskFiles(mask);
        all.insert(all.end(), found.begin(), found.end());
    }
    return all;
}

}  // namespace rok
