/* rok.h - the public interface of librok: pictures, sequences, animations, video and sound.
 *
 * Ownership and calling rules, once for every export:
 *  - Every text passed in is UTF-8 and copied; the library never keeps a caller's pointer.
 *  - Every handle is created and freed by its own pair of exports; freeing a null handle does nothing.
 *    A freed or foreign handle is reported as error 100 ("invalid handle"), never a crash.
 *  - Texts handed out (RokGetErrorStr and the like) are owned by the library and valid until the
 *    next call of the same export on the same thread. Exports that fill caller buffers trust the
 *    caller's size.
 *  - Callbacks run synchronously inside RokConvert, on the calling thread, output handle first.
 *  - Booleans are int32_t: -1 for true, 0 for false. K_AUTO means "keep or automatic" as an
 *    argument and "unknown" as a result.
 *  - Threads: any thread may call any export. Every export holds one process-wide lock for its whole
 *    call, so calls from several threads run one after another, never side by side; a long call (a
 *    conversion) makes the others wait. Callbacks run under that lock and may call exports again.
 *    A callback must not wait for another thread that is calling the library: that is a deadlock.
 *  - The error state (RokGetError, RokGetErrorStr) is process-wide, like the conversion state: each
 *    export clears or sets it, whichever thread called. A host that calls from several threads and
 *    reads the error must keep the failing call and the read together under a lock of its own.
 */
#ifndef ROK_H
#define ROK_H

#include <stddef.h>
#include <stdint.h>

#if defined(ROK_BUILDING_LIBRARY)
#define ROK_API __attribute__((visibility("default")))
#else
#define ROK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define K_AUTO ((int32_t)0xAF100D7C)
#define K_AUTO_DOUBLE (-1357902468.0)

typedef int32_t RokBool;

/* ---- Library frame: errors, translation, trace ---- */

/* Library error codes: 0 OK, 1 aborted by user, 2 invalid input file, 3 invalid output file name or
 * format, 4 error reading input, 5 error writing output, 20 no output handle, 21 no image handle,
 * 22 no sound handle, 100 internal failure (the text says which). */
ROK_API int32_t RokGetError(void);
/* Library-owned copy, valid until the next call of RokGetErrorStr. */
ROK_API const char* RokGetErrorStr(void);
ROK_API void RokClearErrors(void);
/* An empty translation removes the key; both texts are copied. */
ROK_API void RokTranslate(const char* key, const char* translation);
ROK_API void RokTranslateClear(void);
/* A bare file name goes to $XDG_STATE_HOME/librok/; an existing file is truncated. */
ROK_API void RokLogStart(const char* fileName);
ROK_API void RokLogExtra(int32_t flag);
ROK_API void RokLogStop(void);
/* Nonzero: FFmpeg's log lines (at FFmpeg's log level) go to the trace while one runs and nowhere
 * otherwise; zero: FFmpeg prints them on the standard error as it does by default. Process-wide: it
 * replaces any log callback the host gave FFmpeg. */
ROK_API void RokLogFFmpeg(int32_t flag);

/* ---- Image record ---- */

/* Pixels run from the top, rows packed; 8 (palette), 15, 16, 24 (BGR) or 32 (BGRA) bits. */
typedef struct Qimg Qimg;
/* The drawing surface of RokImgShow and RokClearCanvas, owned by the caller: top-down BGR(A) rows. */
typedef struct RokCanvas {
    int32_t width;
    int32_t height;
    int32_t stride;       /* bytes per row */
    int32_t bitsPerPixel; /* 24 or 32 */
    uint8_t* pixels;
} RokCanvas;
/* DIB handles: a DIB section (RokImgToDIB, RokDIBToImg) or a packed DIB block (RokImgToDIBWin3). */
typedef void* RokDIB;

ROK_API Qimg* RokImgCreate(void);
ROK_API void RokImgFree(Qimg* mImg);
ROK_API void RokImgCopy(Qimg* mImgDest, Qimg* mImgSrc);
ROK_API void RokImgRedim(Qimg* mImg, int32_t resX, int32_t resY, int32_t bpp);
ROK_API void RokImgClear(Qimg* mImg, int32_t color);
ROK_API void RokImgGetInfo(Qimg* mImg, int32_t* resX, int32_t* resY, int32_t* bpp, int32_t* totalBytes,
                           void** pixPtr, void** palPtr);
