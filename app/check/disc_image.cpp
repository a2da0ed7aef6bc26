// Disc images: dvdauthor, genisoimage and udflabel for a DVD, vcdxbuild for a VCD or SVCD, all in a
// temporary folder beside the image until every step has succeeded.
#include "app/check/disc_image.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/check/disc_check.h"
#include "app/check/tool_run.h"
#include "app/i18n/language.h"

namespace fs = std::filesystem;

namespace albrava {

namespace {

// What a DVD's navigation tables hold: programs (chapters) of one title, and cells of one VOB file,
// which every title here shares. The cells are counted in a byte; dvdauthor refuses the 256th.
constexpr size_t kMaxDvdChapters = 99, kMaxDvdCells = 255;
// What vcdxbuild takes for one sequence, its start included.
constexpr size_t kMaxVcdEntries = 99;
// The UDF identifier fields, in 8-bit (Latin-1) and 16-bit characters: the logical volume and the
// volume identifier.
constexpr int kUdfLong8 = 126, kUdfLong16 = 63, kUdfShort8 = 30, kUdfShort16 = 15;

// Both values go in through a single arg call, so a file name that itself contains "%1" is not
// filled in again, as it would be with chained calls. The tests for a placeholder come first
// because arg warns when the text has none.
std::string tr(const char* text, const std::string& a = {}, const std::string& b = {}) {
    QString s = QString::fromStdString(i18n::Tr("image", text));
    if (s.contains("%2")) return s.arg(QString::fromStdString(a), QString::fromStdString(b)).toStdString();
    if (s.contains("%1")) return s.arg(QString::fromStdString(a)).toStdString();
    return s.toStdString();
}

// "0:01:02.040"
std::string clockTime(double seconds) {
    // Rounding to whole milliseconds comes before the split, so the carry runs through all the
    // fields: 62.04 s gives 62040 ms and "0:01:02.040", and 59.9996 s gives "0:01:00.000" rather
    // than a seconds field of 60. Negative times count as zero.
    const long ms = std::lround(std::max(0.0, seconds) * 1000);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld.%03ld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                  ms % 1000);
    return text;
}

// A private folder beside the image, removed with everything in it unless emptied and kept.
class WorkFolder {
  public:
    // mkdtemp overwrites the X's of the pattern in place and creates the folder for this user
    // alone. On failure path_ stays empty, which is how MakeDiscImage recognises it. The folder
    // lies beside the image so that the final rename stays on one file system.
    explicit WorkFolder(const fs::path& beside) {
        std::string pattern = (beside / ".albrava-image-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
        else
            error_ = std::strerror(errno);
    }
    // This runs on success too, when the finished image has already been renamed out. remove_all
    // deletes the link movie.mpg itself, not the movie it points to, and the error code keeps the
    // destructor from throwing.
    ~WorkFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // works in it.
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const fs::path& path() const { return path_; }
    const std::string& error() const { return error_; }

  private:
    fs::path path_;
    std::string error_;
};

// One image's making: runs the steps, keeps the log, stops at the first failure.
class ImageMaker {
  public:
    // Only references are kept, so the request, the observer and the result must outlive the
    // maker.
    ImageMaker(const DiscImageRequest& request, DiscImageObserver& observer, DiscImageResult& result)
        : r_(request), observer_(observer), result_(result) {}

    // Like every step here, it fills in the message before returning false, so the callers simply
    // return and the first failure is the one reported.
    bool need(const char* program, const char* package) {
        if (HaveTool(program)) return true;
        result_.message =
            tr(QT_TRANSLATE_NOOP("image", "找不到程序 %1：请安装 Debian 软件包 %2"), program, package);
        return false;
    }

    bool write(const fs::path& file, const std::string& text) {
        std::ofstream out(file, std::ios::binary);
        out << text;
        // The flush brings out write errors, such as a full disk, while they can still be
        // reported; the destructor would swallow them. A file that could not be opened also ends
        // up here, since the stream is already in a failed state.
        if (out.flush()) return true;
        result_.message =
            tr(QT_TRANSLATE_NOOP("image", "无法写入 %1：%2"), file.string(), std::strerror(errno));
        return false;
    }

