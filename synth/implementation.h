// Which arithmetic the costly stages of a run use: the fast paths (vectorised, both cores) or
// the plain reference versions they are proven against. Both give the same samples; the choice
// exists so that benchmarks and equivalence tests can run either path in one process.
#pragma once

// A vectorised loop is built for AVX-512, AVX2 and plain x86-64, picked when the program loads.
// Windows executables have no loader hook for that (ifunc): there the plain build serves all, as
// it does under ThreadSanitizer, whose instrumented resolver would run before the sanitizer is up.
#if defined(_WIN32) || defined(__SANITIZE_THREAD__)
#define PELQOR_VECTOR_CLONES
#else
#define PELQOR_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#endif

namespace pelqor {

enum class Implementation { Fast, Reference };

// Process-wide; Fast at program start. Set it between runs, not while a run is in progress.
void SetImplementation(Implementation implementation);
Implementation CurrentImplementation();

// Sets an implementation for the lifetime of the object and restores the previous one.
class ScopedImplementation {
 public:
  explicit ScopedImplementation(Implementation implementation) : previous_(CurrentImplementation()) {
    SetImplementation(implementation);
  }
  ~ScopedImplementation() { SetImplementation(previous_); }
  ScopedImplementation(const ScopedImplementation&) = delete;
  ScopedImplementation& operator=(const ScopedImplementation&) = delete;

 private:
  Implementation previous_;
};

}  // namespace pelqor
