// The choose dialogs: each format's caption and options, the slot's value selected, OK writing the chosen
// value and Cancel writing nothing.
#include <QRadioButton>

#include "tests/librok/dialogs/dialog_fixture.h"

namespace dlgtest {
namespace {

struct ChooseCase {
    const char* shot;
    int32_t format;
    const char* title;
    std::vector<std::string> options;
    int32_t before;  // the slot's default codec
    int selected;    // its option
    int pick;        // the option chosen
    int32_t after;   // its value
};

const ChooseCase kVideoCases[] = {
    {"choose-tga", 1, "TGA Video Codec", {"RLE Compressed", "Uncompressed"}, 1, 0, 1, 0},
};

class ChooseDialogs : public DialogFixture, public ::testing::WithParamInterface<ChooseCase> {};

TEST_P(ChooseDialogs, ShowTheSlotAndWriteBackOnlyOnOk) {
    const ChooseCase& c = GetParam();
    useVideo(c.format);
    ASSERT_EQ(RokVideoGetCodec(out), c.before);
    EXPECT_NE(RokVideoHasCodecDlg(out), 0);
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        WhenShown([&](QDialog* d) {
            EXPECT_EQ(d->windowTitle().toStdString(), c.title);
            const Options o = ChooseOptions(d);
            EXPECT_EQ(o.texts, c.options);
            EXPECT_EQ(o.checked, c.selected);
            if (auto* b = Find<QRadioButton>(d, ("option" + std::to_string(c.pick)).c_str())) b->click();
            if (ok) Shot(d, c.shot);
            Press(d, ok ? "ok" : "cancel");
        });
        EXPECT_EQ(RokVideoShowCodecDlg(out) != 0, ok);
        EXPECT_EQ(RokGetError(), 0) << RokGetErrorStr();
        EXPECT_EQ(RokVideoGetCodec(out), ok ? c.after : c.before);
    }
}

INSTANTIATE_TEST_SUITE_P(Video, ChooseDialogs, ::testing::ValuesIn(kVideoCases),
                         [](const auto& p) { return std::string(p.param.shot).substr(7); });

}  // namespace
}  // namespace dlgtest
