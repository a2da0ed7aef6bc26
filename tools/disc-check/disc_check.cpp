// disc-check FILE (vcd|svcd|dvd) [--ntsc]: reports every way FILE breaks the disc's stream rules.
// The check itself is the program's own (`albrava check`); this front keeps the fixed arguments and
// English lines the scripts read.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/check/disc_check.h"
#include "app/i18n/language.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

int usage() {
    fprintf(stderr, "usage: disc-check FILE (vcd|svcd|dvd) [--ntsc]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) return usage();
    const bool ntsc = argc == 4 && !strcmp(argv[3], "--ntsc");
    if (argc == 4 && !ntsc) return usage();
    albrava::DiscFormat format;
    if (!albrava::DiscFormatFromName(argv[2], format)) return usage();
    av_log_set_level(AV_LOG_QUIET);
    i18n::UseLanguage(i18n::Language::English);
    const albrava::DiscCheckReport report = albrava::CheckDiscFile(argv[1], format, ntsc);
    for (const std::string& f : report.faults) printf("%s: %s\n", argv[1], f.c_str());
    return report.Fits() ? 0 : 1;
}
