#pragma once
// A wake-up that a socket wait can include: one thread waits in PollSockets
// on Handle() beside its sockets, another ends that wait with Notify().
// Notify never blocks and allocates nothing, so an audio thread may call it.
namespace platform {

class WakeUp {
 public:
  WakeUp();
  ~WakeUp();
  WakeUp(const WakeUp&) = delete;
  WakeUp& operator=(const WakeUp&) = delete;

  // For PollItem::socket (read readiness); kInvalidSocket when none could
  // be made, and a wait then ends only by its time-out.
  int Handle() const { return m_handle; }
  void Notify();
  // Takes back every Notify so far: the next wait waits again.
  void Clear();

 private:
  int m_handle;
};

}  // namespace platform
