/*
 * Ties one local channel's stored settings to the engine. An edit of m_name or m_broadcasting runs
 * its handler, which hands the value to the engine and then calls NotifyLocalChannels. The source
 * goes the other way: the engine holds it, Source() reads it back, and RefreshSourceText turns it
 * into the text shown.
 */
#include "client/localstripmodel.h"

#include "client/settingdefaults.h"
#include "engine/intervalclient.h"
#include "toolkit/clientsettings.h"

namespace guiclient {
namespace {

// row must be one of the client settings' own templates, since the result of the lookup is
// dereferenced as it comes.
std::string ChannelSetting(const char* row, int channel) {
  return toolkit::SettingName(*toolkit::FindClientSetting(row), "", channel);
}

constexpr char kNameRow[] = "user settings/local/channel %02d/name";
constexpr char kBroadcastingRow[] = "user settings/local/channel %02d/broadcasting";

}  // namespace

LocalStripModel::LocalStripModel(engine::IntervalClient& client, int channel, AudioStreamer* const* device,
                                 toolkit::ConfigStore* store)
    : m_target(client, channel),
      m_mix(toolkit::LocalStripPrefix(channel), m_target, store),
      m_name(ChannelSetting(kNameRow, channel).c_str(), SettingDefault(kNameRow), store),
      m_broadcasting(ChannelSetting(kBroadcastingRow, channel).c_str(), SettingDefaultInt(kBroadcastingRow) != 0,
                     store),
      m_number("", ChannelNumberText(channel).c_str(), store),
      m_sourceText("", "", store),
      m_client(client),
      m_channel(channel),
      m_device(device) {
  m_name.AddDependent([this](toolkit::ConfigAttribute&) { OnName(); });
  m_broadcasting.AddDependent([this](toolkit::ConfigAttribute&) { OnBroadcasting(); });
  // Done here rather than in the initialiser list: m_client, m_channel and m_device are declared
  // after m_sourceText and are not yet set when it is built.
  RefreshSourceText();
}

void LocalStripModel::ApplyStored() {
  m_mix.ApplyStored();
  RefreshExtras();
}

// Every edit of the name reaches the server, as the user types it.
void LocalStripModel::OnName() {
  // The false flags leave the source and the transmit switch as the engine has them.
  m_client.SetLocalChannelInfo(m_channel, m_name.Get().c_str(), false, 0, false, 0, false, false);
  m_client.NotifyLocalChannels();
}

void LocalStripModel::OnBroadcasting() {
  // The name goes along, so this one call is enough for RefreshExtras to deliver both stored
  // values.
  m_client.SetLocalChannelInfo(m_channel, m_name.Get().c_str(), false, 0, false, 0, true, m_broadcasting.Get());
  m_client.NotifyLocalChannels();
}

int LocalStripModel::Source() const {
  // Remains the answer if the engine fills in nothing.
  int source = -1;
  m_client.GetLocalChannelInfo(m_channel, &source);
  return source;
}

void LocalStripModel::RefreshSourceText() { m_sourceText.Set(LocalSourceText(Source(), Device()).c_str()); }

Menu LocalStripModel::ContextMenu(int base) const { return LocalStripMenu(base, Device(), Source()); }

LocalStripCommand LocalStripModel::OnContextCommand(int command) {
  const LocalStripCommand decided = DecideLocalStripCommand(command);
  if (decided.action == LocalStripCommand::kSetSource) {
    m_client.SetLocalChannelInfo(m_channel, nullptr, true, decided.source, false, 0, false, false);
    m_client.NotifyLocalChannels();
    // Has to follow SetLocalChannelInfo, because the text is made from the source read back from
    // the engine.
    RefreshSourceText();
  }
  return decided;
}

}  // namespace guiclient
