// How a stage follows the stages before it while they still work on another core: before it reads
// further it asks for the samples before an index (into its span) to be made final, with growing
// indices, the last time with the span's size.
#pragma once

#include <cstdint>
#include <type_traits>

namespace pelqor {

// The asking, by reference to a callable of any type, so that handing it to a stage allocates
// nothing. The callable must outlive it.
class SampleSupply {
 public:
  template <typename Supply>
  requires(!std::is_same_v<std::remove_cv_t<Supply>, SampleSupply>)  // a copy stays a copy
      explicit SampleSupply(Supply& supply)
      : ask_([](void* s, int64_t finalBefore) { (*static_cast<Supply*>(s))(finalBefore); }),
        supply_(const_cast<void*>(static_cast<const void*>(&supply))) {}
  void operator()(int64_t finalBefore) const { ask_(supply_, finalBefore); }

 private:
  void (*ask_)(void*, int64_t);
  void* supply_;
};

}  // namespace pelqor
