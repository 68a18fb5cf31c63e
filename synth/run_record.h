// What a test was: the complete settings of its last completed run, and the figures measured
// from it when they were wanted.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "filter/filter_design.h"
#include "synth/band_run.h"
#include "synth/figures.h"
#include "synth/played_image.h"
#include "synth/receiver_stage.h"

namespace pelqor {

struct RunSettings {
  bool testA = true;
  std::string power, gain;  // the texts as typed, W and dB
  int keying = 1;           // keying1's index when the run started
  int32_t rampLength = 0;   // the rise and fall the run keyed with, samples
  bool chirp = false;
  std::string speed, pitch, text;
  bool qrm = false;
  std::string qrmPower, qrmGain, qrmPitch;
  int noise = 0, qrn = 0;
  bool filter = true;
  int bandwidth = 0;       // slider position
  double bandwidthHz = 0;  // the filter's cut-off, 44,100 / P
  int afGain = 0;          // slider position, 0 the loudest
  int32_t amplitude = 0;   // the tone amplitudes the run computed, sample units
  int32_t qrmAmplitude = 0;
  int32_t lastPosition = 0;                         // W
  uint32_t dataLength = 0;                          // bytes the header declares
  std::string fading = "none", qrmFading = "none";  // the test's propagation presets
  bool sameNoise = false;                           // the noise stage started from the saved state
  uint32_t noiseSeed = 0;                           // the generator's state the noise stage started from
  uint64_t fadingSeed = 0;                          // what both stations' fading was drawn from
  // The test's receiver: the main window's low-pass or the CW filter; the CW filter's width, centre
  // (0: the pitch) and shape; the AGC (behind either); the noise blanker, its threshold in dB above
  // the noise level and its width in microseconds; binaural listening.
  ReceiverFilter receiverFilter = ReceiverFilter::LowPass;
  int cwWidthHz = 500, cwCentreHz = 0;
  CwFilterShape cwShape = CwFilterShape::Sharp;
  AgcMode agc = AgcMode::Off;
  // With the CW filter: its audio peak filter's -3 dB width (0: off) and the notch, by hand at a
  // frequency or automatic, with its -3 dB width.
  int apfWidthHz = 0;
  NotchMode notch = NotchMode::Off;
  int notchHz = 0, notchWidthHz = 50;
  // The channel's steady carrier (a "tuner-upper"): its frequency (0: none) and its level in dB
  // against the wanted station's key-down tone.
  int carrierHz = 0, carrierDb = 0;
  // The test in a ham's terms (band_run.h): off by default, the panel's own units.
  BandSettings band;
  bool noiseBlanker = false;
  int noiseBlankerDb = 12, noiseBlankerUs = 100;
  bool binaural = false;
  std::chrono::system_clock::time_point time;  // when the run completed
};

struct CompletedRun {
  RunSettings settings;
  // When figures were wanted during the run, or measured afterwards (Engine::MeasureLastRun).
  std::optional<RunFigures> figures;
  // The image the run made, as it was played: its own bytes, which the next run leaves alone.
  ImageBytes image;
  // The noise and static reached the 16-bit limit ("Overload" shows).
  bool overloaded = false;
  // The low-pass's taps as the run found them (the last filter view redraw's, whatever the
  // sliders said at the run): with the settings, all a run needs to be made again and measured.
  FilterTapTable taps{};
  // Made again, the run did not give the image's bytes: its figures cannot be known.
  bool unmeasurable = false;
  // A binaural run's stereo image (extra.h, StereoImageBytes), made whether or not images are
  // copied: no buffer holds it. The mono image is its left ear, which the windows play.
  ImageBytes stereo{};
};

// The run's length in seconds of declared data.
double DeclaredSeconds(const RunSettings& settings);

}  // namespace pelqor
