// The album store: loading and saving the record files, and the operations on albums, pictures and songs.
#include "app/store/pub.h"

#include "app/i18n/language.h"
#include "app/music/id3v1.h"
#include "app/music/song_length.h"
#include "app/music/song_store.h"
#include "app/picture/picture.h"
#include "app/store/helpers.h"
#include "app/store/lock.h"
#include "platform/codepage.h"
#include "platform/paths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace pub {
namespace {

// Holds the catalogue and the open album's pictures and songs as vectors of fixed-size records,
// each mirrored in one file. Open sets the data folder, LoadInfo("A") reads the catalogue, and
// SelectAlbum sets AlbumDir and loads both album lists. Changing operations then share one path:
// copy the chosen record, take the lock and read the lists again, find the record by its file
// name, alter it and write the list before the lock goes. The current rows are -1 when nothing is
// selected.
const char* const kCatalogue = "Album";
const char* const kPicInfo = "PicInfo";
const char* const kMusicInfo = "MusicInfo";

// The default for `err` is evaluated at each call, so a caller that closes or unlinks first has to
// save errno and pass it.
[[noreturn]] void ioError(const std::string& what, int err = errno) {
    throw StoreError(what + ": " + std::strerror(err));
}

// A missing file is reported through `exists` with an empty result, while any other failure
// throws. Callers rely on the difference: a missing list names nothing, but an existing empty one
// says that the album has no records.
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
            // A read of 0 bytes before `want` is reached means that the file shrank after fstat;
            // it is reported as an I/O error instead of returning half-filled records.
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
    // The temporary lies in the same folder because rename can replace a file in one step only
    // within one file system.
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
    // mkostemp creates the file with mode 0600, so the mode is widened here. The fsync comes
    // before the rename, so that after a crash the final name does not stand for data that never
    // reached the disk.
    if (fchmod(fd, 0644) != 0 || fsync(fd) != 0) abandon(errno);
    // The descriptor must not be closed a second time after a failed close, so this branch cleans
    // up by itself instead of calling abandon.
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

// "PicInfo.Ab12Cd": what writeRecords leaves when the process dies between its write and its rename.
bool isRecordsTemporary(const std::string& name) {
    for (const char* records : {kPicInfo, kMusicInfo}) {
        const size_t n = std::strlen(records);
        // The 7 is the dot plus the six characters filled in by mkostemp: "PicInfo.Ab12Cd" has 7 +
        // 7 = 14 characters.
        if (name.size() == n + 7 && name.compare(0, n, records) == 0 && name[n] == '.') return true;
    }
    return false;
}

// An empty kind selects every list and a single letter selects its own in either case; a longer
// text such as "PM" selects nothing.
bool selects(const std::string& kind, char letter) {
    return kind.empty() || (kind.size() == 1 && std::toupper(static_cast<unsigned char>(kind[0])) == letter);
}

void createEmptyFile(const std::string& path) {
    // O_EXCL makes an existing file an error, so records already there are never replaced by an
    // empty list.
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
    // The row the record came from is derived from the landing row, so the two swapped rows are
    // always neighbours: moving up to j = 2 swaps 3 and 2, moving down to j = 4 swaps 3 and 4.
    int i = up ? j + 1 : j - 1;
    std::swap(list[i], list[j]);
    return j;
}

// Seconds to whole seconds, refusing anything a PlayTime cannot hold.
bool playTimeOf(double seconds, int32_t& out) {
    // The finite test comes first because NaN would pass both comparisons. The upper limit keeps
    // the cast within int32_t; 59.9 becomes 59.
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= 2147483647.0) return false;
    out = static_cast<int32_t>(std::trunc(seconds));
    return true;
}

std::string baseName(const std::string& path) {
    return fs::path(path).filename().string();
}

// The code point of the UTF-8 character at `i` and its length; -1 for a broken sequence.
long decodeUtf8(const std::string& s, size_t i, size_t& len) {
    const auto c = static_cast<unsigned char>(s[i]);
    len = 1;
    if (c < 0x80) return c;
    // Lead bytes 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only start overlong
    // forms, so all of them get length 0 and are refused. Every refusal sets len back to 1, which
    // keeps the caller's loop moving forward.
    len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (len == 0 || c > 0xF4 || i + len > s.size()) return len = 1, -1;
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For E4 B8 AD, cp goes from 0x4 to 0x138 and then to 0x4E2D.
    long cp = c & (0x3F >> (len - 1));
    for (size_t k = 1; k < len; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return len = 1, -1;
        cp = cp << 6 | (t & 0x3F);
    }
    // Smallest code point for each length, which refuses overlong forms: E0 80 AF decodes to 0x2F,
    // below the 0x800 that three bytes need. Surrogates are refused as well.
    static const long least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return len = 1, -1;
    return cp;
}

