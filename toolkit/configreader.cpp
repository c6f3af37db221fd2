#include "toolkit/configreader.h"

#include <expat.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "toolkit/configstore.h"
#include "toolkit/configtext.h"

namespace toolkit {
namespace {

class ConfigParser {
 public:
  explicit ConfigParser(ConfigStore& store) : m_store(store), m_parser(XML_ParserCreate(nullptr)) {
    if (m_parser == nullptr) return;
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, &ConfigParser::Start, &ConfigParser::End);
  }
  ~ConfigParser() {
    if (m_parser) XML_ParserFree(m_parser);
  }
  ConfigParser(const ConfigParser&) = delete;
  ConfigParser& operator=(const ConfigParser&) = delete;

  // Returns false once the document is found faulty. The text goes to expat
  // in as few pieces as its int length allows: a token split across pieces is
  // scanned again from its start with every piece, so a long value fed in
  // small pieces costs time in the square of its length.
  bool Feed(const char* data, size_t length, bool last) {
    if (m_parser == nullptr) return false;
    do {
      const size_t piece = length > kLargestPiece ? kLargestPiece : length;
      const bool final = last && piece == length;
      if (XML_Parse(m_parser, data, static_cast<int>(piece), final) != XML_STATUS_OK) return false;
      data += piece;
      length -= piece;
    } while (length > 0);
    return true;
  }

  bool TooLarge() const { return m_tooLarge; }

  // The entries met so far go to the store, unless they were too many.
  void Commit() {
    if (m_tooLarge) return;
    for (const auto& [key, value] : m_pending) m_store.SetString(key.c_str(), value.c_str());
  }

 private:
  static constexpr size_t kLargestPiece = static_cast<size_t>(INT_MAX);

  // What an open element did, so that its end undoes exactly that.
  enum Frame { kOther, kRoot, kConfiguration, kSection };

  static const char* Attribute(const XML_Char** atts, const char* name) {
    for (; atts[0] != nullptr; atts += 2) {
      if (std::strcmp(atts[0], name) == 0) return atts[1];
    }
    return nullptr;
  }

  void OnStart(const char* element, const XML_Char** atts) {
    Frame frame = kOther;
    const size_t depth = m_frames.size();
    if (depth == 0) {
      if (EqualsIgnoringCase(element, "BrisolXML")) frame = kRoot;
    } else if (m_frames.back() == kRoot) {
      if (EqualsIgnoringCase(element, "configuration")) frame = kConfiguration;
    } else if (m_configDepth > 0) {
      if (EqualsIgnoringCase(element, "section")) {
        if (const char* name = Attribute(atts, "name")) {
          m_sections.push_back(PercentDecode(name));
          frame = kSection;
        }
      } else if (EqualsIgnoringCase(element, "entry")) {
        AddEntry(Attribute(atts, "name"), Attribute(atts, "value"));
      }
    }
    if (frame == kConfiguration) ++m_configDepth;
    m_frames.push_back(frame);
  }

  void OnEnd() {
    if (m_frames.empty()) return;
    if (m_frames.back() == kSection) m_sections.pop_back();
    if (m_frames.back() == kConfiguration) --m_configDepth;
    m_frames.pop_back();
  }

  void AddEntry(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) return;
    std::string decodedName = PercentDecode(name);
    std::string decodedValue = PercentDecode(value);
    if (IsNullText(decodedName.c_str()) || IsNullText(decodedValue.c_str())) return;
    std::string key;
    for (const std::string& section : m_sections) {
      key += section.c_str();  // a decoded %00 ends the text there
      key += '/';
    }
    key += decodedName.c_str();
    decodedValue.resize(std::strlen(decodedValue.c_str()));
    // What one entry costs in the store besides its texts, roughly.
    constexpr size_t kEntryOverhead = 128;
    m_bytes += key.size() + decodedValue.size() + kEntryOverhead;
    if (m_bytes > kLargestSettings) {
      m_tooLarge = true;
      m_pending.clear();
      XML_StopParser(m_parser, XML_FALSE);
      return;
    }
    m_pending.emplace_back(std::move(key), std::move(decodedValue));
  }

  static void XMLCALL Start(void* self, const XML_Char* element, const XML_Char** atts) {
    static_cast<ConfigParser*>(self)->OnStart(element, atts);
  }
  static void XMLCALL End(void* self, const XML_Char*) { static_cast<ConfigParser*>(self)->OnEnd(); }

  ConfigStore& m_store;
  XML_Parser m_parser;
  std::vector<Frame> m_frames;
  std::vector<std::string> m_sections;
  int m_configDepth = 0;
  std::vector<std::pair<std::string, std::string>> m_pending;
  size_t m_bytes = 0;
  bool m_tooLarge = false;
};

int Finish(ConfigParser& parser, bool ok) {
  if (parser.TooLarge()) return kConfigReadTooLarge;
  parser.Commit();
  return ok ? kConfigReadOk : kConfigReadMalformed;
}

}  // namespace

int ReadConfigText(const char* data, size_t length, ConfigStore& store) {
  if (length > kLargestSettings) return kConfigReadTooLarge;
  ConfigParser parser(store);
  const bool ok = parser.Feed(data, length, true);
  return Finish(parser, ok);
}

int ReadConfigFile(const char* path, ConfigStore& store) {
  std::string text;
  const int read = platform::ReadFileUpTo(path, kLargestSettings, text);
  if (read == platform::kReadNothing) return kConfigReadNoFile;
  if (read == platform::kReadTooLarge) return kConfigReadTooLarge;
  // A read error counts as a fault where it happened: what came before stays.
  const bool readFailed = read == platform::kReadFailed;
  ConfigParser parser(store);
  const bool ok = parser.Feed(text.data(), text.size(), !readFailed) && !readFailed;
  return Finish(parser, ok);
}

}  // namespace toolkit
