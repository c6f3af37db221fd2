#pragma once
// The text forms shared by the settings file's reader and writer.
#include <string>

namespace toolkit {

// "%" and two hexadecimal digits (either case) become that byte; any other
// "%" stays as it is.
std::string PercentDecode(const char* text);
// An attribute value as the file holds it: bytes below 32, of 128 or more and
// "%" itself as "%XX", then the XML escapes for quote, ampersand, apostrophe,
// less-than and greater-than, and byte 127 as "&#x7f;". A null text or
// "(null)" in any letter case is written empty.
std::string EncodeAttributeValue(const char* text);

bool EqualsIgnoringCase(const char* a, const char* b);
// Null, or "(null)" in any letter case: the text of a value that never was.
bool IsNullText(const char* text);

}  // namespace toolkit
