#pragma once
// Incremental SHA-1. Taking the result also starts a new hash, so one object
// hashes several messages in turn.
#include <cstddef>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace net {

constexpr int kSha1Size = 20;

class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;

  void Reset();
  void Add(const void* bytes, size_t count);
  // Writes the 20-byte digest, then resets.
  void Result(unsigned char* digest);

 private:
  EVP_MD_CTX* m_ctx;
};

}  // namespace net
