#include "support/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace tavrine::sha256 {

namespace {

// OpenSSL fails here only when it is out of memory or misbuilt; there is no
// digest to give back then, so stop rather than hand out a wrong one.
void require(int ok) {
  if (ok != 1) std::abort();
}

}  // namespace

struct Hasher::State {
  EVP_MD_CTX* context = nullptr;
  ~State() { EVP_MD_CTX_free(context); }
};

Hasher::Hasher() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  if (state_->context == nullptr) std::abort();
  require(EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr));
}

Hasher::~Hasher() = default;

void Hasher::update(std::string_view bytes) {
  if (bytes.empty()) return;
  require(EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()));
}

Digest Hasher::finish() {
  Digest d{};
  unsigned int length = 0;
  require(EVP_DigestFinal_ex(state_->context, d.data(), &length));
  // Ready for another message.
  require(EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr));
  return d;
}

Digest digest(std::string_view bytes) {
  Digest d{};
  unsigned int length = 0;
  require(EVP_Digest(bytes.data(), bytes.size(), d.data(), &length, EVP_sha256(), nullptr));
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
