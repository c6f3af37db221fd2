#include "client/masterstripmodel.h"

#include "client/meter.h"
#include "engine/intervalclient.h"

namespace guiclient {

MasterStripModel::MasterStripModel(engine::IntervalClient& client, toolkit::ConfigStore* store)
    : m_target(StageStripTarget::Master(client)),
      m_mix("Master", m_target, store),
      m_audioEnabled("", false, store),
      m_timeText("", "", store),
      m_client(client) {
  m_audioEnabled.AddDependent([this](toolkit::ConfigAttribute&) {
    if (m_onAudioEnabled) m_onAudioEnabled(m_audioEnabled.Get());
  });
}

void MasterStripModel::RefreshMeters() {
  m_mix.RefreshMeters();
  if (++m_refreshes % 2 == 0) m_timeText.Set(ElapsedText(m_client.GetElapsedMs()).c_str());
}

}  // namespace guiclient