ROK_API void RokImgSetPixels(Qimg* mImg, int32_t resX, int32_t resY, int32_t bpp, const void* pixPtr,
                             const void* palPtr);
ROK_API void RokImgGetPixels(Qimg* mImg, void* pixPtr, void* palPtr);
ROK_API void RokImgGetPixelRGB(Qimg* mImg, int32_t x, int32_t y, int32_t* r, int32_t* g, int32_t* b);
ROK_API RokDIB RokImgToDIB(Qimg* mImg);
ROK_API RokBool RokReleaseDIB(RokDIB DIBhandle);
ROK_API RokDIB RokImgToDIBWin3(Qimg* mImg);
ROK_API RokBool RokReleaseDIBWin3(RokDIB DIBhandle);
ROK_API RokBool RokDIBToImg(Qimg* mImg, RokDIB DIBhandle);
ROK_API void RokPixelReorder(const void* inData, int32_t inBpp, int32_t inOrg, void* outData,
                             int32_t numPixels);
ROK_API void RokClearCanvas(RokCanvas* dc, int32_t x, int32_t y, int32_t w, int32_t h, int32_t color);
ROK_API void RokImgShow(Qimg* mImg, RokCanvas* dc, int32_t x, int32_t y);
ROK_API void RokImgShowInRect(Qimg* mImg, RokCanvas* dc, int32_t x, int32_t y, int32_t w, int32_t h,
                              RokBool enlarge);
/* Colours are 0x00BBGGRR. */
ROK_API int32_t RokRGB(int32_t r, int32_t g, int32_t b);
ROK_API void RokSplitColor(int32_t color, int32_t* r, int32_t* g, int32_t* b);
ROK_API int32_t RokFourCC(const char* text);
ROK_API int32_t RokBytesToBits(int32_t n);
ROK_API int32_t RokBitsToBytes(int32_t n);

/* ---- Image geometry ---- */

/* Every operation works in place on mImg. Sizes are 1..30000 pixels a side. */
ROK_API void RokImgResize(Qimg* mImg, int32_t resX, int32_t resY);   /* nearest neighbour */
ROK_API void RokImgResample(Qimg* mImg, int32_t resX, int32_t resY); /* averaging; 24 or 32 bits result */
/* Fits the picture into rectResX x rectResY keeping its shape; with addBorder the rest is color. */
ROK_API void RokImgResampleToFit(Qimg* mImg, int32_t rectResX, int32_t rectResY, RokBool addBorder,
                                 int32_t color);
/* 1 clockwise, 2 half turn, 3 counter-clockwise. */
ROK_API void RokImgRotate(Qimg* mImg, int32_t direction);
ROK_API void RokImgCrop(Qimg* mImg, int32_t newX, int32_t newY, int32_t resX, int32_t resY);
/* Margins 0..30000; any margin gives a 24-bit image. */
ROK_API void RokImgBorder(Qimg* mImg, int32_t left, int32_t top, int32_t right, int32_t bottom,
                          int32_t color);
/* A 32-bit source is blended with its own alpha (255 opaque); others are pasted. */
ROK_API void RokImgInsert(Qimg* mImgDest, Qimg* mImgSrc, int32_t destX, int32_t destY);
ROK_API void RokImgFlipVertical(Qimg* mImg);
ROK_API void RokImgFlipHorizontal(Qimg* mImg);
ROK_API void RokImgDeinterlace(Qimg* mImg, RokBool keepEven, RokBool interpolate);

/* ---- Tone, filters and palette ---- */

/* Every operation works in place on mImg. 8-bit images keep their indices where a tone curve changes only
 * the palette; the filters, pixelation and 15 or 16-bit images give 24 bits (32 bits stay 32). */
