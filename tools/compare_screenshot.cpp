// Draws the companion window after RUN A (100 W) and RUN B (400 W) with same noise, an
// interferer, noise and static, while A plays, into the PNG file named on the command line.
// scripts/screenshot.sh runs it on the offscreen platform. With "band" after the file name, B is
// set up as "40 m at night, city" with the station at S5, and the Band page is drawn.
#include <QApplication>
#include <QComboBox>
#include <QTabWidget>
#include <string>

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
  const bool band = argc == 3 && std::string(argv[2]) == "band";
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
  if (band) {
    compare.findChild<QComboBox*>("BandPresetB")->setCurrentIndex(2);
    compare.findChild<QComboBox*>("SignalLevelB")->setCurrentIndex(5);
  }
  ui.RunButton1->click();
  compare.ui.playA->click();
  compare.UpdatePlayback();
  compare.resize(compare.FullSize());
  if (band) compare.ui.pages->setCurrentIndex(3);
  return compare.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
