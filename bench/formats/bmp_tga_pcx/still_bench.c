/* Reads a picture with librok and writes it back in the format of the output name, RUNS times, and prints
 * the best read and write times in seconds: "read S write S". Usage: still_bench IN OUT CODEC RUNS */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "librok/frame/rok.h"

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s IN OUT CODEC RUNS\n", argv[0]);
        return 2;
    }
    const int codec = atoi(argv[3]), runs = atoi(argv[4]);
    double bestRead = 1e9, bestWrite = 1e9;
    Qimg* img = RokImgCreate();
    for (int i = 0; i < runs; ++i) {
        double t0 = now();
        if (RokSimpleReadImage(argv[1], 0, img) != 0) {
            fprintf(stderr, "read %s: %s\n", argv[1], RokGetErrorStr());
            return 1;
        }
        double t1 = now();
        if (RokSimpleWriteImage(img, argv[2], codec, 0) != 0) {
            fprintf(stderr, "write %s: %s\n", argv[2], RokGetErrorStr());
            return 1;
        }
        double t2 = now();
        if (t1 - t0 < bestRead) bestRead = t1 - t0;
        if (t2 - t1 < bestWrite) bestWrite = t2 - t1;
    }
    RokImgFree(img);
    printf("read %.4f write %.4f\n", bestRead, bestWrite);
    return 0;
}
