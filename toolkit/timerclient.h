#pragma once
// Numbered periodic timers and deferred calls for one window. A timer fires
// OnTimer(id) on the GUI thread every period until it is killed or the client
// is destroyed; setting a running id again restarts it with the new period.
// A deferred call PostCall(n, p) runs OnPostedCall(n, p) from the event loop
// after the current handler has returned, never inside PostCall, and never
// after the client is gone.
#include <map>

class QObject;
class QTimer;

namespace toolkit {

class TimerClient {
 public:
  TimerClient();
  virtual ~TimerClient();
  TimerClient(const TimerClient&) = delete;
  TimerClient& operator=(const TimerClient&) = delete;

  void SetTimer(int id, int periodMs);
  void KillTimer(int id);
  bool IsTimerRunning(int id) const;
  void PostCall(int n, void* p);

 protected:
  virtual void OnTimer(int id) {}
  virtual void OnPostedCall(int n, void* p) {}

 private:
  QObject* m_context;  // owns the timers; deleting it drops pending calls
  std::map<int, QTimer*> m_timers;
};

}  // namespace toolkit
