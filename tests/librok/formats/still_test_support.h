// What the still-format tests share: a private folder and internal work run the way an export runs it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "librok/frame/monitor.h"

namespace still_test {

class TempDir {
  public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "rokstillXXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return (std::filesystem::path(path_) / name).string(); }

  private:
    std::string path_;
};

// The error the work left, cleared.
template <class F>
MonStatus runMonitored(F&& f) {
    Monitored(f, true);
    MonStatus st = MonGetError();
    MonClearError();
    return st;
}

}  // namespace still_test
