// Subcommand table and dispatch of the command line.
#include "app/cli/cli.h"

#include <cstdlib>
#include <cstring>

#include "librok/frame/rok.h"

namespace cli {

// The table is built on the first call and lives until the program ends, so the pointers that
// find() returns into it stay valid. IsSubcommand, Run and PrintUsage all go through it, so a new
// row is enough to make a subcommand known to dispatch and help alike.
const std::vector<Subcommand>& Subcommands() {
    static const std::vector<Subcommand> table = {
        {"album", "list, create, delete and fill albums", RunAlbum},
        {"make", "produce an album's slideshow as a VCD, SVCD or DVD MPEG file", RunMake},
        {"check", "check an MPEG file against the VCD, SVCD or DVD stream rules", RunCheck},
    };
    return table;
}

static const Subcommand* find(const char* name) {
    for (const Subcommand& s : Subcommands())
        if (std::strcmp(s.name, name) == 0) return &s;
    return nullptr;
}

bool IsSubcommand(int argc, char** argv) {
    return argc > 1 &&
           (find(argv[1]) || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

void PrintUsage(FILE* out) {
    std::fprintf(out,
                 "usage: albrava [--verbose] [SUBCOMMAND [ARGS…]]\n"
                 "With no subcommand the album editor opens.\n\nSubcommands:\n");
    // Names are padded to eight characters so that the summaries line up.
    for (const Subcommand& s : Subcommands()) std::fprintf(out, "  %-8s %s\n", s.name, s.summary);
    std::fprintf(
        out, "\n'albrava SUBCOMMAND --help' describes each one. --verbose shows FFmpeg's own messages.\n");
}

const char* const kNoDisplay =
    "no display: albrava needs a graphical session; see `albrava --help` for the command line";

bool HasDisplay() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    const char* p = std::getenv("QT_QPA_PLATFORM");
    const std::string platforms = p ? p : "";
    // An empty QT_QPA_PLATFORM counts as unset; either display variable is then enough.
    if (platforms.empty()) return set("DISPLAY") || set("WAYLAND_DISPLAY");
    // Qt tries each of "a;b" in turn; options follow the name after a colon.
    size_t start = 0;
    // With "wayland;xcb:opt" and only DISPLAY set, the first entry fails, the second is cut to
    // "xcb" and gives true. The <= lets a trailing ";" yield one empty entry, which is skipped.
    while (start <= platforms.size()) {
        size_t end = platforms.find(';', start);
        if (end == std::string::npos) end = platforms.size();
        const std::string entry = platforms.substr(start, end - start);
        const std::string name = entry.substr(0, entry.find(':'));
        if (name == "xcb") {
            if (set("DISPLAY")) return true;
        } else if (name.rfind("wayland", 0) == 0) {
            if (set("WAYLAND_DISPLAY")) return true;
        } else if (!name.empty()) {
            return true;  // offscreen, vnc, linuxfb, eglfs…: no session needed
        }
        start = end + 1;
    }
    return false;
}

// Hands the code back so that a caller can report and leave in one statement.
int Fail(const std::string& command, const std::string& message, int code) {
    std::fprintf(stderr, "albrava %s: %s\n", command.c_str(), message.c_str());
    return code;
}

int Run(int argc, char** argv) {
    // FFmpeg's own log goes to the library's trace; --verbose before the subcommand shows it here.
    const bool verbose = argc > 1 && std::strcmp(argv[1], "--verbose") == 0;
    RokLogFFmpeg(verbose ? 0 : -1);
    if (verbose) {
        // Shifts the arguments by one, so argv[1] below is the subcommand with or without
        // --verbose. With --verbose alone argc drops to 1 and the usage is printed.
        --argc;
        ++argv;
    }
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        PrintUsage(stdout);
        return ExitOk;
    }
    const Subcommand* s = find(argv[1]);
    if (!s) {
        std::fprintf(stderr, "albrava: unknown subcommand '%s'\n", argv[1]);
        PrintUsage(stderr);
        return ExitUsage;
    }
    // Skips the program's name and the subcommand; an empty range gives an empty vector.
    return s->run(std::vector<std::string>(argv + 2, argv + argc));
}

}  // namespace cli
