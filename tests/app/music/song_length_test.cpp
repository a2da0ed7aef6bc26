// Song lengths measured by decoding real MP3 files.
#include "app/music/song_length.h"
#include "../store/temp_dir.h"
#include "mp3_fixture.h"

#include <cmath>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Measures MP3 files of known length, made on the spot in a temporary folder, and compares the
// seconds that music::GetSongLength stores with the seconds asked for. The other tests expect
// false and a reason, for files without audio and for paths that are no regular file. Each test
// has its own TempDir, so they share no files and can run in any order.
TEST(SongLength, ConstantAndVariableBitRates) {
    TempDir dir;
    struct Case {
        const char* name;
        double seconds;
        const char* options;
    } cases[] = {
        {"cbr.mp3", 183.9, "-ac 1 -b:a 32k"},
        {"vbr.mp3", 5.5, "-ac 2 -q:a 2"},
        {"tagged.mp3", 2.25, "-b:a 96k -write_id3v1 1 -metadata artist=Tux -metadata comment=snow"},
    };
    for (const Case& c : cases) {
        std::string path = (dir.path / c.name).string();
        ASSERT_TRUE(makeMp3(path, c.seconds, c.options)) << c.name;
        double s = 0;
        std::string why;
        ASSERT_TRUE(music::GetSongLength(path, s, &why)) << c.name << ": " << why;
        // MP3 audio is stored in whole frames, about 26 ms each at 44.1 kHz, so the length can't
        // be expected to match exactly.
        EXPECT_NEAR(s, c.seconds, 0.03) << c.name;
    }
    double s = 0;
    ASSERT_TRUE(music::GetSongLength((dir.path / "cbr.mp3").string(), s));
    // 183.9 seconds must still truncate to 183; a length rounded up to 184 fails here. This call
    // also leaves out the reason.
    EXPECT_EQ(std::trunc(s), 183.0);
}

TEST(SongLength, UnreadableFilesFail) {
    TempDir dir;
    writeBytes(dir.path / "noise.mp3", std::vector<uint8_t>(4000, 0x5A));
    writeBytes(dir.path / "empty.mp3", {});
    for (const char* name : {"noise.mp3", "empty.mp3", "missing.mp3"}) {
        double s = -1;
        std::string why;
        EXPECT_FALSE(music::GetSongLength((dir.path / name).string(), s, &why)) << name;
        EXPECT_FALSE(why.empty()) << name;
    }
}

TEST(SongLength, PipesAndFoldersAreRefusedWithoutWaiting) {
    TempDir dir;
    const std::string fifo = (dir.path / "song.mp3").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Should the reader open the pipe after all, a late writer lets the test end instead of hanging.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        // Opening a pipe for writing with O_NONBLOCK fails at once when nobody reads it, so the
        // thread ends either way.
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
    });
    for (const std::string& path : {fifo, dir.path.string()}) {
        double s = -1;
        std::string why;
        EXPECT_FALSE(music::GetSongLength(path, s, &why)) << path;
        EXPECT_EQ(why, "not a file") << path;
    }
    writer.join();
}
