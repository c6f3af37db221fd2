#pragma once
// What a line typed into the chat becomes: a message to send (its type and
// payload), the help text, or the unknown-command note. Window-free.
#include <string>

namespace guiclient {

extern const char kChatHelpText[];
extern const char kChatUnknownCommandText[];
extern const char kChatNotConnectedText[];
extern const char kChatDisconnectedText[];

struct ChatInput {
  enum Kind { kSend, kHelp, kUnknownCommand } kind = kSend;
  std::string type;     // "MSG" or "ADMIN" when sending
  std::string payload;  // the text, or the command line without its "/"
};

ChatInput ParseChatInput(const std::string& text);

}  // namespace guiclient