std::string codePoint(long cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04lX", cp);
    return buf;
}

// Why `text` (named by `what`) holds a character no record text may hold, or empty: broken UTF-8
// and control characters (C0, DEL, C1).
std::string badCharacter(const std::string& text, const std::string& what) {
    for (size_t i = 0, len = 1; i < text.size(); i += len) {
        const long cp = decodeUtf8(text, i, len);
        if (cp < 0) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned char>(text[i]));
            return what + " is not UTF-8 (byte " + buf + ")";
        }
        if (cp == '\t') return what + " contains a control character (a tab)";
        if (cp == '\n' || cp == '\r') return what + " contains a control character (a line break)";
        if (cp < 32 || (cp >= 0x7F && cp <= 0x9F))
            return what + " contains a control character (" + codePoint(cp) + ")";
    }
    return {};
}

}  // namespace

// The record file letter and the form of the album copies' names, per record type.
template <>
struct RecordKind<TPicRec> {
    // The letter has two uses: it starts the file name, as in "P12.jpg", and it tells writeInfo
    // which list to save.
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

// Returns the reason for a refusal, or an empty string when the name can be used. The name becomes
// a folder name directly below the data folder, so "." and ".." and path separators must not pass.
// With an empty `appDir` the test for an existing entry is left out, which SelectAlbum and
// DeleteAlbum need because their album's folder normally exists.
std::string CheckAlbumName(const std::string& name, const std::string& appDir) {
    if (name.empty()) return "the album name is empty";
    if (name == "." || name == "..") return "\"" + name + "\" cannot be an album name";
    if (std::string why = badCharacter(name, "the album name"); !why.empty()) return why;
    // Testing single bytes is enough, since the bytes of a multi-byte UTF-8 character are all
    // above 0x7F and match none of these. A NUL, which strchr would find as the end of the string,
    // has already been refused by badCharacter.
    for (unsigned char c : name)
        if (std::strchr("\\/:*?|\"<>", c))
            return std::string("the album name cannot contain ") + static_cast<char>(c);
    if (name != trimText(name)) return "the album name starts or ends with a blank";
    std::string stored;
    if (!codepage::utf8ToGb18030(name, stored)) return "the album name has characters that cannot be stored";
    // The width counts GB18030 bytes, not UTF-8 bytes: 45 Chinese characters of two bytes each
    // fill the 90 bytes, though they take 135 in UTF-8.
    if (stored.size() > TAlbumRec::NameWidth) return "the album name is longer than 90 bytes";
    if (name == kCatalogue || name == "BackPic" || name == kLockFile) return "\"" + name + "\" is reserved";
    if (!appDir.empty()) {
        struct stat st;
        // lstat also finds a symbolic link whose target is missing, so such a name counts as
        // taken.
        if (lstat((appDir + name).c_str(), &st) == 0)
            return "\"" + name + "\" already exists in the data folder";
    }
    return {};
}

std::string CheckTitle(const std::string& title) {
    if (std::string why = badCharacter(title, "the title"); !why.empty()) return why;
    std::string stored;
    if (!codepage::utf8ToGb18030(title, stored)) return "the title has characters that cannot be stored";
    if (stored.size() > TPicRec::TitleWidth)
        return "the title is " + std::to_string(stored.size()) + " bytes long; a title holds at most " +
               std::to_string(TPicRec::TitleWidth) + " bytes (18 Chinese characters)";
    return {};
}

// "P12.jpg" with "P" and "jpg" gives 12; "P.jpg", "P1a.jpg" and "photo.jpg" give -1. A name that
// passes holds only the prefix, digits and the extension, so it has no slash and cannot lead out
// of the album folder.
int64_t RecordFileNumber(const std::string& fileName, const char* prefix, const char* ext) {
    std::string p = prefix, e = std::string(".") + ext;
    if (fileName.size() <= p.size() + e.size() || fileName.compare(0, p.size(), p) != 0 ||
        fileName.compare(fileName.size() - e.size(), e.size(), e) != 0)
        return -1;
    std::string digits = fileName.substr(p.size(), fileName.size() - p.size() - e.size());
    // Twelve digits always fit in an int64_t, so stoll cannot throw for a long name.
    if (digits.size() > 12 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stoll(digits);
}

AlbumStore& Store() {
    static AlbumStore store;
    return store;
}

// The old state is cleared before anything can fail, so a failed Open leaves no albums from the
// previous folder. The catalogue is not read here; that takes a LoadInfo call.
void AlbumStore::Open(const std::string& appDir) {
    Albums.clear();
    Pics.clear();
    Musics.clear();
    CurAlbum = CurPic = CurMusic = -1;
    AlbumDir.clear();
    AppDir = appDir;
    if (AppDir.empty()) throw StoreError("no data folder");
    // Paths are built by plain concatenation throughout, so the folder has to end with a slash.
    if (AppDir.back() != '/') AppDir += '/';
    if (!MakeFolders(AppDir, 0700)) ioError(AppDir);
}

int AlbumStore::FindAlbum(const std::string& name) const {
    // Names are stored trimmed, so a name typed with blanks around it means the same album.
    const std::string wanted = trimText(name);
    for (int i = 0; i < AlbumCount(); ++i)
        if (trimText(Albums[i].AlbumName()) == wanted) return i;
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
    // The name was read from the catalogue file and is about to become a path, so it is checked
    // again. On refusal AlbumDir stays empty, and later changes report that no album is open.
    if (std::string why = CheckAlbumName(name); !why.empty())
        throw StoreError("album \"" + name + "\" cannot be opened: " + why);
    AlbumDir = AppDir + name + "/";
    LoadInfo("P");
    LoadInfo("M");
}

// A list is replaced only when its file exists; a missing file leaves the list and its current row
// as they were. A list read with at least one record starts at row 0.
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

// Writes the lists as they stand in memory, without the reread that changeCatalogue and
// changeAlbum do. The catalogue lock is released before the album lock is taken.
void AlbumStore::SaveInfo(const std::string& kind) {
    if (selects(kind, 'A')) {
        StoreLock lock(AppDir, "the catalogue");
        writeInfo("A");
    }
    if (selects(kind, 'P') || selects(kind, 'M')) {
        if (AlbumDir.empty()) throw StoreError("no album is open");
        StoreLock lock(AlbumDir, albumWhat());
        if (selects(kind, 'P')) writeInfo("P");
        if (selects(kind, 'M')) writeInfo("M");
    }
}

// Takes no lock itself: the caller must hold the one for the file being written. Only the exact
// capital letters are recognised here.
void AlbumStore::writeInfo(const std::string& kind) {
    if (kind == "A") writeRecords(AppDir + kCatalogue, Albums);
    if (kind == "P") writeRecords(AlbumDir + kPicInfo, Pics);
    if (kind == "M") writeRecords(AlbumDir + kMusicInfo, Musics);
}

// The last 1 drops the closing slash: with AppDir "/d/" and AlbumDir "/d/Trip/" the length is 8 -
// 3 - 1 = 4, which gives "album Trip".
std::string AlbumStore::albumWhat() const {
    return "album " + AlbumDir.substr(AppDir.size(), AlbumDir.size() - AppDir.size() - 1);
}

namespace {

// A current row kept within a list that was read again.
void clampRow(int& cur, int count) {
    // With 3 rows left, 5 becomes 2; with none left the result is -1, and a row of -1 stays -1.
    cur = std::min(cur, count - 1);
}

}  // namespace

// The caller must keep the returned lock in a variable until its write is done; a discarded result
// would release the lock at once. A missing catalogue file reads as an empty list.
StoreLock AlbumStore::changeCatalogue() {
    StoreLock lock(AppDir, "the catalogue");
    bool exists = false;
    Albums = readRecords<TAlbumRec>(AppDir + kCatalogue, exists);
    clampRow(CurAlbum, AlbumCount());
    return lock;
}

// Both lists are read again even when only one will change, because the clean-up needs the names
// from both. Row numbers and references into the lists taken before this call may no longer fit,
// so callers look their record up again with refind.
StoreLock AlbumStore::changeAlbum() {
    if (AlbumDir.empty()) throw StoreError("no album is open");
    StoreLock lock(AlbumDir, albumWhat());
    bool picsRead = false, musicRead = false;
    Pics = readRecords<TPicRec>(AlbumDir + kPicInfo, picsRead);
    Musics = readRecords<TMusicRec>(AlbumDir + kMusicInfo, musicRead);
    clampRow(CurPic, PicCount());
    clampRow(CurMusic, MusicCount());
    removeUnnamedCopies(picsRead, musicRead);
    return lock;
}

// Needs no album lock: each temporary copy is locked by its own writer, and RemoveIfAbandoned
// deletes only those whose lock is free. importInto therefore calls it before taking the album
// lock.
void AlbumStore::removeAbandonedCopies() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(AlbumDir, ec)) {
        const std::string name = e.path().filename().string();
        if (PendingCopy::IsPendingName(name)) PendingCopy::RemoveIfAbandoned(AlbumDir + name);
    }
}

