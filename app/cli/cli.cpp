// Subcommand table and dispatch of the command line.
#include "app/cli/cli.h"

#include <cstring>

#include "librok/frame/rok.h"

namespace cli {

const std::vector<Subcommand>& Subcommands() {
    static const std::vector<Subcommand> table = {
        {"album", "list, create, delete and fill albums", RunAlbum},
        {"make", "produce an album's slideshow as a VCD, SVCD or DVD MPEG file", RunMake},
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
    for (const Subcommand& s : Subcommands()) std::fprintf(out, "  %-8s %s\n", s.name, s.summary);
    std::fprintf(
        out, "\n'albrava SUBCOMMAND --help' describes each one. --verbose shows FFmpeg's own messages.\n");
}

int Fail(const std::string& command, const std::string& message, int code) {
    std::fprintf(stderr, "albrava %s: %s\n", command.c_str(), message.c_str());
    return code;
}

int Run(int argc, char** argv) {
    // FFmpeg's own log goes to the library's trace; --verbose before the subcommand shows it here.
    const bool verbose = argc > 1 && std::strcmp(argv[1], "--verbose") == 0;
    RokLogFFmpeg(verbose ? 0 : -1);
    if (verbose) {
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
    return s->run(std::vector<std::string>(argv + 2, argv + argc));
}

}  // namespace cli
