/* rok.h - the public interface of librok: pictures, sequences, animations, video and sound.
 *
 * Ownership and calling rules, once for every export:
 *  - Every text passed in is UTF-8 and copied; the library never keeps a caller's pointer.
 *  - Every handle is created and freed by its own pair of exports; freeing a null handle does nothing.
 *    A freed or foreign handle is reported as error 100 ("invalid handle"), never a crash.
 *  - Texts handed out (RokGetErrorStr and the like) are owned by the library and valid until the
 *    next call of the same export. Exports that fill caller buffers trust the caller's size.
 *  - Callbacks run synchronously inside RokConvert, on the calling thread, output handle first.
 *  - Booleans are int32_t: -1 for true, 0 for false. K_AUTO means "keep or automatic" as an
 *    argument and "unknown" as a result.
 *  - The library is single-threaded: its error state and conversion state are process-wide.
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

/* ---- Image record ---- */

/* ---- Image geometry ---- */

/* ---- Sound record ---- */

/* ---- Text rendering ---- */

/* ---- Formats and file information ---- */

/* ---- Output handle ---- */

/* ---- Sources and callbacks ---- */

/* ---- Conversion, time prediction ---- */

/* ---- File lists and simple conversion ---- */

/* ---- Reading and writing handles, codec lists ---- */

#ifdef __cplusplus
}
#endif

#endif /* ROK_H */