/* Per channel -100..100; all three 0 change nothing. */
ROK_API void RokImgBrightness(Qimg* mImg, int32_t R, int32_t G, int32_t B);
ROK_API void RokImgContrast(Qimg* mImg, int32_t R, int32_t G, int32_t B);
/* Per channel 0.01..5.0; 1.0 is neutral. */
ROK_API void RokImgGamma(Qimg* mImg, double R, double G, double B);
/* -100 grey .. 100 more saturated. */
ROK_API void RokImgSaturation(Qimg* mImg, int32_t pct);
/* The channel values of a white point; 255, 255, 255 change nothing. */
ROK_API void RokImgWhiteBalance(Qimg* mImg, int32_t R, int32_t G, int32_t B);
/* Per channel 1..255: levels from there up are inverted. */
ROK_API void RokImgSolarize(Qimg* mImg, int32_t R, int32_t G, int32_t B);
/* Blocks of at least 2 x 2 filled with their mean. */
ROK_API void RokImgPixelize(Qimg* mImg, int32_t blockWidth, int32_t blockHeight);
ROK_API void RokImgSoften(Qimg* mImg);
ROK_API void RokImgSharpen(Qimg* mImg);
ROK_API void RokImgEdgeEnhance(Qimg* mImg);
ROK_API void RokImgFindEdges(Qimg* mImg);
ROK_API void RokImgTraceContour(Qimg* mImg);
/* Every pixel taken from up to chaosLevel pixels away; the same picture always gives the same result. */
ROK_API void RokImgChaos(Qimg* mImg, int32_t chaosLevel);
/* Frame averaging, one accumulator for the library: the first image added fixes the size. */
ROK_API int32_t RokImgAverageClear(void);
ROK_API void RokImgAverageAdd(Qimg* mImg);
/* mImg becomes the 24-bit mean of the images added. */
ROK_API void RokImgAverageGet(Qimg* mImg);
/* mImg becomes 32-bit with the grey levels of mImgAlpha (brought to its size) as alpha, 255 opaque. */
ROK_API void RokImgAddAlpha(Qimg* mImg, Qimg* mImgAlpha);
/* Three tables of 256 bytes; an 8-bit image has its palette remapped. */
ROK_API void RokImgRemap(Qimg* mImg, const uint8_t* redTableP, const uint8_t* greenTableP,
                         const uint8_t* blueTableP);
/* palPtr: 256 entries of blue, green, red. mImg becomes 8-bit with that palette, each pixel taking the
 * nearest of the first numColors entries. */
ROK_API void RokImgRemapToCustomPalette(Qimg* mImg, const uint8_t* palPtr, int32_t numColors);

/* ---- Sound record ---- */

/* Interleaved little-endian PCM samples with their wave format; 8-bit samples are unsigned. */
typedef struct RokSound RokSound;

ROK_API RokSound* RokSndCreate(void);
ROK_API void RokSndFree(RokSound* mSnd);
/* Copies every sample of mSndSrc; a source without samples leaves mSndDest as it was. */
ROK_API void RokSndCopy(RokSound* mSndDest, RokSound* mSndSrc);
/* Converts to PCM of the given rate, channels and 8, 16, 24 or 32 bits. */
ROK_API void RokSndResample(RokSound* mSnd, int32_t sampleRate, int32_t channels, int32_t bitsPerChannel);
/* totalBytes = samples x block align; sndPtr points at the library's samples. */
ROK_API void RokSndGetInfo(RokSound* mSnd, int32_t* sampleRate, int32_t* channels, int32_t* bitsPerChannel,
                           int32_t* totalBytes, void** sndPtr);
ROK_API void RokSndSetSamples(RokSound* mSnd, int32_t numOfSamples, int32_t sampleRate, int32_t channels,
                              int32_t bitsPerChannel, const void* sndPtr);
/* sndPtr must hold the totalBytes that RokSndGetInfo reports. */
ROK_API void RokSndGetSamples(RokSound* mSnd, void* sndPtr);

/* ---- Text rendering ---- */

/* A text object: face, height, style and colours used to stamp single lines of UTF-8 text onto images.
 * Heights keep the Windows meaning: positive = cell height, negative = character height, in pixels.
 * Style bits: 1 bold, 2 italic, 4 underline, 8 strike-out. Face names go through fontconfig; a name it
 * cannot match falls back to the default sans face. Text is drawn without anti-aliasing. */
typedef struct TextParams TextParams;

ROK_API TextParams* RokTextCreate(void);
ROK_API void RokTextFree(TextParams* mText);
/* The name keeps at most its first 64 bytes, cut between characters. */
ROK_API void RokTextSetFont(TextParams* mText, const char* fontName, int32_t height, int32_t style,
                            int32_t charSet);
/* A transparent text leaves the background pixels of the target as they are. */
ROK_API void RokTextSetColor(TextParams* mText, int32_t foreColor, int32_t shadowColor, int32_t backColor,
                             RokBool transparent);
/* shadowMode 0 none, 1 drop shadow by (Xoffset, Yoffset), 2 border of radius |Xoffset|, |Yoffset| (at most
 * 8); any other mode keeps the current one, the offsets are always taken. */
