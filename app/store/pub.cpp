// The album store: loading and saving the record files, and the operations on albums, pictures and songs.
#include "app/store/pub.h"

#include "app/music/id3v1.h"
#include "app/music/song_length.h"
#include "app/music/song_store.h"
#include "app/picture/picture.h"
#include "app/store/helpers.h"
#include "platform/codepage.h"
#include "platform/paths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pub {
namespace {

const char* const kCatalogue = "Album";
const char* const kPicInfo = "PicInfo";
const char* const kMusicInfo = "MusicInfo";

[[noreturn]] void ioError(const std::string& what, int err = errno) {
    throw StoreError(what + ": " + std::strerror(err));
}

template <class Rec>
std::vector<Rec> readRecords(const std::string& path, bool& exists) {
    std::vector<Rec> out;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            exists = false;
            return out;
        }
        ioError(path);
    }
    exists = true;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int err = errno;
        close(fd);
        ioError(path, err);
    }
    size_t count = static_cast<size_t>(st.st_size) / Rec::Size;  // a partial last record is ignored
    out.resize(count);
    size_t want = count * Rec::Size, got = 0;
    std::vector<uint8_t> buf(want);
    while (got < want) {
        ssize_t n = read(fd, buf.data() + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int err = n < 0 ? errno : EIO;
            close(fd);
            ioError(path, err);
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    for (size_t i = 0; i < count; ++i) std::memcpy(out[i].bytes.data(), &buf[i * Rec::Size], Rec::Size);
    return out;
}

// Writes the whole file beside the old one, flushes it to disk and renames it over the old one,
// so that a failure at any point leaves the previous file as it was.
template <class Rec>
void writeRecords(const std::string& path, const std::vector<Rec>& records) {
    std::string tmp = path + ".XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) ioError(path);
    auto abandon = [&](int err) {
        close(fd);
        unlink(tmp.c_str());
        ioError(path, err);
    };
    std::vector<uint8_t> buf(records.size() * Rec::Size);
    for (size_t i = 0; i < records.size(); ++i)
        std::memcpy(&buf[i * Rec::Size], records[i].bytes.data(), Rec::Size);
    size_t done = 0;
    while (done < buf.size()) {
        ssize_t n = write(fd, buf.data() + done, buf.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) abandon(n < 0 ? errno : EIO);
        done += static_cast<size_t>(n);
    }
    if (fchmod(fd, 0644) != 0 || fsync(fd) != 0) abandon(errno);
    if (close(fd) != 0) {
        int err = errno;
        unlink(tmp.c_str());
        ioError(path, err);
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        unlink(tmp.c_str());
        ioError(path, err);
    }
}

bool selects(const std::string& kind, char letter) {
    return kind.empty() || (kind.size() == 1 && std::toupper(static_cast<unsigned char>(kind[0])) == letter);
}

void createEmptyFile(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) ioError(path);
    close(fd);
}

template <class Rec>
int moveRecord(std::vector<Rec>& list, int selected, bool up) {
    int n = static_cast<int>(list.size());
    if (selected >= n) return -1;
    int j = NeighbourRow(n, selected, up);
    if (j < 0) return -1;
    int i = up ? j + 1 : j - 1;
    std::swap(list[i], list[j]);
    return j;
}

// Seconds to whole seconds, refusing anything a PlayTime cannot hold.
bool playTimeOf(double seconds, int32_t& out) {
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= 2147483647.0) return false;
    out = static_cast<int32_t>(std::trunc(seconds));
    return true;
}

std::string baseName(const std::string& path) {
    return fs::path(path).filename().string();
}

}  // namespace

// The record file letter and the form of the album copies' names, per record type.
template <>
struct RecordKind<TPicRec> {
    static constexpr const char* letter = "P";
    static constexpr const char* ext = "jpg";
};
template <>
struct RecordKind<TMusicRec> {
    static constexpr const char* letter = "M";
    static constexpr const char* ext = "mp3";
};

std::string DefaultAppDir() {
    return DataFolder();
}

