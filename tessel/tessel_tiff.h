// TIFF service calls: the reading and writing go through libtiff's own interface; these install the
// handlers its messages go to.
#pragma once

extern "C" {
// Receives one message, its source and text already joined; called inside libtiff, so it must return.
typedef void (*ExternMessageFn)(const char* text);
// Null restores libtiff's default of writing to the standard error.
void ExternErrorSet(ExternMessageFn fn);
void ExternWarningSet(ExternMessageFn fn);
}
