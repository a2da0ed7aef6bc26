// The dialogs of the dialog library, one function each (see dialog_api.h for the results).
#pragma once

#include <string>

#include "librok/dialogs/dialog_api.h"

class QWidget;

namespace rok::dlg {

int ChooseDialog(ChooseData& data, std::string& why);
int OneDialog(OneData& data, std::string& why);
int HavDialog(HavData& data, std::string& why);
int MpgDialog(MpgData& data, std::string& why);
int VfwDialog(VfwData& data, std::string& why);
int AcmDialog(AcmData& data, std::string& why);
// The AVI information texts, opened from both AVI dialogs; true when closed with OK.
bool CommentsDialog(QWidget* parent, Comments& comments);

}  // namespace rok::dlg