ROK_API void RokTextShadow(TextParams* mText, int32_t shadowMode, int32_t Xoffset, int32_t Yoffset);
/* The measured size of the string, without shadow or border. */
ROK_API void RokTextGetExtents(TextParams* mText, const char* textStr, int32_t* resX, int32_t* resY);
/* Draws at (x, y); K_AUTO centres on that axis. An image below 24 bits becomes 24-bit first; one with no
 * pixels becomes the text image. Parts outside the image are clipped. */
ROK_API void RokImgText(Qimg* mImg, TextParams* mText, int32_t x, int32_t y, const char* textStr);

/* ---- Formats and file information ---- */

/* What RokGetFileInfo and RokReadInfo report about a file (764 bytes, little-endian). */
#pragma pack(push, 4)
typedef struct RokFileInfo {
    char fileName[264]; /* empty when the name does not fit */
    char formatDesc[128];
    double fileSize; /* a sequence: all its files */
    int32_t hasVideo;
    int32_t videoDecodable;
    int32_t videoCompression;
    char videoCompressionName[128];
    int32_t frameCount;
    double videoDuration; /* seconds */
    double videoBytes;    /* uncompressed */
    double frameRate;
    int32_t width;
    int32_t height;
    int32_t bytesPerPixel;
    int32_t bitsPerPixel;
    int32_t hasSound;
    int32_t soundDecodable;
    int32_t audioCompression; /* wave format tag */
    char audioCompressionName[128];
    int32_t sampleCount;
    double audioDuration; /* seconds */
    double audioBytes;    /* uncompressed */
    double sampleRate;
    int32_t channels;
    int32_t bitsPerSample;
    int32_t blockAlign;
} RokFileInfo;
#pragma pack(pop)

/* Progress of a folder scan or a long probe, passed to a scan callback. */
typedef struct RokScanProgress {
    const char* fileName; /* current file */
    int32_t filesSeen;
    int32_t reserved1; /* -1 */
    int32_t reserved2; /* 0 */
    double progress;   /* 0..1, -1.0 when unknown */
    int32_t done;      /* -1 on the last call */
    int32_t abort;     /* set nonzero by the callback to stop */
    int32_t reserved3; /* 1 */
    intptr_t callbackValue;
} RokScanProgress;
typedef void (*RokScanCallback)(RokScanProgress* progress);

/* Format identifier from the file name's extension; K_AUTO when unknown. */
ROK_API int32_t RokGetFileFmt(const char* fileName);
/* Probes a file; seqDetect 1024 or more detects numbered picture sequences. */
ROK_API void RokGetFileInfo(const char* fileName, int32_t seqDetect, RokFileInfo* info,
                            RokScanCallback scanCallback, intptr_t callbackValue);

/* TIFF: the value of a tag of the file's first directory, least significant byte first, at most
 * bufferSize bytes (tag 34071: its bytes); returns the length, 0 when absent or on failure. A null
 * buffer only asks for the length. */
ROK_API int32_t RokTiffGetTag(const char* fileName, int32_t tagId, void* bufferPtr, int32_t bufferSize);
/* The grey range 16-bit grey TIFF pictures are scaled from into 0..255; K_AUTO for either bound: the
 * picture's own minimum or maximum. */
ROK_API void RokTiffSet16to8bitGrayRange(int32_t minValue, int32_t maxValue);

/* ---- Output handle ---- */

typedef struct QrokOutput QrokOutput;

ROK_API QrokOutput* RokCreate(void);
ROK_API void RokFree(QrokOutput* mOut); /* does nothing while the handle converts */
ROK_API intptr_t RokSetUserData(QrokOutput* mOut, intptr_t value);
ROK_API intptr_t RokGetUserData(QrokOutput* mOut);
ROK_API RokBool RokEnableMPEG2(void);
ROK_API RokBool RokEnableMPEG4(void);
/* 0 VCD, 1 SVCD, 2 DVD, 3 AVI with Xvid, 4 AVI with DivX,
   5 "HD 1080p" and 6 "HD 720p": MP4 (format 22) with H.264 (video codec 6)
   at constant rate factor 20, square pixels, 1920 x 1080 or 1280 x 720,
   and 48 kHz stereo AAC at 192 kbit/s; ntsc changes only the frame rate. */
ROK_API int32_t RokSetFormatPreset(QrokOutput* mOut, int32_t preset, RokBool ntsc);

