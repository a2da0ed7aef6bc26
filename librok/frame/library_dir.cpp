/*
 * Finds the folder by asking dladdr which loaded object contains this function's own address, and
 * falls back to the running program when the reported name has no slash.
 */
#include "librok/frame/library_dir.h"

#include <dlfcn.h>

#include <string_view>
#include <system_error>

namespace rok {

std::filesystem::path LibraryDirectory() {
    namespace fs = std::filesystem;
    Dl_info info{};
    std::error_code ec;
    fs::path self;
    if (dladdr(reinterpret_cast<void*>(&LibraryDirectory), &info) && info.dli_fname &&
        std::string_view(info.dli_fname).find('/') != std::string_view::npos)
        self = info.dli_fname;
    else
        self = fs::read_symlink("/proc/self/exe", ec);
    if (self.empty()) return {};
    return fs::weakly_canonical(self, ec).parent_path();
}

}  // namespace rok
