// ID3v1 / ID3v1.1 tag reading.
#include "app/music/id3v1.h"

#include "platform/codepage.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

// Bytes of a field with trailing codes 32 and below removed, turned into UTF-8.
std::string fieldText(const uint8_t* p, size_t n) {
    while (n > 0 && p[n - 1] <= 32) --n;
    std::string raw(reinterpret_cast<const char*>(p), n);
    std::string utf8;
    // GBK has to be tried first: Latin-1 gives every byte a character, so it could not serve as a
    // test.
    if (codepage::gbkToUtf8(raw, utf8)) return utf8;
    return codepage::latin1ToUtf8(raw);
}

}  // namespace

void TID3v1::Clear() {
    HasTag = false;
    TagVersion = 1;
    Title.clear();
    Artist.clear();
    Album.clear();
    Year.clear();
    Comment.clear();
    Track = 0;
    GenreNo = 255;
}

void TID3v1::ReadTagBlock(const uint8_t b[128]) {
    // A block without the marker must not leave the fields of an earlier tag behind.
    Clear();
    if (std::memcmp(b, "TAG", 3) != 0) return;
    HasTag = true;
    // ID3v1.1 takes the last two comment bytes for a separator and the track number. With 0 in
    // byte 125 and 7 in byte 126 the track is 7 and the comment has 28 bytes; with 0 in both it is
    // a plain tag with 30. Space padding is judged the same way.
    if ((b[125] == 0 && b[126] != 0) || (b[125] == ' ' && b[126] != ' ')) TagVersion = 2;
    Title = fieldText(b + 3, 30);
    Artist = fieldText(b + 33, 30);
    Album = fieldText(b + 63, 30);
    Year = fieldText(b + 93, 4);
    if (TagVersion == 2) {
        Comment = fieldText(b + 97, 28);
        Track = b[126];
    } else {
        Comment = fieldText(b + 97, 30);
    }
    GenreNo = b[127];
}

bool TID3v1::LoadFromFile(const std::string& fileName) {
    Clear();
    FILE* f = std::fopen(fileName.c_str(), "rb");
    if (!f) return false;
    uint8_t block[128];
    struct stat st;
    // The tests run in this order so that the seek, 128 bytes back from the end, cannot land
    // before the start of a short file.
    bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 128 &&
              fseeko(f, st.st_size - 128, SEEK_SET) == 0 && std::fread(block, 1, 128, f) == 128;
    std::fclose(f);
    if (ok) ReadTagBlock(block);
    return ok;
}