    // The command line goes into the log before the tool runs and its output after it, so the log
    // also shows the command that failed.
    bool run(int step, int steps, const std::string& what, const ToolRun& tool) {
        observer_.imageStep(step, steps, what);
        result_.log += "$ " + tool.program;
        for (const std::string& a : tool.args) result_.log += " " + a;
        result_.log += "\n";
        // The observer's abort request is handed on as a callback, so that a running tool can be
        // stopped and not just the step after it.
        const ToolResult done = RunTool(tool, [this] { return observer_.abortRequested(); });
        result_.log += done.output;
        // Output without a final line break would otherwise run into the "$" line of the next
        // command.
        if (!result_.log.empty() && result_.log.back() != '\n') result_.log += "\n";
        if (done.Ok()) return true;
        // A stop is tested first, so a tool ended at the user's request is reported as an abort
        // and not as a failure with an exit code.
        result_.aborted = done.stopped;
        result_.message = done.stopped ? tr(QT_TRANSLATE_NOOP("image", "光盘映像制作已终止"))
                          : !done.started
                              ? tr(QT_TRANSLATE_NOOP("image", "无法启动 %1：%2"), tool.program, done.output)
                              : tr(QT_TRANSLATE_NOOP("image", "%1 失败（退出码 %2）"), tool.program,
                                   std::to_string(done.exitCode));
        return false;
    }

    // Moves the made files into place, in the order given.
    bool moveIntoPlace(const std::vector<std::pair<fs::path, std::string>>& moves) {
        // A failure stops the loop but does not undo earlier moves: those files stay in place and
        // are already listed in the result.
        for (const auto& [from, to] : moves) {
            std::error_code ec;
            fs::rename(from, to, ec);
            if (ec) {
                result_.message =
                    tr(QT_TRANSLATE_NOOP("image", "无法将光盘映像移至 %1：%2"), to, ec.message());
                return false;
            }
            result_.files.push_back(to);
        }
        return true;
    }

    // One PGC per title over the one movie, a cell per chapter; each title runs on into the next.
    std::string dvdTitles() const {
        const DiscMarks marks = PlanDiscMarks(DiscFormat::DVD, r_.pictureStarts.size());
        // PlanDiscMarks gives one mark even when there are no pictures; the bounds test then turns
        // it into a chapter at time 0.
        auto at = [this](size_t picture) {
            return picture < r_.pictureStarts.size() ? r_.pictureStarts[picture] : 0.0;
        };
        std::string xml;
        for (size_t t = 0; t < marks.titles.size(); ++t) {
            xml += "      <pgc>\n        <vob file=\"movie.mpg\">\n";
            const std::vector<size_t>& chapters = marks.titles[t];
            for (size_t c = 0; c < chapters.size(); ++c) {
                // A cell ends where the next chapter starts, even when that one belongs to the
                // next title. With 150 pictures the titles hold 0 to 74 and 75 to 149, so the cell
                // of picture 74 ends at the start of 75. Zero can mean "none" because picture 0 is
                // only ever the very first chapter. The last cell gets no end and runs to the end
                // of the movie.
                const size_t next = c + 1 < chapters.size()       ? chapters[c + 1]
                                    : t + 1 < marks.titles.size() ? marks.titles[t + 1].front()
                                                                  : 0;
                xml += "          <cell start=\"" + clockTime(at(chapters[c])) + "\"";
                if (next) xml += " end=\"" + clockTime(at(next)) + "\"";
                xml += " chapter=\"1\"/>\n";
            }
            xml += "        </vob>\n";
            // Titles are numbered from 1 and t from 0, so the title after this one is t + 2. The
            // last title gets no jump, and playback ends there.
            if (t + 1 < marks.titles.size())
                xml += "        <post>jump title " + std::to_string(t + 2) + ";</post>\n";
            xml += "      </pgc>\n";
        }
        return xml;
    }

