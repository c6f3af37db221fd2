/*
 * Chat travels two ways through one window. Engine messages arrive at the static callback, go into
 * the shared history and are redrawn from there. Typed text is parsed by Send, which either
 * answers locally with a status line or hands the message to the engine. The window registers
 * itself on g_client when built and takes itself off when destroyed, so it has to be deleted while
 * the client still exists or g_client is already null.
 */
#include "guiclient/chatwnd.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "client/chatinput.h"
#include "client/chatlines.h"
#include "client/settingdefaults.h"
#include "engine/intervalclient.h"
#include "guiclient/app.h"
#include "guiclient/programicon.h"
#include "toolkit/configattribute.h"
#include "toolkit/dialogtemplate.h"

namespace guiclient {
namespace {

using K = toolkit::ControlKind;

const toolkit::DialogTemplate kChat = {
    115,
    nullptr,
    {
        {1079, K::kLabel, "Chat", 0, 0},
        {1055, K::kReadOnlyText, "Chat text", 1, 0},
        {1056, K::kEdit, "Chat input", 2, 0},
        {1057, K::kDefaultButton, "Send", 2, 0, 1, 0, true},
    },
    {1},
    {0},
};

}  // namespace

// Built on the first call and shared by every later window, which is why the constructor can call
// ShowLines and SetTitle at once to bring back the earlier lines and topic.
ChatLines& ChatHistory() {
  static ChatLines lines;
  return lines;
}

ChatWnd::ChatWnd() {
  toolkit::BuildTemplate(this, kChat);
  layout()->setContentsMargins(4, 2, 4, 4);
  toolkit::BindValue(toolkit::FindControl(this, 1055), m_text);
  toolkit::BindValue(toolkit::FindControl(this, 1056), m_input);
  toolkit::BindValue(toolkit::FindControl(this, 1079), m_titleText);
  auto* input = toolkit::FindControl<QLineEdit>(this, 1056);
  auto* send = toolkit::FindControl<QPushButton>(this, 1057);
  // Enter in the input line presses the hidden default button.
  connect(input, &QLineEdit::returnPressed, send, &QPushButton::click);
  connect(send, &QPushButton::clicked, this, [this] {
    // The text is copied out before the field is emptied, because setting m_input clears the bound
    // edit as well. Send then works on the copy.
    const std::string text = m_input->GetText();
    m_input->SetText("");
    Send(text);
  });
  toolkit::FindControl(this, 1055)->installEventFilter(this);
  // The engine holds one callback and one user pointer, so a second window would take over the
  // messages from the first.
  if (g_client) {
    g_client->m_chatCallback = &ChatCallback;
    g_client->m_chatUser = this;
  }
  ShowLines();
  setWindowIcon(ProgramIcon());
  SetTitle();
}

ChatWnd::~ChatWnd() {
  // Unregisters only if this window is still the registered one; otherwise a newer window would
  // stop receiving chat.
  if (g_client && g_client->m_chatUser == this) {
    g_client->m_chatCallback = nullptr;
    g_client->m_chatUser = nullptr;
  }
}

void ChatWnd::AddLine(const char* user, const std::string& text) {
  ChatLines& lines = ChatHistory();
  // The setting is read again for each line, so a changed choice applies from the next line on,
  // while lines already in the history stay as they are.
  lines.m_timestamps = toolkit::BoolAttribute("Timestamp chat lines", SettingDefaultInt("Timestamp chat lines") != 0).Get();
  lines.AddLine(user, text);
  ShowLines();
}

// Rebuilds the whole text from the history on each call instead of appending, so lines that the
// history has dropped vanish from the widget too.
void ChatWnd::ShowLines() {
  std::string joined;
  for (const std::string& line : ChatHistory().Lines()) {
    if (!joined.empty()) joined += "\n";
    joined += line;
  }
  // Lines end in "\n" inside the text widget; the help text's own line ends
  // are carriage return plus line feed.
  for (size_t at; (at = joined.find("\r\n")) != std::string::npos;) joined.erase(at, 1);
  m_text->SetText(joined.c_str());
}

void ChatWnd::OnChatMessage(const char** fields, int count) {
  // Pads the fields with nulls up to the five the history reads. With count 2, f[2] to f[4] stay
  // null; fields past the fifth are ignored.
  const char* f[5] = {};
  for (int i = 0; i < 5 && i < count; ++i) f[i] = fields[i];
  ChatLines& lines = ChatHistory();
  lines.m_timestamps = toolkit::BoolAttribute("Timestamp chat lines", SettingDefaultInt("Timestamp chat lines") != 0).Get();
  // Compares the running count of added lines, since the number of lines kept stops growing once
  // the history is full. A message that adds no line causes no redraw.
  const size_t before = lines.AddedCount();
  const bool topic = lines.OnChatMessage(f);
  if (lines.AddedCount() != before) ShowLines();
  if (topic) SetTitle();
}

void ChatWnd::SetTitle() {
  const std::string title = ChatHistory().Title();
  setWindowTitle(QString::fromStdString(title));
  m_titleText->SetText(title.c_str());
}

void ChatWnd::Send(const std::string& text) {
  const ChatInput in = ParseChatInput(text);
  if (in.kind == ChatInput::kHelp) {
    AddLine(nullptr, kChatHelpText);
    return;
  }
  if (in.kind == ChatInput::kUnknownCommand) {
    AddLine(nullptr, kChatUnknownCommandText);
    return;
  }
  // Checked only after parsing, so help and the unknown command answer also work without a
  // connection.
  if (!g_client || g_client->GetStatus() != engine::IntervalClient::kStatusConnected) {
    AddLine(nullptr, kChatNotConnectedText);
    return;
  }
  // Not echoed here: the line shows when the server relays it back.
  g_client->SendChatMessage(in.type.c_str(), in.payload.c_str());
}

void ChatWnd::ChatCallback(void* user, engine::IntervalClient*, const char** fields, int count) {
  static_cast<ChatWnd*>(user)->OnChatMessage(fields, count);
}

bool ChatWnd::eventFilter(QObject* watched, QEvent* event) {
  // Typing in the chat text goes to the input line; keys that move, select
  // or copy stay with the text.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool command = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!command && !key->text().isEmpty() && key->text()[0].isPrint()) {
      auto* input = toolkit::FindControl<QLineEdit>(this, 1056);
      input->setFocus();
      // sendEvent delivers before it returns, so an event on the stack is enough. Returning true
      // then keeps the chat text from handling the same key. Arrow keys carry no text and Ctrl+C
      // has a command modifier, so neither gets here.
      QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
      QCoreApplication::sendEvent(input, &copy);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace guiclient
