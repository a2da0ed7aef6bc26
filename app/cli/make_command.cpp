// `albrava make ALBUM`: produces the album's slideshow MPEG or HD MP4 from the command line.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "app/cli/cli.h"
#include "app/cli/make_disc.h"
#include "app/i18n/language.h"
#include "app/production/preflight.h"
#include "app/production/production.h"
#include "app/store/helpers.h"
#include "app/store/pub.h"
#include "librok/frame/rok.h"
#include "platform/paths.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace cli {
namespace {

// Handed to Fail, which prints it after the program's name.
const char* const kCommand = "make";
// The signal that stops the run (SIGPIPE also for a reader of stdout that went away), 0 while none.
std::atomic<int> gStopSignal{0};

// Stores the signal only while none is recorded, so the first one decides the exit code: a SIGPIPE
// that follows Ctrl-C changes nothing. It runs as a signal handler, so it must stay limited to
// this atomic. abortRequested also calls it directly.
void onStopSignal(int sig) {
    int none = 0;
    gStopSignal.compare_exchange_strong(none, sig);
}

// A pipe on stdout whose reader is gone; the summary would only meet it at the end.
bool stdoutClosed() {
    // No events are asked for because poll reports POLLERR regardless. The timeout of 0 makes it
    // return at once, so it can be called during the work.
    pollfd p{STDOUT_FILENO, 0, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLERR);
}

// Ctrl-C, SIGTERM, SIGHUP and a closed stdout all stop the run the same way; the old handlers come
// back when it ends. A closed stdout then gives EPIPE, not the signal.
class StopSignals {
  public:
    StopSignals() {
        struct sigaction sa {};
        sa.sa_handler = onStopSignal;
        sigemptyset(&sa.sa_mask);
        // Saves each old handler at the index of its signal, which the destructor relies on. The
        // flags stay 0, without SA_RESTART, so a blocking system call may be interrupted by one of
        // these signals.
        for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &sa, &old_[i]);
    }
    ~StopSignals() {
        for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &old_[i], nullptr);
    }
    // A copy would put the old handlers back when it died, while the first object was still meant
    // to catch the signals.
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    static constexpr size_t kCount = 4;
    static constexpr int kSignals[kCount] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    struct sigaction old_[kCount] {};
};

void printHelp(FILE* out) {
    std::fprintf(
        out,
        "usage: albrava make ALBUM [--format vcd|svcd|dvd] [--ntsc] [-o FILE] [--sync] [--blur]\n"
        "                      [--color RRGGBB | --backgrounds [NAME…]] [--image [DIR or FILE]] [--force]\n"
        "       albrava make ALBUM --format mp4 [--size 720|1080] [--aspect 16:9|4:3] [--fps 25|30|50|60]\n"
        "                      [--cfr] [other options as above, except --ntsc]\n"
        "Produces the album's slideshow as a disc-ready MPEG file, or as an HD MP4 (H.264 and AAC). Until "
        "it\n"
        "is complete it is written as NAME.partial.mpg (.mp4) beside the output, which stays as it was; a\n"
        "failed or stopped run keeps that file.\n\n"
        "  --format F        vcd (default), svcd, dvd or mp4\n"
        "  --ntsc            NTSC instead of PAL\n"
        "  --size N          MP4 picture height: 1080 (default) or 720\n"
        "  --aspect A        MP4 picture shape: 16:9 (default; 1920x1080, 1280x720) or 4:3 (1440x1080,\n"
        "                    960x720); pictures keep their shape, with bands where it differs\n"
        "  --fps N           MP4 frame rate: 25 (default), 30, 50 or 60; times stay in seconds\n"
        "  --cfr             MP4 at a constant frame rate: a held picture is stored in every frame\n"
        "                    (default: once, shown for as long as it is held)\n"
        "  -o FILE           output file (default: VCD-n.mpg, SVCD-n.mpg, DVD-n.mpg or HD-n.mp4 in the "
        "videos\n"
        "                    folder)\n"
        "  --sync            spread the pictures over the whole music\n"
        "  --blur            blur the held picture a little on every frame\n"
        "  --color RRGGBB    colour around pictures that do not fill the frame (default 000000)\n"
        "  --backgrounds [NAME…]  fill with background pictures from the BackPic folder instead\n"
        "                    (all of them when no name follows)\n"
        "  --image [PATH]    also write a disc image to burn: a DVD-Video .iso with a chapter per picture,\n"
        "                    or a VCD/SVCD .bin/.cue pair with an entry point per picture, as far as the\n"
        "                    disc's limits allow (beside the output, or in the folder or file PATH)\n"
        "  --force           overwrite an existing output file and image\n"
        "  -- ALBUM          takes ALBUM as the name even when it begins with -; options may follow\n");
}

