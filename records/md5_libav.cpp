/*
 * Computes MD5 with one libavutil context, which is set up in the constructor and again after each
 * digest so that the object can be reused.
 */
#include "records/md5.h"

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

#include <new>

namespace vq::records {

struct Md5::State {
  AVMD5 *context = nullptr;
  ~State() { av_free(context); }
};

Md5::Md5() : state_(std::make_unique<State>()) {
  state_->context = av_md5_alloc();
  // State already exists here, so the throw still runs its destructor; av_free accepts null.
  if (state_->context == nullptr) {
    throw std::bad_alloc();
  }
  av_md5_init(state_->context);
}

Md5::~Md5() = default;

void Md5::update(std::span<const uint8_t> bytes) {
  av_md5_update(state_->context, bytes.data(), bytes.size());
}

Md5Digest Md5::finish() {
  Md5Digest digest{};
  av_md5_final(state_->context, digest.data());
  av_md5_init(state_->context);
  return digest;
}

} // namespace vq::records
