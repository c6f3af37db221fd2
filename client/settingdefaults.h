#pragma once
// The defaults of the client's settings, read from the one table that lists
// them, so that no window repeats a default of its own.
#include <cstdlib>

#include "toolkit/clientsettings.h"
#include "toolkit/configstore.h"

namespace guiclient {

// The default text of a row of the settings table (named as the table names
// it, patterns included); a row that does not exist is a programming error.
inline const char* SettingDefault(const char* row) {
  const toolkit::ClientSetting* setting = toolkit::FindClientSetting(row);
  if (!setting) std::abort();
  return setting->defaultValue;
}
inline int SettingDefaultInt(const char* row) { return toolkit::ParseLeadingInt(SettingDefault(row)); }

}  // namespace guiclient