// What parse() read, before the album is looked up. The output path stays unset here unless -o was
// given; runMake then picks a numbered name in the videos folder.
struct MakeOptions {
    std::string album;
    bool hdGiven = false;  // an MP4-only option was given
    albrava::ProductionSettings settings;
    bool backgrounds = false;
    std::vector<std::string> backgroundNames;
    bool force = false;
    bool outputGiven = false;
    std::optional<std::string> image;  // "" for beside the output
};

// Thrown by parse() for a mistake in the arguments. RunMake answers it with the help text and exit
// code 2, while other exceptions give a message and exit code 1.
struct UsageError {
    std::string message;
};

// Accepts exactly six hex digits, so stoul can neither throw nor overflow. "FF8000" becomes
// 0xFF8000: the shift by 16 gives 255, the shift by 8 gives 0xFF80, cut to 128 by the cast, and
// the last byte is 0. On false the three outputs are untouched.
bool parseColor(const std::string& s, uint8_t& r, uint8_t& g, uint8_t& b) {
    if (s.size() != 6 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    const unsigned long v = std::stoul(s, nullptr, 16);
    r = static_cast<uint8_t>(v >> 16);
    g = static_cast<uint8_t>(v >> 8);
    b = static_cast<uint8_t>(v);
    return true;
}

// One pass over the arguments that throws UsageError at the first mistake. Rules that involve two
// options wait until after the loop, so the options may come in any order.
MakeOptions parse(const std::vector<std::string>& args) {
    MakeOptions o;
    bool colorGiven = false, nameNext = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // "--" protects the one name after it, so that the options can still follow the album.
        if (nameNext || a.empty() || a[0] != '-' || a == "-") {
            if (!o.album.empty()) throw UsageError{"only one album can be produced at a time"};
            o.album = a;
            nameNext = false;
            continue;
        }
        // Consumes the next argument by moving i, so the loop does not see it again. The value is
        // taken even when it begins with "-". The reference a still names the option, which keeps
        // the error text right.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
            return args[++i];
        };
        if (a == "--") {
            nameNext = true;
        } else if (a == "--format") {
            if (!albrava::DiscFormatFromName(value(), o.settings.format))
                throw UsageError{"--format must be vcd, svcd, dvd or mp4"};
        } else if (a == "--ntsc") {
            o.settings.ntsc = true;
        } else if (a == "--size") {
            const std::string& v = value();
            // Compared as text before the conversion, so stoi sees only these two values and
            // something like "0720" is refused.
            if (v != "720" && v != "1080") throw UsageError{"--size must be 720 or 1080"};
            o.settings.hd.lines = std::stoi(v);
            o.hdGiven = true;
        } else if (a == "--aspect") {
            const std::string& v = value();
            if (v != "16:9" && v != "4:3") throw UsageError{"--aspect must be 16:9 or 4:3"};
            o.settings.hd.wide = v == "16:9";
            o.hdGiven = true;
        } else if (a == "--fps") {
            const std::string& v = value();
            if (v != "25" && v != "30" && v != "50" && v != "60")
                throw UsageError{"--fps must be 25, 30, 50 or 60"};
            // The text was matched against the four rates above, so the conversion cannot fail.
            o.settings.hd.fps = std::stoi(v);
            o.hdGiven = true;
        } else if (a == "--cfr") {
            o.settings.cfr = true;
            o.hdGiven = true;
        } else if (a == "-o" || a == "--output") {
            o.settings.outputPath = value();
            o.outputGiven = true;
        } else if (a == "--sync") {
            o.settings.synchronise = true;
        } else if (a == "--blur") {
            o.settings.blur = true;
        } else if (a == "--color") {
            auto& bg = o.settings.background;
            if (!parseColor(value(), bg.red, bg.green, bg.blue)) throw UsageError{"--color takes RRGGBB"};
            colorGiven = true;
        } else if (a == "--backgrounds") {
            o.backgrounds = true;
            // Takes every argument up to the next one that begins with "-". `make --backgrounds
            // Trip` therefore reads Trip as a picture and ends with "name the album to produce";
            // the album has to come before this option, after another option or after "--".
            while (i + 1 < args.size() && args[i + 1].rfind("-", 0) != 0)
                o.backgroundNames.push_back(args[++i]);
        } else if (a == "--image") {
            // The path is optional: without one the value is an empty string, which differs from
            // nullopt, where no image was asked for. As with --backgrounds, a word that follows
            // directly is taken as the value, not as the album.
            o.image = i + 1 < args.size() && args[i + 1].rfind("-", 0) != 0 ? args[++i] : "";
        } else if (a == "--force") {
            o.force = true;
        } else {
            throw UsageError{"unknown option " + a};
        }
    }
    if (o.album.empty()) throw UsageError{"name the album to produce"};
    if (colorGiven && o.backgrounds) throw UsageError{"--color and --backgrounds exclude each other"};
    const bool mp4 = o.settings.format == albrava::DiscFormat::MP4;
    // Tested once the format is final, so "--size 720 --format mp4" works as well as the reverse
    // order.
    if (o.hdGiven && !mp4) throw UsageError{"--size, --aspect, --fps and --cfr are for --format mp4"};
    if (o.settings.ntsc && mp4) throw UsageError{"--ntsc is for the disc formats; use --fps with mp4"};
    return o;
}