ROK_API void RokVideoSetFileName(QrokOutput* mOut, const char* fileName);
ROK_API void RokVideoGetFileName(QrokOutput* mOut, char* fileName);
ROK_API void RokVideoSetFileFormat(QrokOutput* mOut, int32_t fileFmtId);
ROK_API int32_t RokVideoGetFileFormat(QrokOutput* mOut);
ROK_API void RokVideoSetFormat(QrokOutput* mOut, int32_t resX, int32_t resY, int32_t bpp);
ROK_API void RokVideoGetFormat(QrokOutput* mOut, int32_t* resX, int32_t* resY, int32_t* bpp);
/* MPEG and MP4 codes: 0 MPEG-1, 1 VCD, 2 MPEG-2, 3 SVCD, 4 DVD, 5 MPEG-4;
   for MP4 also 6 H.264 with AAC sound, a frame equal to the one before
   stored once and shown for longer (variable frame rate), and 7 the same
   at a constant frame rate. For 6 and 7 the quality is the constant rate
   factor (0..51; 0 codes at the bit rate), the key frame rate the longest
   run without a key frame (0: 250); the file's index comes first. */
ROK_API void RokVideoSetCodec(QrokOutput* mOut, int32_t codecId);
ROK_API int32_t RokVideoGetCodec(QrokOutput* mOut);
ROK_API void RokVideoSetCodecData(QrokOutput* mOut, const void* codecData, int32_t codecDataSize);
ROK_API int32_t RokVideoGetCodecData(QrokOutput* mOut, void* codecDataP);
ROK_API void RokVideoSetBitRate(QrokOutput* mOut, int32_t kbps, int32_t minKbps, int32_t maxKbps);
ROK_API void RokVideoGetBitRate(QrokOutput* mOut, int32_t* kbps, int32_t* minKbps, int32_t* maxKbps);
ROK_API void RokVideoSetQuality(QrokOutput* mOut, double quality);
ROK_API double RokVideoGetQuality(QrokOutput* mOut);
ROK_API void RokVideoSetKeyFrameRate(QrokOutput* mOut, int32_t keyFrameEvery);
ROK_API int32_t RokVideoGetKeyFrameRate(QrokOutput* mOut);
/* MPEG codes: 1 square pixels, 2 4:3, 3 16:9, 4 2.21:1. */
ROK_API void RokVideoSetAspectRatio(QrokOutput* mOut, int32_t aspectRatioCode);
ROK_API int32_t RokVideoGetAspectRatio(QrokOutput* mOut);
ROK_API void RokVideoSetDithering(QrokOutput* mOut, int32_t ditheringType);
ROK_API int32_t RokVideoGetDithering(QrokOutput* mOut);
/* A rate that is not finite or not above 0 is refused with code 3. */
ROK_API void RokVideoSetFrameRate(QrokOutput* mOut, double frameRate);
ROK_API double RokVideoGetFrameRate(QrokOutput* mOut);
ROK_API void RokVideoSetKeepDuration(QrokOutput* mOut, RokBool keepDuration);
ROK_API RokBool RokVideoGetKeepDuration(QrokOutput* mOut);
/* Codec settings dialogs: modal, centred on the screen, on the calling thread. A Qt host's application
   is used (call from its thread); otherwise one is made for the time of the dialog. The dialogs are a
   library of their own (librok-dialogs.so, beside librok), loaded when the first one is shown. Has*Dlg:
   true when the selected slot has a dialog. Show*Dlg: true when closed with OK, which wrote the slot;
   false on Cancel, and with error code 100 when no dialog could be shown ("no display",
   "dialogs not installed"). */
ROK_API RokBool RokVideoHasCodecDlg(QrokOutput* mOut);
ROK_API RokBool RokVideoShowCodecDlg(QrokOutput* mOut);
ROK_API RokBool RokVideoAviCodecConfigDlg(QrokOutput* mOut);

ROK_API void RokAudioSetFileName(QrokOutput* mOut, const char* fileName);
ROK_API void RokAudioGetFileName(QrokOutput* mOut, char* fileName);
ROK_API void RokAudioSetFileFormat(QrokOutput* mOut, int32_t fileFmtId);
ROK_API int32_t RokAudioGetFileFormat(QrokOutput* mOut);
ROK_API void RokAudioSetFormat(QrokOutput* mOut, int32_t sampleRate, int32_t channels,
                               int32_t bitsPerChannel);
