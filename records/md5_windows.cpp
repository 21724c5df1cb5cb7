/*
 * Computes MD5 with a CryptoAPI provider held for the object's life and a hash object replaced
 * after each digest. A failed call throws with the system's error number.
 */
#include "records/md5.h"

#include <windows.h>

#include <wincrypt.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace vq::records {
namespace {

[[noreturn]] void failed(const char *call) {
  throw std::runtime_error(std::string("MD5: ") + call + " failed, error " +
                           std::to_string(GetLastError()));
}

} // namespace

struct Md5::State {
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  void start() {
    if (CryptCreateHash(provider, CALG_MD5, 0, 0, &hash) == 0) {
      failed("CryptCreateHash");
    }
  }
  // The hash goes first because it belongs to the provider. The zero tests cover a constructor
  // that threw halfway.
  ~State() {
    if (hash != 0) {
      CryptDestroyHash(hash);
    }
    if (provider != 0) {
      CryptReleaseContext(provider, 0);
    }
  }
};

Md5::Md5() : state_(std::make_unique<State>()) {
  if (CryptAcquireContextA(&state_->provider, nullptr, nullptr, PROV_RSA_FULL,
                           CRYPT_VERIFYCONTEXT) == 0) {
    failed("CryptAcquireContextA");
  }
  state_->start();
}

Md5::~Md5() = default;

void Md5::update(std::span<const uint8_t> bytes) {
  // CryptHashData takes a DWORD length, so a longer span is fed in pieces.
  constexpr size_t kMostAtOnce = std::numeric_limits<DWORD>::max();
  while (!bytes.empty()) {
    const size_t n = std::min(bytes.size(), kMostAtOnce);
    if (CryptHashData(state_->hash, bytes.data(), static_cast<DWORD>(n), 0) == 0) {
      failed("CryptHashData");
    }
    bytes = bytes.subspan(n);
  }
}

Md5Digest Md5::finish() {
  Md5Digest digest{};
  auto size = static_cast<DWORD>(digest.size());
  if (CryptGetHashParam(state_->hash, HP_HASHVAL, digest.data(), &size, 0) == 0) {
    failed("CryptGetHashParam");
  }
  // Once its value has been read, a CryptoAPI hash takes no more data, so a new one is needed.
  CryptDestroyHash(state_->hash);
  // Cleared before start(), which may throw, so that the destructor does not destroy the old
  // handle twice.
  state_->hash = 0;
  state_->start();
  return digest;
}

} // namespace vq::records
