// Runs the disc authoring programs: an argument list, never a shell, with their output kept.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace albrava {

struct ToolRun {
    std::string program;                                   // a name looked up on PATH
    std::vector<std::string> args;                         // passed as they are
    std::string workDir;                                   // empty: the current one
    std::vector<std::pair<std::string, std::string>> env;  // added to the program's environment
};

struct ToolResult {
    bool started = false;
    bool stopped = false;  // ended because STOP asked
    int exitCode = -1;
    std::string output;  // standard output and error, interleaved
    bool Ok() const { return started && !stopped && exitCode == 0; }
};

// Whether PROGRAM is on PATH.
bool HaveTool(const std::string& program);

// Runs one program to its end; STOP, polled while it runs, ends it early.
ToolResult RunTool(const ToolRun& run, const std::function<bool()>& stop = {});

}  // namespace albrava
