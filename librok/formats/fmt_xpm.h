// XPM pictures: load, save and probe through the service library.
#pragma once

#include "librok/formats/registry.h"

namespace rok {

void XPMLoad(const char* fileName, Qimg* img);
void XPMSave(const char* fileName, Qimg* img);
void XPMInfo(const char* fileName, FFInfoRec* rec);

}  // namespace rok
