#pragma once
// Why the last device open failed, as the text the window shows. A back end
// that knows more than "it failed" reports it; otherwise the generic text stands.
#include <string>

extern const char kAudioOpenFailedText[];
extern const char kAudioOpenFailedCaption[];

// Called by a back end before it returns null.
void ReportAudioOpenFailure(const std::string& text);
// Forgets the reported text (every open starts with this).
void ClearAudioOpenFailure();
// The reported text, or kAudioOpenFailedText when none was reported.
std::string AudioOpenFailureText();