std::string clock(double seconds) {
    char buf[64];
    RokMakeTimeStr(seconds, buf);
    return buf;
}

// "00:01:12 (1800 frames at 25 per second, 412 stored)": what an MP4 holds, from its index. A held
// picture may be stored once, so the stored frames can be fewer than the time holds.
std::string mp4Length(const std::string& file) {
    AVFormatContext* in = nullptr;
    // On failure avformat_open_input leaves no context behind, so returning here leaks nothing.
    if (avformat_open_input(&in, file.c_str(), nullptr, nullptr) < 0)
        return "unknown (the file cannot be read back)";
    std::string text = "unknown (the file has no video)";
    // A file whose streams cannot be analysed is treated like one without video, and both still
    // reach the close at the end.
    const int v = avformat_find_stream_info(in, nullptr) >= 0
                      ? av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                      : -1;
    // A duration that is not known is negative in FFmpeg, so this test refuses it along with zero.
    if (v >= 0 && in->streams[v]->duration > 0) {
        const AVStream* st = in->streams[v];
        // The duration counts units of the time base: 921600 units of 1/12800 s are 72 s, and at
        // 25 per second that gives 1800 frames.
        const double seconds = static_cast<double>(st->duration) * av_q2d(st->time_base);
        // The average rate would not do, because it follows the stored frames: 412 of them over 72
        // s would read as about 5.7 per second.
        const double rate = av_q2d(st->r_frame_rate);
        char buf[96];
        std::snprintf(buf, sizeof buf, " (%.0f frames at %.4g per second, %lld stored)", seconds * rate, rate,
                      static_cast<long long>(st->nb_frames));
        text = clock(seconds) + buf;
    }
    avformat_close_input(&in);
    return text;
}

