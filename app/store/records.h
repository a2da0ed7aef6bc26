// The fixed-size album records as stored on disk: catalogue, picture and song entries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace pub {

// A record keeps its raw bytes, so that whatever the program does not change is written back
// exactly as it was read (including bytes after a text).
template <size_t N>
struct RawRecord {
    static constexpr size_t Size = N;
    std::array<uint8_t, N> bytes{};

    int32_t getInt(size_t offset) const;
    void setInt(size_t offset, int32_t value);
    // A length-prefixed text of `width` character bytes at `offset`, GB18030 on disk (so GBK texts
    // read and write as they always did), UTF-8 here.
    std::string getText(size_t offset, size_t width) const;
    // Returns the stored bytes (cut to the width on a character boundary).
    std::string getTextBytes(size_t offset, size_t width) const;
    // Cuts a text longer than the field at a character boundary; callers that must not lose
    // characters check the length first (CheckTitle).
    void setText(size_t offset, size_t width, const std::string& utf8);
    void setTextBytes(size_t offset, size_t width, const std::string& stored);
};

struct TAlbumRec : RawRecord<91> {
    static constexpr size_t NameWidth = 90;
    std::string AlbumName() const { return getText(0, NameWidth); }
    void setAlbumName(const std::string& s) { setText(0, NameWidth, s); }
};

// The dwell times a picture can be given, in seconds.
constexpr int32_t kMinStayTime = 1, kMaxStayTime = 3600;

struct TPicRec : RawRecord<324> {
    static constexpr size_t TitleWidth = 36, RemarkWidth = 255, FileNameWidth = 20;
    // As stored, which a damaged record may hold far out of range.
    int32_t StayTime() const { return getInt(0); }
    // What a production shows the picture for: a stored time out of range at the nearest limit. The
    // record itself stays as it is.
    int32_t UsedStayTime() const;
    void setStayTime(int32_t v) { setInt(0, v); }
    int32_t Effect() const { return getInt(4); }
    void setEffect(int32_t v) { setInt(4, v); }
    std::string Title() const { return getText(8, TitleWidth); }
    void setTitle(const std::string& s) { setText(8, TitleWidth, s); }
    std::string Remark() const { return getText(45, RemarkWidth); }
    void setRemark(const std::string& s) { setText(45, RemarkWidth, s); }
    std::string FileName() const { return getText(301, FileNameWidth); }
    void setFileName(const std::string& s) { setText(301, FileNameWidth, s); }
};

struct TMusicRec : RawRecord<344> {
    static constexpr size_t FileNameWidth = 20, SongNameWidth = 255, SingerWidth = 30, RemarkWidth = 30;
    int32_t PlayTime() const { return getInt(0); }
    void setPlayTime(int32_t v) { setInt(0, v); }
    std::string FileName() const { return getText(4, FileNameWidth); }
    void setFileName(const std::string& s) { setText(4, FileNameWidth, s); }
    std::string SongName() const { return getText(25, SongNameWidth); }
    void setSongName(const std::string& s) { setText(25, SongNameWidth, s); }
    std::string Singer() const { return getText(281, SingerWidth); }
    void setSinger(const std::string& s) { setText(281, SingerWidth, s); }
    std::string Remark() const { return getText(312, RemarkWidth); }
    void setRemark(const std::string& s) { setText(312, RemarkWidth, s); }
};

// Removes every character of code 32 or below (blanks and controls) at both ends.
std::string trimText(const std::string& s);

}  // namespace pub
