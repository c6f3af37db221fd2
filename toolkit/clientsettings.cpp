/*
 * Keeps one constant table of settings and turns its rows into named attribute objects. A caller
 * takes a row from the table or finds it by exact name, lets SettingName fill the row's pattern
 * according to its scope, and hands the result to MakeSetting, which picks the attribute class
 * from the row's kind. Names of strip settings take two steps, as the key prefix is built first
 * and then put in front of the row's suffix.
 */
#include "toolkit/clientsettings.h"

#include <cstdio>
#include <cstring>

#include "toolkit/configstore.h"

namespace toolkit {
namespace {

using K = SettingKind;
using S = SettingScope;

// The names are also the keys in the store, so renaming a row leaves values saved under the old
// name unread. Bool and int defaults are written as digits because MakeSetting parses them.
const ClientSetting kSettings[] = {
    {"Main window X pos", K::kInt, "32", S::kProgram},
    {"Main window Y pos", K::kInt, "32", S::kProgram},
    {"Main window W", K::kInt, "800", S::kProgram},
    {"Main window H", K::kInt, "420", S::kProgram},
    {"Timestamp chat lines", K::kBool, "1", S::kProgram},
    {"Chat was showing", K::kBool, "1", S::kProgram},
    // The modules' folder, relative: taken from the program's folder.
    {"Plimbatox install dir", K::kString, ZARVEL_PLIMBATOX_DIR, S::kProgram},
    {"Master showing", K::kBool, "1", S::kProgram},
    {"Metronome showing", K::kBool, "1", S::kProgram},
    {"Audio controls showing", K::kBool, "1", S::kProgram},
    {"Sweep showing", K::kBool, "1", S::kProgram},
    {"Metronome mute", K::kBool, "1", S::kProgram},
    {"Channels had", K::kString, "", S::kProgram},
    {"Previous servers", K::kString, "", S::kProgram},
    {"ASIO config", K::kString, "", S::kProgram},
    {"Session dir", K::kString, "", S::kProgram},
    {"Session format(2)", K::kString, "%Y%m%d_%H%M.zarvel", S::kProgram},
    {"Write OGG", K::kBool, "0", S::kProgram},
    {"OGG bitrate", K::kInt, "128", S::kProgram},
    {"Write WAV", K::kBool, "0", S::kProgram},
    {"Write LOG", K::kBool, "0", S::kProgram},

    {"Last server", K::kString, "", S::kLogin},
    {"Last username", K::kString, "", S::kLogin},
    {"Last password", K::kString, "", S::kLogin},  // holds the protected form only
    {"Remember password", K::kBool, "0", S::kLogin},
    {"Login anonymously", K::kBool, "1", S::kLogin},

    {"%s/volume", K::kInt, "39", S::kStrip},
    {"%s/pan", K::kInt, "50", S::kStrip},
    {"%s/mute", K::kInt, "0", S::kStrip},
    {"%s/solo", K::kBool, "0", S::kStrip},
    {"%s/fx", K::kBool, "0", S::kStrip},
    {"user settings/local/channel %02d/name", K::kString, "unnamed", S::kLocalChannel},
    {"user settings/local/channel %02d/broadcasting", K::kBool, "1", S::kLocalChannel},
    {"remote user settings/%s/channel %02d/subscribe", K::kBool, "0", S::kRemoteChannel},
};

// The patterns are ours and fixed; prefix and user key are data and only ever
// arguments, never the format.
std::string Fill(const char* pattern, const std::string* text, const int* number) {
  // Both searches look at the pattern alone, so a user key that itself contains "%02d" is copied
  // unchanged. Only the first placeholder of each sort is filled.
  const char* s = std::strstr(pattern, "%s");
  const char* d = std::strstr(pattern, "%02d");
  std::string out;
  for (const char* p = pattern; *p;) {
    if (p == s && text) {
      out += *text;
      p += 2;
    } else if (p == d && number) {
      char digits[16];
      // Two digits are a minimum width: 3 gives "03", 120 gives "120".
      std::snprintf(digits, sizeof digits, "%02d", *number);
      out += digits;
      p += 4;
    } else {
      // A placeholder whose argument is null also lands here and stays in the name as literal
      // text.
      out += *p++;
    }
  }
  return out;
}

}  // namespace

const ClientSetting* GetClientSettings(int& count) {
  count = static_cast<int>(sizeof kSettings / sizeof kSettings[0]);
  return kSettings;
}

const ClientSetting* FindClientSetting(const char* name) {
  for (const ClientSetting& s : kSettings) {
    if (std::strcmp(s.name, name) == 0) return &s;
  }
  return nullptr;
}

std::string LocalStripPrefix(int channel) { return Fill("local/channel %02d", nullptr, &channel); }

std::string RemoteStripPrefix(const std::string& userKey, int channel) {
  // User key "ann" and channel 3 give "remote user settings/ann/channel 03"; the row "%s/volume"
  // then becomes "remote user settings/ann/channel 03/volume".
  return Fill("remote user settings/%s/channel %02d", &userKey, &channel);
}

std::string SettingName(const ClientSetting& setting, const std::string& prefix, int channel) {
  switch (setting.scope) {
    case SettingScope::kStrip:
      return Fill(setting.name, &prefix, nullptr);
    case SettingScope::kLocalChannel:
      return Fill(setting.name, nullptr, &channel);
    case SettingScope::kRemoteChannel:
      // Here prefix is the bare user key. The result of RemoteStripPrefix would put "remote user
      // settings/" and the channel into the name twice.
      return Fill(setting.name, &prefix, &channel);
    default:
      return setting.name;
  }
}

std::unique_ptr<ConfigAttribute> MakeSetting(const ClientSetting& setting, const std::string& name,
                                             ConfigStore* store) {
  switch (setting.kind) {
    case SettingKind::kBool:
      return std::make_unique<BoolAttribute>(name.c_str(), ParseLeadingInt(setting.defaultValue) != 0, store);
    case SettingKind::kInt:
      return std::make_unique<IntAttribute>(name.c_str(), ParseLeadingInt(setting.defaultValue), store);
    case SettingKind::kString:
      // Strings are built after the switch, so the function ends in a return for every kind.
      break;
  }
  return std::make_unique<StringAttribute>(name.c_str(), setting.defaultValue, store);
}

}  // namespace toolkit
