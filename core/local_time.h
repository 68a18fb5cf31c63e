// A moment as the user's clock reads it: the names and the times Pelqor shows (a proposed file
// name, a run's time, a copy test's folder) are all local.
#pragma once

#include <chrono>
#include <ctime>

namespace pelqor {

inline std::tm LocalTime(std::chrono::system_clock::time_point time = std::chrono::system_clock::now()) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  return local;
}

}  // namespace pelqor
