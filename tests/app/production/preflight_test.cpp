// What is checked before a production: the album as the production takes it from the store, and the
// free space a run may need.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "app/production/preflight.h"
#include "app/store/pub.h"
#include "../store/temp_dir.h"

using namespace albrava;

// A damaged dwell time runs at the nearest limit, with a warning naming the picture by its row, title and
// source; the record file stays byte for byte.
TEST(Preflight, DwellTimesAreTakenWithinTheirRangeAndNamed) {
    TempDir dir;
    std::filesystem::create_directory(dir.path / "a");
    pub::AlbumStore store;
    store.Open(dir.str());
    pub::TAlbumRec album;
    album.setAlbumName("a");
    store.Albums.push_back(album);
    store.SaveInfo("A");
    store.SelectAlbum(0);
    const int32_t stored[] = {2000000000, 5, 0, INT_MIN};
    for (size_t i = 0; i < std::size(stored); ++i) {
        pub::TPicRec p;
        p.setStayTime(stored[i]);
        p.setTitle("Title" + std::to_string(i));
        p.setRemark("source" + std::to_string(i) + ".jpg");
        p.setFileName("P" + std::to_string(i) + ".jpg");
        store.Pics.push_back(p);
    }
    store.SaveInfo("P");
    const auto before = readBytes(dir.path / "a" / "PicInfo");

    std::vector<std::string> warnings;
    const ProductionAlbum made = ProductionAlbumOf(store, warnings);
    ASSERT_EQ(made.pictures.size(), 4u);
    const int32_t used[] = {3600, 5, 1, 1};
    for (size_t i = 0; i < std::size(used); ++i) EXPECT_EQ(made.pictures[i].stayTime, used[i]) << i;
    ASSERT_EQ(warnings.size(), 3u);
    const struct {
        size_t warning;
        std::vector<std::string> names;
    } named[] = {{0, {"1", "Title0", "source0.jpg", "2000000000", "3600"}},
                 {1, {"3", "Title2", "source2.jpg"}},
                 {2, {"4", "Title3", "source3.jpg", std::to_string(INT_MIN)}}};
    for (const auto& n : named)
        for (const std::string& s : n.names)
            EXPECT_NE(warnings[n.warning].find(s), std::string::npos)
                << warnings[n.warning] << " lacks " << s;
    EXPECT_EQ(made.folder, (dir.path / "a").string() + "/");
    EXPECT_EQ(readBytes(dir.path / "a" / "PicInfo"), before);
}

// The disc formats' streams have a ceiling, and a movie that may not fit the free space is said to be
// short before it starts; the MP4 has none and says nothing.
TEST(Preflight, SpaceShortageIsToldBeforeTheRun) {
    TempDir dir;
    setenv("TMPDIR", dir.path.c_str(), 1);
    ProductionSettings settings;
    settings.outputPath = (dir.path / "x.mpg").string();
    Timeline few, endless;
    few.totalFrames = 25 * 10;
    endless.totalFrames = int64_t{25} * 3600 * 1000000;  // a million hours
    const struct {
        DiscFormat format;
        const Timeline& timeline;
        bool told;
    } cases[] = {{DiscFormat::VCD, few, false},    {DiscFormat::DVD, few, false},
                 {DiscFormat::VCD, endless, true}, {DiscFormat::SVCD, endless, true},
                 {DiscFormat::DVD, endless, true}, {DiscFormat::MP4, endless, false}};
    for (const auto& c : cases) {
        settings.format = c.format;
        const std::string told = SpaceShortage(settings, c.timeline);
        EXPECT_EQ(!told.empty(), c.told) << static_cast<int>(c.format) << ": " << told;
        if (c.told) {
            EXPECT_NE(told.find(dir.path.string()), std::string::npos) << told;
        }
    }
    unsetenv("TMPDIR");
    // A VCD streams at its constant rate: about 176 kB a second, packs included.
    EXPECT_NEAR(static_cast<double>(MostMovieBytes(DiscFormat::VCD, false, 100)), 176.4e3 * 100,
                176.4e3 * 100 * 0.08);
}
