// The chat window over a real engine (not connected): what it shows for
// the server's messages, what typing does, the title.
#include <QLabel>

#include "client/chatinput.h"
#include "client/chatlines.h"
#include "desktop.h"
#include "engine/intervalclient.h"
#include "guiclient/chatwnd.h"
#include "platform/clock.h"
#include "toolkit/configattribute.h"

using namespace desktoptest;

namespace {

// The window is built over an engine that never connects. It hooks its callback into the engine,
// and the tests play the server by calling that hook through Receive.
class ChatWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // This comes before the window is created: the constructor takes no arguments, so g_client is
    // how it reaches the engine.
    guiclient::g_client = &m_engine;
    m_chat = new guiclient::ChatWnd;
    m_chat->show();
    // The history's clock is pinned to kNow, so Stamp() can work out the very prefix a stamped
    // line gets.
    guiclient::ChatHistory().m_now = kNow;
  }
  void TearDown() override {
    // The window goes while g_client and the engine still exist, because closing it clears the
    // engine's hook. Deleting is harmless if a test has already set m_chat to null.
    delete m_chat;
    guiclient::g_client = nullptr;
  }
  // A message as the engine's run entry hands it over.
  void Receive(std::vector<const char*> fields) {
    // A failed ASSERT leaves only this helper, not the calling test, but it does prevent a call
    // through a null pointer.
    ASSERT_NE(m_engine.m_chatCallback, nullptr);
    m_engine.m_chatCallback(m_engine.m_chatUser, &m_engine, fields.data(), static_cast<int>(fields.size()));
  }
  QString Text() const { return Control<QPlainTextEdit>(m_chat, 1055)->toPlainText(); }
  // Text ending in a line break gives an empty last line, which is why the help text is checked
  // with endsWith on Text() instead.
  QString LastLine() const { return Text().split('\n').last(); }
  void TypeAndEnter(const char* text) {
    auto* input = Control<QLineEdit>(m_chat, 1056);
    QTest::keyClicks(input, text);
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(input->text(), "") << "Enter empties the input line";
  }
  // The stamp is in local time and so depends on the machine's time zone; it is computed here
  // rather than written out. "[HH:MM] " takes 8 characters and the terminator.
  static std::string Stamp() {
    tm local{};
    const time_t t = kNow;
    platform::LocalCalendarTime(t, &local);
    char text[16];
    strftime(text, sizeof text, "[%H:%M] ", &local);
    return text;
  }
  static constexpr time_t kNow = 1700000000;
  engine::IntervalClient m_engine;
  guiclient::ChatWnd* m_chat = nullptr;
};

}  // namespace

TEST_F(ChatWindow, ShowsTheServersMessagesAsTheyAreFormed) {
  EXPECT_EQ(m_engine.m_chatUser, m_chat);
  toolkit::BoolAttribute("Timestamp chat lines", true).Set(false);
  // Message types match by exact case ("msg" is ignored), but "/me" matches in either case. What
  // follows it is kept as typed, so the second space of "/ME  waves" survives.
  struct Case {
    std::vector<const char*> fields;
    const char* shown;  // nullptr: nothing is added
  } cases[] = {
      {{"MSG", "bob", "hello <b>there</b>"}, "<bob> hello <b>there</b>"},
      {{"MSG", "bob", "/me waves"}, "* bob waves"},
      {{"MSG", "bob", "/ME  waves"}, "* bob  waves"},
      {{"MSG", "", "server note"}, "*** server note"},
      {{"JOIN", "carol"}, "*** carol has joined the server"},
      {{"PART", "carol"}, "*** carol has left the server"},
      {{"JOIN", ""}, nullptr},
      {{"msg", "bob", "lower-case type"}, nullptr},
      {{"WHATEVER", "x", "y"}, nullptr},
      {{"TOPIC", "", "   \t\r\n "}, nullptr},
  };
  // All cases share one window and its text grows, so a case that shows nothing is compared with
  // the text just before it, not with an empty window.
  for (const Case& c : cases) {
    const QString before = Text();
    Receive(c.fields);
    if (c.shown) {
      EXPECT_EQ(LastLine(), c.shown) << c.fields[0];
    } else {
      EXPECT_EQ(Text(), before) << c.fields[0];
    }
  }
  EXPECT_EQ(m_chat->windowTitle(), "ZARVEL chat") << "a blank topic changes nothing";
  Receive({"TOPIC", "", "  jam \t"});
  EXPECT_EQ(LastLine(), "*** Topic is 'jam'");
  EXPECT_EQ(m_chat->windowTitle(), "ZARVEL chat - jam");
  EXPECT_EQ(Control<QLabel>(m_chat, 1079)->text(), "ZARVEL chat - jam");
  // text() returns the raw string whatever the format, so only this check shows that markup in a
  // topic is displayed as typed instead of being rendered.
  EXPECT_EQ(Control<QLabel>(m_chat, 1079)->textFormat(), Qt::PlainText);
  // Both fields are trimmed, and a name that is left changes the wording from "Topic is" to "sets
  // topic".
  Receive({"TOPIC", " bob\n", "<i>funk</i> "});
  EXPECT_EQ(LastLine(), "*** bob sets topic: '<i>funk</i>'");
  EXPECT_EQ(Control<QLabel>(m_chat, 1079)->text(), "ZARVEL chat - <i>funk</i>");
  ExpectAccessible(m_chat);
}

