// JPEG pictures through the service library.
#pragma once

#include "librok/formats/registry.h"

namespace rok {

void JPGInfo(const char* fileName, FFInfoRec* rec);
void JPGLoad(const char* fileName, Qimg* img);
// Quality 0..100; the picture is written at 24 bits.
void JPGSave(const char* fileName, Qimg* img, double quality);

}  // namespace rok
