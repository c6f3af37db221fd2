#pragma once
// What the chat shows: lines formed from the server's chat messages and the
// client's own status lines, and the short history it keeps. Window-free.
#include <ctime>
#include <deque>
#include <string>

namespace guiclient {

class ChatLines {
 public:
  static constexpr size_t kMaxLines = 64;

  // A line from a user (possibly empty, for the server's own lines) or, with
  // user nullptr, a status line of the client itself (never time-stamped).
  // Returns the line as added.
  std::string AddLine(const char* user, const std::string& text);
  // One received chat message (its five fields, absent ones nullptr); adds
  // what it shows, if anything. Returns true when a topic was set.
  bool OnChatMessage(const char* const fields[5]);

  bool m_timestamps = false;  // "Timestamp chat lines"
  // For tests and replay: the clock behind the time stamps (0 = now).
  time_t m_now = 0;
  const std::deque<std::string>& Lines() const { return m_lines; }
  // Lines added since creation, also those the history no longer holds:
  // what a message showed, if anything, is the difference.
  size_t AddedCount() const { return m_added; }
  const std::string& Topic() const { return m_topic; }
  // "ZARVEL chat", with " - topic" when there is one.
  std::string Title() const;

 private:
  std::deque<std::string> m_lines;
  size_t m_added = 0;
  std::string m_topic;
};

}  // namespace guiclient
