#pragma once
// The chat window: the server's chat and the client's own status lines, and
// what the user types, as messages and administration commands. It is the
// engine's chat callback from its creation to its destruction. The lines it
// shows outlive it (the process keeps the last 64).
#include <QWidget>
#include <string>

#include "toolkit/bindings.h"

namespace engine {
class IntervalClient;
}

namespace guiclient {

class ChatLines;

// The process's chat history and topic.
ChatLines& ChatHistory();

class ChatWnd : public QWidget {
 public:
  ChatWnd();
  ~ChatWnd() override;

  // user null: a status line of the client itself.
  void AddLine(const char* user, const std::string& text);
  void OnChatMessage(const char** fields, int count);
  void SetTitle();
  // What Enter in the input line does with its text.
  void Send(const std::string& text);

  static void ChatCallback(void* user, engine::IntervalClient* client, const char** fields, int count);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowLines();
  toolkit::SettingPtr m_text = toolkit::UnnamedString();
  toolkit::SettingPtr m_input = toolkit::UnnamedString();
  toolkit::SettingPtr m_titleText = toolkit::UnnamedString();
};

}  // namespace guiclient
