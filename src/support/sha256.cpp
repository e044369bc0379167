#include "support/sha256.h"

// The direct digest functions are marked deprecated in OpenSSL 3, yet
// libcrypto still has them; unlike EVP they need no provider set-up (the
// first EVP call reads openssl.cnf and loads the default provider).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <cstdlib>

namespace tavrine::sha256 {

namespace {

// OpenSSL fails here only when it is misbuilt; there is no digest to give
// back then, so stop rather than hand out a wrong one.
void require(int ok) {
  if (ok != 1) std::abort();
}

}  // namespace

struct Hasher::State {
  SHA256_CTX context;
};

Hasher::Hasher() : state_(std::make_unique<State>()) { require(SHA256_Init(&state_->context)); }

Hasher::~Hasher() = default;

void Hasher::update(std::string_view bytes) {
  if (bytes.empty()) return;
  require(SHA256_Update(&state_->context, bytes.data(), bytes.size()));
}

void Hasher::field(std::string_view bytes) {
  const uint64_t n = bytes.size();
  char length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<char>((n >> (8 * i)) & 0xff);
  update(std::string_view(length, 8));
  update(bytes);
}

Digest Hasher::finish() {
  Digest d{};
  require(SHA256_Final(d.data(), &state_->context));
  // Ready for another message.
  require(SHA256_Init(&state_->context));
  return d;
}

Digest digest(std::string_view bytes) {
  SHA256_CTX context;
  Digest d{};
  require(SHA256_Init(&context));
  require(SHA256_Update(&context, bytes.data(), bytes.size()));
  require(SHA256_Final(d.data(), &context));
  return d;
}

std::string toHex(const Digest& d) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(d.size() * 2, '0');
  for (size_t i = 0; i < d.size(); ++i) {
    out[2 * i] = kHex[d[i] >> 4];
    out[2 * i + 1] = kHex[d[i] & 0xF];
  }
  return out;
}

std::string hex(std::string_view bytes) { return toHex(digest(bytes)); }

}  // namespace tavrine::sha256
