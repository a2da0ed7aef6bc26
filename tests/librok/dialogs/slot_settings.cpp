/*
 * Snapshots an output handle's codec settings into a map and drives the slot dialogs, so that a
 * test can compare whole maps. UseSlot must pick a format first, since the getters and dialogs
 * work on the selected slot. ExpectWriteBackOnlyOnOk takes one snapshot, shows the dialog twice
 * and compares a fresh snapshot after each closing, which also catches writes to fields the dialog
 * should leave alone.
 */
#include "tests/librok/dialogs/slot_settings.h"

#include <gtest/gtest.h>

#include "tests/librok/dialogs/dialog_fixture.h"

namespace dlgtest {

Settings SlotSettings(QrokOutput* out) {
    int32_t kbps = 0, low = 0, high = 0;
    RokVideoGetBitRate(out, &kbps, &low, &high);
    return {
        {"video codec", RokVideoGetCodec(out)},
        {"video bit rate", kbps},
        {"video minimum", low},
        {"video maximum", high},
        {"video key frames", RokVideoGetKeyFrameRate(out)},
        {"video quality", RokVideoGetQuality(out)},
        {"video aspect", RokVideoGetAspectRatio(out)},
        {"audio codec", RokAudioGetCodec(out)},
        {"audio bit rate", RokAudioGetBitRate(out)},
        {"audio quality", RokAudioGetQuality(out)},
    };
}

void UseSlot(QrokOutput* out, Slot slot, int32_t format) {
    if (slot == Slot::Audio) {
        RokAudioSetFileFormat(out, format);
        EXPECT_EQ(RokAudioGetFileFormat(out), format);
    } else {
        RokVideoSetFileFormat(out, format);
        EXPECT_EQ(RokVideoGetFileFormat(out), format);
    }
}

bool HasDialog(QrokOutput* out, Slot slot) {
    return (slot == Slot::Audio ? RokAudioHasCodecDlg(out) : RokVideoHasCodecDlg(out)) != 0;
}

bool ShowDialog(QrokOutput* out, Slot slot) {
    return (slot == Slot::Audio ? RokAudioShowCodecDlg(out) : RokVideoShowCodecDlg(out)) != 0;
}

void ExpectWriteBackOnlyOnOk(QrokOutput* out, const WriteBack& w, const std::function<void(QDialog*)>& act) {
    const Settings before = SlotSettings(out);
    ASSERT_EQ(before.at(w.field), w.before);
    EXPECT_TRUE(HasDialog(out, w.slot));
    // Cancel goes first so that both passes open on the `before` values; after an OK the field
    // would already hold w.after and the snapshot would be stale.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        // The handler is registered ahead of ShowDialog, which returns only once the dialog has
        // been closed.
        WhenShown([&](QDialog* d) {
            act(d);
            if (ok) Shot(d, w.shot);
            Press(d, ok ? "ok" : "cancel");
        });
        EXPECT_EQ(ShowDialog(out, w.slot), ok);
        EXPECT_EQ(RokGetError(), 0) << RokGetErrorStr();
        Settings want = before;
        if (ok) want[w.field] = w.after;
        EXPECT_EQ(SlotSettings(out), want);
    }
}

}  // namespace dlgtest