ROK_API void RokAudioGetFormat(QrokOutput* mOut, int32_t* sampleRate, int32_t* channels,
                               int32_t* bitsPerChannel);
/* MPEG codes: 2 layer II, 4 AC3, 5 AAC (MP4 only; H.264 always has AAC). */
ROK_API void RokAudioSetCodec(QrokOutput* mOut, int32_t codecId);
ROK_API int32_t RokAudioGetCodec(QrokOutput* mOut);
ROK_API void RokAudioSetBitRate(QrokOutput* mOut, int32_t kbps);
ROK_API int32_t RokAudioGetBitRate(QrokOutput* mOut);
ROK_API void RokAudioSetQuality(QrokOutput* mOut, double quality);
ROK_API double RokAudioGetQuality(QrokOutput* mOut);
ROK_API void RokAudioSetTruncateToVideo(QrokOutput* mOut, RokBool truncateAudio);
ROK_API RokBool RokAudioGetTruncateToVideo(QrokOutput* mOut);
ROK_API RokBool RokAudioHasCodecDlg(QrokOutput* mOut);
ROK_API RokBool RokAudioShowCodecDlg(QrokOutput* mOut);

/* AVI information: up to 16 pairs; the tag keeps 4 characters, the value 255. */
ROK_API void RokAviAddCustomInfo(QrokOutput* mOut, const char* tagId, const char* value);
ROK_API void RokAviClearCustomInfo(QrokOutput* mOut);
/* The value of the information chunk tagId of an AVI file: at most strSize characters and a zero go to
   strPtr (when given); the result is the value's whole length, 0 when absent or on failure. */
ROK_API int32_t RokAviGetCustomInfo(const char* fileName, const char* tagId, char* strPtr, int32_t strSize);

/* Bytes written so far by the running conversion's writers; 0 when none is writing. */
ROK_API double RokVideoGetBytesWritten(QrokOutput* mOut);
ROK_API double RokAudioGetBytesWritten(QrokOutput* mOut);

/* ---- Sources and callbacks ---- */

struct Qimg;
struct RokSound;

/* Host callbacks; all run inside RokConvert, output handle first. */
typedef void (*RokVideoSourceCB)(QrokOutput* mOut, int32_t sourceNum);
typedef void (*RokVideoFuncCB)(QrokOutput* mOut, struct Qimg* img, int32_t frameNum);
typedef void (*RokAudioSourceCB)(QrokOutput* mOut, int32_t sourceNum);
typedef void (*RokAudioFuncCB)(QrokOutput* mOut, struct RokSound* snd, int32_t samplePos);
typedef void (*RokProgressCB)(QrokOutput* mOut, int32_t status, int32_t framesDone, int32_t samplesDone);
/* action: 1 stop and delete outputs, 2 stop and keep, 3 retry, 4 skip the source, other ignore. */
typedef void (*RokErrorCB)(QrokOutput* mOut, const char* fileName, int32_t* action);

ROK_API RokVideoSourceCB RokAssignVideoSource(QrokOutput* mOut, RokVideoSourceCB callback);
ROK_API RokVideoFuncCB RokAssignVideoFunc(QrokOutput* mOut, RokVideoFuncCB callback);
ROK_API RokAudioSourceCB RokAssignAudioSource(QrokOutput* mOut, RokAudioSourceCB callback);
ROK_API RokAudioFuncCB RokAssignAudioFunc(QrokOutput* mOut, RokAudioFuncCB callback);
ROK_API RokProgressCB RokAssignProgress(QrokOutput* mOut, RokProgressCB callback);
ROK_API RokErrorCB RokAssignError(QrokOutput* mOut, RokErrorCB callback);

/* Answers to a source request; they act only inside the matching source callback. */
ROK_API void RokSourceSetFile(QrokOutput* mOut, const char* fileName);
ROK_API void RokSourceSetImage(QrokOutput* mOut, struct Qimg* mImg);
ROK_API void RokSourceSetDIB(QrokOutput* mOut, RokDIB DIBhandle);
ROK_API void RokSourceSetPixels(QrokOutput* mData, const void* pixPtr, const void* palPtr, int32_t resX,
                                int32_t resY, int32_t bpp);
