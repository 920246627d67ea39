/*
 * Encrypts and authenticates a string under a 32-byte key and reverses it. seal lays out nonce,
 * ciphertext and tag in one buffer, and open splits them by the same fixed sizes, so no length
 * field is needed. Both must be given the same associated data, which is authenticated but not
 * stored.
 */
#include "platform/secret/aes_gcm.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace corvane::secret {
namespace {

constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

Result<Key> random_key() {
  Key key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return make_error("no random bytes for a key");
  return key;
}

Result<std::string> seal(const Key& key, std::string_view plain, std::string_view associated_data) {
  // GCM ciphertext is as long as the plain text: 32 bytes seal to 12 + 32 + 16 = 60.
  std::string out(kNonceBytes + plain.size() + kTagBytes, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (RAND_bytes(o, kNonceBytes) != 1) return make_error("no random bytes for a nonce");
  CipherContext ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // The update with a null output feeds the associated data and has to come before the plain text.
  // The tag can be read only after the final call.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), o) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(associated_data), static_cast<int>(associated_data.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), o + kNonceBytes, &len, bytes(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), o + kNonceBytes + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, o + kNonceBytes + plain.size()) != 1) {
    return make_error("encryption failed");
  }
  return out;
}

Result<std::string> open(const Key& key, std::string_view sealed, std::string_view associated_data) {
  // Keeps n from wrapping below zero; an empty plain text seals to exactly 28 bytes and passes
  // with n 0.
  if (sealed.size() < kNonceBytes + kTagBytes) return make_error("protected value too short");
  const std::size_t n = sealed.size() - kNonceBytes - kTagBytes;
  std::string plain(n, '\0');
  auto* p = reinterpret_cast<unsigned char*>(plain.data());
  const unsigned char* s = bytes(sealed);
  std::array<unsigned char, kTagBytes> tag{};
  std::copy(s + kNonceBytes + n, s + sealed.size(), tag.begin());
  CipherContext ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // The final call checks the tag, so the tag is set before it. Until it succeeds, plain holds
  // unverified bytes that must not be returned.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), s) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(associated_data), static_cast<int>(associated_data.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), p, &len, s + kNonceBytes, static_cast<int>(n)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), p + len, &len) != 1) {
    return make_error("protected value cannot be opened with this key");
  }
  return plain;
}

}  // namespace corvane::secret
