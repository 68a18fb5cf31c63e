// A notification that any number of listeners subscribe to, each for as long as it keeps its
// connection: a window that closes stops listening by itself. Single-threaded, like the handlers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace pelqor {

template <typename... Args>
class Signal {
  using Listeners = std::map<uint64_t, std::function<void(Args...)>>;

 public:
  // Listens until it is destroyed or disconnected.
  class Connection {
   public:
    Connection() = default;
    Connection(std::weak_ptr<Listeners> listeners, uint64_t id) : listeners_(std::move(listeners)), id_(id) {}
    Connection(Connection&& other) noexcept : listeners_(std::move(other.listeners_)), id_(other.id_) {
      other.listeners_.reset();
    }
    Connection& operator=(Connection&& other) noexcept {
      if (this != &other) {
        Disconnect();
        listeners_ = std::move(other.listeners_);
        id_ = other.id_;
        other.listeners_.reset();
      }
      return *this;
    }
    ~Connection() { Disconnect(); }
    void Disconnect() {
      if (const auto listeners = listeners_.lock()) listeners->erase(id_);
      listeners_.reset();
    }

   private:
    std::weak_ptr<Listeners> listeners_;
    uint64_t id_ = 0;
  };

  [[nodiscard]] Connection Connect(std::function<void(Args...)> listener) {
    const uint64_t id = next_++;
    listeners_->emplace(id, std::move(listener));
    return Connection(listeners_, id);
  }

  // Calls every listener connected now; one that disconnects meanwhile is not called.
  void operator()(Args... args) const {
    std::vector<uint64_t> ids;
    for (const auto& listener : *listeners_) ids.push_back(listener.first);
    for (const uint64_t id : ids) {
      const auto found = listeners_->find(id);
      if (found != listeners_->end()) found->second(args...);
    }
  }

 private:
  std::shared_ptr<Listeners> listeners_ = std::make_shared<Listeners>();
  uint64_t next_ = 0;
};

}  // namespace pelqor
