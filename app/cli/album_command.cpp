// `albrava album …`: the album store from the command line.
#include "app/cli/cli.h"
#include "app/store/helpers.h"
#include "app/store/pub.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace cli {
namespace {

// Turns the words after `albrava album` into calls on the album store. RunAlbum finds the action
// in kActions and runs its handler, which parses its arguments, opens the store and then reads or
// changes it. Handlers signal trouble by throwing, UsageError for a malformed command and
// StoreError for a request the store's contents don't allow, and RunAlbum turns both into a
// message and an exit code. Row numbers are checked only after the album is open, since their
// range depends on it.
const char* const kCommand = "album";

// Arguments split into positionals and --options; `flags` names the options without a value.
struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    bool has(const std::string& o) const { return options.count(o) > 0; }
};

// Not derived from std::exception, so RunAlbum needs its own catch for it, where it adds the
// action's usage line and returns ExitUsage.
struct UsageError {
    std::string message;
};

// Options may stand anywhere among the positionals, and a repeated option keeps its last value.
// For move, the words Trip --song 3 up give the positionals Trip, 3, up and the option --song.
Args parse(const std::vector<std::string>& in, const std::vector<std::string>& flags,
           const std::vector<std::string>& valued) {
    Args a;
    bool onlyPositional = false;
    for (size_t i = 0; i < in.size(); ++i) {
        const std::string& s = in[i];
        // A word with a single dash, such as -1, is a positional here; the number checks reject it
        // later where a row or time is expected.
        if (onlyPositional || s.size() < 2 || s.compare(0, 2, "--") != 0) {
            a.positional.push_back(s);
        } else if (s == "--") {
            // The first "--" is dropped and whatever follows is positional, which lets file and
            // album names begin with two dashes.
            onlyPositional = true;
        } else if (std::find(flags.begin(), flags.end(), s) != flags.end()) {
            a.options[s] = "";
        } else if (std::find(valued.begin(), valued.end(), s) != valued.end()) {
            if (i + 1 >= in.size()) throw UsageError{s + " needs a value"};
            // The next word is taken as the value even if it looks like an option: --title --stay
            // sets the title to "--stay".
            a.options[s] = in[++i];
        } else {
            throw UsageError{"unknown option " + s};
        }
    }
    return a;
}

// Accepts a whole decimal number within lo to hi, both included, and throws UsageError for
// anything else. WHAT names the value in the message.
long parseNumber(const std::string& text, const char* what, long lo, long hi) {
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would otherwise reject a
    // good number.
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    // Empty text needs its own test because strtol then stops at the terminator, just as after a
    // good number. The *end test refuses trailing text such as "12s".
    if (text.empty() || *end || errno || v < lo || v > hi)
        throw UsageError{std::string(what) + " must be a number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", not '" + text + "'"};
    return v;
}

// Each handler gets the store through here, directly or by way of openAlbum, and only after its
// options and argument count have passed, so a command that fails those checks never opens it.
pub::AlbumStore& openStore() {
    pub::AlbumStore& store = pub::Store();
    store.Open(pub::DefaultAppDir());
    store.LoadInfo("A");
    return store;
}

// Selects the album as well as finding it, because the picture and song calls that follow take
// only a row number and no album. A negative index from FindAlbum means there is no such name.
pub::AlbumStore& openAlbum(const std::string& name) {
    pub::AlbumStore& store = openStore();
    int index = store.FindAlbum(name);
    if (index < 0) throw pub::StoreError("no album named \"" + name + "\"");
    store.SelectAlbum(index);
    return store;
}

// A 1-based row number of a list of `count` rows, as a 0-based index.
int rowIndex(const std::string& text, int count, const char* what) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text.c_str(), &end, 10);
    // Text that is no number is a usage error, while a number outside the list is a StoreError, as
    // the command is well formed and only this album lacks the row. The two end with different
    // exit paths in RunAlbum.
    if (text.empty() || *end || errno) throw UsageError{"INDEX must be a row number, not '" + text + "'"};
    if (n < 1 || n > count) {
        // For text "5" and three pictures the message reads: there is no picture 5 (the album has
        // 3 pictures, numbered 1 to 3).
        const std::string rows = count == 0   ? std::string("the album has no ") + what + "s"
                                 : count == 1 ? std::string("the album has one ") + what + ", number 1"
                                              : "the album has " + std::to_string(count) + " " + what +
                                                    "s, numbered 1 to " + std::to_string(count);
        throw pub::StoreError(std::string("there is no ") + what + " " + text + " (" + rows + ")");
    }
    return static_cast<int>(n - 1);
}

