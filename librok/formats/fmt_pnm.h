// PNM pictures: load, save and probe.
#pragma once

#include <cstdint>

#include "librok/formats/registry.h"

namespace rok {

void PNMLoad(const char* fileName, Qimg* img);
// A non-zero option writes binary samples (P6), zero decimal ones (P3).
void PNMSave(const char* fileName, Qimg* img, int32_t option);
void PNMInfo(const char* fileName, FFInfoRec* rec);

}  // namespace rok
