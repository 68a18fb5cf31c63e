// The window's share of a slider drag: every notification redesigns the filter, computes the
// curves and paints the view, so that is what must stay small. Offscreen, no display needed.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "ui/main_window.h"

namespace {

struct Silent : pelqor::SoundOutput {
  void Play(pelqor::ImageBytes, pelqor::ImageTag) override {}
};

// One track-bar notification: design, curves and the painting of the picture.
void BM_BandwidthBarChange(benchmark::State& state) {
  Silent sound;
  pelqor::ui::TForm1 form(sound);
  for (auto _ : state) form.BandwidthBarChange();
}
BENCHMARK(BM_BandwidthBarChange)->Unit(benchmark::kMicrosecond);

// The painting alone: two polylines of 201 points, six marks and six labels.
void BM_PaintFilterView(benchmark::State& state) {
  pelqor::FilterTapTable taps{};
  pelqor::FilterViewWork work;
  const pelqor::FilterCurves curves = pelqor::ComputeFilterView(70, 10, taps, work);
  pelqor::ui::FilterViewImage view;
  for (auto _ : state) {
    view.Clear();
    view.Draw(curves, Qt::red);
  }
}
BENCHMARK(BM_PaintFilterView)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
