/*
 * Works out what a login stores and sends, and what the user reads when a remembered password
 * cannot be opened. The server history is a single string: UpdateServerHistory splits it with
 * SplitServerHistory, edits the list and joins it again, so the two must agree on the separator.
 * None of the functions keeps state; the caller stores what they return.
 */
#include "client/login.h"

#include <strings.h>

#include "platform/secret.h"

namespace guiclient {
std::vector<std::string> SplitServerHistory(const std::string& text) {
  std::vector<std::string> pieces;
  // Without this an empty history would give one empty entry instead of none.
  if (text.empty()) return pieces;
  size_t start = 0;
  for (;;) {
    const size_t bar = text.find('|', start);
    // Empty pieces are kept: "a||b" gives "a", "" and "b".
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
  // Tested after a match is dropped and before server is added, so the list can grow to 13
  // entries. With 13 stored, a new server pushes out the oldest, while a known one leaves 12 and
  // pushes out nothing more.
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

// A const at namespace scope is local to its source file unless declared extern first; the
// declarations in login.h make these two visible to other files.
const char kPasswordNotRememberedText[] =
    "Your password could not be remembered: its key could not be written to the settings folder. It is used for "
    "this connection only.";
const char kRememberedPasswordCaption[] = "Remembered password";

const char* RememberedPasswordProblem(int unprotectResult) {
  switch (unprotectResult) {
    case platform::kUnprotectRejected:
      return "Your remembered password could not be read: it was damaged, removed from the keyring, or protected "
             "under another key. Please enter the password again.";
    case platform::kUnprotectKeyLost:
      return "Your remembered password could not be read: the key that protects it is missing or damaged. Please "
             "enter the password again; it will be remembered under a new key.";
    case platform::kUnprotectKeyExposed:
      return "The key that protected your remembered password could be read by other users, so it has been replaced "
             "by a new key. Please enter the password again, and consider changing it: others may have read it.";
    case platform::kUnprotectNoKeyring:
      return "Your remembered password is kept in the desktop keyring, which did not answer. Please enter the "
             "password again; until the keyring is back it will be remembered under Zarvel's own key.";
    // A result without a case of its own tells the user nothing, so a new failure code needs its
    // text above.
    default:
      return nullptr;
  }
}

}  // namespace guiclient