TEST_F(ChatWindow, TimeStampsGoOnUserLinesOnlyAndThe65thLinePushesOutTheFirst) {
  toolkit::BoolAttribute("Timestamp chat lines", true).Set(true);
  Receive({"MSG", "bob", "hi"});
  EXPECT_EQ(LastLine().toStdString(), Stamp() + "<bob> hi");
  Receive({"MSG", "", "from the server"});
  EXPECT_EQ(LastLine().toStdString(), Stamp() + "*** from the server") << "an empty user is a user";
  Receive({"JOIN", "carol"});
  EXPECT_EQ(LastLine(), "*** carol has joined the server");
  // A null user marks a line that belongs to nobody and gets no stamp, unlike the empty string
  // above.
  m_chat->AddLine(nullptr, guiclient::kChatDisconnectedText);
  EXPECT_EQ(LastLine(), "*** Disconnected from server.");

  toolkit::BoolAttribute("Timestamp chat lines", true).Set(false);
  // The history keeps 64 lines, so message 1 and the four lines added earlier are all gone. The
  // temporary string lives only until Receive returns; the pointer must not be kept.
  for (int i = 1; i <= 65; ++i) Receive({"MSG", "n", std::to_string(i).c_str()});
  const QStringList lines = Text().split('\n');
  ASSERT_EQ(lines.size(), 64);
  EXPECT_EQ(lines.first(), "<n> 2");
  EXPECT_EQ(lines.last(), "<n> 65");
}

TEST_F(ChatWindow, TypedCommandsWhileNotConnectedOnlyGiveLocalLines) {
  // Stamps are on, so the exact texts expected below also prove that local answers carry none.
  toolkit::BoolAttribute("Timestamp chat lines", true).Set(true);
  TypeAndEnter("/help");
  EXPECT_TRUE(Text().endsWith("Help:\nAnything you type will be sent to all other users.\nCommands:\n\t/me\temote\n"
                              "\t/topic\tchanges the topic\n\t/help\tshows this text\n"))
      << Text().toStdString();
  const char* const unknown = "Unknown command. For a list of commands, type \"/help\".";
  // A command needs a space or the end of the line after its name, so "/helpme" and "/kickbob" are
  // unknown; so is "/me" without text.
  for (const char* typed : {"/helpme", "/me", "/kickbob", "/quit now"}) {
    TypeAndEnter(typed);
    EXPECT_EQ(LastLine(), unknown) << typed;
  }
  // These get past the command check and stop at the missing connection, even "/kick" without a
  // name and an empty line.
  for (const char* typed : {"/kick", "/kick bob", "/topic jam", "hello", "/me waves", ""}) {
    TypeAndEnter(typed);
    EXPECT_EQ(LastLine(), "*** Not connected to server.") << typed;
  }
  // Extra words after "/help" are ignored. The line before was a different message, so this ending
  // can only come from a second help text.
  TypeAndEnter("/help me");
  EXPECT_TRUE(Text().endsWith("shows this text\n"));
}

TEST_F(ChatWindow, TypingInTheChatTextGoesToTheInputLineAndClosingTheWindowUnhooksIt) {
  auto* text = Control<QPlainTextEdit>(m_chat, 1055);
  auto* input = Control<QLineEdit>(m_chat, 1056);
  m_chat->activateWindow();
  // hasFocus() is true only in the active window, so the focus checks below must wait for
  // activation.
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_chat));
  text->setFocus();
  QTest::keyClick(text, Qt::Key_Tab);
  EXPECT_TRUE(input->hasFocus()) << "Tab leaves the chat text";
  text->setFocus();
  // All three keys are sent to the chat text by name, even after the first has moved the focus, so
  // each one has to be passed on.
  QTest::keyClicks(text, "hey");
  EXPECT_EQ(input->text(), "hey");
  EXPECT_TRUE(input->hasFocus());
  EXPECT_EQ(text->toPlainText(), Text());
  delete m_chat;
  // Without this TearDown would delete the window twice if the test ended before a new one is
  // assigned.
  m_chat = nullptr;
  EXPECT_EQ(m_engine.m_chatCallback, nullptr);
  EXPECT_EQ(m_engine.m_chatUser, nullptr);
  // The lines outlive the window: a new one shows them.
  guiclient::ChatHistory().AddLine(nullptr, "kept");
  m_chat = new guiclient::ChatWnd;
  EXPECT_EQ(LastLine(), "kept");
}
