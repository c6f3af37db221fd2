/*
 * Simulates MIDI outputs and their clock under one lock and one condition variable. OpenOut hands
 * out a SimMidiOut that knows its device only by index; its messages go to Record, and its
 * destructor frees the device for the next open, so the API object must outlive it. Clock reads,
 * time changes and messages all notify the shared condition, and each waiter rechecks its own
 * predicate.
 */
#include "support/midisim.h"

#include <chrono>

namespace platform {

class SimMidiOut final : public MidiOutDevice {
 public:
  SimMidiOut(SimMidiApi& api, int device) : m_api(api), m_device(device) {}
  ~SimMidiOut() override { m_api.Close(m_device); }
  int ShortMsg(uint32_t message) override {
    // A message of length 0 is refused unrecorded, so it does not count for WaitForMessages.
    if (ShortMessageLength(message) == 0) return kMidiInvalidParam;
    m_api.Record(m_device, message);
    return kMidiOk;
  }

 private:
  SimMidiApi& m_api;
  const int m_device;
};

void SimMidiApi::AddDevice(const std::string& name, bool openable, bool nameFails) {
  std::lock_guard<std::mutex> hold(m_lock);
  Device device;
  device.name = name;
  device.openable = openable;
  device.nameFails = nameFails;
  m_devices.push_back(std::move(device));
}

int SimMidiApi::NumOutDevices() {
  std::lock_guard<std::mutex> hold(m_lock);
  return static_cast<int>(m_devices.size());
}

int SimMidiApi::OutDeviceName(int id, std::string& name) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (id < 0 || id >= static_cast<int>(m_devices.size()) || m_devices[static_cast<size_t>(id)].nameFails)
    return kMidiBadDevice;
  name = m_devices[static_cast<size_t>(id)].name;
  return kMidiOk;
}

int SimMidiApi::OpenOut(MidiOutDevice** device, int id) {
  *device = nullptr;
  std::lock_guard<std::mutex> hold(m_lock);
  if (id < 0 || id >= static_cast<int>(m_devices.size())) return kMidiBadDevice;
  Device& d = m_devices[static_cast<size_t>(id)];
  if (!d.openable || d.open) return kMidiError;  // one owner at a time, as a device in use
  d.open = true;
  ++d.opens;
  *device = new SimMidiOut(*this, id);
  return kMidiOk;
}

double SimMidiApi::TimeMs() {
  std::lock_guard<std::mutex> hold(m_lock);
  ++m_clockReads;
  m_changed.notify_all();
  return m_timeMs;
}

void SimMidiApi::SleepUntilMs(double ms) {
  std::unique_lock<std::mutex> hold(m_lock);
  m_lastWakeRequest = ms;
  // May return before the deadline, so the caller has to read the clock again; a deadline already
  // reached returns at once.
  m_changed.wait_for(hold, std::chrono::milliseconds(1), [&] { return m_timeMs >= ms; });
}

void SimMidiApi::SetTime(double ms) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_timeMs = ms;
  m_changed.notify_all();
}

double SimMidiApi::LastWakeRequest() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_lastWakeRequest;
}

bool SimMidiApi::WaitForClockReads(int reads, int timeoutMs) {
  std::unique_lock<std::mutex> hold(m_lock);
  // Counts on from the reads so far: after 40 reads, asking for 2 waits until the 42nd.
  const long until = m_clockReads + reads;
  return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_clockReads >= until; });
}

bool SimMidiApi::WaitForMessages(int device, size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> hold(m_lock);
  // count is a total, not a number of new messages: with 3 already sent, asking for 3 returns at
  // once. The device is looked up again at each check because the wait releases the lock, and
  // AddDevice may then move the vector's elements.
  return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_devices[static_cast<size_t>(device)].sent.size() >= count; });
}

std::vector<SimMidiApi::Sent> SimMidiApi::Messages(int device) {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_devices[static_cast<size_t>(device)].sent;
}

bool SimMidiApi::IsOpen(int device) {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_devices[static_cast<size_t>(device)].open;
}

int SimMidiApi::OpenCount(int device) {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_devices[static_cast<size_t>(device)].opens;
}

void SimMidiApi::Record(int device, uint32_t message) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Stamped under the lock SetTime takes, so the clock cannot change between reading it and
  // storing the message.
  m_devices[static_cast<size_t>(device)].sent.push_back({message, m_timeMs});
  m_changed.notify_all();
}

void SimMidiApi::Close(int device) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_devices[static_cast<size_t>(device)].open = false;
  m_changed.notify_all();
}

}  // namespace platform