std::string CheckAlbumName(const std::string& name, const std::string& appDir) {
    if (name.empty()) return "the album name is empty";
    if (name == "." || name == "..") return "\"" + name + "\" cannot be an album name";
    for (unsigned char c : name) {
        if (c < 32 || c == 127) return "the album name contains a control character";
        if (std::strchr("\\/:*?|\"<>", c))
            return std::string("the album name cannot contain ") + static_cast<char>(c);
    }
    if (name != trimText(name)) return "the album name starts or ends with a blank";
    std::string gbk;
    if (!codepage::utf8ToGbk(name, gbk)) return "the album name has characters that cannot be stored";
    if (gbk.size() > TAlbumRec::NameWidth) return "the album name is longer than 90 bytes";
    if (name == kCatalogue || name == "BackPic") return "\"" + name + "\" is reserved";
    if (!appDir.empty()) {
        struct stat st;
        if (lstat((appDir + name).c_str(), &st) == 0)
            return "\"" + name + "\" already exists in the data folder";
    }
    return {};
}

int64_t RecordFileNumber(const std::string& fileName, const char* prefix, const char* ext) {
    std::string p = prefix, e = std::string(".") + ext;
    if (fileName.size() <= p.size() + e.size() || fileName.compare(0, p.size(), p) != 0 ||
        fileName.compare(fileName.size() - e.size(), e.size(), e) != 0)
        return -1;
    std::string digits = fileName.substr(p.size(), fileName.size() - p.size() - e.size());
    if (digits.size() > 12 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stoll(digits);
}

AlbumStore& Store() {
    static AlbumStore store;
    return store;
}

void AlbumStore::Open(const std::string& appDir) {
    Albums.clear();
    Pics.clear();
    Musics.clear();
    CurAlbum = CurPic = CurMusic = -1;
    AlbumDir.clear();
    AppDir = appDir;
    if (AppDir.empty()) throw StoreError("no data folder");
    if (AppDir.back() != '/') AppDir += '/';
    if (!MakeFolders(AppDir, 0700)) ioError(AppDir);
}

int AlbumStore::FindAlbum(const std::string& name) const {
    for (int i = 0; i < AlbumCount(); ++i)
        if (trimText(Albums[i].AlbumName()) == name) return i;
    return -1;
}

void AlbumStore::SelectAlbum(int index) {
    if (index < 0 || index >= AlbumCount()) throw StoreError("no such album");
    Pics.clear();
    Musics.clear();
    CurPic = CurMusic = -1;
    CurAlbum = index;
    AlbumDir.clear();
    std::string name = trimText(Albums[index].AlbumName());
    if (std::string why = CheckAlbumName(name); !why.empty())
        throw StoreError("album \"" + name + "\" cannot be opened: " + why);
    AlbumDir = AppDir + name + "/";
    LoadInfo("P");
    LoadInfo("M");
}

void AlbumStore::LoadInfo(const std::string& kind) {
    bool exists = false;
    if (selects(kind, 'A')) {
        auto list = readRecords<TAlbumRec>(AppDir + kCatalogue, exists);
        if (exists) {
            Albums = std::move(list);
            if (!Albums.empty()) CurAlbum = 0;
        }
    }
    if (AlbumDir.empty()) return;
    if (selects(kind, 'P')) {
        auto list = readRecords<TPicRec>(AlbumDir + kPicInfo, exists);
        if (exists) {
            Pics = std::move(list);
            if (!Pics.empty()) CurPic = 0;
        }
    }
    if (selects(kind, 'M')) {
        auto list = readRecords<TMusicRec>(AlbumDir + kMusicInfo, exists);
        if (exists) {
            Musics = std::move(list);
            if (!Musics.empty()) CurMusic = 0;
        }
    }
}

void AlbumStore::SaveInfo(const std::string& kind) {
    if (selects(kind, 'A')) writeRecords(AppDir + kCatalogue, Albums);
    if (selects(kind, 'P') || selects(kind, 'M')) {
        if (AlbumDir.empty()) throw StoreError("no album is open");
    }
    if (selects(kind, 'P')) writeRecords(AlbumDir + kPicInfo, Pics);
    if (selects(kind, 'M')) writeRecords(AlbumDir + kMusicInfo, Musics);
}

std::vector<std::string> AlbumStore::AlbumRows() const {
    std::vector<std::string> rows;
    for (const auto& a : Albums) rows.push_back(a.AlbumName());
    return rows;
}

std::vector<PicRow> AlbumStore::PicRows() const {
    std::vector<PicRow> rows;
    for (const auto& p : Pics)
        rows.push_back({std::to_string(p.StayTime()), EffectName(p.Effect()), p.Title(), p.Remark()});
    return rows;
}

std::vector<MusicRow> AlbumStore::MusicRows() const {
    std::vector<MusicRow> rows;
    for (const auto& m : Musics)
        rows.push_back({std::to_string(m.PlayTime()), m.SongName(), m.Singer(), m.Remark()});
    return rows;
}

template <class Rec>
int AlbumStore::moveIn(std::vector<Rec>& list, int& cur, int selected, bool up) {
    int j = moveRecord(list, selected, up);
    if (j >= 0) {
        cur = j;
        SaveInfo(RecordKind<Rec>::letter);
    }
    return j;
}

int AlbumStore::MovePic(int selected, bool up) {
    return moveIn(Pics, CurPic, selected, up);
}
int AlbumStore::MoveMusic(int selected, bool up) {
    return moveIn(Musics, CurMusic, selected, up);
}

static int browse(int count, int& cur, int selected, bool previous) {
    int j = NeighbourRow(count, selected, previous);
    if (j >= 0) cur = j;
    return j;
}

int AlbumStore::BrowsePic(int selected, bool previous) {
    return browse(PicCount(), CurPic, selected, previous);
}
int AlbumStore::BrowseMusic(int selected, bool previous) {
    return browse(MusicCount(), CurMusic, selected, previous);
}

std::string AlbumStore::DeleteAllPicsQuestion() const {
    return "本相册共有" + std::to_string(PicCount()) + "张图片，确定全部都删除吗？";
}

std::string AlbumStore::DeleteAllMusicQuestion() const {
    return "本相册共有" + std::to_string(MusicCount()) + "首音乐，确定全部都删除吗？";
}

template <class Rec>
std::string AlbumStore::pathIn(const std::vector<Rec>& list, int index) const {
    if (index < 0 || index >= static_cast<int>(list.size()) || AlbumDir.empty()) return {};
    std::string name = trimText(list[index].FileName());
    return RecordFileNumber(name, RecordKind<Rec>::letter, RecordKind<Rec>::ext) >= 0 ? AlbumDir + name
                                                                                      : std::string();
}

std::string AlbumStore::PicPath(int index) const {
    return pathIn(Pics, index);
}
std::string AlbumStore::MusicPath(int index) const {
    return pathIn(Musics, index);
}

template <class Rec>
std::set<int64_t> AlbumStore::usedIn(const std::vector<Rec>& list) const {
    std::set<int64_t> used;
    for (const auto& r : list)
        used.insert(RecordFileNumber(trimText(r.FileName()), RecordKind<Rec>::letter, RecordKind<Rec>::ext));
    used.erase(-1);
    return used;
}

// Deletes the file of record `index` unless it is not one of ours or, while `othersStay`, another
// record still names it.
template <class Rec>
void AlbumStore::removeFileOf(const std::vector<Rec>& list, int index, bool othersStay) const {
    std::string path = pathIn(list, index);
    if (path.empty()) return;
    std::string name = trimText(list[index].FileName());
    for (size_t i = 0; othersStay && i < list.size(); ++i)
        if (static_cast<int>(i) != index && trimText(list[i].FileName()) == name) return;
    unlink(path.c_str());  // a file already gone is no error
}

template <class Rec>
bool AlbumStore::deleteAllIn(std::vector<Rec>& list, int& cur, bool confirmed) {
    if (!confirmed) return false;
    for (size_t i = 0; i < list.size(); ++i) removeFileOf(list, static_cast<int>(i), false);
    list.clear();
    cur = -1;
    SaveInfo(RecordKind<Rec>::letter);
    return true;
}

bool AlbumStore::DeleteAllPics(bool confirmed) {
    return deleteAllIn(Pics, CurPic, confirmed);
}
bool AlbumStore::DeleteAllMusic(bool confirmed) {
    return deleteAllIn(Musics, CurMusic, confirmed);
}

template <class Rec>
int AlbumStore::deleteIn(std::vector<Rec>& list, int& cur, int k) {
    if (k < 0 || k >= static_cast<int>(list.size())) return cur;
    removeFileOf(list, k, true);
    list.erase(list.begin() + k);
    cur = list.empty() ? -1 : std::min(k, static_cast<int>(list.size()) - 1);
    SaveInfo(RecordKind<Rec>::letter);
    return cur;
}

int AlbumStore::DeletePic(int k) {
    return deleteIn(Pics, CurPic, k);
}
int AlbumStore::DeleteMusic(int k) {
    return deleteIn(Musics, CurMusic, k);
}

void AlbumStore::CreateAlbum(const std::string& rawName) {
    std::string name = trimText(rawName);
    if (std::string why = CheckAlbumName(name, AppDir); !why.empty()) throw StoreError(why);
    if (FindAlbum(name) >= 0) throw StoreError("\"" + name + "\" is already in the catalogue");
    // Folder and files first, catalogue last: a failure on the way is undone and leaves no trace.
    std::string dir = AppDir + name;
    if (mkdir(dir.c_str(), 0700) != 0) ioError(dir);
    try {
        createEmptyFile(dir + "/" + kPicInfo);
        createEmptyFile(dir + "/" + kMusicInfo);
        TAlbumRec rec;
        rec.setAlbumName(name);
        Albums.push_back(rec);
        try {
            SaveInfo("A");
        } catch (...) {
            Albums.pop_back();
            throw;
        }
    } catch (...) {
        unlink((dir + "/" + kPicInfo).c_str());
        unlink((dir + "/" + kMusicInfo).c_str());
        rmdir(dir.c_str());
        throw;
    }
}

void AlbumStore::DeleteAlbum() {
    if (CurAlbum < 0 || CurAlbum >= AlbumCount()) return;
    std::string name = trimText(Albums[CurAlbum].AlbumName());
    // A catalogue entry whose name is no safe folder name never leads to a deletion on disk.
    if (CheckAlbumName(name).empty()) {
        std::string why;
        if (!DeleteFolder(AppDir, AppDir + name, &why))
            throw StoreError("the album folder could not be removed: " + why);
    }
    Albums.erase(Albums.begin() + CurAlbum);
    if (Albums.empty()) {
        if (unlink((AppDir + kCatalogue).c_str()) != 0 && errno != ENOENT) ioError(AppDir + kCatalogue);
        CurAlbum = CurPic = CurMusic = -1;
        Pics.clear();
        Musics.clear();
        AlbumDir.clear();
        return;
    }
    SaveInfo("A");
    CurAlbum = std::min(CurAlbum, AlbumCount() - 1);
}

ImportResult AlbumStore::ImportPictures(const std::vector<std::string>& sources,
                                        const ImportProgress& progress) {
    if (AlbumDir.empty()) throw StoreError("no album is open");
    ImportResult result;
    const int count = static_cast<int>(sources.size());
    try {
        for (int i = 0; i < count; ++i) {
            if (progress && !progress(i, count, sources[i])) {
                result.cancelled = true;
                break;
            }
            std::string n = NextFreeNumber(AlbumDir, "P", "jpg", usedIn(Pics));
            std::string fileName = "P" + n + ".jpg";
            std::string why;
            if (!pic::ConvertToJpeg(sources[i], AlbumDir + fileName, &why)) {
                result.skipped.push_back({sources[i], why});
                continue;
            }
            TPicRec rec;
            rec.setStayTime(3);
            rec.setEffect(0);
            rec.setRemark(baseName(sources[i]));
            rec.setFileName(fileName);
            Pics.push_back(rec);
            ++result.imported;
        }
    } catch (...) {
        SaveInfo("P");
        throw;
    }
    SaveInfo("P");
    return result;
}

ImportResult AlbumStore::ImportMusic(const std::vector<std::string>& sources,
                                     const ImportProgress& progress) {
    if (AlbumDir.empty()) throw StoreError("no album is open");
    ImportResult result;
    const int count = static_cast<int>(sources.size());
    TID3v1 tag;
    try {
        for (int i = 0; i < count; ++i) {
            const std::string& src = sources[i];
            if (progress && !progress(i, count, src)) {
                result.cancelled = true;
                break;
            }
            std::string n = NextFreeNumber(AlbumDir, "M", "mp3", usedIn(Musics));
            std::string fileName = "M" + n + ".mp3";
            // A song whose length cannot be measured would carry a meaningless PlayTime.
            double seconds = 0;
            int32_t playTime = 0;
            std::string why;
            if (!music::GetSongLength(src, seconds, &why) || !playTimeOf(seconds, playTime)) {
                result.skipped.push_back({src, why.empty() ? "unusable length" : why});
                continue;
            }
            tag.LoadFromFile(src);
            if (!music::StoreSongAsMp3(src, AlbumDir + fileName, &why)) {
                result.skipped.push_back({src, why});
                continue;
            }
            TMusicRec rec;
            rec.setPlayTime(playTime);
            rec.setFileName(fileName);
            rec.setSongName(baseName(src));
            rec.setSinger(tag.Artist);
            rec.setRemark(tag.Comment);
            Musics.push_back(rec);
            ++result.imported;
        }
    } catch (...) {
        SaveInfo("M");
        throw;
    }
    SaveInfo("M");
    return result;
}

}  // namespace pub
