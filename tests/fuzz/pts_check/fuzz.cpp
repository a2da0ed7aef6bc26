// The video time stamp check of `albrava check` on any bytes, whole and in small slices.
#include <algorithm>

#include "app/check/pts_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (size_t slice : {size, size_t(7)}) {
        disccheck::VideoPtsCheck check;
        for (size_t at = 0; at < size; at += std::max<size_t>(slice, 1))
            check.feed(data + at, std::min(std::max<size_t>(slice, 1), size - at));
        check.finish();
    }
    return 0;
}
