// `albrava check FILE`: checks an MPEG file against the disc's stream rules, one line per fault.
#include <cstdio>
#include <optional>

#include "app/check/disc_check.h"
#include "app/cli/cli.h"

extern "C" {
#include <libavutil/log.h>
}

namespace cli {
namespace {

// Takes the stream so that the same text serves --help on stdout and a usage error on stderr.
void printHelp(FILE* out) {
    std::fprintf(out,
                 "usage: albrava check FILE [--format vcd|svcd|dvd] [--ntsc]\n"
                 "Checks an MPEG file against the stream rules of a VCD, SVCD or DVD: size, frame rate, "
                 "aspect,\nGOP and VBV, bit rates, sound rate and codec, pack size. Prints one line per "
                 "fault and exits 1\nwhen there is any.\n\n"
                 "  --format F   vcd, svcd or dvd (default: read from the video stream)\n"
                 "  --ntsc       check against NTSC (default: read from the video stream)\n");
}

}  // namespace

// Reads the arguments in one pass, then hands the file to CheckDiscFile. Exits with 0 when the
// report fits, 1 when it lists faults and 2 for bad arguments. A format or ntsc that was not given
// stays nullopt rather than taking a default, which leaves the choice to the check.
int RunCheck(const std::vector<std::string>& args) {
    std::string file;
    std::optional<albrava::DiscFormat> format;
    std::optional<bool> ntsc;
    auto usage = [](const std::string& problem) {
        Fail("check", problem, ExitUsage);
        printHelp(stderr);
        return ExitUsage;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            printHelp(stdout);
            return ExitOk;
        }
        std::string problem;
        if (a == "--format") {
            albrava::DiscFormat f;
            // The bounds test must come first, since args[++i] consumes the value. HasDiscRules
            // then refuses a known name that has no stream rules. f is read only after
            // DiscFormatFromName has succeeded.
            if (i + 1 < args.size() && albrava::DiscFormatFromName(args[++i], f) && albrava::HasDiscRules(f))
                format = f;
            else
                problem = "--format must be vcd, svcd or dvd";
        } else if (a == "--ntsc") {
            ntsc = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            problem = "unknown option " + a;
        } else if (file.empty()) {
            // A lone "-" also lands here and is taken as a file name.
            file = a;
        } else {
            problem = "only one file can be checked at a time";
        }
        if (!problem.empty()) return usage(problem);
    }
    if (file.empty()) return usage("name the file to check");
    av_log_set_level(AV_LOG_QUIET);
    const albrava::DiscCheckReport report = albrava::CheckDiscFile(file, format, ntsc);
    if (report.Fits()) {
        std::printf("%s: %s\n", file.c_str(), albrava::DiscCheckVerdict(report).c_str());
        // Notes are printed only for a file that fits; with faults, only the faults are shown.
        for (const std::string& n : report.notes) std::printf("%s: %s\n", file.c_str(), n.c_str());
        return ExitOk;
    }
    for (const std::string& f : report.faults) std::printf("%s: %s\n", file.c_str(), f.c_str());
    return ExitFailure;
}

}  // namespace cli
