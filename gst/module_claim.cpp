/*
 * A mutex-guarded pointer records who holds the module; owners are only compared by address, never
 * dereferenced.
 */
#include "gst/module_claim.h"

#include <mutex>

namespace vq::gst {
namespace {

std::mutex claimLock;
const void *claimOwner = nullptr;

} // namespace

bool claimModule(const void *owner) {
  const std::lock_guard<std::mutex> lock(claimLock);
  if (claimOwner != nullptr && claimOwner != owner) {
    return false;
  }
  claimOwner = owner;
  return true;
}

void releaseModule(const void *owner) {
  const std::lock_guard<std::mutex> lock(claimLock);
  // Claims are not counted: one release ends a claim taken twice.
  if (claimOwner == owner) {
    claimOwner = nullptr;
  }
}

} // namespace vq::gst
