/*
 * Holds one process-wide pointer to the expansion services; the release store pairs with the
 * acquire load, so a reader sees them fully built.
 */
#include <atomic>

#include "expander/transformer_session.h"

namespace tavrine::expander {

namespace {
std::atomic<const ExpansionServices*> installed{nullptr};
}  // namespace

void installDefaultExpansionServices(const ExpansionServices* services) {
  installed.store(services, std::memory_order_release);
}

const ExpansionServices* defaultExpansionServices() { return installed.load(std::memory_order_acquire); }

}  // namespace tavrine::expander
