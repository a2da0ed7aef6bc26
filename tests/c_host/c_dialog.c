/* A plain C host showing a codec dialog TIMES times (1): prints whether the dialog library was loaded
 * before the first call, and each call's result and error with the TGA slot's codec before and after.
 * Usage: rok-c-dialog [TIMES] */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "librok/frame/rok.h"

/* Whether the process has mapped a file whose name holds NEEDLE. */
static int Mapped(const char* needle) {
    char line[1024];
    int found = 0;
    FILE* maps = fopen("/proc/self/maps", "r");
    if (!maps) return -1;
    while (!found && fgets(line, sizeof line, maps)) found = strstr(line, needle) != NULL;
    fclose(maps);
    return found;
}

int main(int argc, char** argv) {
    QrokOutput* out = RokCreate();
    int32_t before, after;
    RokBool shown;
    int32_t error;
    char text[256];
    int times = argc > 1 ? atoi(argv[1]) : 1;
    if (!out) return 2;
    RokVideoSetFileFormat(out, 1); /* TGA */
    printf("before the dialog: dialogs %d, Qt %d\n", Mapped("librok-dialogs"), Mapped("libQt6"));
    while (times-- > 0) {
        before = RokVideoGetCodec(out);
        shown = RokVideoShowCodecDlg(out);
        error = RokGetError(); /* the next call sets its own */
        snprintf(text, sizeof text, "%s", RokGetErrorStr());
        after = RokVideoGetCodec(out);
        printf("shown %d, error %d \"%s\", codec %d -> %d\n", shown != 0, (int)error, text, (int)before,
               (int)after);
        fflush(stdout);
    }
    RokFree(out);
    return 0;
}
