// A song source on any bytes: its ID3v1 tag and its length.
#include "app/music/id3v1.h"
#include "app/music/song_length.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::NewInput(".mp3", data, size);
    TID3v1 tag;
    tag.LoadFromFile(path);
    double seconds = 0;
    std::string error;
    music::GetSongLength(path, seconds, &error);
    return 0;
}
