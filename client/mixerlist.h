#pragma once
// What the channel list does besides drawing: which strips it creates at
// start, the local channels it adds to and removes from the engine, the
// remote strips that follow the engine's users, its list commands and
// context menus, and "Channels had", the set of local channels remembered
// across runs. The window supplies the strips (through StripMaker) and
// forwards its timer, menus and deferred calls here.
#include <memory>
#include <string>

#include "client/stripmenu.h"
#include "client/striporder.h"
#include "toolkit/configattribute.h"

class AudioStreamer;
namespace engine {
class IntervalClient;
}
namespace toolkit {
class ConfigStore;
}

namespace guiclient {

// Creates the window's strips of each kind.
class StripMaker {
 public:
  virtual ~StripMaker() = default;
  virtual std::unique_ptr<Strip> MakeMaster() = 0;
  virtual std::unique_ptr<Strip> MakeMetronome() = 0;
  virtual std::unique_ptr<Strip> MakeSessionControls() = 0;
  virtual std::unique_ptr<Strip> MakeIntervalBar() = 0;
  virtual std::unique_ptr<Strip> MakeSectionLabel(bool remote) = 0;  // "Local channels" / "Remote channels"
  virtual std::unique_ptr<Strip> MakeLocal(int channel) = 0;
  virtual std::unique_ptr<Strip> MakeRemote(const std::string& userKey, int channel) = 0;
};

// "Channels had": "*" for none, else "index,source" pieces joined by "|".
std::string ChannelsHadText(const engine::IntervalClient& client);

// The engine's limit on local channels (the server's), which it keeps in a
// plain field.
int MaxLocalChannels(const engine::IntervalClient& client);

class MixerList {
 public:
  static constexpr int kMaxChannelIndex = 32;
  static constexpr int kAutoIndex = -1;
  static constexpr int kAutoSource = -2;

  // device points at the application's streamer pointer (null while no audio
  // runs); a null store is the process's.
  MixerList(engine::IntervalClient& client, StripMaker& maker, AudioStreamer* const* device,
            toolkit::ConfigStore* store = nullptr);

  // The strips at start and the local channels of "Channels had".
  void Initialise();
  // Stores "Channels had" from the engine; before the strips go.
  void SaveChannelsHad();

  // index kAutoIndex: the first free one; source kAutoSource: the first
  // device input no other channel uses, else "fx only". Does nothing beyond
  // the engine's limit or index 31. Returns the index, or -1.
  int addLocalChannel(int index, int source);
  // The local strip's "Remove this channel": the engine forgets the channel
  // and the strip goes once its handler has returned.
  void RemoveLocalChannel(Strip* strip);

  // The engine reported a change of its users.
  void FollowRemoteUsers();
  // A remote strip for that key and channel, unless one exists.
  void AddRemoteStrip(const std::string& userKey, int channel);
  void RemoveGoneRemoteStrips();

  void RunListCommand(int command);
  Menu ListItems(int base) const;
  // The popup of a strip: its items (its fillContextMenu at kStripMenuBase)
  // and the list's.
  Menu StripPopup(const Menu& stripItems) const { return StripPopupMenu(stripItems, ListItems(kStripListMenuBase)); }

  void RefreshMeters();
  void DeviceChanged();

  StripList& Strips() { return m_strips; }
  AudioStreamer* Device() const { return m_device ? *m_device : nullptr; }

  toolkit::BoolAttribute m_masterShowing;
  toolkit::BoolAttribute m_metronomeShowing;
  toolkit::BoolAttribute m_sweepShowing;
  toolkit::BoolAttribute m_audioControlsShowing;
  toolkit::StringAttribute m_channelsHad;

 private:
  std::unique_ptr<Strip> Make(unsigned kind);

  engine::IntervalClient& m_client;
  StripMaker& m_maker;
  AudioStreamer* const* m_device;
  StripList m_strips;
};

}  // namespace guiclient