// --yes, or a yes on the terminal.
bool confirmed(const Args& a, const std::string& question) {
    if (a.has("--yes")) return true;
    // Without a terminal nobody can answer, so the command fails here and doesn't take a line of
    // piped input for consent.
    if (!isatty(STDIN_FILENO)) throw pub::StoreError("not confirmed; add --yes");
    // The question goes to stderr, which keeps it out of redirected standard output.
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    char line[16] = {};
    // End of input counts as no, and so does an empty line; only the first character of the answer
    // is looked at.
    if (!std::fgets(line, sizeof line, stdin)) return false;
    return line[0] == 'y' || line[0] == 'Y';
}

// Set by the signal handler and read by the progress callback. A handler may portably write little
// else than a volatile sig_atomic_t, so the real work of stopping is left to the callback.
volatile std::sig_atomic_t interrupted = 0;
void onInterrupt(int) {
    interrupted = 1;
}

// Ctrl-C during an import finishes the current file and keeps what was imported.
class InterruptGuard {
  public:
    InterruptGuard() {
        // Cleared before the handler is installed, so that a Ctrl-C from an earlier import can't
        // cancel this one.
        interrupted = 0;
        struct sigaction sa = {};
        sa.sa_handler = onInterrupt;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &old_);
    }
    // Runs on exceptions too, so Ctrl-C gets back its former effect however the import ends.
    ~InterruptGuard() { sigaction(SIGINT, &old_, nullptr); }

  private:
    struct sigaction old_ = {};
};

// Builds the callback the import calls with its position; returning false asks it to stop. The
// callback holds DRAWN by reference, so that variable must outlive it. DRAWN tells the caller
// whether a bar is on the screen and has to be cleared.
pub::ImportProgress progressBar(bool& drawn) {
    bool tty = isatty(STDERR_FILENO);
    return [tty, &drawn](int i, int count, const std::string& path) {
        if (interrupted) return false;
        if (tty) {
            const int width = 24;
            // The bar shows the files already done, the number beside it the current one: i = 3 of
            // 8 gives 3 * 24 / 8 = 9 marks and 15 dashes next to "4/8". A count of 0 is kept from
            // dividing.
            int filled = count ? i * width / count : 0;
            std::string bar(filled, '#');
            bar.append(width - filled, '-');
            // For a path without a slash, npos + 1 wraps to 0 and the whole path is the name.
            std::string name = path.substr(path.find_last_of('/') + 1);
            // The carriage return and the erase code redraw the same line, so a long name leaves
            // no remains behind a shorter one.
            std::fprintf(stderr, "\r\033[K[%s] %d/%d %s", bar.c_str(), i + 1, count, name.c_str());
            std::fflush(stderr);
            drawn = true;
        }
        return true;
    };
}

// Prints the count even when files were skipped or the import was interrupted, since what was
// imported stays. Either case still makes the exit code a failure, so a script can notice a
// partial import.
int reportImport(const pub::ImportResult& r, bool pictures, const std::string& album) {
    std::printf("imported %d %s into \"%s\"%s\n", r.imported, pictures ? "picture(s)" : "song(s)",
                album.c_str(), r.cancelled ? " (interrupted)" : "");
    // Both formats take the path first and the reason second; a new wording must keep that order.
    for (const auto& s : r.skipped)
        std::fprintf(stderr, pictures ? "skipped %s: %s\n" : "not a playable song: %s (%s)\n", s.path.c_str(),
                     s.reason.c_str());
    if (!r.skipped.empty())
        return Fail(kCommand, std::to_string(r.skipped.size()) + " file(s) could not be imported");
    return r.cancelled ? ExitFailure : ExitOk;
}

// Whether `b` at `i` starts a control character: C0, DEL, or C1 (U+0080..U+009F, two bytes in UTF-8).
size_t controlLength(const std::string& s, size_t i) {
    // Plain char may be signed, and bytes from 0x80 up would then be negative and pass the test
    // for values below 0x20.
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == 0x7F) return 1;
    if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9F)
        return 2;
    return 0;
}

// A record text fit for one line of a terminal: control characters are shown as escapes.
std::string shown(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const size_t n = controlLength(s, i);
        if (!n) {
            out += s[i];
            continue;
        }
        const unsigned c = n == 2 ? static_cast<unsigned char>(s[++i]) : static_cast<unsigned char>(s[i]);
        char buf[8];
        if (c == '\n' || c == '\t' || c == '\r')
            std::snprintf(buf, sizeof buf, "\\%c", c == '\n' ? 'n' : c == '\t' ? 't' : 'r');
        else
            std::snprintf(buf, sizeof buf, n == 2 ? "\\u%04x" : "\\x%02x", c);
        out += buf;
    }
    return out;
}

