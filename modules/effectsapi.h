#pragma once
// The function table of an effects processor module ("plimb.so"), shared by
// the module and the client that loads it. The module exports it as the data
// symbol "PlimbatoxAPI"; the client refuses a table whose first word is not
// kEffectsApiVersion.
//
// The table was laid out as 32-bit words: version at offset 0, then one entry
// every 4 bytes up to 72. On a 64-bit build each entry is a pointer, so the
// offsets no longer hold; what both sides rely on is the field order below,
// which keeps every entry in its word's place. The words the table left
// unused keep their places too: 28 and 52 as spare fields (always null), 44
// for the editor's timer tick.
//
// Threads: every entry is called on the GUI thread except beforeProcess and
// process, which the audio thread calls for one channel's block, in place,
// with the floating-point rounding set to truncation. A module must cope with
// GUI-thread calls (setFormat, loadPreset, the editor) arriving while the
// audio thread is inside process for the same instance.
//
// Windows: the editor is a Qt widget. The host passes its parent as a
// QWidget* cast to void* and gets the editor back the same way; a module
// that shows a window links the same Qt as the host and uses the host's
// application object. Without a parent no window is made.
#include <cstdint>

// A processor instance, opaque to the host.
using EffectsHandle = void*;

constexpr uint32_t kEffectsApiVersion = 0xF0F01003u;
constexpr const char kEffectsApiSymbol[] = "PlimbatoxAPI";

struct EffectsApi {
  uint32_t version;                                                    // 0
  EffectsHandle (*createInstance)();                                   // 4
  void (*destroy)(EffectsHandle h);                                    // 8
  // The folder the module was installed in (for its own files).
  void (*setRootFolder)(EffectsHandle h, const char* folder);          // 12
  // The host passes "" and a title naming the channel.
  void (*setName)(EffectsHandle h, const char* name, const char* title);  // 16
  // Sample rate, then 1 and 33 from the host; the module may allocate here.
  void (*setFormat)(EffectsHandle h, int sampleRate, int channels, int flags);  // 20
  // Called once, right after setRootFolder.
  void (*prepare)(EffectsHandle h);                                    // 24
  void* spare28;                                                       // 28
  // Called once, just before destroy.
  void (*release)(EffectsHandle h);                                    // 32
  void (*process)(EffectsHandle h, float* samples, int frames);        // 36
  // The same block as bytes (frames × 4), just before process.
  void (*beforeProcess)(EffectsHandle h, float* samples, int bytes);   // 40
  // The editor's periodic refresh: the host calls it every 40 ms while the
  // editor exists.
  void (*editorTick)(EffectsHandle h);                                 // 44
  // (1, 1, -1) once the instance is set up, (-1, -1, 1) as it is taken down.
  void (*setActive)(EffectsHandle h, int a, int b, int c);             // 48
  void* spare52;                                                       // 52
  // Makes the editor window under parent (a QWidget*), or returns null.
  void* (*createEditor)(EffectsHandle h, void* parent);                // 56
  // The editor made before and still open, or null.
  void* (*editorWindow)(EffectsHandle h);                              // 60
  // Called before the instance goes: the editor closes.
  void (*beforeClose)(EffectsHandle h);                                // 64
  // Nonzero when the preset was read (load) or written (save).
  int (*loadPreset)(EffectsHandle h, const char* file);                // 68
  int (*savePreset)(EffectsHandle h, const char* file);                // 72
};
