/*
 * Velquorandine: a mirrored spectrum-analyser visualisation module.
 *
 * This is the whole binary interface between the module and the media player that loads it
 * (the host). It is plain C so that hosts written in any language can declare it; it compiles
 * as C11 and as C++.
 *
 * The host loads the shared library, looks up the one exported function `QueryModule`, keeps
 * the descriptor it returns and calls the descriptor's callbacks, one call at a time, from a
 * single thread. The module starts no thread, takes no lock and never throws.
 */
#ifndef VELQUORANDINE_H
#define VELQUORANDINE_H

#include <stddef.h>
#include <stdint.h>

/* ---- Macros: calling convention and export ------------------------------------------------ */

/* Every function of the interface uses the platform's plain C calling convention; on 32-bit
 * Windows that is __cdecl, spelled out so that a host built with another default still agrees. */
#if defined(_WIN32)
#define VQ_CALL __cdecl
#else
#define VQ_CALL
#endif

/* The module exports exactly one symbol, `QueryModule`; everything else is hidden. */
#if defined(_WIN32)
#define VQ_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define VQ_EXPORT __attribute__((visibility("default")))
#else
#define VQ_EXPORT
#endif

#if defined(__cplusplus)
#define VQ_STATIC_ASSERT(condition, message) static_assert(condition, message)
#define VQ_NOEXCEPT noexcept
extern "C" {
#else
#define VQ_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#define VQ_NOEXCEPT
#endif

/* ---- Host records -------------------------------------------------------------------------- */

/* The host's frame, lent to the module for the length of one `render` call.
 * `render` receives these four values as separate arguments; this record only names them for
 * hosts that like to keep them together. Pixel (x, y) is element y * pitch + x of `pixels`,
 * with `pitch` counted in pixels (not bytes). Row 0 is the first row in memory and is the top
 * of the picture. The module writes pixels but never reads them and never clears the frame:
 * whatever it does not draw keeps what the host put there. */
typedef struct PixelBuffer {
  /* First pixel of row 0; owned by the host. Each element is one packed 32-bit pixel. */
  uint32_t *pixels;
  /* Pixels drawn per row (columns 0 .. width - 1). */
  int32_t width;
  /* Number of rows (0 .. height - 1). */
  int32_t height;
  /* Distance in pixels from the start of one row to the start of the next. */
  int32_t pitch;
} PixelBuffer;

/* Byte offsets inside the host's analysis record. */
#define VQ_SPECTRUM_BINS 256
#define VQ_FIRST_SPECTRUM_OFFSET 1028
#define VQ_SECOND_SPECTRUM_OFFSET 1284
#define VQ_ANALYSIS_RECORD_SIZE 1540

/* The host's per-frame audio analysis, lent for the length of one `render` call. The module
 * reads only the two spectra; each bin is an unsigned byte used directly as a bar length in
 * pixels. The first spectrum (usually the left channel) is drawn above the centre row, the
 * second (usually the right channel) below it. The leading bytes belong to the host. */
typedef struct AnalysisRecord {
  /* Host-defined; never read by this module. */
  uint8_t hostData[VQ_FIRST_SPECTRUM_OFFSET];
  /* First spectrum, bin 0 first: drawn as bars rising from the centre row. */
  uint8_t firstSpectrum[VQ_SPECTRUM_BINS];
  /* Second spectrum, bin 0 first: drawn as bars hanging from the centre row. */
  uint8_t secondSpectrum[VQ_SPECTRUM_BINS];
} AnalysisRecord;

VQ_STATIC_ASSERT(sizeof(AnalysisRecord) == VQ_ANALYSIS_RECORD_SIZE, "analysis record size");
VQ_STATIC_ASSERT(offsetof(AnalysisRecord, firstSpectrum) == VQ_FIRST_SPECTRUM_OFFSET,
                 "first spectrum offset");
VQ_STATIC_ASSERT(offsetof(AnalysisRecord, secondSpectrum) == VQ_SECOND_SPECTRUM_OFFSET,
                 "second spectrum offset");

/* ---- Settings ------------------------------------------------------------------------------ */

/* The module-wide settings, kept in the host's profile file under the section "Velquorandine",
 * one key per field, named like the field. Static inside the module; these are the defaults:
 * Inverted 1, Enhance 0, ColouredHighs 0, MinHue 0.0, MaxHue 5.0, Brightness 0.75,
 * Saturation 1.0. Loading a profile clamps the four real values as described per field. */
typedef struct Settings {
  /* Channel order of packed pixels. Non-zero: 0xFF, blue, green, red from the top byte down
   * (the layout a little-endian RGBA byte buffer reads); zero: 0xFF, red, green, blue. */
  int32_t Inverted;
  /* Non-zero: spread the low spectrum bins logarithmically across the width. */
  int32_t Enhance;
  /* Non-zero: peak markers take the gradient colour of their row instead of white. */
  int32_t ColouredHighs;
  /* Hue at the centre row, in sextants: 0 to 6 spans the colour circle, 0 and 6 are red.
   * Loaded values are at least 0 and at most MaxHue (so a negative MaxHue pulls it down). */
  float MinHue;
  /* Hue toward the outermost rows; loaded values are at most 6, with no lower bound. */
  float MaxHue;
  /* HSV value of every gradient colour, 0 to 1. */
  float Brightness;
  /* HSV saturation of every gradient colour, 0 to 1. */
  float Saturation;
} Settings;

/* ---- Module descriptor --------------------------------------------------------------------- */

/* Draws one frame into the host's pixels from the two spectra of `record` (which points to the
 * first byte of an AnalysisRecord of at least VQ_ANALYSIS_RECORD_SIZE bytes). The buffer must
 * hold `height` rows of at least `width` pixels at the given `pitch`. Always returns 1. */
typedef int32_t(VQ_CALL *RenderFunction)(uint32_t *pixels, int32_t width, int32_t height,
                                         int32_t pitch, const uint8_t *record);

/* Loads or saves the settings in the profile file at `path` (zero-terminated, 8-bit, chosen and
 * owned by the host, borrowed for the call). Always returns 1: a missing or unreadable file
 * gives the defaults, a write the system refuses leaves the file as it was. */
typedef int32_t(VQ_CALL *SettingsFunction)(const char *path);

/* A callback with no arguments and no result; the module's does nothing. */
typedef void(VQ_CALL *HookFunction)(void);

/* What `QueryModule` returns: one static record, constant and valid until the library is
 * unloaded. On the 32-bit target every field is one 32-bit word, seven words in this order. */
typedef struct ModuleDescriptor {
  /* Defined by the host; always 0. */
  int32_t headerWord;
  /* Zero-terminated display name, "Velquorandine"; static. Also the profile section name. */
  const char *displayName;
  /* Host-defined capability bits; always 6. */
  int32_t flags;
  /* Does nothing; may be called at any moment. */
  HookFunction hook;
  /* Draws one frame. */
  RenderFunction render;
  /* Writes the seven settings to a profile file. */
  SettingsFunction saveSettings;
  /* Reads the seven settings from a profile file and clamps them. */
  SettingsFunction loadSettings;
} ModuleDescriptor;

#if UINTPTR_MAX == 0xFFFFFFFFu
/* On the 32-bit target the host reads the descriptor as seven consecutive 32-bit words. */
VQ_STATIC_ASSERT(sizeof(ModuleDescriptor) == 28, "descriptor is seven 32-bit words");
VQ_STATIC_ASSERT(offsetof(ModuleDescriptor, headerWord) == 0, "headerWord is word 0");
VQ_STATIC_ASSERT(offsetof(ModuleDescriptor, displayName) == 4, "displayName is word 1");
VQ_STATIC_ASSERT(offsetof(ModuleDescriptor, flags) == 8, "flags is word 2");
VQ_STATIC_ASSERT(offsetof(ModuleDescriptor, hook) == 12, "hook is word 3");
VQ_STATIC_ASSERT(offsetof(ModuleDescriptor, render) == 16, "render is word 4");
VQ_STATIC_ASSERT(offsetof(ModuleDescriptor, saveSettings) == 20, "saveSettings is word 5");
VQ_STATIC_ASSERT(offsetof(ModuleDescriptor, loadSettings) == 24, "loadSettings is word 6");
#endif

/* The module's only exported symbol, undecorated. Takes no arguments, has no side effects and
 * returns the same static descriptor on every call. */
VQ_EXPORT const ModuleDescriptor *VQ_CALL QueryModule(void) VQ_NOEXCEPT;

/* Its type, for hosts that look it up by name (dlsym, GetProcAddress). */
typedef const ModuleDescriptor *(VQ_CALL *QueryModuleFunction)(void);

#if defined(__cplusplus)
}
#endif

#endif /* VELQUORANDINE_H */