using Handler = int (*)(const std::vector<std::string>& args);

int doList(const std::vector<std::string>& in) {
    Args a = parse(in, {}, {});
    if (!a.positional.empty()) throw UsageError{"list takes no arguments"};
    // Escaping line breaks keeps the promise of one album a line, which scripts may read.
    for (const std::string& name : openStore().AlbumRows()) std::printf("%s\n", shown(name).c_str());
    return ExitOk;
}

// Leaves the parsed arguments in A, so that the caller can still ask for flags such as --yes after
// taking the name.
std::string oneName(const std::vector<std::string>& in, Args& a, const std::vector<std::string>& flags = {}) {
    a = parse(in, flags, {});
    if (a.positional.size() != 1) throw UsageError{"expected one album name"};
    return a.positional[0];
}

int doCreate(const std::vector<std::string>& in) {
    Args a;
    std::string name = oneName(in, a);
    pub::AlbumStore& store = openStore();
    store.CreateAlbum(name);
    std::printf("created \"%s\"\n", pub::trimText(name).c_str());
    return ExitOk;
}

int doDelete(const std::vector<std::string>& in) {
    Args a;
    std::string name = oneName(in, a, {"--yes"});
    pub::AlbumStore& store = openStore();
    int index = store.FindAlbum(name);
    // Checked before the question, so nobody is asked to confirm deleting an album that doesn't
    // exist.
    if (index < 0) throw pub::StoreError("no album named \"" + name + "\"");
    if (!confirmed(a, "Delete the album \"" + name + "\" with all its pictures and songs?"))
        return Fail(kCommand, "not deleted");
    // DeleteAlbum takes no argument, so the album to delete has to be made the current one first.
    store.CurAlbum = index;
    store.DeleteAlbum();
    std::printf("deleted \"%s\"\n", name.c_str());
    return ExitOk;
}

int doShow(const std::vector<std::string>& in) {
    Args a;
    pub::AlbumStore& store = openAlbum(oneName(in, a));
    std::printf("pictures: %d\n", store.PicCount());
    int i = 0;
    for (const auto& r : store.PicRows())
        std::printf("%d\t%s\t%s\t%s\t%s\n", ++i, r.stayTime.c_str(), r.effect.c_str(), shown(r.title).c_str(),
                    shown(r.remark).c_str());
    std::printf("songs: %d\n", store.MusicCount());
    // Songs are numbered from 1 again. These are the numbers rowIndex accepts, separately for
    // pictures and songs.
    i = 0;
    for (const auto& r : store.MusicRows())
        std::printf("%d\t%s\t%s\t%s\t%s\n", ++i, r.playTime.c_str(), shown(r.songName).c_str(),
                    shown(r.singer).c_str(), shown(r.remark).c_str());
    return ExitOk;
}

// Reports through the progress callback and reportImport. The guard, the flag and the callback are
// all locals, so Ctrl-C handling and the reference to drawn last exactly as long as the import
// needs them.
int doImport(const std::vector<std::string>& in, bool pictures) {
    Args a = parse(in, {}, {});
    if (a.positional.size() < 2) throw UsageError{"expected an album name and at least one file"};
    pub::AlbumStore& store = openAlbum(a.positional[0]);
    std::vector<std::string> files(a.positional.begin() + 1, a.positional.end());
    InterruptGuard guard;
    bool drawn = false;
    auto progress = progressBar(drawn);
    pub::ImportResult r;
    try {
        r = pictures ? store.ImportPictures(files, progress) : store.ImportMusic(files, progress);
    } catch (...) {
        // On failure the bar stays visible and the error message from RunAlbum starts on a line of
        // its own.
        if (drawn) std::fprintf(stderr, "\n");
        throw;
    }
    // On success the bar is wiped, so the report takes its place.
    if (drawn) std::fprintf(stderr, "\r\033[K");
    return reportImport(r, pictures, a.positional[0]);
}

int doImportPictures(const std::vector<std::string>& in) {
    return doImport(in, true);
}
int doImportMusic(const std::vector<std::string>& in) {
    return doImport(in, false);
}

