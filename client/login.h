#pragma once
// What a confirmed login does with what the connect dialog holds: the server
// history, and the user name and password that go to the server. Window-free.
#include <string>
#include <vector>

namespace guiclient {

// "Previous servers" after connecting to server: the first entry equal to it
// ignoring letter case is dropped, then the oldest one if more than 12
// remain, and server is appended in the spelling given. Entries are
// separated by "|", oldest first.
std::string UpdateServerHistory(const std::string& history, const std::string& server);

// The entries of "Previous servers", oldest first.
std::vector<std::string> SplitServerHistory(const std::string& history);

// "anonymous:" and the name for an anonymous login, else the name.
std::string LoginUserName(bool anonymous, const std::string& userName);
// Empty for an anonymous login, else the password.
std::string LoginPassword(bool anonymous, const std::string& password);

// What the user is told when the remembered password could not be opened
// (an UnprotectResult of platform/secret), so that typing it once more makes
// sense; nullptr when there is nothing to tell.
const char* RememberedPasswordProblem(int unprotectResult);
// When a password to be remembered could not be protected.
extern const char kPasswordNotRememberedText[];
extern const char kRememberedPasswordCaption[];

}  // namespace guiclient
