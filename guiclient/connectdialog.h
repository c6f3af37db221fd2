#pragma once
// The login dialog. Every field writes through to its setting as the user
// types, except the password, which is kept in memory until a confirmed
// connect and then remembered only in protected form (or not at all).
#include <string>

class QWidget;

namespace guiclient {

struct ConnectRequest {
  std::string server;        // "host[:port]"
  std::string user;          // the name to send ("anonymous:..." for an anonymous login)
  std::string password;      // the password to send (empty when anonymous)
  std::string lastUserName;  // "Last username" and the password as typed, for the process's copies
  std::string lastPassword;
};

// Runs the dialog modally over owner; true when confirmed with a server.
bool RunConnectDialog(QWidget* owner, ConnectRequest& request);

}  // namespace guiclient
