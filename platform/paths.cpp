// The data, state and video folders under the XDG locations.
#include "platform/paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace {

// Works out folders from environment variables, treating an empty variable like an unset one, and
// falls back to places under the home folder, or /tmp without HOME. DataFolder and StateFolder
// create their folder through MakeFolders and return an empty string if that fails, while
// VideosFolder only builds a name.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

std::string WithSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

std::string Home() {
    std::string home = Env("HOME");
    return home.empty() ? std::string("/tmp") : home;
}

std::string Ensure(const std::string& folder) {
    return MakeFolders(folder) ? WithSlash(folder) : std::string();
}

}  // namespace

bool MakeFolders(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Starting at pos + 1 steps over a leading slash: "/a/b" makes "/a", then "/a/b".
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        // An existing name passes here even if it is a file; the stat at the end then rejects a
        // final part that is no folder.
        if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string DataFolder() {
    std::string home = Env("ALBRAVA_HOME");
    if (!home.empty()) return Ensure(home);
    std::string base = Env("XDG_DATA_HOME");
    if (base.empty()) base = Home() + "/.local/share";
    return Ensure(WithSlash(base) + "albrava");
}

std::string StateFolder(const std::string& app) {
    std::string base = Env("XDG_STATE_HOME");
    if (base.empty()) base = Home() + "/.local/state";
    return Ensure(WithSlash(base) + app);
}

std::string VideosFolder() {
    std::string videos = Env("XDG_VIDEOS_DIR");
    return WithSlash(videos.empty() ? Home() : videos);
}

bool PathInside(const std::string& path, const std::string& folder) {
    std::error_code ec;
    auto base = std::filesystem::weakly_canonical(folder, ec);
    if (ec) return false;
    auto full = std::filesystem::weakly_canonical(path, ec);
    if (ec) return false;
    auto rel = full.lexically_relative(base);
    if (rel.empty() || rel == ".") return false;
    // Compares whole components, so "/a/bc" is not inside "/a/b": its relative path is "../bc".
    return *rel.begin() != "..";
}
