/*
 * Keeps the choice in one atomic with relaxed order: threads see the value, but it orders no other
 * memory.
 */
#include "synth/implementation.h"

#include <atomic>

namespace pelqor {

namespace {
std::atomic<Implementation> current{Implementation::Fast};
}

void SetImplementation(Implementation implementation) { current.store(implementation, std::memory_order_relaxed); }

Implementation CurrentImplementation() { return current.load(std::memory_order_relaxed); }

}  // namespace pelqor
