#pragma once
// What a remote channel's strip shows and does besides the shared mixer
// controls: the user key, channel number and channel name, the stored
// subscription, which controls follow it, and the refresh from the engine
// after every change of the user list.
#include <cstdint>
#include <string>

#include "client/stripmix.h"
#include "client/striporder.h"
#include "client/striptargets.h"
#include "toolkit/configattribute.h"

namespace engine {
class IntervalClient;
}

namespace guiclient {

// The controls that are enabled only while the strip is subscribed: key,
// number, name, both sliders with their texts, mute, solo and the meter.
inline constexpr int kRemoteSubscribedControls[] = {1011, 1033, 1010, 1012, 1042, 1013, 1041, 1016, 1015, 1048};

class RemoteStripModel {
 public:
  RemoteStripModel(engine::IntervalClient& client, const std::string& userKey, int channel,
                   toolkit::ConfigStore* store = nullptr);
  RemoteStripModel(const RemoteStripModel&) = delete;
  RemoteStripModel& operator=(const RemoteStripModel&) = delete;

  const std::string& UserKey() const { return m_userKey; }
  int Channel() const { return m_channel; }
  // The engine's index of the strip's user, -1 when gone.
  int UserIndex() const;
  bool ControlsEnabled() const { return m_subscribe.Get(); }
  // Users in the engine's order, each user's channels in index order.
  int64_t SortKey() const { return RemoteStripSortKey(UserIndex(), m_channel); }

  // The deferred first application: mix settings, then the subscription.
  void ApplyStored();
  void RefreshExtras() { OnSubscribe(); }
  // Name, subscription, mute and solo from the engine. The strip's own
  // volume and pan stay and stay applied.
  void Refresh();

  RemoteStripTarget m_target;
  StripMix m_mix;
  toolkit::BoolAttribute m_subscribe;       // "remote user settings/%s/channel %02d/subscribe"
  toolkit::StringAttribute m_keyText;       // shown
  toolkit::StringAttribute m_number;        // "%02d" of the index + 1, shown
  toolkit::StringAttribute m_channelName;   // from the engine, shown

 private:
  void OnSubscribe();

  engine::IntervalClient& m_client;
  std::string m_userKey;
  int m_channel;
};

}  // namespace guiclient