int doSetPicture(const std::vector<std::string>& in) {
    Args a = parse(in, {}, {"--title", "--stay", "--effect"});
    if (a.positional.size() != 2) throw UsageError{"expected an album name and a picture number"};
    // Optionals tell an option that was left out from one given as 0 or as empty text; only the
    // given fields are changed.
    std::optional<long> stay, effect;
    if (a.has("--stay"))
        stay = parseNumber(a.options["--stay"], "--stay", pub::kMinStayTime, pub::kMaxStayTime);
    if (a.has("--effect")) effect = parseNumber(a.options["--effect"], "--effect", 0, EffectCount);
    std::optional<std::string> title;
    if (a.has("--title")) {
        title = a.options["--title"];
        // CheckTitle returns the reason for a refusal, or an empty string when the title will do.
        // This and the number checks come before the album is opened, so one bad value leaves the
        // whole picture as it was.
        if (std::string why = pub::CheckTitle(*title); !why.empty()) throw UsageError{why};
    }
    pub::AlbumStore& store = openAlbum(a.positional[0]);
    int k = rowIndex(a.positional[1], store.PicCount(), "picture");
    store.EditPic(k, [&](pub::TPicRec& rec) {
        if (title) rec.setTitle(*title);
        if (stay) rec.setStayTime(static_cast<int32_t>(*stay));
        if (effect) rec.setEffect(static_cast<int32_t>(*effect));
    });
    return ExitOk;
}

int doSetStayAll(const std::vector<std::string>& in) {
    Args a = parse(in, {}, {});
    if (a.positional.size() != 2) throw UsageError{"expected an album name and a dwell time"};
    long stay = parseNumber(a.positional[1], "the dwell time", pub::kMinStayTime, pub::kMaxStayTime);
    pub::AlbumStore& store = openAlbum(a.positional[0]);
    store.EditAllPics([stay](pub::TPicRec& p) { p.setStayTime(static_cast<int32_t>(stay)); });
    return ExitOk;
}

int doMove(const std::vector<std::string>& in) {
    Args a = parse(in, {"--picture", "--song"}, {});
    // Equal answers mean that both were given or neither.
    if (a.has("--picture") == a.has("--song")) throw UsageError{"give one of --picture and --song"};
    if (a.positional.size() != 3 || (a.positional[2] != "up" && a.positional[2] != "down"))
        throw UsageError{"expected NAME (--picture|--song) INDEX (up|down)"};
    bool pictures = a.has("--picture"), up = a.positional[2] == "up";
    pub::AlbumStore& store = openAlbum(a.positional[0]);
    const char* what = pictures ? "picture" : "song";
    int k = rowIndex(a.positional[1], pictures ? store.PicCount() : store.MusicCount(), what);
    // The result is the new 0-based row, negative when the entry is already at that end. Picture 3
    // moved up has k = 2 and j = 1, and prints "picture 3 is now 2".
    int j = pictures ? store.MovePic(k, up) : store.MoveMusic(k, up);
    if (j < 0)
        return Fail(kCommand,
                    std::string(what) + " " + a.positional[1] + " is already " + (up ? "first" : "last"));
    std::printf("%s %d is now %d\n", what, k + 1, j + 1);
    return ExitOk;
}

// Row numbers are positions, so after deleting picture 2 the former picture 3 is number 2; a
// script deleting several should start with the highest.
int doDeleteOne(const std::vector<std::string>& in, bool pictures) {
    Args a = parse(in, {}, {});
    if (a.positional.size() != 2) throw UsageError{"expected an album name and a number"};
    pub::AlbumStore& store = openAlbum(a.positional[0]);
    int k = rowIndex(a.positional[1], pictures ? store.PicCount() : store.MusicCount(),
                     pictures ? "picture" : "song");
    if (pictures)
        store.DeletePic(k);
    else
        store.DeleteMusic(k);
    return ExitOk;
}

int doDeletePicture(const std::vector<std::string>& in) {
    return doDeleteOne(in, true);
}
int doDeleteSong(const std::vector<std::string>& in) {
    return doDeleteOne(in, false);
}

int doDeleteAll(const std::vector<std::string>& in, bool pictures) {
    Args a;
    pub::AlbumStore& store = openAlbum(oneName(in, a, {"--yes"}));
    std::string question = pictures ? store.DeleteAllPicsQuestion() : store.DeleteAllMusicQuestion();
    // The answer is obtained first and handed to the store, whose result decides the exit code.
    // With no terminal and no --yes, confirmed throws and the store's delete call is never
    // reached.
    bool done =
        pictures ? store.DeleteAllPics(confirmed(a, question)) : store.DeleteAllMusic(confirmed(a, question));
    return done ? ExitOk : Fail(kCommand, "nothing deleted");
}

int doDeleteAllPictures(const std::vector<std::string>& in) {
    return doDeleteAll(in, true);
}
int doDeleteAllSongs(const std::vector<std::string>& in) {
    return doDeleteAll(in, false);
}

