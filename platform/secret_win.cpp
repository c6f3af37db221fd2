// The data-protection API seals the text under a key that Windows keeps for
// the logged-on user: no key file of ours, and another user (or another
// machine) cannot open the value.
#include "platform/secret.h"

#include <windows.h>
#include <dpapi.h>
#include <wincrypt.h>

#include <vector>

namespace platform {
namespace {

// Another mark than the Linux build's forms (sealed under a key file, or
// kept in the desktop's keyring), which this system cannot open: such a
// value is known as protected (never taken for a plain password) and
// rejected.
constexpr char kMark[] = "zvdpapi1:";
constexpr size_t kMarkLength = sizeof kMark - 1;
const char* const kOtherSystemMarks[] = {"zvsec1:", "zvss1:"};
// Binds a sealed value to this use, so a blob sealed by another program for
// the same user does not pass for a password of ours.
const BYTE kEntropy[] = {'Z', 'a', 'r', 'v', 'e', 'l', ' ', 'p', 'a', 's', 's', 'w', 'o', 'r', 'd'};

bool Base64(const BYTE* data, DWORD size, std::string& text) {
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD n = 0;
  if (!CryptBinaryToStringA(data, size, flags, nullptr, &n)) return false;
  text.assign(n, '\0');
  if (!CryptBinaryToStringA(data, size, flags, text.data(), &n)) return false;
  text.resize(n);
  return true;
}

bool FromBase64(const char* text, DWORD length, std::vector<BYTE>& data) {
  DWORD n = 0;
  if (length == 0 || !CryptStringToBinaryA(text, length, CRYPT_STRING_BASE64, nullptr, &n, nullptr, nullptr)) return false;
  data.resize(n);
  return CryptStringToBinaryA(text, length, CRYPT_STRING_BASE64, data.data(), &n, nullptr, nullptr) && n == data.size();
}

}  // namespace

bool IsProtectedText(const std::string& stored) {
  if (stored.compare(0, kMarkLength, kMark) == 0) return true;
  for (const char* mark : kOtherSystemMarks) {
    if (stored.rfind(mark, 0) == 0) return true;
  }
  return false;
}

bool ProtectText(const std::string&, const std::string& plain, std::string& stored) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB entropy{sizeof kEntropy, const_cast<BYTE*>(kEntropy)};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, L"Zarvel", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
  std::string text;
  const bool ok = Base64(out.pbData, out.cbData, text);
  LocalFree(out.pbData);
  if (!ok) return false;
  stored = kMark + text;
  return true;
}

int UnprotectText(const std::string&, const std::string& stored, std::string& plain) {
  if (!IsProtectedText(stored)) {
    plain = stored;
    return kUnprotectPlain;
  }
  plain.clear();
  std::vector<BYTE> sealed;
  if (stored.compare(0, kMarkLength, kMark) != 0 ||
      !FromBase64(stored.data() + kMarkLength, static_cast<DWORD>(stored.size() - kMarkLength), sealed))
    return kUnprotectRejected;
  DATA_BLOB in{static_cast<DWORD>(sealed.size()), sealed.data()};
  DATA_BLOB entropy{sizeof kEntropy, const_cast<BYTE*>(kEntropy)};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return kUnprotectRejected;
  plain.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return kUnprotectOk;
}

bool ProtectForCurrentUser(const std::string& plain, std::string& stored) { return ProtectText("", plain, stored); }

int UnprotectForCurrentUser(const std::string& stored, std::string& plain) { return UnprotectText("", stored, plain); }

}  // namespace platform
