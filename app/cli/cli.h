// The headless command line: `albrava SUBCOMMAND …`, dispatched through a table of subcommands.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

enum ExitCode { ExitOk = 0, ExitFailure = 1, ExitUsage = 2 };

struct Subcommand {
    const char* name;
    const char* summary;
    // Arguments after the subcommand's name; returns the exit code.
    int (*run)(const std::vector<std::string>& args);
};

// Every subcommand; each lives in its own file.
const std::vector<Subcommand>& Subcommands();

int RunAlbum(const std::vector<std::string>& args);
int RunMake(const std::vector<std::string>& args);
int RunCheck(const std::vector<std::string>& args);

// True when argv names a subcommand (the program then runs headless).
bool IsSubcommand(int argc, char** argv);
// Runs `albrava ARGS…`; prints the usage for none, --help or an unknown subcommand.
int Run(int argc, char** argv);
void PrintUsage(FILE* out);

// Whether the album editor has a screen to open on: a display, or a Qt platform that needs none.
bool HasDisplay();
extern const char* const kNoDisplay;

// A one-line failure message on stderr, prefixed with the program and subcommand.
int Fail(const std::string& command, const std::string& message, int code = ExitFailure);

}  // namespace cli
