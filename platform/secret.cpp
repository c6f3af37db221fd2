#include "platform/secret.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/secretservice.h"

namespace platform {
namespace {

constexpr char kMark[] = "zvsec1:";
constexpr size_t kMarkLength = sizeof kMark - 1;
// The whole stored form of a value in the Secret Service: the item is found
// by the settings folder.
constexpr char kServiceMark[] = "zvss1:";
constexpr size_t kServiceMarkLength = sizeof kServiceMark - 1;
constexpr char kKeyFile[] = "zarvel.key";
constexpr size_t kKeyLength = 32;
// Twelve bytes is the nonce length OpenSSL assumes for GCM, which is why no call sets it; another
// length would need one.
constexpr size_t kNonceLength = 12;
constexpr size_t kTagLength = 16;

// Wiped when it goes out of scope, so the key does not linger in freed memory.
struct Key {
  unsigned char bytes[kKeyLength];
  ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

enum KeyState { kKeyRead, kKeyMissing, kKeyDamaged, kKeyExposed };

KeyState ReadKey(const std::string& path, Key& key) {
  switch (ReadPrivateFileExactly(path, key.bytes, kKeyLength)) {
    case kPrivateRead:
      return kKeyRead;
    case kPrivateMissing:
      return kKeyMissing;
    case kPrivateExposed:
      return kKeyExposed;
    default:
      return kKeyDamaged;
  }
}

// Of two processes racing to make a first key, one creates the file and the
// other finds it there: both end up with the same key. A key that is unusable
// is replaced whole, never written through.
bool MakeKey(const std::string& path, bool replace) {
  Key key;
  if (RAND_bytes(key.bytes, kKeyLength) != 1) return false;
  if (replace) return ReplaceFileWhole(path, key.bytes, kKeyLength, 0600);
  return CreateFileWhole(path, key.bytes, kKeyLength, 0600) != kCreateFailed;
}

// The key for protecting, made or renewed when there is none that can serve.
bool LoadKeyForProtecting(const std::string& folder, Key& key) {
  const std::string path = folder + "/" + kKeyFile;
  const KeyState state = ReadKey(path, key);
  if (state == kKeyRead) return true;
  return MakeKey(path, state != kKeyMissing) && ReadKey(path, key) == kKeyRead;
}

// The key for opening; kKeyExposed replaces it on the spot.
KeyState LoadKeyForOpening(const std::string& folder, Key& key) {
  const std::string path = folder + "/" + kKeyFile;
  const KeyState state = ReadKey(path, key);
  if (state == kKeyExposed) MakeKey(path, true);
  return state;
}

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each three bytes become four characters, with '=' for those that have no input: the single byte
// 0x4D gives v = 0x4D0000, indexes 19 and 16, and so "TQ==".
std::string Base64Encode(const std::vector<unsigned char>& data) {
  std::string out;
  for (size_t i = 0; i < data.size(); i += 3) {
    const unsigned v = (data[i] << 16) | ((i + 1 < data.size() ? data[i + 1] : 0) << 8) |
                       (i + 2 < data.size() ? data[i + 2] : 0);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < data.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// Strict: whole groups of four, padding only at the end.
bool Base64Decode(const char* text, size_t length, std::vector<unsigned char>& out) {
  if (length % 4 != 0) return false;
  out.clear();
  for (size_t i = 0; i < length; i += 4) {
    unsigned v = 0;
    int pad = 0;
    for (size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      // strchr also finds the terminating zero, so a zero byte in the text must be kept away from
      // it.
      const char* at = c ? std::strchr(kAlphabet, c) : nullptr;
      // Padding may stand only in the last two places of the last group, and no letter may follow
      // it: "TQ=A" is refused.
      if (c == '=' && i + 4 == length && j >= 2) {
        ++pad;
        v <<= 6;
      } else if (at != nullptr && pad == 0) {
        v = (v << 6) | static_cast<unsigned>(at - kAlphabet);
      } else {
        return false;
      }
    }
    out.push_back(static_cast<unsigned char>(v >> 16));
    if (pad < 2) out.push_back(static_cast<unsigned char>(v >> 8));
    if (pad < 1) out.push_back(static_cast<unsigned char>(v));
  }
  return true;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

bool IsSealedText(const std::string& stored) { return stored.compare(0, kMarkLength, kMark) == 0; }
bool IsServiceText(const std::string& stored) { return stored.compare(0, kServiceMarkLength, kServiceMark) == 0; }

}  // namespace

bool IsProtectedText(const std::string& stored) { return IsSealedText(stored) || IsServiceText(stored); }

bool ProtectText(const std::string& folder, const std::string& plain, std::string& stored) {
  Key key;
  if (!LoadKeyForProtecting(folder, key)) return false;
  std::vector<unsigned char> sealed(kNonceLength + plain.size() + kTagLength);
  unsigned char* nonce = sealed.data();
  unsigned char* cipher = nonce + kNonceLength;
  unsigned char* tag = cipher + plain.size();
  if (RAND_bytes(nonce, kNonceLength) != 1) return false;
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int n = 0, tail = 0;
  // The mark is authenticated too, so a sealed value cannot pass for another form.
  const bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(kMark), kMarkLength) == 1 &&
      EVP_EncryptUpdate(ctx.get(), cipher, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), cipher + n, &tail) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLength, tag) == 1;
  if (!ok) return false;
  stored = kMark + Base64Encode(sealed);
  return true;
}

int UnprotectText(const std::string& folder, const std::string& stored, std::string& plain) {
  if (!IsSealedText(stored)) {
    plain = stored;
    return kUnprotectPlain;
  }
  plain.clear();
  std::vector<unsigned char> sealed;
  if (!Base64Decode(stored.data() + kMarkLength, stored.size() - kMarkLength, sealed) ||
      sealed.size() < kNonceLength + kTagLength) {
    return kUnprotectRejected;
  }
  Key key;
  switch (LoadKeyForOpening(folder, key)) {
    case kKeyRead:
      break;
    case kKeyExposed:
      return kUnprotectKeyExposed;
    default:
      return kUnprotectKeyLost;
  }
  const size_t length = sealed.size() - kNonceLength - kTagLength;
  const unsigned char* nonce = sealed.data();
  const unsigned char* cipher = nonce + kNonceLength;
  unsigned char* tag = sealed.data() + kNonceLength + length;
  std::vector<unsigned char> out(length + 1);
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int n = 0, tail = 0;
  const bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(kMark), kMarkLength) == 1 &&
      EVP_DecryptUpdate(ctx.get(), out.data(), &n, cipher, static_cast<int>(length)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLength, tag) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), out.data() + n, &tail) == 1;
  if (!ok) {
    OPENSSL_cleanse(out.data(), out.size());
    return kUnprotectRejected;
  }
  plain.assign(reinterpret_cast<const char*>(out.data()), length);
  OPENSSL_cleanse(out.data(), out.size());
  return kUnprotectOk;
}

bool ProtectForCurrentUser(const std::string& plain, std::string& stored) {
  const std::string folder = GetSettingsFolder();
  if (SecretServiceStore(folder, plain) == kSecretServiceDone) {
    stored = kServiceMark;
    return true;
  }
  return ProtectText(folder, plain, stored);
}

int UnprotectForCurrentUser(const std::string& stored, std::string& plain) {
  const std::string folder = GetSettingsFolder();
  if (!IsServiceText(stored)) return UnprotectText(folder, stored, plain);
  plain.clear();
  if (stored.size() != kServiceMarkLength) return kUnprotectRejected;
  switch (SecretServiceLookup(folder, plain)) {
    case kSecretServiceDone:
      return kUnprotectOk;
    case kSecretServiceAbsent:
      return kUnprotectNoKeyring;
    default:
      return kUnprotectRejected;
  }
}

}  // namespace platform