// Copies of ours that no record names are left by an import that was killed or failed; they would
// only fill the disk. A list whose file is missing names nothing, so its copies are left alone.
void AlbumStore::removeUnnamedCopies(bool picsRead, bool musicRead) const {
    removeAbandonedCopies();
    std::set<std::string> named;
    for (const auto& p : Pics) named.insert(trimText(p.FileName()));
    for (const auto& m : Musics) named.insert(trimText(m.FileName()));
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(AlbumDir, ec)) {
        const std::string name = e.path().filename().string();
        const std::string path = AlbumDir + name;
        // A copy still present here was in use a moment ago or could not be removed, and the lock
        // on it has already decided its fate.
        if (PendingCopy::IsPendingName(name)) continue;
        // Records are only written under the album lock we hold, so any temporary of theirs is dead.
        if (isRecordsTemporary(name)) {
            unlink(path.c_str());
            continue;
        }
        // Only names of the numbered form are candidates, so a file such as "photo.jpg" that
        // someone put into the folder stays.
        const bool ours = (picsRead && RecordFileNumber(name, "P", "jpg") >= 0) ||
                          (musicRead && RecordFileNumber(name, "M", "mp3") >= 0);
        if (ours && !named.count(name)) unlink(path.c_str());
    }
}

// The file name serves as the record's identity across a reread. The old row is tried first, so
// that among several records naming the same file the chosen one is preferred. If another process
// removed row 2, a record seen at row 5 is found at row 4.
template <class Rec>
int AlbumStore::refind(const std::vector<Rec>& list, const Rec& seen, int index) const {
    const std::string name = trimText(seen.FileName());
    const int n = static_cast<int>(list.size());
    if (index >= 0 && index < n && trimText(list[index].FileName()) == name) return index;
    for (int i = 0; i < n; ++i)
        if (trimText(list[i].FileName()) == name) return i;
    return -1;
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
    const bool chosen = selected >= 0 && selected < static_cast<int>(list.size());
    // This must be a copy, not a reference, because changeAlbum replaces the contents of the list.
    const Rec seen = chosen ? list[selected] : Rec();
    StoreLock lock = changeAlbum();
    if (chosen && (selected = refind(list, seen, selected)) < 0) return -1;  // removed meanwhile
    int j = moveRecord(list, selected, up);
    if (j >= 0) {
        cur = j;
        writeInfo(RecordKind<Rec>::letter);
    }
    return j;
}

