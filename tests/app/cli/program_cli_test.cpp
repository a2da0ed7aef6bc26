// `albrava` itself: what it does without a subcommand when there is no screen to open a window on.
#include "cli_fixture.h"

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
        const int status = std::system((c.env + "ALBRAVA_HOME='" + home.path.string() + "' '" +
                                        std::getenv("ALBRAVA_EXE") + "' </dev/null 2>'" + errFile + "'")
                                           .c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.env << " ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), c.code) << c.env;
        const auto err = readBytes(errFile);
        EXPECT_EQ(
            std::string(err.begin(), err.end()),
            "no display: albrava needs a graphical session; see `albrava --help` for the command line\n")
            << c.env;
    }
}
