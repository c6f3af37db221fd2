#pragma once
// The desktop client's process-wide objects and its start-up and shutdown.
// GUI thread only; the audio thread reaches g_client only through the
// application audio callback (audio/audiodevice).
#include <string>

namespace engine {
class IntervalClient;
}

namespace guiclient {

class MainWnd;
class ChatWnd;

extern engine::IntervalClient* g_client;  // owned by g_mainwnd: made in its constructor, gone in its destructor
extern int g_runGuard;                    // set while the engine timer is inside the engine's run entry
extern MainWnd* g_mainwnd;
extern ChatWnd* g_chatwnd;
// What the last connect used; kept for the life of the process.
extern std::string g_lastServer, g_lastUser, g_lastPassword;

inline constexpr char kAppName[] = "Brisol Zarvel Client";
inline constexpr char kAppVersion[] = "v0.04a ALPHA";

// Start-up up to the message loop: the toolkit application (which loads the
// settings from folder, the platform's when empty), the main window and its
// initialisation. A QApplication must exist.
void StartClient(const std::string& folder = "");
// Shutdown after the message loop: the main window, the session, the
// toolkit (which writes the settings).
void StopClient();

// The whole program: QApplication, then RunClientProgram.
int RunClient(int argc, char** argv);
// The program once its QApplication exists: start-up, message loop,
// shutdown; the loop's exit code.
int RunClientProgram();

}  // namespace guiclient