// One row of the table. NAME is matched exactly, USAGE is printed after "albrava album " in help
// and in error messages, and HELP may span several lines.
struct Action {
    const char* name;
    const char* usage;
    const char* help;
    Handler run;
};

// A new action needs only a handler and a row here to be found, listed and explained. The limits
// in these texts are written out by hand, so a change to kMinStayTime, kMaxStayTime or EffectCount
// has to be repeated here.
const Action kActions[] = {
    {"list", "list", "Lists the albums of the catalogue, one a line.", doList},
    {"create", "create NAME", "Creates an empty album.", doCreate},
    {"delete", "delete NAME [--yes]", "Deletes an album with all its pictures and songs.", doDelete},
    {"show", "show NAME",
     "Lists the pictures (number, dwell time, effect, title, source file) and the songs\n"
     "(number, length in seconds, source file, singer, remark) of an album, tab-separated.",
     doShow},
    {"import-pictures", "import-pictures NAME FILE…",
     "Converts pictures into the album's JPEG copies; files that cannot be read are listed at the end.\n"
     "Ctrl-C finishes the current file and keeps what was imported.",
     doImportPictures},
    {"import-music", "import-music NAME FILE…",
     "Adds songs to the album with their length and ID3v1 artist and comment. It takes MP3, WAV, FLAC,\n"
     "Ogg Vorbis, M4A/AAC and Opus; MP3 songs are copied, the others are converted to MP3 at 320 kbit/s.\n"
     "Ctrl-C finishes the current file and keeps what was imported.",
     doImportMusic},
    {"set-picture", "set-picture NAME INDEX [--title T] [--stay S] [--effect N]",
     "Changes a picture's title (at most 36 bytes), dwell time (1 to 3600 s) or effect (0 random, 1 to 105).",
     doSetPicture},
    {"set-stay-all", "set-stay-all NAME S", "Sets the dwell time of every picture (1 to 3600 s).",
     doSetStayAll},
    {"move", "move NAME (--picture|--song) INDEX (up|down)", "Moves a picture or song one place.", doMove},
    {"delete-picture", "delete-picture NAME INDEX", "Deletes one picture.", doDeletePicture},
    {"delete-song", "delete-song NAME INDEX", "Deletes one song.", doDeleteSong},
    {"delete-all-pictures", "delete-all-pictures NAME [--yes]", "Deletes every picture of an album.",
     doDeleteAllPictures},
    {"delete-all-songs", "delete-all-songs NAME [--yes]", "Deletes every song of an album.",
     doDeleteAllSongs},
};

void printAlbumUsage(FILE* out) {
    std::fprintf(out, "usage: albrava album ACTION [ARGS…]\n\nActions:\n");
    for (const Action& a : kActions) std::fprintf(out, "  %s\n", a.usage);
    std::fprintf(out,
                 "\nINDEX counts from 1, as 'show' numbers the rows. The albums live in $ALBRAVA_HOME,\n"
                 "else $XDG_DATA_HOME/albrava (~/.local/share/albrava).\n");
}

}  // namespace

int RunAlbum(const std::vector<std::string>& args) {
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        // Help that was asked for goes to stdout and succeeds; a missing action is an error, so
        // the same text goes to stderr with ExitUsage.
        printAlbumUsage(args.empty() ? stderr : stdout);
        return args.empty() ? ExitUsage : ExitOk;
    }
    const Action* action = nullptr;
    for (const Action& a : kActions)
        if (args[0] == a.name) action = &a;
    if (!action)
        return Fail(kCommand, "unknown action '" + args[0] + "' (see 'albrava album --help')", ExitUsage);
    std::vector<std::string> rest(args.begin() + 1, args.end());
    av_log_set_level(AV_LOG_ERROR);  // decoder chatter would break the progress line
    // Only words before "--" can ask for help, so a file really named --help can be imported after
    // it. The search doesn't know which options take values, so --title --help shows the help too.
    const auto optionsEnd = std::find(rest.begin(), rest.end(), "--");
    if (std::find(rest.begin(), optionsEnd, "--help") != optionsEnd) {
        std::printf("usage: albrava album %s\n%s\n", action->usage, action->help);
        return ExitOk;
    }
    // Handlers leave their errors to these two catches, which put the action's name in front of
    // the message. Only a usage error repeats the syntax and returns ExitUsage.
    try {
        return action->run(rest);
    } catch (const UsageError& e) {
        return Fail(
            kCommand,
            std::string(action->name) + ": " + e.message + " (usage: albrava album " + action->usage + ")",
            ExitUsage);
    } catch (const std::exception& e) {
        return Fail(kCommand, std::string(action->name) + ": " + e.what());
    }
}

}  // namespace cli