// "00:01:12 (2172 frames at 29.97 per second)": what FILE holds, read back from it, or taken from the disc
// check, which has just read it.
std::string movieLength(const std::string& file, albrava::DiscFormat format,
                        const std::optional<albrava::DiscCheckReport>& checked) {
    if (format == albrava::DiscFormat::MP4) return mp4Length(file);
    // Takes the numbers from the disc check when they are usable and reads the file only
    // otherwise, which saves a second pass.
    int64_t frames = checked ? checked->pictures : 0;
    double fps = checked ? checked->frameRate : 0;
    // Written as !(fps > 0) so that a NaN is refused too; the division below needs a positive
    // rate.
    if (frames <= 0 || !(fps > 0)) {
        RokFileInfo info{};
        RokGetFileInfo(file.c_str(), 0, &info, nullptr, 0);
        // Without video the count is forced to 0, which leads to the "unknown" text.
        frames = info.hasVideo ? info.frameCount : 0;
        fps = info.frameRate;
    }
    if (frames <= 0 || !(fps > 0)) return "unknown (the file cannot be read back)";
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.4g", fps);
    return clock(double(frames) / fps) + " (" + std::to_string(frames) + " frames at " + rate +
           " per second)";
}

// Progress on a terminal as a redrawn bar; elsewhere one line per 10 %.
class CliObserver : public albrava::ProductionObserver {
  public:
    explicit CliObserver(bool terminal) : terminal_(terminal) {}

    void progress(const std::string& first, const std::string& second, int status, int64_t done,
                  int64_t total) override {
        // The other statuses draw nothing and leave the current bar as it is.
        if (status != 3) return;
        const int percent = albrava::ProgressPercent(done, total);
        if (terminal_) {
            // At 50 % this gives 50 * 30 / 100 = 15 filled cells and 15 dots. The cap at 30 keeps
            // width - filled from going negative, which would become a huge string length.
            const int width = 30, filled = std::min(width, percent * width / 100);
            // The carriage return redraws over the same line, and the trailing spaces cover the
            // end of a slightly longer text from the call before.
            std::fprintf(stderr, "\r[%s%s] %s  %s   ", std::string(filled, '#').c_str(),
                         std::string(width - filled, '.').c_str(), first.c_str(), second.c_str());
            std::fflush(stderr);
            drawn_ = true;
        } else if (percent / 10 > lastDecile_) {
            // Remembers the last tenth printed: after 12 % nothing is printed until 20 %, and a
            // jump from 12 % to 47 % prints one line.
            lastDecile_ = percent / 10;
            std::fprintf(stderr, "%s  %s\n", first.c_str(), second.c_str());
        }
    }
    // Looks at stdout only while no signal is recorded. A lost reader is stored as SIGPIPE, so
    // from there on it stops the run and sets the exit code just as a real signal would.
    bool abortRequested() override {
        if (!gStopSignal && stdoutClosed()) onStopSignal(SIGPIPE);
        return gStopSignal != 0;
    }
    // Ends the bar's line. Call it before anything else goes to stderr, or that text would
    // continue on the bar.
    void finish() {
        if (drawn_) std::fputc('\n', stderr);
    }

  private:
    bool terminal_;
    bool drawn_ = false;
    // Starts at -1 so that 0 % already prints a line.
    int lastDecile_ = -1;
};

