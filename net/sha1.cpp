/*
 * Keeps one OpenSSL digest context for the object's whole life; the constructor aborts without
 * one, so the other methods use m_ctx unchecked.
 */
#include "net/sha1.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace net {

Sha1::Sha1() : m_ctx(EVP_MD_CTX_new()) {
  if (!m_ctx) {
    std::fputs("Sha1: out of memory\n", stderr);
    std::abort();
  }
  Reset();
}

Sha1::~Sha1() { EVP_MD_CTX_free(m_ctx); }

void Sha1::Reset() { EVP_DigestInit_ex(m_ctx, EVP_sha1(), nullptr); }

void Sha1::Add(const void* bytes, size_t count) {
  if (count) EVP_DigestUpdate(m_ctx, bytes, count);
}

void Sha1::Result(unsigned char* digest) {
  unsigned int len = 0;
  EVP_DigestFinal_ex(m_ctx, digest, &len);
  // A finalised context takes no more data until it is initialised again.
  Reset();
}

}  // namespace net
