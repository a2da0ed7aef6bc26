/* install_client.c - a plain C99 program built against an installed librok: draws a title, checks its fonts.
 */
#include <rok.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    RokLogStart(argv[1]);
    Qimg* img = RokImgCreate();
    TextParams* t = RokTextCreate();
    RokTextSetFont(t, "宋体", 24, 1, 1);
    RokTextShadow(t, 2, 1, 1);
    int32_t x = 0, y = 0;
    RokTextGetExtents(t, "我的相册 2009", &x, &y);
    RokImgText(img, t, K_AUTO, K_AUTO, "我的相册 2009");
    int32_t w = 0, h = 0, bpp = 0, bytes = 0;
    void *pix = NULL, *pal = NULL;
    RokImgGetInfo(img, &w, &h, &bpp, &bytes, &pix, &pal);
    int error = RokGetError();
    RokTextFree(t);
    RokImgFree(img);
    RokLogStop();

    /* The installed library must have found the installed fonts.conf. */
    FILE* f = fopen(argv[1], "r");
    char line[4096];
    int found = 0;
    while (f && fgets(line, sizeof line, f))
        if (strstr(line, "Text: font configuration ") && strstr(line, argv[2])) found = 1;
    if (f) fclose(f);
    printf("extents %dx%d image %dx%dx%d error %d fonts.conf %s\n", x, y, w, h, bpp, error,
           found ? "found" : "missing");
    return (error == 0 && y == 24 && w == x + 2 && h == y + 2 && found) ? 0 : 1;
}
