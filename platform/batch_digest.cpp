/*
 * Hashes the bytes with OpenSSL's one-shot EVP_Digest using SHA-256, then writes each digest byte
 * as two lower-case hex characters, high nibble first.
 */
#include "platform/batch_digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace qy::platform {

std::string BatchDigest(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0x0f];
  }
  return text;
}

}  // namespace qy::platform
