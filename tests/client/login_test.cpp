// The login rules and the reading of typed chat lines, without windows.
#include <gtest/gtest.h>

#include <set>

#include "client/chatinput.h"
#include "client/login.h"
#include "platform/secret.h"

using namespace guiclient;

// The history is one string of servers joined by '|', oldest first. The used server loses the
// first entry that matches it with letter case ignored, then goes to the end as now typed. Without
// a match, a list of thirteen or more drops its oldest entry: s1 to s13 plus "new" gives s2 to s13
// and "new".
TEST(ServerHistory, MovesAUsedServerToTheEndInItsNewSpellingAndKeepsThirteen) {
  std::string thirteen;
  // Builds "s1|s2|...|s13", with no separator before the first, so cutting after the first '|'
  // below leaves s2 to s13.
  for (int i = 1; i <= 13; ++i) thirteen += (i > 1 ? "|s" : "s") + std::to_string(i);
  struct Case {
    const char* what;
    std::string history, server, expected;
  } cases[] = {
      {"first use", "", "jam.example", "jam.example"},
      {"new one appended", "a|b", "c", "a|b|c"},
      {"other spelling moves to the end", "Jam.Example:2049|b", "jam.EXAMPLE:2049", "b|jam.EXAMPLE:2049"},
      {"a doubled entry loses only its first copy", "x|a|y|A", "a", "x|y|A|a"},
      {"thirteen and a new one: the oldest goes", thirteen, "new",
       thirteen.substr(thirteen.find('|') + 1) + "|new"},
      {"thirteen and one of them: none dropped", thirteen, "S5",
       "s1|s2|s3|s4|s6|s7|s8|s9|s10|s11|s12|s13|S5"},
      {"a longer hand-edited list drops one per use", thirteen + "|s14|s15", "n",
       thirteen.substr(thirteen.find('|') + 1) + "|s14|s15|n"},
  };
  for (const Case& c : cases) EXPECT_EQ(UpdateServerHistory(c.history, c.server), c.expected) << c.what;
  // An empty piece between separators is kept as an entry, while an empty string gives no entries
  // at all.
  EXPECT_EQ(SplitServerHistory("a||b"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(SplitServerHistory("").empty());
}

// The prefix goes out even when the name is empty, and a typed password is dropped for an
// anonymous login, so it is not sent.
TEST(LoginName, AnonymousLoginsSendTheWordAndAnEmptyPassword) {
  EXPECT_EQ(LoginUserName(true, "bob"), "anonymous:bob");
  EXPECT_EQ(LoginUserName(true, ""), "anonymous:");
  EXPECT_EQ(LoginUserName(false, "bob"), "bob");
  EXPECT_EQ(LoginPassword(true, "secret"), "");
  EXPECT_EQ(LoginPassword(false, "secret"), "secret");
}

// Every way a remembered password can fail to open is told, each in its own
// words; an opened or plain value is not.
TEST(LoginPassword, EachUnreadableRememberedPasswordIsExplained) {
  // Null means there is nothing to tell the user; a value stored as plain text counts as readable
  // here.
  EXPECT_EQ(RememberedPasswordProblem(platform::kUnprotectOk), nullptr);
  EXPECT_EQ(RememberedPasswordProblem(platform::kUnprotectPlain), nullptr);
  const struct {
    int result;
    const char* says;
  } cases[] = {
      {platform::kUnprotectRejected, "could not be read"},
      {platform::kUnprotectKeyLost, "missing or damaged"},
      {platform::kUnprotectKeyExposed, "could be read by other users"},
      {platform::kUnprotectNoKeyring, "keyring, which did not answer"},
  };
  // Collects the messages; a set drops duplicates, so four texts at the end prove that no two
  // results share their wording.
  std::set<std::string> texts;
  for (const auto& c : cases) {
    const char* text = RememberedPasswordProblem(c.result);
    // Has to stop the test on null, because the lines below build a std::string from the pointer.
    ASSERT_NE(text, nullptr) << c.result;
    EXPECT_NE(std::string(text).find(c.says), std::string::npos) << text;
    EXPECT_NE(std::string(text).find("enter the password again"), std::string::npos) << text;
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), 4u);
}

// Command words match in any letter case but as whole words: "/HELP me" is help, "/helpme" is
// unknown. An action stays a MSG with its "/me" left in, and needs text after it. Admin commands
// lose the slash and keep their typed case, so "/Topic jam on" sends "Topic jam on".
TEST(ChatInput, CommandsMessagesAndActions) {
  struct Case {
    const char* typed;
    ChatInput::Kind kind;
    const char* type;
    const char* payload;
  } cases[] = {
      {"hello", ChatInput::kSend, "MSG", "hello"},
      {"", ChatInput::kSend, "MSG", ""},
      {"/ME waves", ChatInput::kSend, "MSG", "/ME waves"},
      {"/me", ChatInput::kUnknownCommand, "", ""},
      {"/help", ChatInput::kHelp, "", ""},
      {"/HELP me", ChatInput::kHelp, "", ""},
      {"/helpme", ChatInput::kUnknownCommand, "", ""},
      {"/kick", ChatInput::kSend, "ADMIN", "kick"},
      {"/kick bob", ChatInput::kSend, "ADMIN", "kick bob"},
      {"/kickbob", ChatInput::kUnknownCommand, "", ""},
      {"/Topic jam on", ChatInput::kSend, "ADMIN", "Topic jam on"},
      {"/bpm 100", ChatInput::kSend, "ADMIN", "bpm 100"},
      {"/bpi", ChatInput::kSend, "ADMIN", "bpi"},
      {"/", ChatInput::kUnknownCommand, "", ""},
      {"/msg x", ChatInput::kUnknownCommand, "", ""},
  };
  for (const Case& c : cases) {
    const ChatInput in = ParseChatInput(c.typed);
    EXPECT_EQ(in.kind, c.kind) << c.typed;
    EXPECT_EQ(in.type, c.type) << c.typed;
    EXPECT_EQ(in.payload, c.payload) << c.typed;
  }
  // Compares the whole text by content, tabs and line ends included, so any change of wording has
  // to be made here too.
  EXPECT_STREQ(kChatHelpText,
               "Help:\r\nAnything you type will be sent to all other users.\r\nCommands:\r\n\t/me\temote\r\n"
               "\t/topic\tchanges the topic\r\n\t/help\tshows this text\r\n");
}
