// TIFF service calls: the reading and writing go through libtiff's own interface on a handle opened
// here, whose messages go to the handlers installed here and nowhere else.
#pragma once

#include <tiffio.h>

extern "C" {
// Receives one message, its source and text already joined; called inside libtiff, so it must return.
typedef void (*ExternMessageFn)(const char* text);
// Null drops the messages of that kind.
void ExternErrorSet(ExternMessageFn fn);
void ExternWarningSet(ExternMessageFn fn);
// TIFFOpen whose messages reach the installed handlers only: other users of libtiff in the process
// keep their own.
TIFF* TesselTIFFOpen(const char* fileName, const char* mode);
}
