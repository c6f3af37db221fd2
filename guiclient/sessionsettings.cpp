/*
 * Fills a struct with the recording settings through temporary attributes that are gone after each
 * line, so a caller that wants later edits has to call again.
 */
#include "guiclient/sessionsettings.h"

#include "toolkit/configattribute.h"

namespace guiclient {

SessionSettings CurrentSessionSettings() {
  SessionSettings s;
  s.sessionDir = toolkit::StringAttribute("Session dir", "").Get();
  s.format = toolkit::StringAttribute("Session format(2)", "%Y%m%d_%H%M.zarvel").Get();
  s.writeWav = toolkit::BoolAttribute("Write WAV", false).Get();
  s.writeOgg = toolkit::BoolAttribute("Write OGG", false).Get();
  s.oggBitrate = toolkit::IntAttribute("OGG bitrate", 128).Get();
  s.writeLog = toolkit::BoolAttribute("Write LOG", false).Get();
  return s;
}

}  // namespace guiclient
