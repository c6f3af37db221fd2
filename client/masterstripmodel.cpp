/*
 * Keeps the "Audio enabled" switch and the audio device in step: a user's change goes out through
 * m_onAudioEnabled, and FollowDevice then sets the switch to what the device really did.
 */
#include "client/masterstripmodel.h"

#include "client/meter.h"
#include "engine/intervalclient.h"

namespace guiclient {

MasterStripModel::MasterStripModel(engine::IntervalClient& client, toolkit::ConfigStore* store,
                                   AudioStreamer* const* device)
    : m_target(StageStripTarget::Master(client)),
      m_mix("Master", m_target, store),
      m_audioEnabled("", false, store),
      m_timeText("", "", store),
      m_client(client),
      m_device(device) {
  m_audioEnabled.AddDependent([this](toolkit::ConfigAttribute&) {
    // FollowDevice's own Set is not a user's click and must not start or stop the device.
    if (m_following) return;
    if (m_onAudioEnabled) m_onAudioEnabled(m_audioEnabled.Get());
    // Unticks the switch again if the device did not open.
    FollowDevice();
  });
}

void MasterStripModel::FollowDevice() {
  if (!m_device) return;
  const bool open = *m_device != nullptr;
  if (m_audioEnabled.Get() == open) return;
  m_following = true;
  m_audioEnabled.Set(open);
  m_following = false;
}

void MasterStripModel::RefreshMeters() {
  FollowDevice();
  m_mix.RefreshMeters();
  if (++m_refreshes % 2 == 0) m_timeText.Set(ElapsedText(m_client.GetElapsedMs()).c_str());
}

}  // namespace guiclient