    bool dvd(const fs::path& work) {
        // All the programs are looked for before the first step, so a missing one is noticed
        // before dvdauthor has worked through the movie.
        if (!need("dvdauthor", "dvdauthor") || !need("genisoimage", "genisoimage") ||
            !need("udflabel", "udftools"))
            return false;
        const char* norm = r_.ntsc ? "ntsc" : "pal";
        const std::string xml =
            "<dvdauthor dest=\"dvd\">\n  <vmgm/>\n  <titleset>\n    <titles>\n"
            "      <video format=\"" +
            std::string(norm) + "\" aspect=\"4:3\"/>\n" + dvdTitles() +
            "    </titles>\n  </titleset>\n</dvdauthor>\n";
        if (!write(work / "dvd.xml", xml)) return false;
        // The menu-less VMGM takes its norm from the environment.
        const ToolRun author{
            "dvdauthor", {"-x", "dvd.xml"}, work.string(), {{"VIDEO_FORMAT", r_.ntsc ? "NTSC" : "PAL"}}};
        if (!run(1, 3, tr(QT_TRANSLATE_NOOP("image", "生成 DVD 目录结构（dvdauthor）")), author))
            return false;
        // The volume name reduced to capitals, digits and underscores is used here, since this one
        // name has to serve ISO 9660 as well.
        const ToolRun iso{"genisoimage",
                          {"-dvd-video", "-udf", "-V", VolumeName(r_.albumName), "-o", "image.iso", "dvd"},
                          work.string(),
                          {}};
        if (!run(2, 3, tr(QT_TRANSLATE_NOOP("image", "写入 DVD 光盘映像（genisoimage）")), iso)) return false;
        // genisoimage writes one name, in bytes, to both file systems; UDF gets the album's own name.
        const UdfNames udf = UdfVolumeNames(r_.albumName);
        // An album name of nothing but spaces or control characters leaves no UDF name; the image
        // then keeps the one genisoimage wrote, and the third step is left out.
        if (!udf.longName.empty()) {
            // The label is changed inside the image while it is still in the work folder, so a
            // failure here leaves nothing at the final path.
            const ToolRun label{"udflabel",
                                {"--utf8", "--force", "--lvid=" + udf.longName, "--vid=" + udf.shortName,
                                 "--fsid=" + udf.shortName, "image.iso"},
                                work.string(),
                                {}};
            if (!run(3, 3, tr(QT_TRANSLATE_NOOP("image", "写入 UDF 卷名（udflabel）")), label)) return false;
        }
        return moveIntoPlace({{work / "image.iso", r_.image}});
    }

    bool videoCd(const fs::path& work) {
        if (!need("vcdxbuild", "vcdimager")) return false;
        const bool svcd = r_.format == DiscFormat::SVCD;
        // The sequence's start is its first entry point.
        std::string entries;
        const DiscMarks marks = PlanDiscMarks(r_.format, r_.pictureStarts.size());
        // Anything but a DVD is planned as one title, and a plan has at least one, so front()
        // holds all the marks.
        for (size_t i : marks.titles.front()) {
            // Mark 0 needs no entry of its own. The second test guards the lookup of the start
            // time below.
            if (i == 0 || i >= r_.pictureStarts.size()) continue;
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.3f", r_.pictureStarts[i]);
            entries += "      <entry id=\"entry-" + std::to_string(i) + "\">" + seconds + "</entry>\n";
        }
        // The volume name can stand in the XML unescaped because VolumeName returns only A to Z, 0
        // to 9 and underscores. The entries are seconds from the start of the movie.
        const std::string xml =
            "<?xml version=\"1.0\"?>\n"
            "<!DOCTYPE videocd PUBLIC \"-//GNU//DTD VideoCD//EN\" "
            "\"http://www.gnu.org/software/vcdimager/videocd.dtd\">\n"
            "<videocd xmlns=\"http://www.gnu.org/software/vcdimager/1.0/\" class=\"" +
            std::string(svcd ? "svcd\" version=\"1.0\"" : "vcd\" version=\"2.0\"") +
            ">\n  <info>\n    <album-id/>\n    <volume-count>1</volume-count>\n"
            "    <volume-number>1</volume-number>\n    <restriction>0</restriction>\n  </info>\n"
            "  <pvd>\n    <volume-id>" +
            VolumeName(r_.albumName) +
            "</volume-id>\n    <system-id>CD-RTOS CD-BRIDGE</system-id>\n  </pvd>\n"
            "  <sequence-items>\n    <sequence-item src=\"movie.mpg\" id=\"sequence-00\">\n" +
            entries + "    </sequence-item>\n  </sequence-items>\n</videocd>\n";
        if (!write(work / "videocd.xml", xml)) return false;
        // The order matters here: DiscImageFiles gives the BIN first and the CUE second.
        const std::vector<std::string> files = DiscImageFiles(r_.format, r_.image);
        // The CUE names its BIN as given here: the bare final name, which stays right once moved.
        const std::string bin = fs::path(files[0]).filename().string(),
                          cue = fs::path(files[1]).filename().string();
        const ToolRun build{
            "vcdxbuild", {"--bin-file=" + bin, "--cue-file=" + cue, "videocd.xml"}, work.string(), {}};
        if (!run(1, 1, tr(QT_TRANSLATE_NOOP("image", "写入 %1 光盘映像（vcdxbuild）"), svcd ? "SVCD" : "VCD"),
                 build))
            return false;
        // The BIN goes first, so a CUE that has arrived does not refer to data still to be moved.
        return moveIntoPlace({{work / bin, files[0]}, {work / cue, files[1]}});
    }

