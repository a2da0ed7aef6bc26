/* A plain C host showing a codec dialog: prints whether the dialog library was loaded before the call,
 * the call's result and error, and the TGA slot's codec before and after.
 * Usage: rok-c-dialog */
#include <stdio.h>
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

int main(void) {
    QrokOutput* out = RokCreate();
    int32_t before, after;
    RokBool shown;
    int32_t error;
    char text[256];
    if (!out) return 2;
    RokVideoSetFileFormat(out, 1); /* TGA */
    before = RokVideoGetCodec(out);
    printf("before the dialog: dialogs %d, Qt %d\n", Mapped("librok-dialogs"), Mapped("libQt6"));
    shown = RokVideoShowCodecDlg(out);
    error = RokGetError(); /* the next call sets its own */
    snprintf(text, sizeof text, "%s", RokGetErrorStr());
    after = RokVideoGetCodec(out);
    printf("shown %d, error %d \"%s\", codec %d -> %d\n", shown != 0, (int)error, text, (int)before,
           (int)after);
    RokFree(out);
    return 0;
}
