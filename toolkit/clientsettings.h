#pragma once
// Every setting the client persists, with its kind and default, in one table
// that the windows create their settings from. Names of per-strip and
// per-channel settings are patterns: "%s" is the strip's key prefix
// ("Master", "Metronome", "local/channel %02d" or
// "remote user settings/%s/channel %02d"), "%02d" the local channel's index,
// and in the remote subscribe setting "%s" the user key and "%02d" the
// channel index.
#include <memory>
#include <string>

#include "toolkit/configattribute.h"

namespace toolkit {

enum class SettingKind { kBool, kInt, kString };

enum class SettingScope {
  kProgram,        // created at program start
  kLogin,          // created each time the connect dialog runs
  kStrip,          // one per mixer strip; name pattern takes the strip prefix
  kLocalChannel,   // one per local channel; pattern takes the channel index
  kRemoteChannel,  // one per remote channel; pattern takes user key and index
};

struct ClientSetting {
  const char* name;
  SettingKind kind;
  const char* defaultValue;  // as the store would hold it
  SettingScope scope;
};

// The whole table, in a fixed order; count receives its length.
const ClientSetting* GetClientSettings(int& count);
// The table row whose name (or name pattern) is exactly name, or nullptr.
const ClientSetting* FindClientSetting(const char* name);

// Key prefixes of strips.
std::string LocalStripPrefix(int channel);
std::string RemoteStripPrefix(const std::string& userKey, int channel);

// The concrete name of a row: prefix fills a strip pattern, userKey and
// channel fill the channel patterns; program and login names stand as they are.
std::string SettingName(const ClientSetting& setting, const std::string& prefix = "", int channel = 0);

// A settings object of the row's kind and default under the given name.
std::unique_ptr<ConfigAttribute> MakeSetting(const ClientSetting& setting, const std::string& name,
                                             ConfigStore* store = nullptr);

}  // namespace toolkit
