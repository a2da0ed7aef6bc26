// The one libjpeg error manager of the library and the program: an error jumps back to the caller's
// setjmp with its message kept; warnings are silent, except that an early end of the data is remembered.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

struct JpegErrorTrap {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    bool truncated;
    char message[JMSG_LENGTH_MAX];
};

// Sets the trap up and returns the manager to store in the (de)compress struct's `err`; the caller then
// does `if (setjmp(trap.jump))` before any other libjpeg call.
inline jpeg_error_mgr* JpegTrapErrors(JpegErrorTrap& trap) {
    jpeg_std_error(&trap.mgr);
    trap.mgr.error_exit = [](j_common_ptr cinfo) {
        auto* t = reinterpret_cast<JpegErrorTrap*>(cinfo->err);
        (*cinfo->err->format_message)(cinfo, t->message);
        longjmp(t->jump, 1);
    };
    trap.mgr.emit_message = [](j_common_ptr cinfo, int level) {
        if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
            reinterpret_cast<JpegErrorTrap*>(cinfo->err)->truncated = true;
    };
    trap.truncated = false;
    trap.message[0] = 0;
    return &trap.mgr;
}
