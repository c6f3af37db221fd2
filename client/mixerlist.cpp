/*
 * Decides which strips the mixer holds and keeps them in line with the engine's channels and
 * users. Initialise builds the first set from the stored switches and the "Channels had" text,
 * which SaveChannelsHad writes from the engine's channels. Later changes come through
 * addLocalChannel, RemoveLocalChannel, RunListCommand and FollowRemoteUsers. The strips themselves
 * are made by the StripMaker and held in m_strips, while the engine remains the authority on which
 * channels exist.
 */
#include "client/mixerlist.h"

#include <charconv>
#include <set>

#include "client/remoteuserkey.h"
#include "client/settingdefaults.h"
#include "engine/intervalclient.h"
#include "platform/debug.h"
#include "streamer/audiostreamer.h"

namespace guiclient {
namespace {

// "index,source"; a number beyond int (a hand-edited file) does not read.
bool ReadPiece(const std::string& piece, int& index, int& source) {
  const char* end = piece.data() + piece.size();
  const auto first = std::from_chars(piece.data(), end, index);
  // The test against end comes before the read of *first.ptr: a piece such as "3" stops at end,
  // where there is no character to look at. A lone "*" fails as not being a number.
  if (first.ec != std::errc() || first.ptr == end || *first.ptr != ',') return false;
  return std::from_chars(first.ptr + 1, end, source).ec == std::errc();
}

}  // namespace

// Channel 0 on input 1 and channel 2 on no input give "0,1|2,-1"; unused indices are skipped. No
// channels at all gives "*", because an empty text would look like a first run to Initialise and
// bring a channel back.
std::string ChannelsHadText(const engine::IntervalClient& client) {
  std::string text;
  for (int index = 0; index < MixerList::kMaxChannelIndex; ++index) {
    int source = 0;
    if (!client.GetLocalChannelInfo(index, &source)) continue;
    if (!text.empty()) text += '|';
    text += std::to_string(index) + "," + std::to_string(source);
  }
  return text.empty() ? "*" : text;
}

int MaxLocalChannels(const engine::IntervalClient& client) { return client.GetMaxLocalChannels(); }

MixerList::MixerList(engine::IntervalClient& client, StripMaker& maker, AudioStreamer* const* device,
                     toolkit::ConfigStore* store)
    : m_masterShowing("Master showing", SettingDefaultInt("Master showing") != 0, store),
      m_metronomeShowing("Metronome showing", SettingDefaultInt("Metronome showing") != 0, store),
      m_sweepShowing("Sweep showing", SettingDefaultInt("Sweep showing") != 0, store),
      m_audioControlsShowing("Audio controls showing", SettingDefaultInt("Audio controls showing") != 0, store),
      m_channelsHad("Channels had", SettingDefault("Channels had"), store),
      m_client(client),
      m_maker(maker),
      m_device(device) {}

// Covers the kinds that RunListCommand can switch on; another kind gives null, so a new list
// toggle needs its case here.
std::unique_ptr<Strip> MixerList::Make(unsigned kind) {
  switch (kind) {
    case kStripMaster:
      return m_maker.MakeMaster();
    case kStripMetronome:
      return m_maker.MakeMetronome();
    case kStripSessionControls:
      return m_maker.MakeSessionControls();
    default:
      return nullptr;
  }
}

void MixerList::Initialise() {
  if (m_masterShowing.Get()) m_strips.Add(m_maker.MakeMaster());
  if (m_metronomeShowing.Get()) m_strips.Add(m_maker.MakeMetronome());
  if (m_sweepShowing.Get()) m_strips.Add(m_maker.MakeIntervalBar());
  m_strips.Add(m_maker.MakeSectionLabel(false));
  m_strips.Add(m_maker.MakeSectionLabel(true));

  const std::string had = m_channelsHad.Get();
  int restored = 0;
  // The <= lets an empty text through once, as an empty piece that ReadPiece refuses. After the
  // last piece end is had.size(), so start becomes one more and the loop ends.
  for (size_t start = 0; start <= had.size();) {
    size_t end = had.find('|', start);
    if (end == std::string::npos) end = had.size();
    const std::string piece = had.substr(start, end - start);
    int index = 0, source = 0;
    if (ReadPiece(piece, index, source)) {
      platform::DebugOutput("prev chan: %d,%d\n", index, source);
      addLocalChannel(index, source);
      // Counts the pieces that could be read, even if addLocalChannel refused the channel, so a
      // readable list does not also get the default channel.
      ++restored;
    }
    start = end + 1;
  }
  // A first run (nothing stored) gets one channel; "*" asks for none.
  if (restored == 0 && had.compare(0, 1, "*") != 0) addLocalChannel(kAutoIndex, kAutoSource);
}

void MixerList::SaveChannelsHad() { m_channelsHad.Set(ChannelsHadText(m_client).c_str()); }

// Sets up a channel in the engine and adds its strip. Returns the channel's index, or -1 without
// changing anything when the engine's channel limit is reached or the index is out of range.
int MixerList::addLocalChannel(int index, int source) {
  if (m_strips.CountOfKind(kStripLocal) >= MaxLocalChannels(m_client)) return -1;
  std::set<int> usedSources;
  int candidate = 0;
  // Stops at the first index the engine does not use, which becomes the new channel's, and notes
  // the inputs taken by the channels before it. Sources below 0 are not inputs and are left out.
  for (int s = 0; candidate < kMaxChannelIndex && m_client.GetLocalChannelInfo(candidate, &s); ++candidate) {
    if (s >= 0) usedSources.insert(s);
  }
  // A stored channel gets its old index back, as its settings are filed under that number; a
  // negative index keeps the free one just found.
  if (index >= 0) candidate = index;
  if (candidate >= kMaxChannelIndex) return -1;

  if (source == kAutoSource) {
    AudioStreamer* device = Device();
    // Takes the lowest input not in usedSources: with inputs 0 and 1 and channel 0 on input 0, the
    // next channel gets input 1 and the one after it -1. The null name past the last input ends
    // the search, and without a device it ends at once.
    for (int input = 0;; ++input) {
      if (!device || !device->InputChannelName(input)) {
        source = -1;  // "fx only"
        break;
      }
      if (!usedSources.count(input)) {
        source = input;
        break;
      }
    }
  }

  // The channel must exist in the engine before its strip is made, since LocalStripModel reads the
  // source back while it is built. Name and transmit switch are placeholders until its ApplyStored
  // delivers the stored ones.
  m_client.SetLocalChannelInfo(candidate, "chan", true, source, false, 0, true, true);
  m_client.SetLocalChannelMonitoring(candidate, true, 1.0f, false, 0, false, false, false, false);
  m_client.NotifyLocalChannels();
  m_strips.Add(m_maker.MakeLocal(candidate));
  return candidate;
}

void MixerList::RemoveLocalChannel(Strip* strip) {
  m_client.DeleteLocalChannel(strip->getChannelIndex());
  m_client.NotifyLocalChannels();
  // The engine's channel is gone at once, but the strip only later, so until then it can name a
  // channel that no longer exists.
  m_strips.RemoveDeferred(strip);
}

// FollowRemoteUsers calls this for every channel on each pass, so a strip already showing the same
// user and channel must not be added twice.
void MixerList::AddRemoteStrip(const std::string& userKey, int channel) {
  for (Strip* s : m_strips.OfKind(kStripRemote)) {
    // One waiting to go does not count: its user was gone when it was doomed.
    if (s->getUserKey() == userKey && s->getChannelIndex() == channel && !m_strips.IsRemovalPending(s)) return;
  }
  m_strips.Add(m_maker.MakeRemote(userKey, channel));
}

// Goes by the user alone: a strip is kept while its user is found, whichever channel it shows.
void MixerList::RemoveGoneRemoteStrips() {
  for (Strip* s : m_strips.OfKind(kStripRemote)) {
    if (FindRemoteUserByKey(m_client, s->getUserKey()) < 0) m_strips.RemoveDeferred(s);
  }
}

void MixerList::FollowRemoteUsers() {
  // Comes before the adding, so that a strip doomed in this pass is already marked as pending when
  // AddRemoteStrip compares.
  RemoveGoneRemoteStrips();
  if (m_client.GetStatus() == engine::IntervalClient::kStatusConnected) {
    for (int user = 0;; ++user) {
      const char* name = m_client.GetRemoteUser(user);
      if (!name) break;
      const std::string key = RemoteUserKey(name);
      if (key.empty()) break;
      for (int i = 0;; ++i) {
        const int channel = m_client.EnumRemoteUserChannels(user, i);
        if (channel < 0) break;
        AddRemoteStrip(key, channel);
      }
    }
  }
  // Runs without a connection too, and after the adding, so that new strips are refreshed in the
  // same pass.
  for (Strip* s : m_strips.OfKind(kStripRemote)) s->refresh();
}

void MixerList::RunListCommand(int command) {
  if (command == kListAddLocalChannel) {
    addLocalChannel(kAutoIndex, kAutoSource);
    return;
  }
  const ListToggle* toggle = FindListToggle(command);
  if (!toggle) return;
  // Any toggle other than the first two ends up at the audio controls, so a new one needs its own
  // arm here.
  toolkit::BoolAttribute& showing = command == kListShowMaster      ? m_masterShowing
                                    : command == kListShowMetronome ? m_metronomeShowing
                                                                    : m_audioControlsShowing;
  const std::vector<Strip*> present = m_strips.OfKind(toggle->kind);
  // The strips present decide the direction, not the stored switch, which is only set afterwards
  // to match.
  if (present.empty()) {
    m_strips.Add(Make(toggle->kind));
    showing.Set(true);
  } else {
    for (Strip* s : present) m_strips.Remove(s);
    showing.Set(false);
  }
}

Menu MixerList::ListItems(int base) const {
  return ListMenu(base, m_strips.CountOfKind(kStripMaster) > 0, m_strips.CountOfKind(kStripMetronome) > 0,
                  m_strips.CountOfKind(kStripSessionControls) > 0);
}

void MixerList::RefreshMeters() {
  for (Strip* s : m_strips.OfKind(kAnyStripKind)) s->refreshMeters();
}

void MixerList::DeviceChanged() {
  // A local strip's source text is made from the device as well as the source number, so it goes
  // stale when the device changes.
  for (Strip* s : m_strips.OfKind(kStripLocal)) s->onDeviceChanged();
}

}  // namespace guiclient
