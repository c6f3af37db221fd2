/*
 * Keeps one remote channel's controls and the engine in step, in both directions. Refresh carries
 * name, subscription, mute and solo from the engine into the attributes; ApplyStored and the
 * dependent on m_subscribe carry settings the other way. Refresh and OnSubscribe both look the
 * user up by key first and do nothing when it has left.
 */
#include "client/remotestripmodel.h"

#include "client/remoteuserkey.h"
#include "client/settingdefaults.h"
#include "engine/intervalclient.h"
#include "toolkit/clientsettings.h"

namespace guiclient {
namespace {

constexpr char kSubscribeRow[] = "remote user settings/%s/channel %02d/subscribe";

}  // namespace

RemoteStripModel::RemoteStripModel(engine::IntervalClient& client, const std::string& userKey, int channel,
                                   toolkit::ConfigStore* store)
    : m_target(client, userKey, channel),
      m_mix(toolkit::RemoteStripPrefix(userKey, channel), m_target, store),
      m_subscribe(toolkit::SettingName(*toolkit::FindClientSetting(kSubscribeRow), userKey, channel).c_str(),
                  SettingDefaultInt(kSubscribeRow) != 0, store),
      m_keyText("", userKey.c_str(), store),
      m_number("", ChannelNumberText(channel).c_str(), store),
      m_channelName("", "", store),
      m_client(client),
      m_userKey(userKey),
      m_channel(channel) {
  m_subscribe.AddDependent([this](toolkit::ConfigAttribute&) { OnSubscribe(); });
  Refresh();
}

int RemoteStripModel::UserIndex() const { return FindRemoteUserByKey(m_client, m_userKey); }

void RemoteStripModel::ApplyStored() {
  m_mix.ApplyStored();
  RefreshExtras();
}

void RemoteStripModel::Refresh() {
  const int user = UserIndex();
  if (user < 0) return;  // gone: the controls keep their last state until the list removes the strip
  bool subscribed = false, muted = false, soloed = false;
  const char* name = m_client.GetRemoteChannelInfo(user, m_channel, &subscribed, nullptr, nullptr, &muted, &soloed);
  // The user can still be there while the channel is not. Returning here keeps the initial false
  // values above from reaching the controls.
  if (!name) return;
  m_channelName.Set(name);
  m_subscribe.Set(subscribed);
  m_mix.m_mute.Set(muted);
  m_mix.m_solo.Set(soloed);
}

void RemoteStripModel::OnSubscribe() {
  // For a user that has left, the choice stays in m_subscribe and the engine is not called.
  const int user = UserIndex();
  if (user >= 0)
    m_client.SetRemoteChannelInfo(user, m_channel, true, m_subscribe.Get(), false, 0, false, 0, false, false, false,
                                  false);
}

}  // namespace guiclient