// Resolves the album, settles the settings, makes the checks, and only then produces and reports.
// Each refusal returns before RunProduction, so a bad request costs no encoding time. From the
// production on, the signal handlers are in place and the exit code may be 128 plus a signal.
int runMake(const MakeOptions& opt) {
    pub::AlbumStore& store = pub::Store();
    store.Open(pub::DefaultAppDir());
    store.LoadInfo("A");
    // The lookup comes after Open and LoadInfo, and the album must be selected before
    // ProductionAlbumOf reads it from the store.
    const int index = store.FindAlbum(opt.album);
    if (index < 0) return Fail(kCommand, "no album named " + opt.album);
    store.SelectAlbum(index);

    std::vector<std::string> warnings;
    const albrava::ProductionAlbum album = albrava::ProductionAlbumOf(store, warnings);
    for (const std::string& w : warnings) std::fprintf(stderr, "albrava make: warning: %s\n", w.c_str());
    if (album.pictures.empty()) return Fail(kCommand, "album " + opt.album + " has no pictures");
    if (album.songs.empty())
        std::fprintf(stderr, "albrava make: note: album %s has no songs; the sound track is silent\n",
                     opt.album.c_str());
    // The index is raised by one in the message, so the first picture is called 1.
    for (size_t i = 0; i < album.pictures.size(); ++i)
        if (album.pictures[i].file.empty())
            return Fail(kCommand, "picture " + std::to_string(i + 1) + " has no usable file name");

    // A copy, because the output path and the background pictures are still to be filled in while
    // the options stay const.
    albrava::ProductionSettings settings = opt.settings;
    if (!opt.outputGiven) settings.outputPath = albrava::NumberedOutputPath(VideosFolder(), settings.format);
    if (opt.backgrounds) {
        std::vector<std::string> names = opt.backgroundNames;
        // Without names every picture that ListBackgroundPictures finds is used; a name that is
        // not a regular file ends the run.
        if (names.empty()) names = albrava::ListBackgroundPictures(store.AppDir);
        for (const std::string& n : names) {
            const std::string path = store.AppDir + "BackPic/" + n;
            if (!std::filesystem::is_regular_file(path)) return Fail(kCommand, "no background picture " + n);
            settings.background.backPics.push_back(path);
        }
        if (settings.background.backPics.empty())
            std::fprintf(
                stderr, "albrava make: warning: no background pictures in %sBackPic; using the colour fill\n",
                store.AppDir.c_str());
        // An empty folder is no error: the run falls back to the colour fill, which is the default
        // colour because --color cannot be combined with --backgrounds.
        settings.background.colorFill = settings.background.backPics.empty();
    }
    // An empty text means no objection; otherwise it is the reason shown to the user.
    if (std::string why = albrava::CheckBeforeProduction(album, settings); !why.empty())
        return Fail(kCommand, why);
    if (std::filesystem::exists(settings.outputPath) && !opt.force)
        return Fail(kCommand, settings.outputPath + " exists; use --force to overwrite it");

    const albrava::Timeline timeline =
        albrava::ComputeTimeline(album.pictures, album.songs, settings.synchronise);
    // Synchronising was asked for but the timeline could not do it, so the run is refused rather
    // than made with unsynchronised times.
    if (settings.synchronise && !timeline.synchronised)
        return Fail(kCommand, i18n::Tr("production", "音乐太短,无法同步!请删除部分图片或者添加音乐。") + " " +
                                  albrava::MusicNeeded(timeline.musicLength, album.pictures.size()));
    const albrava::SpaceVerdict space = albrava::CheckSpace(settings, timeline);
    if (!space.refused.empty()) return Fail(kCommand, space.refused);
    std::string tooBig;
    if (!CheckDiscSpaceAhead(settings, timeline, opt.image.has_value(), tooBig))
        return Fail(kCommand, tooBig);
    // Last of the checks: a missing image folder given as "DIR/" is made here.
    std::string imageRefused;
    const std::optional<std::string> image =
        PlanDiscImage(album, settings, opt.image, opt.force, imageRefused);
    if (!imageRefused.empty()) return Fail(kCommand, imageRefused);
    // Held back until no check can refuse the run any more.
    if (!space.warning.empty()) std::fprintf(stderr, "albrava make: warning: %s\n", space.warning.c_str());

    // Installed until the summary is out, so that a closed stdout cannot kill the program unheard.
    StopSignals signals;
    // The bar depends on stderr alone, so redirecting stdout does not turn it off.
    CliObserver observer(isatty(STDERR_FILENO));
    albrava::ProductionResult result = albrava::RunProduction(album, settings, observer);
    // Needed before the messages below, since some of them go to stderr.
    observer.finish();

    const std::string kept = albrava::PartialKeptText(result);
    switch (result.outcome) {
        case albrava::ProductionOutcome::Finished: {
            std::error_code ec;
            // The error_code form does not throw: a size that cannot be read is shown as 0 and the
            // finished run is still reported.
            const auto size = std::filesystem::file_size(settings.outputPath, ec);
            std::optional<albrava::DiscCheckReport> checked;
            // For a format without disc rules this stays empty; CheckAndImage then returns at once
            // and movieLength reads the file itself.
            if (albrava::HasDiscRules(settings.format))
                checked = albrava::CheckDiscFile(settings.outputPath, settings.format, settings.ntsc);
            // Collected in a string rather than printed, because CheckAndImage appends its verdict
            // and the image files before it all goes out at once.
            std::string summary =
                settings.outputPath + "\n  size: " + std::to_string(ec ? 0 : size) +
                " bytes\n  duration: " + movieLength(settings.outputPath, settings.format, checked) +
                "\n  elapsed: " + clock(result.elapsedSeconds) + "\n";
            // Passes the timeline of the production, not the one planned above. The lambda lets a
            // signal stop the image step too, although the movie is already complete.
            const int code = CheckAndImage(
                album, settings, checked, result.timeline, image, isatty(STDERR_FILENO),
                [&observer] { return observer.abortRequested(); }, summary);
            // A reader that has gone gets nothing; the file is made all the same, which stderr tells.
            if (std::fputs(summary.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
                std::fprintf(stderr, "albrava make: made %s", summary.c_str());
            // A recorded signal outranks the result of the checks: Ctrl-C while the image is made
            // gives 128 + 2 = 130 even though the movie is finished.
            return gStopSignal ? 128 + gStopSignal : code;
        }
        case albrava::ProductionOutcome::Aborted: {
            // An abort without a recorded signal is reported as SIGINT, so the name and the exit
            // code have a valid value.
            const int sig = gStopSignal ? gStopSignal.load() : SIGINT;
            std::fprintf(stderr, "albrava make: aborted (SIG%s); %s\n", sigabbrev_np(sig),
                         kept.empty() ? "nothing was written" : kept.c_str());
            return 128 + sig;
        }
        case albrava::ProductionOutcome::Failed:
        // Shares the failure path, so an outcome not listed here still returns an error code.
        default:
            Fail(kCommand, result.message);
            if (!kept.empty()) std::fprintf(stderr, "albrava make: %s\n", kept.c_str());
            return ExitFailure;
    }
}

}  // namespace

int RunMake(const std::vector<std::string>& args) {
    // Looks for help before parse() runs, so that a missing album or a wrong option does not hide
    // it. It stops at "--", after which "-h" can be an album's name.
    for (const std::string& a : args) {
        if (a == "--") break;
        if (a == "--help" || a == "-h") {
            printHelp(stdout);
            return ExitOk;
        }
    }
    av_log_set_level(AV_LOG_ERROR);  // decoder chatter would break the progress line
    try {
        // Both steps share one try block, so an exception from the store, the file system or the
        // production ends as a one-line message instead of terminating the program.
        return runMake(parse(args));
    } catch (const UsageError& e) {
        Fail(kCommand, e.message, ExitUsage);
        printHelp(stderr);
        return ExitUsage;
    } catch (const std::exception& e) {
        return Fail(kCommand, e.what());
    }
}

}  // namespace cli
