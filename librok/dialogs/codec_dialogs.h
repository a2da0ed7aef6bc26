// The codec settings dialogs of the output slots: the dialog library is loaded on first use, each format
// names its own dialog in its descriptor, and these helpers serve the formats' dialog functions.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "librok/dialogs/dialog_api.h"
#include "librok/formats/slots.h"
#include "librok/formats/uni.h"

namespace rok {

// The loaded dialog table; throws a library failure ("dialogs not installed") when it cannot be loaded.
const dlg::Table& DialogTable();
// Ends with the dialog's OK (true) or Cancel (false); throws when it could not be shown.
bool DialogResult(int shown, const std::string& why);

// The settings dialog of a slot: -1 when its format has none, else 1 for OK and 0 for Cancel (also for a
// slot whose dialog flag is clear, which shows nothing).
int FFSaveDlgVideo(FFSaveOptions& options, QffVideo& slot);
int FFSaveDlgAudio(FFSaveOptions& options, QffAudio& slot, const WaveFmt& input);
bool FFHasDlgVideo(const QffVideo* slot);
bool FFHasDlgAudio(const QffAudio* slot);

// The choose dialog over one value: the options' texts are translated; OK stores the chosen value.
using ChooseOption = std::pair<std::string, int32_t>;
bool DlgChooseValue(const std::string& title, const std::vector<ChooseOption>& options, int32_t& value);
// The same for options whose texts are already translated (composed of translated pieces).
bool DlgChooseShown(const std::string& title, const std::vector<ChooseOption>& options, int32_t& value);
// The one-value dialog: OK stores the slider's value.
bool DlgOneValue(dlg::OneData data, double& value);

}  // namespace rok
