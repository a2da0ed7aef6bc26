/* A plain C host of librok: turns generated pictures and a list of songs into a disc MPEG file.
 * Usage: rok-c-host OUTPUT (vcd|svcd|dvd) (pal|ntsc) FRAMES SONG... */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "librok/frame/rok.h"

enum { kWidth = 352, kHeight = 288 };

static int32_t gFramesGiven;
static int32_t gFramesWanted;
static RokFileList* gSongs;
static unsigned char gPixels[kWidth * kHeight * 3];
/* Starts at -1 so that a first status of 0 already counts as a change and is printed. */
static int32_t gLastStatus = -1;

/* A picture that changes every frame: a moving bar over a colour ramp. */
static void PaintFrame(int32_t n) {
    int32_t x, y;
    for (y = 0; y < kHeight; ++y) {
        for (x = 0; x < kWidth; ++x) {
            unsigned char* p = gPixels + (y * kWidth + x) * 3;
            /* The bar is 24 pixels wide and moves 4 pixels left per frame, wrapping at the edge:
               frame 0 covers x 0 to 23, frame 1 covers 0 to 19 and 348 to 351. */
            int bar = ((x + n * 4) % kWidth) < 24;
            p[0] = (unsigned char)(bar ? 255 : (x * 255) / kWidth);
            p[1] = (unsigned char)(bar ? 255 : (y * 255) / kHeight);
            p[2] = (unsigned char)(bar ? 255 : (n * 3) & 255);
        }
    }
}

/* Each call either hands over one picture or ends the video. gFramesGiven is both the count so far
   and the number of the next picture, so it goes up only after the hand-over. */
static void VideoSource(QrokOutput* h, int32_t sourceNum) {
    (void)sourceNum;
    if (gFramesGiven >= gFramesWanted) {
        RokSourceFinished(h);
        return;
    }
    PaintFrame(gFramesGiven);
    RokSourceSetPixels(h, gPixels, NULL, kWidth, kHeight, 24);
    ++gFramesGiven;
}

static void AudioSource(QrokOutput* h, int32_t sourceNum) {
    char name[4096];
    /* Source numbers index the song list from 0; a number past the end, or a name that can't be
       fetched, ends the sound. */
    if (sourceNum < RokListGetFileCount(gSongs) && RokListGetName(gSongs, sourceNum, name))
        RokSourceSetFile(h, name);
    else
        RokSourceFinished(h);
}

static void Progress(QrokOutput* h, int32_t status, int32_t framesDone, int32_t samplesDone) {
    char elapsed[32], remaining[32];
    /* Prints on a change of status or when the frame count is a multiple of 50, which keeps the
       output short. */
    if (status == gLastStatus && framesDone % 50 != 0) return;
    gLastStatus = status;
    RokMakeTimeStr(RokGetElapsedTime(h), elapsed);
    RokMakeTimeStr(RokGetRemainingTime(h, gFramesWanted, 0), remaining);
    printf("status %d frames %d samples %d elapsed %s remaining %s\n", (int)status, (int)framesDone,
           (int)samplesDone, elapsed, remaining);
}

static void Error(QrokOutput* h, const char* fileName, int32_t* action) {
    (void)h;
    fprintf(stderr, "error on %s: %s\n", fileName, RokGetErrorStr());
    *action = 1;
}

int main(int argc, char** argv) {
    QrokOutput* h;
    int32_t preset, ntsc, result, i;
    if (argc < 6) {
        fprintf(stderr, "usage: %s OUTPUT (vcd|svcd|dvd) (pal|ntsc) FRAMES SONG...\n", argv[0]);
        return 2;
    }
    /* Any word other than vcd or svcd selects preset 2, so a misspelt one is taken as dvd. */
    preset = strcmp(argv[2], "vcd") == 0 ? 0 : strcmp(argv[2], "svcd") == 0 ? 1 : 2;
    ntsc = strcmp(argv[3], "ntsc") == 0 ? -1 : 0;
    gFramesWanted = atoi(argv[4]);

    h = RokCreate();
    RokAssignVideoSource(h, VideoSource);
    RokAssignAudioSource(h, AudioSource);
    RokAssignProgress(h, Progress);
    RokAssignError(h, Error);

    gSongs = RokListCreate();
    /* A refused song is reported and left out; the conversion still goes ahead with the others. */
    for (i = 5; i < argc; ++i)
        if (RokListAdd(gSongs, argv[i], ROK_LIST_SOUND | ROK_LIST_LITERAL_PATH, NULL, 0) != 1)
            fprintf(stderr, "song not accepted: %s\n", argv[i]);
    printf("songs %d samples %d\n", (int)RokListGetFileCount(gSongs), (int)RokListGetSampleCount(gSongs));

    RokVideoSetFileName(h, argv[1]);
    RokAudioSetFileName(h, argv[1]);
    /* SVCD and DVD carry MPEG-2 video, while VCD is MPEG-1 and skips this call. */
    if (preset != 0) RokEnableMPEG2();
    RokSetFormatPreset(h, preset, ntsc);
    RokVideoSetKeepDuration(h, -1);

    result = RokConvert(h);
    printf("result %d (%s) frames given %d\n", (int)result, RokGetErrorStr(), (int)gFramesGiven);

    /* The list has to outlive RokConvert, because AudioSource looks up its names there. */
    RokListFree(gSongs);
    RokFree(h);
    return result == 0 ? 0 : 1;
}
