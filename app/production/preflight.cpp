// What is checked before a production starts: the album as the store holds it, the output and image
// paths, the free space.
#include "app/production/preflight.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include <QtGlobal>

#include "app/i18n/language.h"
#include "app/store/pub.h"
#include "tessel/mpeg_common.h"

namespace albrava {

namespace fs = std::filesystem;

namespace {

// Gathers the album out of the store and turns each possible obstacle to a run into a sentence the
// user can read. ProductionAlbumOf comes first, since the output, picture and image checks all
// work on the ProductionAlbum it builds. The path checks return an empty string to mean "go
// ahead", while CheckSpace fills a verdict from a finished Timeline, whose length MovieSize turns
// into bytes. Nothing is kept between calls. PrepareImageFolder is the one step that writes to the
// disk; the others only read paths, files and free space.
std::string tr(const char* text, const std::vector<std::string>& values = {}) {
    return i18n::Tr("production", text, values);
}

// PATH with its existing part resolved, so that "a/../b" and links compare as the file they reach.
fs::path resolved(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    // If the path cannot be resolved, it is only tidied as text, so a comparison can still be made
    // but links in it are not followed.
    return ec ? fs::path(path).lexically_normal() : p;
}

bool isInside(const fs::path& path, const fs::path& folder) {
    const fs::path rel = path.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

// Why OUTPUT cannot take the movie of ALBUM, or empty.
std::string checkOutput(const std::string& output, const ProductionAlbum& album,
                        const ProductionSettings& settings) {
    // Must stay ahead of the next test, as back() on an empty string is undefined.
    if (output.empty()) return tr(QT_TRANSLATE_NOOP("production", "没有指定输出文件。"));
    std::error_code ec;
    // A trailing slash means a folder even if none exists there yet. The error code keeps
    // is_directory from throwing on a path it cannot examine.
    if (output.back() == '/' || fs::is_directory(output, ec))
        return tr(QT_TRANSLATE_NOOP("production", "%1 是文件夹，请指定文件名。"), {output});
    const fs::path at = resolved(output);
    if (!album.folder.empty() && isInside(at, resolved(album.folder)))
        return tr(QT_TRANSLATE_NOOP("production", "输出文件 %1 在相册自己的文件夹 %2 中，请选择其他文件夹。"),
                  {output, album.folder});
    // Both sides are resolved, so an output that reaches a background picture through a link or a
    // relative path is still caught before the run could overwrite it.
    for (const std::string& input : settings.background.backPics)
        if (at == resolved(input))
            return tr(QT_TRANSLATE_NOOP("production", "输出文件 %1 是制作要读取的文件。"), {output});
    return {};
}

std::string baseName(const std::string& path) {
    return fs::path(path).filename().string();
}

// The free bytes of the file system holding PATH (or the nearest folder of it that exists), and its
// device; false when none can be asked.
bool freeSpace(fs::path path, uint64_t& bytes, dev_t& device) {
    std::error_code ec;
    // A relative path has to become absolute, or the climb through its parents would end at an
    // empty path instead of the root.
    path = fs::absolute(path, ec);
    // Climbs until a folder answers: with only /media/disk existing, /media/disk/new/movies is
    // measured at /media/disk, where the missing folders would be made.
    while (!path.empty()) {
        struct statvfs vfs {};
        struct stat st {};
        if (::statvfs(path.c_str(), &vfs) == 0 && ::stat(path.c_str(), &st) == 0) {
            // f_bavail counts the blocks an ordinary user may take, leaving out those reserved for
            // root, in units of f_frsize. The cast makes the product 64 bits wide.
            bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
            device = st.st_dev;
            return true;
        }
        // The root is its own parent, so without this the loop would never end.
        if (path == path.parent_path()) break;
        path = path.parent_path();
    }
    return false;
}

// "1.3 GB", "120 MB", "96 kB".
std::string sizeText(uint64_t bytes) {
    char buf[32];
    if (bytes >= 1000000000)
        std::snprintf(buf, sizeof buf, "%.1f GB", static_cast<double>(bytes) / 1e9);
    else if (bytes >= 1000000)
        std::snprintf(buf, sizeof buf, "%llu MB",
                      static_cast<unsigned long long>((bytes + 500000) / 1000000));
    else
        std::snprintf(buf, sizeof buf, "%llu kB", static_cast<unsigned long long>((bytes + 500) / 1000));
    return buf;
}

}  // namespace

ProductionAlbum ProductionAlbumOf(const pub::AlbumStore& store, std::vector<std::string>& warnings) {
    ProductionAlbum a;
    // With no valid current album the name stays empty and the pictures and songs are still taken.
    if (store.CurAlbum >= 0 && store.CurAlbum < store.AlbumCount())
        a.name = pub::trimText(store.Albums[static_cast<size_t>(store.CurAlbum)].AlbumName());
    a.folder = store.AlbumDir;
    for (int i = 0; i < store.PicCount(); ++i) {
        const pub::TPicRec& p = store.Pics[static_cast<size_t>(i)];
        PictureEntry entry{store.PicPath(i), pub::trimText(p.Title()), p.UsedStayTime(), p.Effect(),
                           p.Remark()};
        // A difference means the stored dwell time was replaced by the one in use; the warning
        // quotes both.
        if (entry.stayTime != p.StayTime())
            warnings.push_back(tr(
                QT_TRANSLATE_NOOP("production", "%1 的停留时间 %2 秒超出 %3 到 %4 秒的范围，按 %5 秒制作。"),
                {PictureName(static_cast<size_t>(i), entry), std::to_string(p.StayTime()),
                 std::to_string(pub::kMinStayTime), std::to_string(pub::kMaxStayTime),
                 std::to_string(entry.stayTime)}));
        // Moved only after the warning above has read the entry.
        a.pictures.push_back(std::move(entry));
    }
    for (int i = 0; i < store.MusicCount(); ++i) {
        const pub::TMusicRec& m = store.Musics[static_cast<size_t>(i)];
        a.songs.push_back({store.MusicPath(i), m.PlayTime(), pub::trimText(m.SongName())});
    }
    return a;
}

std::string PictureName(size_t index, const PictureEntry& picture) {
    std::string name = tr(QT_TRANSLATE_NOOP("production", "第 %1 张图片"), {std::to_string(index + 1)});
    if (!picture.title.empty()) name += tr(QT_TRANSLATE_NOOP("production", "“%1”"), {picture.title});
    if (!picture.source.empty()) name += tr(QT_TRANSLATE_NOOP("production", "（%1）"), {picture.source});
    return name;
}

// For 5 pictures and 9.8 seconds of music the text asks for more than 10 seconds and reports 9.
// Rounding down keeps a shortage from looking like enough, and a negative length shows as 0.
std::string MusicNeeded(double musicSeconds, size_t pictures) {
    // Each picture's transition takes 2 seconds, and the pictures must still be held for a while.
    return tr(QT_TRANSLATE_NOOP("production", "%1 张图片需要超过 %2 秒的音乐，现在只有 %3 秒。"),
              {std::to_string(pictures), std::to_string(2 * pictures),
               std::to_string(static_cast<int64_t>(std::floor(std::max(0.0, musicSeconds))))});
}

// Returns the first obstacle found, the output before the pictures. Run::execute calls this before
// it measures the songs or creates the partial file, so a refusal here leaves the disk untouched.
std::string CheckBeforeProduction(const ProductionAlbum& album, const ProductionSettings& settings) {
    if (std::string why = checkOutput(settings.outputPath, album, settings); !why.empty()) return why;
    for (size_t i = 0; i < album.pictures.size(); ++i) {
        const PictureEntry& p = album.pictures[i];
        // Really opening the copy tests permission as well as presence. An entry without a file
        // name skips the call and is reported as ENOENT, since errno would then be left over from
        // something else.
        const int fd = p.file.empty() ? -1 : ::open(p.file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return tr(QT_TRANSLATE_NOOP("production", "%1：无法读取它在相册中的副本 %2：%3"),
                      {PictureName(i, p), baseName(p.file), std::strerror(p.file.empty() ? ENOENT : errno)});
        ::close(fd);
    }
    return {};
}

std::string PrepareImageFolder(const std::string& given, const std::string& path,
                               const ProductionAlbum& album) {
    const fs::path at = resolved(path);
    if (!album.folder.empty() && isInside(at, resolved(album.folder)))
        return tr(QT_TRANSLATE_NOOP("production", "光盘映像 %1 在相册自己的文件夹 %2 中，请选择其他文件夹。"),
                  {path, album.folder});
    const fs::path folder = fs::absolute(fs::path(path)).parent_path();
    std::error_code ec;
    // Only a folder given with a trailing slash is created; in any other case a missing folder
    // makes the probe below fail. A failed creation is not reported here either, because the probe
    // then gives the reason.
    if (!given.empty() && given.back() == '/' && !fs::exists(folder, ec)) fs::create_directories(folder, ec);
    // The image is made in a folder of its own beside it: one made and removed now shows that it can be.
    std::string probe = (folder / ".albrava-image-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, so the string must be modifiable, and
    // rmdir then removes that very folder.
    if (!::mkdtemp(probe.data()))
        return tr(QT_TRANSLATE_NOOP("production", "无法在 %1 中写入光盘映像：%2"),
                  {folder.string(), std::strerror(errno)});
    ::rmdir(probe.c_str());
    return {};
}

MovieBytes MovieSize(DiscFormat format, bool ntsc, double seconds) {
    MovieBytes size;
    // Written this way round so that NaN is turned away too. Both bounds stay 0, which makes
    // CheckSpace say nothing.
    if (!(seconds > 0)) return size;
    static const std::map<DiscFormat, int> kCodecs = {{DiscFormat::VCD, TESSEL_CODEC_VCD},
                                                      {DiscFormat::SVCD, TESSEL_CODEC_SVCD},
                                                      {DiscFormat::DVD, TESSEL_CODEC_DVD}};
    const auto codec = kCodecs.find(format);
    // Even the smallest file takes a block; H.264 has no floor or ceiling of its rate.
    size.least = 4096;
    if (codec == kCodecs.end()) return size;
    const tessel::DiscTarget t = tessel::discTarget(codec->second, ntsc);
    // A disc's sound is coded at a constant rate where it fixes one; AC-3 goes up to 448 kbit/s. The
    // packs add a few per cent.
    const double least = static_cast<double>(t.minRate + t.audioBitRate) / 8 * seconds;
    // Bytes per second, unlike the floor above, which is already a total. With a top video rate of
    // 8,000,000 and no fixed audio rate, 8,448,000 × 1.05 / 8 gives 1,108,800 bytes a second, or
    // about 4.0 GB for an hour.
    const double most =
        static_cast<double>(t.maxRate + (t.audioBitRate ? t.audioBitRate : 448000)) * 1.05 / 8;
    size.least = std::max<uint64_t>(size.least, static_cast<uint64_t>(least));
    size.most = static_cast<uint64_t>(std::ceil(most * seconds));
    return size;
}

SpaceVerdict CheckSpace(const ProductionSettings& settings, const Timeline& timeline) {
    SpaceVerdict verdict;
    const double seconds = timeline.fps > 0 ? static_cast<double>(timeline.totalFrames) / timeline.fps : 0;
    const MovieBytes movie = MovieSize(settings.format, settings.ntsc, seconds);
    const char* tmpdir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    const fs::path temp = tmpdir && *tmpdir ? tmpdir : "/tmp";
    const fs::path output(settings.outputPath);
    // A bare file name has no parent path and lands in the current folder.
    const fs::path out = output.has_parent_path() ? output.parent_path() : fs::path(".");
    uint64_t tempFree = 0, outFree = 0;
    dev_t tempDevice = 0, outDevice = 0;
    // If either place cannot be measured, the verdict stays empty and the run is not held back.
    if (!freeSpace(temp, tempFree, tempDevice) || !freeSpace(out, outFree, outDevice)) return verdict;
    // The streams wait in the temporary folder until the file is made from them beside the output: on
    // one disk both are there at once.
    struct Place {
        std::string name, holds;
        // How many copies of the movie's size this place must hold at once.
        uint64_t free, times;
        bool temporary;
    };
    std::vector<Place> places;
    // Equal device numbers mean one file system, whose free space must not be counted twice. With
    // a least size of 700 MB, a shared disk needs 1.4 GB, while two separate disks need 700 MB
    // each.
    if (tempDevice == outDevice)
        places.push_back(
            {tr(QT_TRANSLATE_NOOP("production", "临时文件夹 %1 和输出文件所在的磁盘"), {temp.string()}),
             tr(QT_TRANSLATE_NOOP("production", "视频流和视频文件")), tempFree, 2, true});
    else
        places = {{tr(QT_TRANSLATE_NOOP("production", "临时文件夹 %1"), {temp.string()}),
                   tr(QT_TRANSLATE_NOOP("production", "视频流")), tempFree, 1, true},
                  {tr(QT_TRANSLATE_NOOP("production", "输出文件夹 %1"), {out.string()}),
                   tr(QT_TRANSLATE_NOOP("production", "视频文件")), outFree, 1, false}};
    const std::string elsewhere =
        tr(QT_TRANSLATE_NOOP("production", "环境变量 TMPDIR 可以指定另一个临时文件夹。"));
    for (const Place& p : places) {
        // Points at the verdict field this place adds to, and stays null when there is room
        // enough. A place that falls below the floor is refused and gets no warning as well,
        // though two places can fill both fields.
        std::string* said = nullptr;
        std::string text;
        if (p.free < p.times * movie.least) {
            said = &verdict.refused;
            text = tr(QT_TRANSLATE_NOOP("production", "%1只剩 %2 空间，%3至少需要 %4。"),
                      {p.name, sizeText(p.free), p.holds, sizeText(p.times * movie.least)});
        } else if (movie.most && p.free < p.times * movie.most) {
            said = &verdict.warning;
            text = tr(QT_TRANSLATE_NOOP("production", "%1只剩 %2 空间，%3可能需要 %4。"),
                      {p.name, sizeText(p.free), p.holds, sizeText(p.times * movie.most)});
        }
        if (!said) continue;
        // Changing TMPDIR moves only the waiting streams, so the hint is left out for the output
        // folder.
        if (p.temporary) text += " " + elsewhere;
        *said += (said->empty() ? "" : " ") + text;
    }
    return verdict;
}

}  // namespace albrava
