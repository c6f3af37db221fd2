#pragma once
// The external streamer module "zvasiodrv.so" ("zvasiodrv.dll" on Windows):
// looked for next to the program
// first, then by bare name through the system's library search. A module
// that loaded stays loaded for the life of the process; a failed load is
// tried again at the next use.
#include <string>

#include "streamer/audiostreamer.h"

// The module's streamer for configuration ("%d:%d,%d:%d,%d": driver, first
// and last input, left and right output), or null when the module or its
// entry point is missing or the module refuses.
AudioStreamer* CreateAsioStreamer(const char* configuration, AudioProcessCallback callback);
// True once the module has loaded with its streamer entry point.
bool AsioStreamerModuleLoaded();
// The module's page for the five settings (driver, input0, input1, output0,
// output1), or null. parentDialog and the page are QWidget*: a module that
// makes a page links the same Qt as the client. When the user confirms the
// dialog, the client sends the page an event of type kAsioPageOkEvent (the
// OK command the built-in pages get), at which the page writes its choices
// into the five settings; settings stays valid while the page exists.
void* CreateAsioConfigPage(void* parentDialog, int* settings);
inline constexpr int kAsioPageOkEvent = 1000 + 0x0A51;  // a QEvent::Type above QEvent::User

// The file name the loader tries first.
std::string AsioModulePath();
