// The dialogs speak through the library's translation table: captions, options and buttons.
#include <QRadioButton>

#include "tests/librok/dialogs/dialog_fixture.h"

namespace dlgtest {
namespace {

class DialogTranslation : public DialogFixture {
  protected:
    // The table is filled without any handle, so entries are not tied to `out` and would carry
    // over into the dialogs of later tests unless cleared here.
    void TearDown() override {
        RokTranslateClear();
        DialogFixture::TearDown();
    }
};

TEST_F(DialogTranslation, EveryTextGoesThroughTheTable) {
    RokTranslate("TGA Video Codec", "TGA 视频编码");
    RokTranslate("RLE Compressed", "RLE 压缩");
    RokTranslate("OK", "确定");
    RokTranslate("Cancel", "取消");
    useVideo(1);
    WhenShown([&](QDialog* d) {
        EXPECT_EQ(d->windowTitle().toStdString(), "TGA 视频编码");
        // "Uncompressed" was given no entry, so the second option shows that a text without a
        // translation appears unchanged.
        EXPECT_EQ(ChooseOptions(d).texts, (std::vector<std::string>{"RLE 压缩", "Uncompressed"}));
        for (const auto& [name, text] : {std::pair{"ok", "确定"}, std::pair{"cancel", "取消"}}) {
            if (auto* b = Find<QAbstractButton>(d, name)) {
                EXPECT_EQ(b->text().toStdString(), text);
            }
        }
        Shot(d, "choose-tga-translated");
        Press(d, "cancel");
    });
    // Cancel also yields 0, so the error code on the next line is what tells a cancelled dialog
    // from one that failed.
    EXPECT_EQ(RokVideoShowCodecDlg(out), 0);
    EXPECT_EQ(RokGetError(), 0) << RokGetErrorStr();
}

}  // namespace
}  // namespace dlgtest
