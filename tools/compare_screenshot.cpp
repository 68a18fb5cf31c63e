// Draws the companion window after RUN A (100 W) and RUN B (400 W) with same noise, an
// interferer, noise and static, while A plays, into the PNG file named on the command line.
// scripts/screenshot.sh runs it on the offscreen platform. A second argument shows that page
// (0 Runs, 3 Band with the pile-up preset, 4 Radio with B set up as "40 m at night, city" and the
// station at S5).
#include <QApplication>
#include <QComboBox>
#include <QTabWidget>
#include <cstdio>
#include <cstdlib>

#include "ui/compare_window.h"
#include "ui/main_window.h"

namespace {
struct ShownSound : pelqor::SoundOutput, pelqor::PlaybackControl {
  pelqor::SoundPlaying playing;
  void Play(pelqor::ImageBytes image, pelqor::ImageTag tag) override { playing = {std::move(image), tag}; }
  bool SoundAvailable() const override { return true; }
  pelqor::SoundPlaying PlayingSound() const override { return playing; }
  int64_t ElapsedMicroseconds() const override { return 3200000; }
  void Stop() override { playing = {}; }
};
}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc != 2 && argc != 3) return 2;
  const int page = argc == 3 ? std::atoi(argv[2]) : 0;
  ShownSound sound;
  pelqor::ui::TForm1 form(sound, &sound);
  form.ShowCompareWindow();
  pelqor::ui::CompareWindow& compare = *form.Compare();
  compare.ui.sameNoise->setChecked(true);
  auto& ui = form.ui;
  ui.Noise1->setValue(15);
  ui.QRN1->setValue(5);
  ui.QRMbox->click();
  ui.QRMpedit->setText("25");
  ui.QRMpitch->setText("900");
  ui.RunButton1->click();
  ui.TestButton2->click();
  ui.PWREdit1->setText("400");
  // B through the sharp 250 Hz CW filter with the fast AGC.
  compare.ui.receiverFilter[1]->setCurrentIndex(1);
  compare.ui.cwWidth[1]->setCurrentIndex(compare.ui.cwWidth[1]->findData(250));
  compare.ui.agc[1]->setCurrentIndex(1);
  if (page == 4) {
    compare.findChild<QComboBox*>("BandPresetB")->setCurrentIndex(2);
    compare.findChild<QComboBox*>("SignalLevelB")->setCurrentIndex(5);
  }
  ui.RunButton1->click();
  compare.ui.playA->click();
  compare.UpdatePlayback();
  if (argc == 3) {
    compare.ui.pages->setCurrentIndex(page);
    if (page == 3) {
      compare.ui.bandPreset->setCurrentIndex(1);
      compare.ui.usePreset->click();
    }
  }
  compare.resize(compare.FullSize());
  std::fprintf(stderr, "full size %d x %d, least %d x %d\n", compare.FullSize().width(), compare.FullSize().height(),
               compare.minimumSizeHint().width(), compare.minimumSizeHint().height());
  return compare.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
