// Arbitrary bytes as a session's clip log, the way the exporter reads one:
// every interval and part it takes must be one the export can place (a
// checked ChannelGuid, a channel index, an interval no longer than a server
// makes), and what it says about the log must stay a bounded list. The same
// bytes as a name: the track file name made of it is one safe component, and
// the text shown on a terminal holds nothing that steers it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/intervallength.h"
#include "net/terminaltext.h"
#include "tools/exportlog.h"
#include "tools/exportproject.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool IsHex32(const std::string& s) {
  if (s.size() != 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Whether text holds a byte or sequence a terminal would act on.
bool Steers(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
    const auto third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0u;
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) return true;
    if (c == 0xE2 && next == 0x80 && third >= 0xAA && third <= 0xAE) return true;
    if (c == 0xE2 && next == 0x81 && third >= 0xA6 && third <= 0xA9) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const exporter::ClipLog log = exporter::ParseClipLog(text);
  Check(log.warnings.size() <= 101);
  const long longest = engine::IntervalLength(20, 1024, 192000);
  for (const exporter::LogInterval& interval : log.intervals) {
    const long length = exporter::IntervalLength(interval, 192000);
    Check(length >= 0 && length <= longest);
    for (const exporter::LogPart& part : interval.parts) {
      Check(IsHex32(part.guid));
      Check(part.channel >= 0 && part.channel < 32);
      Check(part.user.find('\n') == std::string::npos && part.channelName.find('\n') == std::string::npos);
    }
  }

  const std::string name = exporter::SafeFileName(text);
  Check(!name.empty() && name.size() <= 120 && name[0] != '.' && name[0] != ' ');
  Check(name.find('/') == std::string::npos && name.find('\\') == std::string::npos && !Steers(name));
  Check(!Steers(net::TerminalSafe(text)));
  const std::string lines = net::TerminalSafe(text, true);
  std::string withoutEnds;
  for (char c : lines)
    if (c != '\n') withoutEnds += c;
  Check(!Steers(withoutEnds));
  return 0;
}
