/*
 * Sorts a typed chat line by its leading slash and first word into an admin command, ordinary
 * chat, or a kind that carries no message at all.
 */
#include "client/chatinput.h"

#include <strings.h>

namespace guiclient {

const char kChatHelpText[] =
    "Help:\r\n"
    "Anything you type will be sent to all other users.\r\n"
    "Commands:\r\n"
    "\t/me\temote\r\n"
    "\t/topic\tchanges the topic\r\n"
    "\t/help\tshows this text\r\n";
const char kChatUnknownCommandText[] = "Unknown command. For a list of commands, type \"/help\".";
const char kChatNotConnectedText[] = "*** Not connected to server.";
const char kChatDisconnectedText[] = "*** Disconnected from server.";

namespace {

// The command word, ignoring letter case, followed by the end or a blank.
bool IsCommand(const std::string& c, const char* word) {
  const size_t n = std::char_traits<char>::length(word);
  // The test after the word keeps "topics" from matching "topic", while "topic" alone or "topic x"
  // does.
  return c.size() >= n && strncasecmp(c.c_str(), word, n) == 0 && (c.size() == n || c[n] == ' ');
}

}  // namespace

ChatInput ParseChatInput(const std::string& s) {
  ChatInput in;
  // The blank is part of the match, so a bare "/me" ends up as an unknown command.
  const bool action = s.size() >= 4 && strncasecmp(s.c_str(), "/me ", 4) == 0;
  if (!s.empty() && s[0] == '/' && !action) {
    const std::string c = s.substr(1);
    if (IsCommand(c, "help")) {
      in.kind = ChatInput::kHelp;
    } else if (IsCommand(c, "bpi") || IsCommand(c, "bpm") || IsCommand(c, "kick") || IsCommand(c, "topic")) {
      in.type = "ADMIN";
      // Letter case and arguments stay as typed: "/BPM 120" gives "BPM 120".
      in.payload = c;
    } else {
      in.kind = ChatInput::kUnknownCommand;
    }
    return in;
  }
  in.type = "MSG";
  // An action keeps its "/me " prefix, and an empty line yields an empty payload still marked
  // kSend.
  in.payload = s;
  return in;
}

}  // namespace guiclient
