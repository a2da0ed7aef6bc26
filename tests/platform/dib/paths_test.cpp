// The data, state and video folders and the containment check used before removing anything.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

// Runs the folder functions against a fresh temporary home, so the expected paths can be built
// from root_. SetUp saves and clears the variables that could steer them, then points HOME at the
// new folder; a test sets the overrides it needs. TearDown puts the environment back and deletes
// the tree.
class PathsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/rok-paths-XXXXXX";
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        root_ = mkdtemp(pattern);
        for (const char* v : {"ALBRAVA_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_VIDEOS_DIR", "HOME"}) {
            const char* old = getenv(v);
            // nullopt keeps an unset variable apart from one set to an empty string, so TearDown
            // knows which to unset.
            saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
            unsetenv(v);
        }
        setenv("HOME", root_.c_str(), 1);
    }
    void TearDown() override {
        for (auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        fs::remove_all(root_);
    }
    std::string root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

mode_t Mode(const std::string& path) {
    struct stat st {};
    // The result goes unchecked because st starts zeroed: a missing path gives mode 0, which fails
    // the comparison with 0700.
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

TEST_F(PathsTest, DefaultsUnderHome) {
    EXPECT_EQ(DataFolder(), root_ + "/.local/share/albrava/");
    EXPECT_EQ(Mode(root_ + "/.local/share/albrava"), 0700u);
    EXPECT_EQ(StateFolder("librok"), root_ + "/.local/state/librok/");
    EXPECT_EQ(VideosFolder(), root_ + "/");
}

TEST_F(PathsTest, EnvironmentOverrides) {
    setenv("ALBRAVA_HOME", (root_ + "/albums").c_str(), 1);
    setenv("XDG_STATE_HOME", (root_ + "/state").c_str(), 1);
    setenv("XDG_VIDEOS_DIR", (root_ + "/Videos").c_str(), 1);
    EXPECT_EQ(DataFolder(), root_ + "/albums/");
    EXPECT_TRUE(fs::is_directory(root_ + "/albums"));
    EXPECT_EQ(StateFolder("librok"), root_ + "/state/librok/");
    EXPECT_EQ(VideosFolder(), root_ + "/Videos/");
    unsetenv("ALBRAVA_HOME");
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    EXPECT_EQ(DataFolder(), root_ + "/data/albrava/");
}

TEST_F(PathsTest, UnmakeableFolderGivesEmpty) {
    std::string file = root_ + "/plain";
    FILE* f = fopen(file.c_str(), "w");
    fclose(f);
    // The parent is a regular file, so no folder can be made below it, whatever the user's rights.
    setenv("ALBRAVA_HOME", (file + "/below").c_str(), 1);
    EXPECT_EQ(DataFolder(), "");
}

TEST_F(PathsTest, PathInside) {
    std::string base = root_ + "/data";
    fs::create_directories(base + "/album1");
    fs::create_directory_symlink("/tmp", base + "/escape");
    struct Case {
        std::string path;
        bool inside;
    };
    // The last case shares the text of base but names a sibling, so a bare prefix comparison would
    // wrongly accept it. The escape case is below base by name, yet its link leads to /tmp.
    const Case cases[] = {
        {base + "/album1", true},
        {base + "/album1/P1.jpg", true},
        {base + "/album1/../album2", true},
        {base, false},
        {base + "/..", false},
        {base + "/../data2", false},
        {base + "/escape/x", false},
        {"/etc/passwd", false},
        {base + "2/x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(PathInside(c.path, base), c.inside) << c.path;
}

}  // namespace