ROK_API void RokSourceSetSound(QrokOutput* mOut, struct RokSound* mSnd);
ROK_API void RokSourceSetSamples(QrokOutput* mOut, const void* sndPtr, int32_t numOfSamples,
                                 int32_t sampleRate, int32_t channels, int32_t bitsPerChannel);
ROK_API void RokSourceSetFrameRate(QrokOutput* mOut, double frameRate);
ROK_API void RokSourceSetDirection(QrokOutput* mOut, int32_t direction);
/* In the video source callback: the first frame of this source begins a GOP in an MPEG output (a
 * point where players can start, as chapters and entry points need), with the GOPs after it counted
 * again from there; at another output frame rate, the first frame written from it. Other writers
 * take no notice. */
ROK_API void RokSourceSetKeyFrame(QrokOutput* mOut);
ROK_API void RokSourceSetStart(QrokOutput* mOut, int32_t quant);
ROK_API void RokSourceSetLen(QrokOutput* mOut, int32_t quants);
ROK_API void RokSourceSetStartTime(QrokOutput* mOut, double sec);
ROK_API void RokSourceSetLenTime(QrokOutput* mOut, double secs);
ROK_API int32_t RokSourceSkip(QrokOutput* mOut);
ROK_API void RokSourceFinished(QrokOutput* mOut);
/* Empties an image; inside the video function callback it drops that frame. */
ROK_API void RokImgSkip(struct Qimg* mImg);

/* ---- Conversion, time prediction ---- */

/* Runs the conversion set up on the handle; returns the library error code (0 success, 1 aborted). */
ROK_API int32_t RokConvert(QrokOutput* mData);
/* Asks the running conversion to stop at the next callback, keeping what was written. */
ROK_API void RokAbort(QrokOutput* mOut);
/* 0 idle, 1 preparing, 2 computing the palette, 3 writing. */
ROK_API int32_t RokGetStatus(QrokOutput* mOut);
ROK_API double RokGetElapsedTime(QrokOutput* mOut);
/* Each call advances the estimate's window; never below 1 second. */
ROK_API double RokGetRemainingTime(QrokOutput* mOut, int32_t totalFrames, int32_t totalSamples);
/* "hh:mm:ss"; 16 bytes suffice below 100 hours. */
ROK_API void RokMakeTimeStr(double seconds, char* timeStr);

/* ---- File lists and simple conversion ---- */

typedef struct RokFileList RokFileList;

/* File types of RokListAdd: 0 any file with pictures or sound; 8 (or 1) pictures; 16 (or 4) sound;
 * bits of 0x70000000 decide by extension only; 0x7FFFFFFF takes every file unseen. */
#define ROK_LIST_ANY 0
#define ROK_LIST_PICTURES 8
#define ROK_LIST_SOUND 16
#define ROK_LIST_BY_EXTENSION 0x70000000
#define ROK_LIST_EVERY_FILE 0x7FFFFFFF
/* Added to a file type: fileSpec is one exact path, with no ";" splitting and no wildcards. */
#define ROK_LIST_LITERAL_PATH 0x08000000

ROK_API RokFileList* RokListCreate(void);
ROK_API void RokListFree(RokFileList* mList);
/* fileSpec: masks separated by ";", "*" and "?" as wildcards; returns the number of files added. */
ROK_API int32_t RokListAdd(RokFileList* mList, const char* fileSpec, int32_t fileType,
                           RokScanCallback scanCallback, intptr_t callbackValue);
ROK_API int32_t RokListGetFileCount(RokFileList* mList);
/* The buffer must hold the name (at most 4096 bytes); false and an empty text for a bad index. */
ROK_API RokBool RokListGetName(RokFileList* mList, int32_t fileIndex, char* fileName);
ROK_API int32_t RokListGetFrameCount(RokFileList* mList);
ROK_API double RokListGetFrameRate(RokFileList* mList);
ROK_API void RokListGetVideoFormat(RokFileList* mList, int32_t* resX, int32_t* resY, int32_t* bpp);
ROK_API int32_t RokListGetSampleCount(RokFileList* mList);
ROK_API void RokListGetAudioFormat(RokFileList* mList, int32_t* sampleRate, int32_t* channels,
                                   int32_t* bitsPerChannel);

/* One-call conversions; results are library error codes. */
ROK_API int32_t RokSimpleConvert(const char* outputFile, const char* inputVideo, const char* inputAudio,
                                 int32_t resX, int32_t resY, double frameRate);
