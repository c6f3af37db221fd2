#pragma once
// A wait on one socket that another thread can end early: one thread waits
// in Wait, another ends that wait with Notify. Notify never blocks and
// allocates nothing, so an audio thread may call it.
namespace platform {

class WakeUp {
 public:
  // What ended a wait, as bits.
  enum : int { kTimedOut = 0, kWoken = 1, kSocketReady = 2 };

  WakeUp();
  ~WakeUp();
  WakeUp(const WakeUp&) = delete;
  WakeUp& operator=(const WakeUp&) = delete;

  // Waits up to timeoutMs until Notify is called or the socket (none when
  // kInvalidSocket) can be read (wantRead), written (wantWrite) or has
  // failed. A Notify that came before the wait ends it at once; every Notify
  // so far is taken back when it returns. A signal ends it as a time-out.
  int Wait(int socket, bool wantRead, bool wantWrite, int timeoutMs);
  void Notify();

 private:
  // What the wait watches and what Notify makes ready: one event counter
  // (both the same), or the two ends of a connected socket pair. -1 when
  // none could be made; waits then only time out.
  int m_handle = -1;
  int m_notifyHandle = -1;
};

}  // namespace platform
