#pragma once
// Texts are UTF-8 everywhere in Zarvel; only the calls into Windows take
// UTF-16. These convert at that edge. Bytes that are not UTF-8 become the
// replacement character rather than ending the text.
#include <string>

namespace platform {

std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const wchar_t* text);
std::string Utf8FromWide(const std::wstring& text);

// One word of a command line, quoted so that the C library's start-up code
// of the program started splits it out again as it was.
std::wstring CommandLineWord(const std::wstring& word);

// The system's message for an error code, in UTF-8, without the line end.
std::string SystemErrorText(unsigned long code);

}  // namespace platform
