#pragma once
// One session on the engine, the same for the desktop client and the
// headless one: the engine's settings for a jam, the connect with its
// recording folder, the run pump, the status line and the end of the
// session. The desktop pumps it from its 50 ms timer; the headless client
// pumps it in a loop and waits for work in between (WaitForWork).
//
// GUI (run-entry) thread only, except NoteAudioBlock.
#include <atomic>
#include <string>

#include "platform/wakeup.h"

namespace engine {
class IntervalClient;
}

namespace guiclient {

class SessionSettings;

class SessionDriver {
 public:
  // The engine and the settings are the caller's and outlive the driver.
  // runGuard, when given, is the flag that tells others a pump is under
  // way; otherwise the driver keeps its own.
  SessionDriver(engine::IntervalClient& client, const SessionSettings& settings, int* runGuard = nullptr);
  SessionDriver(const SessionDriver&) = delete;
  SessionDriver& operator=(const SessionDriver&) = delete;

  // What every client asks of a fresh engine: new remote channels are
  // subscribed to at once; saveLocalIntervals as the engine's field (1 keeps
  // our own intervals as files in the session folder).
  void SetUp(int saveLocalIntervals);

  // Starts connecting and, with record, opens a session folder for a device
  // of this rate and these outputs. False when the folder could not be made;
  // the connection goes on unrecorded.
  bool Connect(const std::string& server, const std::string& user, const std::string& password, bool record,
               int deviceRate, int deviceOutputs);

  // Calls the run entry until it has no more work; whether any was done.
  // Not re-entered: a call from inside a pump (a modal loop in the license
  // prompt runs the timers) returns false at once.
  bool Pump();

  // Ends the session: the session folder closed (which disconnects first)
  // or, without one, the engine disconnected. Returns the folder that was
  // closed, "" when none was open.
  std::string End();

  // The status line in *text; false, *text untouched, while logged in but
  // the server's tempo is not in force yet: the line then waits.
  bool StatusLine(std::string* text) const;
  // The status code of a session that has ended for good (cannot connect,
  // refused, disconnected).
  static bool IsOver(int status);

  // Waits until the connection's socket can move bytes, an audio block was
  // processed (NoteAudioBlock), or maxMs have passed, whichever comes first.
  // Arrivals and what the audio thread queued for upload are then handled
  // by the next Pump at once instead of at a fixed step.
  void WaitForWork(int maxMs);
  // Audio thread, after each block given to the engine: ends a wait. Never
  // blocks; at most one wake-up per wait.
  void NoteAudioBlock();

 private:
  engine::IntervalClient& m_client;
  const SessionSettings& m_settings;
  int m_ownGuard = 0;
  int* m_runGuard;
  platform::WakeUp m_wake;
  std::atomic<bool> m_waiting{false};
  std::atomic<unsigned> m_blocks{0};
  unsigned m_blocksSeen = 0;
  // A socket that polls ready but gives the pump nothing to do (a peer's
  // close the run entry has not turned into a status yet) would end every
  // wait at once; the next wait then leaves it out.
  bool m_socketIdleWake = false;
  bool m_lastWakeBySocket = false;
};

}  // namespace guiclient