  private:
    const DiscImageRequest& r_;
    DiscImageObserver& observer_;
    DiscImageResult& result_;
};

// The first units of TEXT that fit a UDF field of UNITS8 Latin-1 or UNITS16 UTF-16 units.
QString udfField(const QString& text, int units8, int units16) {
    // One character above U+00FF puts the whole field into 16-bit units and halves its room: a
    // name of 40 Chinese characters fits the long field of 63 but is cut to 15 in the short one.
    const bool latin1 = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
    QString cut = text.left(latin1 ? units8 : units16);
    // The cut may fall inside a surrogate pair, and half a pair is no valid character. The trim
    // afterwards removes a space the cut has left at the end.
    if (!cut.isEmpty() && cut.back().isHighSurrogate()) cut.chop(1);
    return cut.trimmed();
}

}  // namespace

size_t DiscMarks::Count() const {
    size_t n = 0;
    for (const auto& t : titles) n += t.size();
    return n;
}

// Spreads the marks evenly when there are more pictures than the disc can mark. For 600 pictures
// on a DVD, every is (600 + 254) / 255 = 3, which gives 200 marks at pictures 0, 3, up to 597.
// They need 3 titles, of 67, 67 and 66 chapters. On a VCD every is 7, giving 86 entries in one
// title.
DiscMarks PlanDiscMarks(DiscFormat format, size_t pictures) {
    const bool dvd = format == DiscFormat::DVD;
    // No pictures count as one. Otherwise every would be 0 and the next division would divide by
    // it.
    const size_t n = std::max<size_t>(pictures, 1), most = dvd ? kMaxDvdCells : kMaxVcdEntries;
    DiscMarks marks;
    marks.every = (n + most - 1) / most;
    const size_t count = (n + marks.every - 1) / marks.every;
    // Titles of even length rather than full ones and a short rest.
    const size_t titles = dvd ? (count + kMaxDvdChapters - 1) / kMaxDvdChapters : 1;
    // Rounded up, this still stays within the 99 chapters, because the number of titles was
    // rounded up from the same count.
    const size_t perTitle = (count + titles - 1) / titles;
    for (size_t i = 0; i < count; ++i) {
        if (i % perTitle == 0) marks.titles.emplace_back();
        marks.titles.back().push_back(i * marks.every);
    }
    return marks;
}

std::string DiscMarksText(DiscFormat format, const DiscMarks& marks) {
    const std::string count = std::to_string(marks.Count()), titles = std::to_string(marks.titles.size());
    std::string text = format != DiscFormat::DVD ? tr(QT_TRANSLATE_NOOP("image", "入口点：%1 个"), count)
                       : marks.titles.size() > 1
                           ? tr(QT_TRANSLATE_NOOP("image", "章节：%1 个，分为 %2 个标题"), count, titles)
                           : tr(QT_TRANSLATE_NOOP("image", "章节：%1 个"), count);
    // Shown only when pictures are skipped; with a mark for each picture the count says enough.
    if (marks.every > 1)
        text += tr(QT_TRANSLATE_NOOP("image", "，每 %1 幅图片一个"), std::to_string(marks.every));
    return text;
}

// Each picture starts after the holds of those before it and one transition for each. The sum is
// kept in whole frames and divided only for the result, so no rounding error builds up over a long
// album.
std::vector<double> PictureStarts(const Timeline& timeline) {
    std::vector<double> starts;
    int64_t frame = 0;
    for (int64_t hold : timeline.picFrames) {
        starts.push_back(static_cast<double>(frame) / kFramesPerSecond);
        frame += kTransitionFrames + hold;
    }
    return starts;
}

// For the movie /a/trip.mpg, nothing given makes /a/trip.iso for a DVD or /a/trip.cue for a VCD;
// the folder /out/ makes /out/trip.iso, and /out/x makes /out/x.iso. Another extension, as in
// x.img, is kept.
std::string DiscImagePath(DiscFormat format, const std::string& movie, const std::string& given) {
    const std::string ext = format == DiscFormat::DVD ? ".iso" : ".cue";
    const fs::path stem = fs::path(movie).stem();
    std::error_code ec;
    if (given.empty()) return (fs::path(movie).parent_path() / stem).string() + ext;
    // A trailing slash means a folder even if it does not exist yet. The error code makes an
    // unreadable path count as no folder instead of throwing.
    if (given.back() == '/' || fs::is_directory(given, ec)) return (fs::path(given) / stem).string() + ext;
    const fs::path p(given);
    // For a CD image the CUE stands for the pair, so a given .bin is turned into the .cue from
    // which DiscImageFiles derives the BIN again.
    if (format != DiscFormat::DVD && (p.extension() == ".bin" || p.extension() == ".cue"))
        return fs::path(given).replace_extension(".cue").string();
    return p.has_extension() ? given : given + ext;
}

std::vector<std::string> DiscImageFiles(DiscFormat format, const std::string& path) {
    if (format == DiscFormat::DVD) return {path};
    return {fs::path(path).replace_extension(".bin").string(), path};
}

// Returns 1 to 32 characters from A to Z, 0 to 9 and the underscore, whatever the album is called:
// "Été à Nice" becomes "ETE_A_NICE".
std::string VolumeName(const std::string& albumName) {
    // Han characters become pinyin, other scripts their Latin reading; what has none stays and is
    // dropped below.
    icu::UnicodeString latin = icu::UnicodeString::fromUTF8(albumName);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Transliterator> toLatin(
        icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    // Without a transliterator the name goes on unchanged. The decomposition below still reduces
    // accented Latin letters to their base letters, while other scripts are lost.
    if (U_SUCCESS(status) && toLatin) toLatin->transliterate(latin);
    std::string written;
    latin.toUTF8String(written);
    // Decomposition splits é into e and a combining accent, which the loop skips. It also turns
    // full-width letters and digits into plain ones.
    const QString folded = QString::fromStdString(written).normalized(QString::NormalizationForm_KD);
    std::string name;
    for (QChar c : folded) {
        if (c.isMark()) continue;  // the accents a letter was folded from
        const char16_t u = c.unicode();
        const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
        if (keep)
            name += static_cast<char>(u >= 'a' ? u - 'a' + 'A' : u);
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    // ISO 9660 allows 32 characters for the volume identifier. The text is pure ASCII by now, so
    // the cut cannot split a character, but it can end on an underscore, hence the second
    // stripping.
    if (name.size() > 32) name.resize(32);
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name.empty() ? "ALBUM" : name;
}

UdfNames UdfVolumeNames(const std::string& albumName) {
    QString name;
    // simplified() turns line breaks and tabs into single spaces before the control characters are
    // dropped, so the words on either side of a break stay apart.
    for (QChar c : QString::fromStdString(albumName).simplified())
        if (!c.isNonCharacter() && c.category() != QChar::Other_Control) name += c;
    // Both fields are cut from the full name, and each decides for itself between the 8-bit and
    // the 16-bit limit.
    return {udfField(name, kUdfLong8, kUdfLong16).toStdString(),
            udfField(name, kUdfShort8, kUdfShort16).toStdString()};
}

DiscImageResult MakeDiscImage(const DiscImageRequest& request, DiscImageObserver& observer) {
    DiscImageResult result;
    // A format without disc rules returns the untouched result, without a message.
    if (!HasDiscRules(request.format)) return result;
    ImageMaker maker(request, observer, result);
    // Made absolute first, since a bare name such as trip.iso has no parent folder of its own.
    const fs::path folder = fs::absolute(fs::path(request.image)).parent_path();
    WorkFolder work(folder);
    if (work.path().empty()) {
        result.message =
            tr(QT_TRANSLATE_NOOP("image", "无法在 %1 中创建临时文件夹：%2"), folder.string(), work.error());
        return result;
    }
    // The authoring programs see the movie under a plain name of their own folder.
    std::error_code ec;
    // A link saves copying the movie. Its target has to be absolute, because a relative one would
    // be looked up from the work folder.
    fs::create_symlink(fs::absolute(request.movie), work.path() / "movie.mpg", ec);
    if (ec) {
        result.message = tr(QT_TRANSLATE_NOOP("image", "无法写入 %1：%2"),
                            (work.path() / "movie.mpg").string(), ec.message());
        return result;
    }
    // The files have left the work folder by the time this returns; the folder and whatever
    // remains in it go when work is destroyed.
    result.ok = request.format == DiscFormat::DVD ? maker.dvd(work.path()) : maker.videoCd(work.path());
    return result;
}

}  // namespace albrava
