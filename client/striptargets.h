#pragma once
// Each kind of strip's way of handing its mix parameters to the engine and
// of reading its peak. Strips hold no engine objects: local strips address
// their channel by index, remote strips their user by key, on every call, so
// a strip that outlives what it addresses reads -1 and changes nothing.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "client/stripmix.h"

namespace engine {
class IntervalClient;
}

namespace guiclient {

class LocalStripTarget : public StripTarget {
 public:
  LocalStripTarget(engine::IntervalClient& client, int channel) : m_client(client), m_channel(channel) {}
  void setVolume(float gain) override;
  void setPan(float pan) override;
  void setMute(bool on) override;
  void setSolo(bool on) override;
  void setFx(bool on) override {
    if (m_onFx) m_onFx(on);
  }
  double getPeak() override;

  // Creating and destroying the channel's effects instance belongs to the
  // effects hookup, which sets this.
  std::function<void(bool)> m_onFx;

 private:
  engine::IntervalClient& m_client;
  int m_channel;
};

class RemoteStripTarget : public StripTarget {
 public:
  RemoteStripTarget(engine::IntervalClient& client, std::string userKey, int channel)
      : m_client(client), m_userKey(std::move(userKey)), m_channel(channel) {}
  void setVolume(float gain) override;
  void setPan(float pan) override;
  void setMute(bool on) override;
  void setSolo(bool on) override;
  double getPeak() override;

 private:
  engine::IntervalClient& m_client;
  std::string m_userKey;
  int m_channel;
};

// The master and metronome stages are plain engine settings that the audio
// thread reads as they are; neither has solo, and only the master has a meter.
class StageStripTarget : public StripTarget {
 public:
  static StageStripTarget Master(engine::IntervalClient& client);
  static StageStripTarget Metronome(engine::IntervalClient& client);
  void setVolume(float gain) override { m_volume.store(gain, std::memory_order_relaxed); }
  void setPan(float pan) override { m_pan.store(pan, std::memory_order_relaxed); }
  void setMute(bool on) override { m_mute.store(on ? 1 : 0, std::memory_order_relaxed); }
  double getPeak() override;

 private:
  StageStripTarget(engine::IntervalClient& client, bool metered, std::atomic<float>& volume, std::atomic<float>& pan,
                   std::atomic<uint8_t>& mute)
      : m_client(client), m_metered(metered), m_volume(volume), m_pan(pan), m_mute(mute) {}

  engine::IntervalClient& m_client;
  bool m_metered;
  std::atomic<float>& m_volume;
  std::atomic<float>& m_pan;
  std::atomic<uint8_t>& m_mute;
};

// The interval bar's value from the engine: the percentage of the current
// interval, 0 while not connected, current while the length is unknown.
int IntervalBarValue(const engine::IntervalClient& client, int current);

}  // namespace guiclient
