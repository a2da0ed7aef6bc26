// The album store: the catalogue and the current album's picture and song records, mirrored from
// the files under the data folder, and every operation that changes them.
#pragma once

#include "app/store/records.h"

#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace pub {

// A file or folder of the store could not be read or written; the operation stopped there.
class StoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One source that an import left out, with the reason.
struct SkippedFile {
    std::string path;
    std::string reason;
};

struct ImportResult {
    int imported = 0;
    bool cancelled = false;
    std::vector<SkippedFile> skipped;
};

// Called before each file with its 0-based position; returning false cancels the rest.
using ImportProgress = std::function<bool(int index, int count, const std::string& path)>;

// The texts of the list rows, as the album, picture and song lists show them.
struct PicRow {
    std::string stayTime, effect, title, remark;
};
struct MusicRow {
    std::string playTime, songName, singer, remark;
};

// The data folder: $ALBRAVA_HOME, else $XDG_DATA_HOME/albrava, else ~/.local/share/albrava; ends with "/".
std::string DefaultAppDir();

// Empty when `name` can be an album name; otherwise why not, naming the character at fault. With
// `appDir` set, a name that is already a directory entry there is refused too (for a new album).
std::string CheckAlbumName(const std::string& name, const std::string& appDir = {});

// Empty when `title` fits a picture's title field whole; otherwise why not. A title is never cut:
// one that is too long is refused, as are tabs, line breaks and other control characters.
std::string CheckTitle(const std::string& title);

// "P12.jpg" -> 12 for prefix "P" and extension "jpg"; -1 when the name is not of that form.
int64_t RecordFileNumber(const std::string& fileName, const char* prefix, const char* ext);

template <class Rec>
struct RecordKind;

class StoreLock;

// Every change of an album or of the catalogue locks it against other albrava processes (and other
// stores of this one), reads its records again, changes them and saves them before letting go, so
// that two writers never lose each other's records. Copies in the album folder that no record names
// are removed by the next change.
class AlbumStore {
  public:
    std::string AppDir;    // ends with "/"
    std::string AlbumDir;  // AppDir + album name + "/"; empty while no album is current
    std::vector<TAlbumRec> Albums;
    std::vector<TPicRec> Pics;
    std::vector<TMusicRec> Musics;
    int CurAlbum = -1, CurPic = -1, CurMusic = -1;

    int AlbumCount() const { return static_cast<int>(Albums.size()); }
    int PicCount() const { return static_cast<int>(Pics.size()); }
    int MusicCount() const { return static_cast<int>(Musics.size()); }

    // Empties everything and makes `appDir` (created with mode 0700 if needed) the data folder.
    void Open(const std::string& appDir);
    // Makes album `index` current and loads its records; throws for an album whose name is unusable.
    void SelectAlbum(int index);
    int FindAlbum(const std::string& name) const;

    // kind: "A", "P", "M" (any case) or "" for all three.
    void LoadInfo(const std::string& kind);
    // Writes the lists as they are in memory, under the locks; records another writer saved since
    // they were read are lost, so changes go through the operations below.
    void SaveInfo(const std::string& kind);

    std::vector<std::string> AlbumRows() const;
    std::vector<PicRow> PicRows() const;
    std::vector<MusicRow> MusicRows() const;

    // The operations below that take a row take it as the list was last read; they find that record
    // again by its file name in the records as they are on disk now.

    // Move the selected record one place; returns the row that is now selected, or -1 if nothing moved.
    int MovePic(int selected, bool up);
    int MoveMusic(int selected, bool up);
    // Make the neighbouring record current; returns it, or -1 when there is none.
    int BrowsePic(int selected, bool previous);
    int BrowseMusic(int selected, bool previous);

    std::string DeleteAllPicsQuestion() const;
    std::string DeleteAllMusicQuestion() const;
    // Does nothing and returns false unless `confirmed`.
    bool DeleteAllPics(bool confirmed);
    bool DeleteAllMusic(bool confirmed);
    // Returns the new current index (-1 when the list is empty or nothing was selected).
    int DeletePic(int selected);
    int DeleteMusic(int selected);

    // Changes picture `index` as it is on disk now and saves it; throws when another albrava removed it.
    void EditPic(int index, const std::function<void(TPicRec&)>& change);
    void EditAllPics(const std::function<void(TPicRec&)>& change);

    void CreateAlbum(const std::string& name);
    void DeleteAlbum();

    ImportResult ImportPictures(const std::vector<std::string>& sources, const ImportProgress& progress = {});
    ImportResult ImportMusic(const std::vector<std::string>& sources, const ImportProgress& progress = {});

    // Full path of a record's file, or "" when its FileName is not one the store made.
    std::string PicPath(int index) const;
    std::string MusicPath(int index) const;

  private:
    // Locks the current album, reads both record lists again and removes the copies no record names.
    StoreLock changeAlbum();
    StoreLock changeCatalogue();
    std::string albumWhat() const;  // "album NAME", as messages name the current album
    void writeInfo(const std::string& kind);
    void removeUnnamedCopies(bool picsRead, bool musicRead) const;
    // Removes the temporary copies no running import holds.
    void removeAbandonedCopies() const;

    // The operations shared by pictures and songs.
    template <class Rec>
    using CopyMaker =
        std::function<bool(const std::string& source, const std::string& copy, Rec& rec, std::string& why)>;
    template <class Rec>
    ImportResult importInto(std::vector<Rec>& list, const std::vector<std::string>& sources,
                            const ImportProgress& progress, const CopyMaker<Rec>& makeCopy);
    template <class Rec>
    int refind(const std::vector<Rec>& list, const Rec& seen, int index) const;
    template <class Rec>
    int moveIn(std::vector<Rec>& list, int& cur, int selected, bool up);
    template <class Rec>
    std::string pathIn(const std::vector<Rec>& list, int index) const;
    template <class Rec>
    std::set<int64_t> usedIn(const std::vector<Rec>& list) const;
    template <class Rec>
    void removeFileOf(const std::vector<Rec>& list, int index, bool othersStay) const;
    template <class Rec>
    bool deleteAllIn(std::vector<Rec>& list, int& cur, bool confirmed);
    template <class Rec>
    int deleteIn(std::vector<Rec>& list, int& cur, int k);
};

// The process-wide store the windows share.
AlbumStore& Store();

}  // namespace pub
