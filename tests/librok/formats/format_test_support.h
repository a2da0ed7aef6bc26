// What the format tests share: a private folder per test and internal work run as an export runs it.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "librok/frame/monitor.h"

namespace rok::test {

// A private folder, removed afterwards.
class TempDir {
  public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "rokfmtXXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return (std::filesystem::path(path_) / name).string(); }

  private:
    std::string path_;
};

// Runs internal work the way an export does and returns the error it left.
template <class F>
MonStatus runMonitored(F&& f) {
    Monitored(f, true);
    MonStatus st = MonGetError();
    MonClearError();
    return st;
}

// What a shell command prints on its standard output; with `onlyIfOk`, nothing when the command fails.
inline std::vector<uint8_t> commandOutput(const std::string& cmd, bool onlyIfOk) {
    std::vector<uint8_t> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
    if (pclose(p) != 0 && onlyIfOk) out.clear();
    return out;
}

// What a shell command prints on its standard output.
inline std::string run(const std::string& cmd) {
    const std::vector<uint8_t> out = commandOutput(cmd, false);
    return {out.begin(), out.end()};
}

}  // namespace rok::test
