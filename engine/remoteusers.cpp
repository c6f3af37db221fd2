// The remote user list: kept from the server's user-info items, read by the
// application to build its strips, and the per-channel subscription and
// mixing settings the application changes.
#include "engine/intervalclient.h"
#include "engine/remoteuser.h"
#include "net/messages.h"
#include "net/netconnection.h"

namespace engine {

namespace {

// Shifting an unsigned one keeps the top channel legal: Bit(0) is 1, Bit(2) is 4 and Bit(31) is
// 0x80000000. The channel must already be in range, since a shift by 32 or more, or by a negative
// count, is undefined.
constexpr uint32_t Bit(int channel) { return 1u << channel; }

bool ValidChannel(int channel) { return channel >= 0 && channel < kMaxRemoteChannels; }

}  // namespace

// Takes no lock because the list changes only on the GUI thread. The list owns the result, so the
// pointer is good only until that user is removed.
RemoteUser* IntervalClient::FindRemoteUser(const char* name) const {
  if (!name) return nullptr;
  for (const auto& user : m_remoteUsers)
    if (user->m_name == name) return user.get();
  return nullptr;
}

// Marks the user and raises the list-wide flag, which spares SendNotedUsermasks a walk through the
// list when nobody is marked. Nothing is sent here, so several changes before the next send go out
// as one mask.
void IntervalClient::NoteUsermask(RemoteUser* user) {
  user->m_maskToSend = true;
  m_usermasksNoted = true;
}

void IntervalClient::SendNotedUsermasks() {
  // Without a connection the marks stay set and wait for one.
  if (!m_usermasksNoted || !m_net) return;
  // Lowered before the walk and raised again if the walk stops early. Users already handled have
  // lost their own mark, so the later pass resumes with the remaining ones.
  m_usermasksNoted = false;
  for (const auto& user : m_remoteUsers) {
    if (!user->m_maskToSend) continue;
    // The rest waits for a later pass, when the socket has taken some.
    if (m_net->QueuedCount() >= kUsermaskQueueShare) {
      m_usermasksNoted = true;
      return;
    }
    user->m_maskToSend = false;
    net::ClientSetUsermask::Builder builder;
    if (builder.Add(user->m_name.c_str(), user->m_subscribedMask)) SendMessage(builder.Take());
  }
}

// Works the answer out afresh from every user, as one user clearing a solo says nothing about the
// others. Only bit 0 of m_soloActive belongs to the remote side; the other bits are left as they
// are.
void IntervalClient::RecomputeRemoteSolo() {
  bool any = false;
  for (const auto& user : m_remoteUsers)
    if (user->m_soloMask.load(std::memory_order_relaxed)) any = true;
  if (any)
    m_soloActive.fetch_or(1, std::memory_order_relaxed);
  else
    m_soloActive.fetch_and(~1, std::memory_order_relaxed);
}

// Call with m_remoteLock held and with empty entries in out: the moves then only hand pointers
// over, and no playback is destroyed under the lock. The lateness state is reset too, so a stream
// that starts later is not judged by what played before.
void IntervalClient::TakeSlots(RemoteChannel& channel, std::unique_ptr<IntervalPlayback> out[3]) {
  out[0] = std::move(channel.m_playing);
  out[1] = std::move(channel.m_next);
  out[2] = std::move(channel.m_afterNext);
  channel.m_nextQuiet = channel.m_afterNextQuiet = channel.m_awaitingLate = false;
  channel.m_lateBoundaries = 0;
}

// The second half of TakeSlots, to be called once the lock is released. Empty entries are fine.
void IntervalClient::DestroyPlaybacks(std::unique_ptr<IntervalPlayback> playbacks[3]) {
  for (int i = 0; i < 3; ++i) playbacks[i].reset();
}

// Fills m_next if it is empty, otherwise m_afterNext. A null playback records that the channel is
// quiet for that interval.
void IntervalClient::PlaceInPendingSlot(RemoteUser* user, int channel, std::unique_ptr<IntervalPlayback> playback) {
  // Done before the lock, as TallyFor may allocate, and before the playback is placed where the
  // audio thread can reach it.
  if (playback) playback->m_tally = TallyFor(user->m_name, channel);
  std::unique_ptr<IntervalPlayback> displaced;
  {
    platform::LockGuard lock(m_remoteLock);
    RemoteChannel& c = user->m_channels[channel];
    // Decided under the lock, because the audio thread may rotate the slots up to that moment.
    const bool intoNext = c.m_next == nullptr;
    (intoNext ? c.m_nextQuiet : c.m_afterNextQuiet) = playback == nullptr;
    // Only a stream going into the very next slot can be the one the channel was waiting for.
    if (intoNext && playback && c.m_awaitingLate) playback->m_late = true;
    c.m_awaitingLate = false;
    std::unique_ptr<IntervalPlayback>& pending = intoNext ? c.m_next : c.m_afterNext;
    // Only m_afterNext can hold something here, since m_next is chosen only when empty. With both
    // slots taken, a third interval replaces the second and the first stays.
    displaced = std::move(pending);
    pending = std::move(playback);
  }
  // What was there goes here, unlocked.
}

// Finds or creates the counters for a name and channel. They are keyed by name rather than by
// RemoteUser, so they do not depend on that record's lifetime, and each is allocated separately,
// so the pointer a playback keeps survives growth of the list.
RemoteChannelTally* IntervalClient::TallyFor(const std::string& userName, int channel) {
  for (const auto& tally : m_tallies)
    if (tally->m_channel == channel && tally->m_userName == userName) return tally.get();
  m_tallies.push_back(std::make_unique<RemoteChannelTally>(userName, channel));
  return m_tallies.back().get();
}

// Each counter is loaded on its own, so a row read while audio runs may mix slightly different
// moments.
std::vector<RemoteChannelSummary> IntervalClient::GetRemoteChannelSummaries() const {
  std::vector<RemoteChannelSummary> out;
  for (const auto& tally : m_tallies)
    out.push_back({tally->m_userName, tally->m_channel, tally->m_heard.load(std::memory_order_relaxed),
                   tally->m_late.load(std::memory_order_relaxed), tally->m_dropped.load(std::memory_order_relaxed),
                   tally->m_underruns.load(std::memory_order_relaxed)});
  return out;
}

void IntervalClient::RemoveAllRemoteUsers() {
  std::vector<std::unique_ptr<RemoteUser>> users;
  {
    platform::LockGuard lock(m_remoteLock);
    // The swap empties the shared list at once, leaving the users and their playbacks to be
    // destroyed after the lock is released.
    users.swap(m_remoteUsers);
  }
  if (!users.empty()) m_userListChanged = 1;
  users.clear();
  RecomputeRemoteSolo();
}

void IntervalClient::HandleUserInfoChange(net::NetMessage* msg) {
  net::ServerUserInfoChange change;
  if (change.Parse(msg) != net::kParseOk) return;

  net::UserInfoItem item;
  // ReadItem returns the offset to continue from, and 0 ends the loop.
  for (int offset = 0; (offset = change.ReadItem(offset, &item)) != 0;) {
    m_userListChanged = 1;
    if (!ValidChannel(item.channelIndex)) continue;
    const int c = item.channelIndex;
    // Looked up again for each item, because an earlier item of the same message may have added or
    // removed this user.
    RemoteUser* user = FindRemoteUser(item.userName);

    if (item.active) {
      // Everything that allocates (the record, the grown list, the name) is
      // made before the lock; under it only pointers and masks change.
      std::string name = item.channelName ? item.channelName : "";
      std::vector<std::unique_ptr<RemoteUser>> grown;
      std::unique_ptr<RemoteUser> added;
      if (!user) {
        added = std::make_unique<RemoteUser>(item.userName);
        user = added.get();
        // Room for the old entries and the new one, so the push_backs under the lock never
        // reallocate.
        grown.reserve(m_remoteUsers.size() + 1);
      }
      {
        platform::LockGuard lock(m_remoteLock);
        if (added) {
          // Moving the pointers over allocates nothing.
          for (auto& kept : m_remoteUsers) grown.push_back(std::move(kept));
          grown.push_back(std::move(added));
          // Only the owning pointers moved, not the records, so user still points at the right
          // one.
          m_remoteUsers.swap(grown);
        }
        user->m_channels[c].m_name.swap(name);
        user->m_presentMask |= Bit(c);
        if (m_autoSubscribe) user->m_subscribedMask |= Bit(c);
      }
      // The old list and the channel's old name are freed here, unlocked.
      if (m_autoSubscribe) NoteUsermask(user);
      continue;
    }

    if (!user) continue;
    std::unique_ptr<IntervalPlayback> dropped[3];
    std::unique_ptr<RemoteUser> removed;
    // Read before the bit is cleared below, to tell afterwards whether this channel was the user's
    // only solo.
    const uint32_t soloBefore = user->m_soloMask.load(std::memory_order_relaxed);
    {
      platform::LockGuard lock(m_remoteLock);
      RemoteChannel& channel = user->m_channels[c];
      channel.m_name.clear();
      user->m_presentMask &= ~Bit(c);
      user->m_subscribedMask &= ~Bit(c);
      user->m_soloMask.fetch_and(~Bit(c), std::memory_order_relaxed);
      TakeSlots(channel, dropped);
      if (user->m_presentMask == 0) {
        for (auto it = m_remoteUsers.begin(); it != m_remoteUsers.end(); ++it) {
          if (it->get() != user) continue;
          // Ownership moves out before the erase, which keeps user valid for the cleanup after the
          // lock.
          removed = std::move(*it);
          m_remoteUsers.erase(it);
          break;
        }
      }
    }
    DestroyPlaybacks(dropped);
    // A channel that comes back may send other headers; its decoders (on
    // the decoding thread) keep the old cache for as long as they live.
    user->m_channels[c].m_setupCache.reset();
    const bool userWent = removed != nullptr;
    // The last use of user is above; from here it may dangle.
    removed.reset();
    // If channel 2 goes and the mask was 4, the user's last solo went with it and the total may
    // change. If it was 6, channel 1 is still soloed and the total stands.
    if (userWent || soloBefore == Bit(c)) RecomputeRemoteSolo();
  }
}

// Each output may be null. The returned name belongs to the user record and goes with it.
const char* IntervalClient::GetRemoteUser(int user, float* volume, float* pan, uint8_t* muted) const {
  if (user < 0 || user >= GetRemoteUserCount()) return nullptr;
  const RemoteUser* u = m_remoteUsers[static_cast<size_t>(user)].get();
  if (volume) *volume = u->m_volume.load(std::memory_order_relaxed);
  if (pan) *pan = u->m_pan.load(std::memory_order_relaxed);
  if (muted) *muted = u->m_muted.load(std::memory_order_relaxed);
  return u->m_name.c_str();
}

int IntervalClient::EnumRemoteUserChannels(int user, int n) const {
  if (user < 0 || user >= GetRemoteUserCount() || n < 0 || n >= kMaxRemoteChannels) return -1;
  const uint32_t present = m_remoteUsers[static_cast<size_t>(user)]->m_presentMask;
  for (int c = 0; c < kMaxRemoteChannels; ++c) {
    if (!(present & Bit(c))) continue;
    // Counts n down over the present channels: with channels 0, 2 and 5 present, n = 1 skips 0 and
    // returns 2.
    if (n-- == 0) return c;
  }
  return -1;
}

// Returns null for a channel that is not present, leaving the outputs untouched. The name pointer
// is good only until the channel is renamed or its user removed.
const char* IntervalClient::GetRemoteChannelInfo(int user, int channel, bool* subscribed, float* volume, float* pan,
                                                 bool* muted, bool* soloed) const {
  if (user < 0 || user >= GetRemoteUserCount() || !ValidChannel(channel)) return nullptr;
  const RemoteUser* u = m_remoteUsers[static_cast<size_t>(user)].get();
  if (!(u->m_presentMask & Bit(channel))) return nullptr;
  const RemoteChannel& c = u->m_channels[channel];
  if (subscribed) *subscribed = (u->m_subscribedMask & Bit(channel)) != 0;
  if (volume) *volume = c.m_volume.load(std::memory_order_relaxed);
  if (pan) *pan = c.m_pan.load(std::memory_order_relaxed);
  if (muted) *muted = (u->m_muteMask.load(std::memory_order_relaxed) & Bit(channel)) != 0;
  if (soloed) *soloed = (u->m_soloMask.load(std::memory_order_relaxed) & Bit(channel)) != 0;
  return c.m_name.c_str();
}

void IntervalClient::SetRemoteChannelInfo(int user, int channel, bool setSubscribe, bool subscribe, bool setVolume,
                                          float volume, bool setPan, float pan, bool setMute, bool mute,
                                          bool setSolo, bool solo) {
  if (user < 0 || user >= GetRemoteUserCount() || !ValidChannel(channel)) return;
  RemoteUser* u = m_remoteUsers[static_cast<size_t>(user)].get();
  const uint32_t bit = Bit(channel);
  if (!(u->m_presentMask & bit)) return;
  RemoteChannel& c = u->m_channels[channel];

  const bool isSubscribed = (u->m_subscribedMask & bit) != 0;
  // Asking for the state already in force does nothing, so no mask is sent again and running
  // playbacks are kept.
  if (setSubscribe && subscribe != isSubscribed) {
    if (subscribe) {
      {
        platform::LockGuard lock(m_remoteLock);
        u->m_subscribedMask |= bit;
      }
      NoteUsermask(u);
      SendNotedUsermasks();
    } else {
      std::unique_ptr<IntervalPlayback> dropped[3];
      {
        platform::LockGuard lock(m_remoteLock);
        // The lock is dropped between clearing the bit and taking the slots, so the audio thread
        // is not held up while the message is built and sent.
        u->m_subscribedMask &= ~bit;
      }
      NoteUsermask(u);
      SendNotedUsermasks();
      {
        platform::LockGuard lock(m_remoteLock);
        TakeSlots(c, dropped);
      }
      DestroyPlaybacks(dropped);
    }
  }
  if (setVolume) c.m_volume.store(volume, std::memory_order_relaxed);
  if (setPan) c.m_pan.store(pan, std::memory_order_relaxed);
  if (setMute) {
    if (mute)
      u->m_muteMask.fetch_or(bit, std::memory_order_relaxed);
    else
      u->m_muteMask.fetch_and(~bit, std::memory_order_relaxed);
  }
  if (setSolo) {
    if (solo)
      u->m_soloMask.fetch_or(bit, std::memory_order_relaxed);
    else
      u->m_soloMask.fetch_and(~bit, std::memory_order_relaxed);
    // The flag covers all users, so clearing a solo here must not lower it while someone else is
    // soloed.
    RecomputeRemoteSolo();
  }
}

double IntervalClient::GetRemoteChannelPeak(int user, int channel) const {
  if (user < 0 || user >= GetRemoteUserCount() || !ValidChannel(channel)) return 0.0;
  const RemoteUser* u = m_remoteUsers[static_cast<size_t>(user)].get();
  if (!(u->m_presentMask & Bit(channel))) return 0.0;
  // The audio thread may rotate the slots at any moment; the lock keeps the
  // playback alive while its peak is read.
  platform::LockGuard lock(m_remoteLock);
  const IntervalPlayback* playing = u->m_channels[channel].m_playing.get();
  return playing ? playing->m_peak.load(std::memory_order_relaxed) : 0.0;
}

}  // namespace engine
