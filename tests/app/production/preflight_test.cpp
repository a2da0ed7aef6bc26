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

// A movie that cannot fit the free space is refused before the run, one that may not fit is said to;
// the disc formats' streams have a floor and a ceiling, H.264 neither.
TEST(Preflight, SpaceIsCheckedBeforeTheRun) {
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
        bool refused, warned;
    } cases[] = {{DiscFormat::VCD, few, false, false},     {DiscFormat::DVD, few, false, false},
                 {DiscFormat::MP4, few, false, false},     {DiscFormat::VCD, endless, true, false},
                 {DiscFormat::SVCD, endless, true, false}, {DiscFormat::DVD, endless, false, true},
                 {DiscFormat::MP4, endless, false, false}};
    for (const auto& c : cases) {
        settings.format = c.format;
        const SpaceVerdict v = CheckSpace(settings, c.timeline);
        const int format = static_cast<int>(c.format);
        EXPECT_EQ(!v.refused.empty(), c.refused) << format << ": " << v.refused;
        EXPECT_EQ(!v.warning.empty(), c.warned) << format << ": " << v.warning;
        for (const std::string& said : {v.refused, v.warning})
            if (!said.empty()) {
                EXPECT_NE(said.find(dir.path.string()), std::string::npos) << said;
                EXPECT_NE(said.find("TMPDIR"), std::string::npos) << said;
            }
    }
    unsetenv("TMPDIR");
    // A VCD streams at its constant rate: about 176 kB a second, packs included.
    const MovieBytes vcd = MovieSize(DiscFormat::VCD, false, 100);
    EXPECT_LT(vcd.least, 176.4e3 * 100);
    EXPECT_GT(vcd.least, 176.4e3 * 100 * 0.95);
    EXPECT_GT(vcd.most, 176.4e3 * 100);
    EXPECT_LT(vcd.most, 176.4e3 * 100 * 1.05);
    EXPECT_EQ(MovieSize(DiscFormat::MP4, false, 100).most, 0u);
}
