#include "client/login.h"

#include <strings.h>


namespace guiclient {
std::vector<std::string> SplitServerHistory(const std::string& text) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  size_t start = 0;
  for (;;) {
    const size_t bar = text.find('|', start);
    pieces.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return pieces;
    start = bar + 1;
  }
}

std::string UpdateServerHistory(const std::string& history, const std::string& server) {
  std::vector<std::string> entries = SplitServerHistory(history);
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (strcasecmp(it->c_str(), server.c_str()) == 0) {
      entries.erase(it);
      break;
    }
  }
  if (entries.size() > 12) entries.erase(entries.begin());
  entries.push_back(server);
  std::string joined;
  for (size_t i = 0; i < entries.size(); ++i) joined += (i ? "|" : "") + entries[i];
  return joined;
}

std::string LoginUserName(bool anonymous, const std::string& userName) {
  return anonymous ? "anonymous:" + userName : userName;
}

std::string LoginPassword(bool anonymous, const std::string& password) { return anonymous ? "" : password; }

}  // namespace guiclient
