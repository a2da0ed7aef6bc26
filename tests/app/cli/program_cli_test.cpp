// `albrava` itself: what it does without a subcommand when there is no screen to open a window on.
#include "cli_fixture.h"

#include <cstdlib>

#include "app/cli/cli.h"

// Starts the real program without a usable display and expects exit code 2 and one exact line on
// standard error, then checks HasDisplay against a table of environments. The first test changes
// variables just for the child process, through env. The second changes this process's own
// environment, so it sets or removes all three variables before each call.
TEST_F(CliFixture, WithoutADisplayTheEditorExplainsInsteadOfAborting) {
    const std::string clean = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";
    struct Case {
        std::string env;
        int code;
    } cases[] = {
        {clean, 2},
        {clean + "QT_QPA_PLATFORM=xcb ", 2},
        {clean + "WAYLAND_DISPLAY=wayland-9 QT_QPA_PLATFORM=xcb ", 2},
    };
    const std::string errFile = (files.path / "err.txt").string();
    for (const Case& c : cases) {
        // Standard error is truncated for each case, so no text of an earlier run can satisfy a
        // later one.
        const int status = std::system((c.env + "ALBRAVA_HOME='" + home.path.string() + "' '" +
                                        std::getenv("ALBRAVA_EXE") + "' </dev/null 2>'" + errFile + "'")
                                           .c_str());
        // std::system returns a wait status, which has to be an ordinary exit before WEXITSTATUS
        // means anything.
        ASSERT_TRUE(WIFEXITED(status)) << c.env << " ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), c.code) << c.env;
        const auto err = readBytes(errFile);
        EXPECT_EQ(
            std::string(err.begin(), err.end()),
            "no display: albrava needs a graphical session; see `albrava --help` for the command line\n")
            << c.env;
    }
}

// Which settings count as a screen: Qt's platform list is tried in order, and platforms such as
// offscreen need no session (the GUI tests run on it).
TEST(HasDisplay, FollowsTheEnvironmentAsQtDoes) {
    struct Case {
        // Null removes the variable, while "" sets it to nothing; the table expects false when all
        // three are null and when all three are empty.
        const char *display, *wayland, *platform;
        bool expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, false},    {":0", nullptr, nullptr, true},
        {nullptr, "wayland-0", nullptr, true}, {"", "", "", false},
        {nullptr, nullptr, "offscreen", true}, {nullptr, nullptr, "vnc:size=800x600", true},
        {nullptr, nullptr, "xcb", false},      {":0", nullptr, "xcb", true},
        {nullptr, "wayland-0", "xcb", false},  {":0", nullptr, "wayland", false},
        {":0", nullptr, "wayland;xcb", true},  {nullptr, nullptr, "wayland-egl;offscreen", true},
    };
    auto put = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    for (const Case& c : cases) {
        put("DISPLAY", c.display);
        put("WAYLAND_DISPLAY", c.wayland);
        put("QT_QPA_PLATFORM", c.platform);
        EXPECT_EQ(cli::HasDisplay(), c.expected)
            << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-") << " "
            << (c.platform ? c.platform : "-");
    }
    // The last case leaves "wayland-egl;offscreen" behind, so later tests in this process get
    // plain offscreen again.
    put("QT_QPA_PLATFORM", "offscreen");
}
