// The sound output on Windows while nothing plays: a device unplugged or plugged in shows in what
// the windows say before the next sound, from the devices counted now and then.
#include "sound/wave_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace pelqor::sound {
namespace {

using namespace std::chrono_literals;

// Whether the output says a device is there once `wanted`, within a generous time.
bool Becomes(const WaveSoundOutput& sound, bool wanted) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (sound.SoundAvailable() != wanted) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

TEST(WaveSound, DevicesComingAndGoingShowWhileNothingPlays) {
  std::atomic<UINT> devices{1};
  WaveSoundOutput sound([&devices] { return devices.load(); }, 10ms);
  EXPECT_TRUE(Becomes(sound, true));
  devices = 0;
  EXPECT_TRUE(Becomes(sound, false));
  devices = 2;
  EXPECT_TRUE(Becomes(sound, true));
}

TEST(WaveSound, NoDeviceAtStartIsSaidAtOnce) {
  // A watch far longer than the test: only the count at start can say it.
  WaveSoundOutput sound([] { return 0u; }, 1h);
  EXPECT_TRUE(Becomes(sound, false));
}

TEST(WaveSound, ShutdownEndsTheThreadAndSaysSo) {
  WaveSoundOutput sound([] { return 0u; }, 1h);
  EXPECT_TRUE(sound.Shutdown());
  EXPECT_TRUE(sound.Shutdown());  // once more, for an output already shut down
}

}  // namespace
}  // namespace pelqor::sound
