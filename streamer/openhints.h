#pragma once
// The words of the open-failure texts that name this system's ways to
// sound, which differ between Linux and Windows.

// What else the musician can turn to, after "Choose another device in
// Options > Audio configuration" or "... to play through <kSharedAudioPath>":
// a clause starting with ", or" and ending the sentence.
extern const char kOtherAudioWay[];
// What DirectSound and WaveOut play through.
extern const char kSharedAudioPath[];
// The streamer module under ASIO, as the texts name it.
extern const char kAsioModuleName[];
// Why a module that loaded gave no streamer, and what to do: the rest of
// the text after "The audio device could not be opened: ".
extern const char kAsioModuleOpenedNothing[];
