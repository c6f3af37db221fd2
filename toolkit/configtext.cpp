/*
 * Turns raw bytes into the escaped attribute form and "%XX" escapes back into bytes. PercentDecode
 * undoes only the percent layer and leaves entities such as "&amp;" as they stand.
 */
#include "toolkit/configtext.h"

#include "platform/hextext.h"

namespace toolkit {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string PercentDecode(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    char byte;
    if (*p == '%' && platform::HexToBytes(p + 1, 1, &byte)) {
      out += byte;
      // Skips the two digits, and the loop's own step skips the "%": "%41x" gives "A" and goes on
      // at "x".
      p += 2;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string EncodeAttributeValue(const char* text) {
  std::string out;
  if (IsNullText(text)) return out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    const unsigned char c = *p;
    // Escaping "%" itself keeps a literal "%41" intact: it is written "%2541" and decodes to
    // "%41", not "A".
    if (c < 32 || c >= 128 || c == '%') {
      char escape[3] = {'%'};
      platform::BytesToHex(&c, 1, escape + 1, true);
      // The length is explicit because escape has no terminator.
      out.append(escape, 3);
    } else if (c == '"') {
      out += "&quot;";
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '\'') {
      out += "&apos;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == 127) {
      out += "&#x7f;";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool EqualsIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  }
  return *a == *b;
}

bool IsNullText(const char* text) { return text == nullptr || EqualsIgnoringCase(text, "(null)"); }

}  // namespace toolkit