int AlbumStore::MovePic(int selected, bool up) {
    return moveIn(Pics, CurPic, selected, up);
}
int AlbumStore::MoveMusic(int selected, bool up) {
    return moveIn(Musics, CurMusic, selected, up);
}

// Browsing changes only the current row in memory, so it takes no lock and reads nothing again.
// The row is left alone when there is nowhere to go.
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
    return i18n::Tr("store", "本相册共有") + std::to_string(PicCount()) +
           i18n::Tr("store", "张图片，确定全部都删除吗？");
}

std::string AlbumStore::DeleteAllMusicQuestion() const {
    return i18n::Tr("store", "本相册共有") + std::to_string(MusicCount()) +
           i18n::Tr("store", "首音乐，确定全部都删除吗？");
}

// Gives an empty string for a row outside the list, when no album is open, or when the stored name
// is not of the numbered form. The last test keeps a record with some other name from leading to a
// file outside the album's own copies.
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
    // Names that are not of the numbered form all came in as -1, which is no number to avoid.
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
    // The reread list is the one that gets emptied, so records added by another process since the
    // question was shown go too.
    StoreLock lock = changeAlbum();
    for (size_t i = 0; i < list.size(); ++i) removeFileOf(list, static_cast<int>(i), false);
    list.clear();
    cur = -1;
    writeInfo(RecordKind<Rec>::letter);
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
    const Rec seen = list[k];
    StoreLock lock = changeAlbum();
    if ((k = refind(list, seen, k)) < 0) return cur;  // removed meanwhile
    // The file has to go before the record is erased, since its name is read from list[k].
    removeFileOf(list, k, true);
    list.erase(list.begin() + k);
    // The selection stays on the same row, which now holds the next record: deleting row 2 of 5
    // gives 2, deleting row 4 of 5 gives min(4, 3) = 3, and deleting the only row gives -1.
    cur = list.empty() ? -1 : std::min(k, static_cast<int>(list.size()) - 1);
    writeInfo(RecordKind<Rec>::letter);
    return cur;
}

