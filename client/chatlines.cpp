/*
 * Turns chat messages into display lines and keeps the newest of them. OnChatMessage chooses the
 * wording by message type and passes the result to AddLine, which puts speaker and time stamp in
 * front and stores the line. The user pointer carries meaning: null marks a finished status line,
 * an empty name the server itself.
 */
#include "client/chatlines.h"

#include <strings.h>

#include <cstring>

#include "platform/clock.h"

namespace guiclient {
namespace {

std::string TrimBlanks(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::strchr(" \t\r\n", s[a])) ++a;
  while (b > a && std::strchr(" \t\r\n", s[b - 1])) --b;
  return s.substr(a, b - a);
}

}  // namespace

std::string ChatLines::AddLine(const char* user, const std::string& text) {
  std::string line;
  if (!user) {
    line = text;
  } else if (text.size() >= 4 && strncasecmp(text.c_str(), "/me ", 4) == 0) {
    // substr(3) keeps the blank after the command, so "/me waves" from bob becomes "* bob waves".
    line = std::string("* ") + user + text.substr(3);
  } else if (!*user) {
    line = "*** " + text;
  } else {
    line = std::string("<") + user + "> " + text;
  }
  if (m_timestamps && user) {
    const time_t now = m_now ? m_now : std::time(nullptr);
    tm local{};
    platform::LocalCalendarTime(now, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "[%H:%M] ", &local);
    line = stamp + line;
  }
  m_lines.push_back(line);
  ++m_added;
  while (m_lines.size() > kMaxLines) m_lines.pop_front();
  return line;
}

bool ChatLines::OnChatMessage(const char* const fields[5]) {
  if (!fields[0]) return false;
  const std::string type = fields[0];
  const std::string a = fields[1] ? fields[1] : "";
  const std::string b = fields[2] ? fields[2] : "";
  if (type == "MSG") {
    // An absent user field has become "" by now, not null, so AddLine takes the message as the
    // server's and may time-stamp it.
    AddLine(a.c_str(), b);
  } else if (type == "JOIN" || type == "PART") {
    if (!a.empty()) AddLine(nullptr, "*** " + a + " has " + (type[0] == 'P' ? "left" : "joined") + " the server");
  } else if (type == "TOPIC") {
    const std::string who = TrimBlanks(a), topic = TrimBlanks(b);
    // Leaving here keeps m_topic, so a blank topic does not clear the title.
    if (topic.empty()) return false;
    AddLine(nullptr, who.empty() ? "*** Topic is '" + topic + "'" : "*** " + who + " sets topic: '" + topic + "'");
    m_topic = topic;
    return true;
  }
  return false;
}

std::string ChatLines::Title() const { return m_topic.empty() ? "ZARVEL chat" : "ZARVEL chat - " + m_topic; }

}  // namespace guiclient
