// Which of a stage's kernels runs: its kernels are listed fastest first, each with a name and what
// the processor must have for it; the fastest this processor has runs, and a test may name another
// to prove it (the samples are the same whichever runs).
#pragma once

#include <atomic>
#include <span>
#include <string_view>

namespace pelqor {

template <class Kernel>  // with a `const char* name`
class KernelChoice {
 public:
  using Supported = bool (*)(const Kernel&);
  // `kernels` fastest first, the last one supported everywhere; both must outlive the choice.
  KernelChoice(std::span<const Kernel* const> kernels, Supported supported)
      : kernels_(kernels), supported_(supported), active_(Fastest(kernels, supported)) {}

  const Kernel& Active() const { return *active_.load(std::memory_order_relaxed); }

  // False, and no change, when no kernel has that name or the processor lacks what it needs.
  bool Use(std::string_view name) {
    for (const Kernel* kernel : kernels_) {
      if (name == kernel->name && supported_(*kernel)) {
        active_.store(kernel, std::memory_order_relaxed);
        return true;
      }
    }
    return false;
  }

 private:
  static const Kernel* Fastest(std::span<const Kernel* const> kernels, Supported supported) {
    for (const Kernel* kernel : kernels) {
      if (supported(*kernel)) return kernel;
    }
    return kernels.back();
  }

  std::span<const Kernel* const> kernels_;
  Supported supported_;
  std::atomic<const Kernel*> active_;
};

}  // namespace pelqor