int AlbumStore::DeletePic(int k) {
    return deleteIn(Pics, CurPic, k);
}
int AlbumStore::DeleteMusic(int k) {
    return deleteIn(Musics, CurMusic, k);
}

// `change` runs while the album lock is held, so it must not call another operation that locks the
// same album: flock treats a second open of the lock file as a rival even within one process, and
// the call would wait and then throw. If `change` throws, nothing is written.
void AlbumStore::EditPic(int index, const std::function<void(TPicRec&)>& change) {
    if (index < 0 || index >= PicCount()) throw StoreError("no such picture");
    const TPicRec seen = Pics[index];
    StoreLock lock = changeAlbum();
    const int at = refind(Pics, seen, index);
    if (at < 0) throw StoreError("picture " + std::to_string(index + 1) + " was removed by another albrava");
    change(Pics[at]);
    writeInfo("P");
}

void AlbumStore::EditAllPics(const std::function<void(TPicRec&)>& change) {
    StoreLock lock = changeAlbum();
    for (auto& p : Pics) change(p);
    writeInfo("P");
}

void AlbumStore::CreateAlbum(const std::string& rawName) {
    std::string name = trimText(rawName);
    if (std::string why = CheckAlbumName(name, AppDir); !why.empty()) throw StoreError(why);
    StoreLock lock = changeCatalogue();
    // Looked up again after the reread, because an entry can stand in the catalogue without a
    // folder, which the earlier check on disk does not notice.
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
        // The inner handler takes back only the entry in memory; the rethrow then reaches the
        // outer one, which removes the files and the folder.
        try {
            writeInfo("A");
        } catch (...) {
            Albums.pop_back();
            throw;
        }
    } catch (...) {
        unlink((dir + "/" + kPicInfo).c_str());
        unlink((dir + "/" + kMusicInfo).c_str());
        // rmdir removes only an empty folder, so anything another program put there in the
        // meantime survives.
        rmdir(dir.c_str());
        throw;
    }
}

