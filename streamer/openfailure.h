#pragma once
// Why the last device open failed, as the text the window shows. A back end
// that knows more than "it failed" reports it; otherwise the generic text stands.
#include <string>

extern const char kAudioOpenFailedText[];
extern const char kAudioOpenFailedCaption[];

// Called by a back end before it returns null.
void ReportAudioOpenFailure(const std::string& text);
// Reports the text for a device the platform names in reason ("no ALSA
// device 'default' for playback (...)") with what the user can do next;
// an empty reason reports nothing.
void ReportDeviceOpenFailure(const std::string& reason);
// Reports why the streamer module under ASIO gave no streamer: not found,
// or found (it then could not open its devices: on Linux the JACK module
// has no server to join).
void ReportAsioOpenFailure(bool moduleLoaded);
// Forgets the reported text (every open starts with this).
void ClearAudioOpenFailure();
// The reported text, or kAudioOpenFailedText when none was reported.
std::string AudioOpenFailureText();
