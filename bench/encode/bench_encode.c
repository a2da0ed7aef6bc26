/* Encoding benchmark: one still picture repeated for FRAMES frames plus one song, through RokConvert with the
 * DVD preset. Usage: bench_encode OUTPUT PICTURE SONG FRAMES */
#include <stdio.h>
#include <stdlib.h>

#include "librok/frame/rok.h"

/* RokConvert drives this program by calling Video and Audio with a running index, and each answers
   by naming a source or by ending its stream. The callbacks get just the handle and the index, so
   main must fill these globals before it starts the conversion. */
static Qimg* gPicture;
static int32_t gFrames;
static const char* gSong;

static void Video(QrokOutput* h, int32_t n) {
    /* With FRAMES 3, indexes 0, 1 and 2 get the picture and 3 ends the video; 0 ends it at once. */
    if (n >= gFrames)
        RokSourceFinished(h);
    else
        RokSourceSetImage(h, gPicture);
}

static void Audio(QrokOutput* h, int32_t n) {
    if (n == 0)
        RokSourceSetFile(h, gSong);
    else
        RokSourceFinished(h);
}

int main(int argc, char** argv) {
    QrokOutput* h;
    int32_t result;
    if (argc != 5) {
        fprintf(stderr, "usage: %s OUTPUT PICTURE SONG FRAMES\n", argv[0]);
        return 2;
    }
    gSong = argv[3];
    gFrames = atoi(argv[4]);
    gPicture = RokImgCreate();
    if (RokSimpleReadFirstImage(argv[2], gPicture) != 0) {
        fprintf(stderr, "cannot read %s: %s\n", argv[2], RokGetErrorStr());
        return 1;
    }
    h = RokCreate();
    RokAssignVideoSource(h, Video);
    RokAssignAudioSource(h, Audio);
    RokVideoSetFileName(h, argv[1]);
    RokAudioSetFileName(h, argv[1]);
    RokEnableMPEG2();
    RokSetFormatPreset(h, 2, 0);
    RokVideoSetKeepDuration(h, -1);
    result = RokConvert(h);
    /* The error text is fetched before RokFree. */
    if (result != 0) fprintf(stderr, "conversion failed: %s\n", RokGetErrorStr());
    RokFree(h);
    RokImgFree(gPicture);
    return result == 0 ? 0 : 1;
}