void AlbumStore::DeleteAlbum() {
    if (CurAlbum < 0 || CurAlbum >= AlbumCount()) return;
    std::string name = trimText(Albums[CurAlbum].AlbumName());
    StoreLock lock = changeCatalogue();
    CurAlbum = FindAlbum(name);
    if (CurAlbum < 0) {
        CurAlbum = AlbumCount() > 0 ? 0 : -1;  // removed meanwhile
        return;
    }
    // A catalogue entry whose name is no safe folder name never leads to a deletion on disk.
    if (CheckAlbumName(name).empty()) {
        const std::string dir = AppDir + name + "/";
        struct stat st;
        // Held until the folder is gone, so no other writer is in the middle of a change there.
        // The lstat before it keeps the lock from being taken through a symbolic link or in a
        // missing folder. A writer waiting for this lock then finds the folder gone and reports
        // that the album no longer exists.
        std::optional<StoreLock> albumLock;
        if (lstat((AppDir + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            albumLock.emplace(dir, "album " + name);
        std::string why;
        // A failure throws before the catalogue is touched, so the album stays listed and the
        // deletion can be tried again.
        if (!DeleteFolder(AppDir, AppDir + name, &why))
            throw StoreError("the album folder could not be removed: " + why);
    }
    Albums.erase(Albums.begin() + CurAlbum);
    // With the last album the catalogue file itself is removed instead of being written empty;
    // changeCatalogue reads a missing file as an empty list.
    if (Albums.empty()) {
        if (unlink((AppDir + kCatalogue).c_str()) != 0 && errno != ENOENT) ioError(AppDir + kCatalogue);
        CurAlbum = CurPic = CurMusic = -1;
        Pics.clear();
        Musics.clear();
        AlbumDir.clear();
        return;
    }
    writeInfo("A");
    CurAlbum = std::min(CurAlbum, AlbumCount() - 1);
}

template <class Rec>
ImportResult AlbumStore::importInto(std::vector<Rec>& list, const std::vector<std::string>& sources,
                                    const ImportProgress& progress, const CopyMaker<Rec>& makeCopy) {
    if (AlbumDir.empty()) throw StoreError("no album is open");
    const char* letter = RecordKind<Rec>::letter;
    const char* ext = RecordKind<Rec>::ext;
    // What an import killed halfway left goes first, so that a folder has none after any import.
    removeAbandonedCopies();
    ImportResult result;
    const int count = static_cast<int>(sources.size());
    // The album lock is taken for each source only after its copy is made, so other writers are
    // not kept waiting during a conversion. Cancelling, or an exception later on, leaves the
    // sources already imported in place.
    for (int i = 0; i < count; ++i) {
        if (progress && !progress(i, count, sources[i])) {
            result.cancelled = true;
            break;
        }
        // Written under a temporary name: an interrupted copy never looks like a stored one.
        PendingCopy copy(AlbumDir, ext);
        Rec rec;
        std::string why;
        // A refused source is noted with its reason and the import goes on; leaving this pass of
        // the loop destroys `copy`, which deletes the temporary file.
        if (!makeCopy(sources[i], copy.path(), rec, why)) {
            result.skipped.push_back({sources[i], why});
            continue;
        }
        // The number is taken, the copy renamed and the record saved under one lock, so that
        // another writer neither takes the same number nor loses this record.
        StoreLock lock = changeAlbum();
        std::string fileName = letter;
        // Numbers held by records count as used even when their files are missing, or an old
        // record would suddenly show the new file. With P0.jpg and P2.jpg on disk and a record
        // naming a lost P1.jpg, the result is 3.
        fileName += NextFreeNumber(AlbumDir, letter, ext, usedIn(list));
        fileName += '.';
        fileName += ext;
        copy.keepAs(AlbumDir + fileName);
        rec.setFileName(fileName);
        list.push_back(rec);
        try {
            writeInfo(letter);
        } catch (...) {
            // Takes back both the record and the renamed file, which `copy` no longer deletes once
            // keepAs has succeeded. The exception then ends the whole import.
            list.pop_back();
            unlink((AlbumDir + fileName).c_str());
            throw;
        }
        ++result.imported;
    }
    return result;
}

ImportResult AlbumStore::ImportPictures(const std::vector<std::string>& sources,
                                        const ImportProgress& progress) {
    return importInto<TPicRec>(
        Pics, sources, progress,
        [](const std::string& src, const std::string& copy, TPicRec& rec, std::string& why) {
            if (!pic::ConvertToJpeg(src, copy, &why)) return false;
            rec.setStayTime(3);
            rec.setEffect(0);
            // The stored file only gets a number for a name, so the source's own name is kept
            // here: "/a/beach.png" leaves "beach.png".
            rec.setRemark(baseName(src));
            return true;
        });
}

ImportResult AlbumStore::ImportMusic(const std::vector<std::string>& sources,
                                     const ImportProgress& progress) {
    return importInto<TMusicRec>(
        Musics, sources, progress,
        [](const std::string& src, const std::string& copy, TMusicRec& rec, std::string& why) {
            // A song whose length cannot be measured would carry a meaningless PlayTime.
            double seconds = 0;
            int32_t playTime = 0;
            // The length is checked before anything is stored, so a refused song costs no copy.
            // When the length was measured but playTimeOf turned it down, `why` may still be
            // empty, and the next line supplies a reason.
            if (!music::GetSongLength(src, seconds, &why) || !playTimeOf(seconds, playTime)) {
                if (why.empty()) why = "unusable length";
                return false;
            }
            TID3v1 tag;
            // The result is not checked: a song is imported whether or not a tag could be read
            // from it.
            tag.LoadFromFile(src);
            if (!music::StoreSongAsMp3(src, copy, &why)) return false;
            rec.setPlayTime(playTime);
            rec.setSongName(baseName(src));
            rec.setSinger(tag.Artist);
            rec.setRemark(tag.Comment);
            return true;
        });
}

}  // namespace pub
