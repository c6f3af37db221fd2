#include "toolkit/configtext.h"

namespace toolkit {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string PercentDecode(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    int hi, lo;
    if (*p == '%' && (hi = HexValue(p[1])) >= 0 && (lo = HexValue(p[2])) >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      p += 2;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string EncodeAttributeValue(const char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  if (IsNullText(text)) return out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    const unsigned char c = *p;
    if (c < 32 || c >= 128 || c == '%') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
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
