// The settings of an output handle's selected slots, by name, so a test can check that a dialog wrote
// exactly its own fields; and the video or audio slot's dialog through the exports.
#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <string>

#include "librok/frame/rok.h"

namespace dlgtest {

enum class Slot { Video, Audio };

// "video codec", "video bit rate", "video minimum", "video maximum", "video key frames", "video quality",
// "video aspect", "audio codec", "audio bit rate", "audio quality".
using Settings = std::map<std::string, double>;
Settings SlotSettings(QrokOutput* out);

// Selects the slot of that format.
void UseSlot(QrokOutput* out, Slot slot, int32_t format);
bool HasDialog(QrokOutput* out, Slot slot);
// The slot's dialog: true when closed with OK.
bool ShowDialog(QrokOutput* out, Slot slot);

// What a slot's dialog writes: `field` goes from `before` (the slot's value as the dialog opens) to
// `after` when the changes are accepted.
struct WriteBack {
    Slot slot;
    const char* field;
    double before, after;
    const char* shot;  // the screenshot's name
};

// Opens the slot's dialog twice; `act` checks what it shows and makes the changes, then the dialog is
// closed with Cancel, which must write nothing, and then with OK, which must write exactly the field.
void ExpectWriteBackOnlyOnOk(QrokOutput* out, const WriteBack& w, const std::function<void(QDialog*)>& act);

}  // namespace dlgtest
