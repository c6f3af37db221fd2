/*
 * Carries a strip's volume, pan, mute and solo into the engine and reads peaks back. Local and
 * remote targets call the engine with only the one parameter that changed, and remote ones first
 * turn the user key into a current index. Master and metronome targets write straight to the
 * engine's atomic settings through references. Peaks and the interval bar's position are asked for
 * only while the engine is connected.
 */
#include "client/striptargets.h"

#include "client/meter.h"
#include "client/remoteuserkey.h"
#include "engine/intervalclient.h"

namespace guiclient {

void LocalStripTarget::setVolume(float gain) {
  // Volume, pan, mute and solo each go as a pair, a flag that says whether to set it and then the
  // value. Only the volume's flag is true here, so the other three keep what they have; moving an
  // argument by one place would change a different parameter.
  m_client.SetLocalChannelMonitoring(m_channel, true, gain, false, 0, false, false, false, false);
}
void LocalStripTarget::setPan(float pan) {
  m_client.SetLocalChannelMonitoring(m_channel, false, 0, true, pan, false, false, false, false);
}
void LocalStripTarget::setMute(bool on) {
  m_client.SetLocalChannelMonitoring(m_channel, false, 0, false, 0, true, on, false, false);
}
void LocalStripTarget::setSolo(bool on) {
  m_client.SetLocalChannelMonitoring(m_channel, false, 0, false, 0, false, false, true, on);
}
double LocalStripTarget::getPeak() {
  // The channel's peak is not asked for without a connection, so a local meter shows no signal
  // then, even if the channel exists.
  return m_client.GetStatus() != engine::IntervalClient::kStatusConnected ? -1 : m_client.GetLocalChannelPeak(m_channel);
}

void RemoteStripTarget::setVolume(float gain) {
  // The index is looked up afresh and used for this one call only. A negative result means that no
  // user has the key, and the change is dropped.
  const int user = FindRemoteUserByKey(m_client, m_userKey);
  // The pairs follow the same pattern as for local channels, but one more pair comes first, which
  // the four setters here all leave unset.
  if (user >= 0) m_client.SetRemoteChannelInfo(user, m_channel, false, false, true, gain, false, 0, false, false, false, false);
}
void RemoteStripTarget::setPan(float pan) {
  const int user = FindRemoteUserByKey(m_client, m_userKey);
  if (user >= 0) m_client.SetRemoteChannelInfo(user, m_channel, false, false, false, 0, true, pan, false, false, false, false);
}
void RemoteStripTarget::setMute(bool on) {
  const int user = FindRemoteUserByKey(m_client, m_userKey);
  if (user >= 0) m_client.SetRemoteChannelInfo(user, m_channel, false, false, false, 0, false, 0, true, on, false, false);
}
void RemoteStripTarget::setSolo(bool on) {
  const int user = FindRemoteUserByKey(m_client, m_userKey);
  if (user >= 0) m_client.SetRemoteChannelInfo(user, m_channel, false, false, false, 0, false, 0, false, false, true, on);
}
double RemoteStripTarget::getPeak() {
  if (m_client.GetStatus() != engine::IntervalClient::kStatusConnected) return -1;
  const int user = FindRemoteUserByKey(m_client, m_userKey);
  // A user who is gone reads as -1, the same as no connection, so the caller cannot tell the two
  // apart.
  return user < 0 ? -1 : m_client.GetRemoteChannelPeak(user, m_channel);
}

// The engine's plain settings of these stages have no setter of their own.
StageStripTarget StageStripTarget::Master(engine::IntervalClient& client) {
  // The target keeps references to the client's own settings, so the client must outlive it.
  return StageStripTarget(client, true, client.m_masterVolume, client.m_masterPan, client.m_masterMute);
}

StageStripTarget StageStripTarget::Metronome(engine::IntervalClient& client) {
  return StageStripTarget(client, false, client.m_metronomeVolume, client.m_metronomePan, client.m_metronomeMute);
}

double StageStripTarget::getPeak() {
  // The master's meter shows the peak of the engine's output; the metronome is built with
  // m_metered false and therefore reads -1.
  return !m_metered || m_client.GetStatus() != engine::IntervalClient::kStatusConnected ? -1 : m_client.GetOutputPeak();
}

int IntervalBarValue(const engine::IntervalClient& client, int current) {
  int position = 0, length = 0;
  const int status = client.GetStatus();
  // Without a connection both stay 0, and IntervalBarPercent chooses the value from the status and
  // the length it is given.
  if (status == engine::IntervalClient::kStatusConnected) client.GetIntervalPosition(&position, &length);
  return IntervalBarPercent(status, position, length, current);
}

}  // namespace guiclient
