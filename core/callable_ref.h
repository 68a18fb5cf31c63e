// A callable of any type by reference, called without knowing its type: how work reaches a thread
// that serves every kind, or a stage is told how to ask for what it reads, without the heap. The
// callable must outlive it.
#pragma once

#include <type_traits>

namespace pelqor {

template <typename... Args>
class CallableRef {
 public:
  template <typename Callable>
  requires(!std::is_same_v<std::remove_cv_t<Callable>, CallableRef>)  // a copy stays a copy
      explicit CallableRef(Callable& callable)
      : call_([](void* c, Args... args) { (*static_cast<Callable*>(c))(args...); }),
        callable_(const_cast<void*>(static_cast<const void*>(&callable))) {}
  void operator()(Args... args) const { call_(callable_, args...); }

 private:
  void (*call_)(void*, Args...);
  void* callable_;
};

}  // namespace pelqor