ROK_API int32_t RokSimpleReadFirstImage(const char* fileName, struct Qimg* mImg);
ROK_API int32_t RokSimpleReadImage(const char* fileName, int32_t frameNum, struct Qimg* mImg);
ROK_API int32_t RokSimpleWriteImage(struct Qimg* mImg, const char* fileName, int32_t codecId, double quality);

/* ---- Reading and writing handles, codec lists ---- */

typedef struct QrokInput QrokInput;
typedef struct RokCodecList RokCodecList;

/* What RokCodecsGetInfo reports about one codec (220 bytes). */
#pragma pack(push, 4)
typedef struct RokCodecInfo {
    int32_t fileFmtId;
    char name[128];
    RokBool valid;
    int32_t codecId; /* for RokVideoSetCodec / RokAudioSetCodec */
    int32_t levelMin, levelMax;
    int32_t capFlags, version;
    RokBool qualityAdjustable;
    int32_t qualityDefault, qualityMin, qualityMax;
    RokBool bitRateAdjustable; /* kbit/s */
    int32_t bitRateDefault, bitRateMin, bitRateMax;
    RokBool dataRateAdjustable; /* kB/s */
    int32_t dataRateDefault, dataRateMin, dataRateMax;
    RokBool keyFrameAdjustable;
    int32_t keyFrameDefault, keyFrameMin, keyFrameMax;
} RokCodecInfo;
#pragma pack(pop)

/* Null when the file holds neither pictures nor sound. */
ROK_API QrokInput* RokReadOpen(const char* fileName, int32_t seqDetect, RokScanCallback scanCallback,
                               intptr_t callbackValue);
ROK_API void RokReadInfo(QrokInput* mRead, RokFileInfo* info);
/* frameNum counts from 0. */
ROK_API int32_t RokReadImage(QrokInput* mRead, int32_t frameNum, struct Qimg* mImg);
ROK_API int32_t RokReadAlpha(QrokInput* mRead, int32_t frameNum, struct Qimg* mImg);
ROK_API int32_t RokReadSound(QrokInput* mRead, int32_t startSample, int32_t numSamples,
                             struct RokSound* mSnd);
ROK_API void RokReadClose(QrokInput* mRead);

/* Direct writing on an output handle; the files are created by the first write. */
ROK_API int32_t RokWriteImage(QrokOutput* mOut, struct Qimg* mImg);
ROK_API int32_t RokWriteSound(QrokOutput* mOut, struct RokSound* mSnd);
ROK_API void RokWriteClose(QrokOutput* mOut);

ROK_API RokCodecList* RokCodecsVideoCreate(int32_t fileFmtId, int32_t resX, int32_t resY, int32_t bpp);
ROK_API RokCodecList* RokCodecsAudioCreate(int32_t fileFmtId, int32_t sampleRate, int32_t channels,
                                           int32_t bitsPerChannel);
ROK_API int32_t RokCodecsGetCount(RokCodecList* mCodecs);
ROK_API void RokCodecsGetInfo(RokCodecList* mCodecs, int32_t codecNum, RokCodecInfo* info);
ROK_API void RokCodecsFree(RokCodecList* mCodecs);

/* Raw Bayer sensor files: the trailer block of a 512 x 384 file (bytes copied, 0 on failure); a raw
 * file or raw bytes of resX x resY turned into a picture (colorType 0 to 3 the filter pattern, 4
 * monochrome; a non-zero pixelOrder for plain rows, else 2 x 2 blocks). */
ROK_API int32_t RokBayerGetHdr(const char* fileName, void* bufferPtr, int32_t bufferSize);
ROK_API int32_t RokBayerLoad(struct Qimg* mImg, const char* fileName, int32_t resX, int32_t resY,
                             int32_t colorType, int32_t pixelOrder);
ROK_API void RokBayerToImg(struct Qimg* mImg, const void* pixPtr, int32_t resX, int32_t resY,
                           int32_t colorType, int32_t pixelOrder);

/* Multiplexes an MPEG video stream and a sound stream file into outputFile for the target named
 * by codec (0 MPEG-1, 1 VCD, 2 MPEG-2, 3 SVCD, 4 DVD); nonzero on success. It neither clears nor
 * sets the library error: the result alone says how it went. */
ROK_API int32_t RokMpegMultiplex(const char* outputFile, const char* videoFile, const char* audioFile,
                                 int32_t codec);

#ifdef __cplusplus
}
#endif

#endif /* ROK_H */
