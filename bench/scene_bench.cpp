// Speed of a scene: N stations, each faded (ccir-moderate) and keyed with a fist the whole time,
// with noise and static, through the CW filter and AGC, for 1, 5, 20 and 50 stations over 20 s,
// 60 s and 300 s. Run with: ./build/bench/scene_bench (held to two cores: taskset -c 0,1 ...).
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "filter/cw_filter.h"
#include "synth/scene_run.h"

namespace pelqor {
namespace {

// Callers as a contest has them: around the receiver's centre, 20 to 36 WPM, 14 dB apart, each
// sending its call and exchange again and again for the whole scene.
Scene Contest(int stations, double seconds) {
  Scene scene;
  scene.durationS = seconds;
  scene.seed = 2027;
  for (int i = 0; i < stations; ++i) {
    Station st;
    st.call = "QX" + std::to_string(i % 10) + std::string(1, static_cast<char>('A' + i % 26)) + "B";
    st.exchange = "5NN " + std::to_string(100 + i);
    st.pitchIsOffset = true;
    st.pitchHz = -300 + (600 * i) / std::max(1, stations - 1);
    st.speedLpm = 100 + (i * 37) % 80;
    st.level.pathLossDb = (i * 5) % 15;
    st.fading = "ccir-moderate";
    st.startS = 0.05 * i;
    st.repeatS = 0.1;  // straight after itself: keyed from its start to the scene's end
    st.fist.jitter = 0.1;
    st.fist.driftShare = 0.05;
    st.fist.fast5nn = 1.3;
    scene.stations.push_back(st);
  }
  return scene;
}

SceneReceiver CwAndAgc() {
  SceneReceiver receiver;
  receiver.noise = 20;
  receiver.qrn = 5;
  receiver.noiseSeed = 1;
  receiver.cwFilter = DesignCwFilter(CwFilterShape::Sharp, 700, 500, 1.0);
  receiver.agc = AgcMode::Fast;
  return receiver;
}

void BM_Scene(benchmark::State& state) {
  const Scene scene = Contest(static_cast<int>(state.range(0)), static_cast<double>(state.range(1)));
  const SceneReceiver receiver = CwAndAgc();
  // The process's time on all its cores (std::clock counts every thread's), against the time
  // that passed: how much of the machine a scene takes, whatever else runs beside it.
  const std::clock_t before = std::clock();
  for (auto _ : state) {
    SceneImage image = RenderScene(scene, receiver);
    benchmark::DoNotOptimize(image.samples.data());
  }
  state.counters["all_cores_cpu_ms"] = 1000.0 * static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC /
                                       static_cast<double>(state.iterations());
  state.counters["station_seconds_per_s"] =
      benchmark::Counter(static_cast<double>(state.range(0) * state.range(1)) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Scene)
    ->ArgsProduct({{1, 5, 20, 50}, {20, 60, 300}})
    ->ArgNames({"stations", "seconds"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace pelqor

BENCHMARK_MAIN();
