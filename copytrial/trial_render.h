// One trial of the copy test as the listener hears it: a set-up's run with the group as its text
// and the wanted station's power moved in dB, rendered by the engine's own handlers in an engine of
// its own (never a window's), with the noise and fading of the trial's own seeds, and measured as
// the figures measure it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "copytrial/scene_trial.h"
#include "synth/run_record.h"

namespace pelqor::copytest {

// What a trial's noise and fading are drawn from.
struct TrialSeeds {
  uint32_t noise = 0;   // the noise generator's state at the start of the run
  uint64_t fading = 0;  // the fading seed of both stations
};
// The seeds of trial `number` (from 1) of the copy test with seed `testSeed`.
TrialSeeds SeedsOfTrial(uint64_t testSeed, int number);

struct TrialImage {
  std::vector<uint8_t> wav;  // the 44-byte header and the declared data, as pelqor-render writes them
  double snrDb = 0;          // "SNR in 500 Hz" of the run, as the figures measure it
  double offsetDb = 0;       // what the wanted station's power was moved by
  int32_t amplitude = 0;     // the tone amplitude the run keyed, sample units
};

// A set-up that cannot give copy-test trials; what() says why in one sentence.
struct TrialSetUpError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TrialRenderer {
 public:
  // `setup` is one test's complete settings as a set-up holds them; its texts are read with
  // `decimalSeparator`. Renders one calibration run (steady channel, the set-up's own power)
  // to learn the SNR at the set-up's power. Raises TrialSetUpError for a set-up without noise or
  // without a signal, and the engine's errors (PelqorError) for texts it cannot use.
  explicit TrialRenderer(const RunSettings& setup, std::string decimalSeparator = ".");
  // The trials heard in a scene: the set-up gives the noise, static and receiver, the scene its
  // stations, and the copied stations (SceneCopy) send the trial's text, moved together in level.
  // The SNR is the copied stations' mean "SNR in 500 Hz" as the scene's report gives it, learnt at
  // their own levels from steady runs as above. Raises TrialSetUpError for a scene with nothing to
  // copy, PelqorError for one that cannot be rendered.
  TrialRenderer(const RunSettings& setup, const SceneTrialSettings& scene, std::string decimalSeparator = ".");

  // The SNR in 500 Hz of a steady channel at the set-up's own power.
  double BaseSnrDb() const { return baseSnrDb_; }
  // For a set-up with a band (synth/band_run.h): its noise density N0 in dBm/Hz, so that an SNR in
  // 500 Hz reads as the wanted station's level at the receiver's input, SNR + N0 + 27 dB. Such a
  // set-up moves the station's level in dBm, and needs no noise slider (the band noise is its noise).
  std::optional<double> N0DbmHz() const { return band_ ? std::optional<double>(band_->noise.n0DbmHz) : std::nullopt; }

  // The group sent at the set-up's speed and pitch, the wanted station's power moved so that the
  // channel's SNR comes as near to `snrDb` as the tone's whole-number amplitude allows (1 to 32,767
  // sample units: far beyond, the nearest end). The SNR recorded is the one measured.
  TrialImage Render(std::string_view group, double snrDb, const TrialSeeds& seeds) const;
  // The same with the power moved by `offsetDb` from the set-up's own.
  TrialImage RenderMoved(std::string_view group, double offsetDb, const TrialSeeds& seeds) const;

 private:
  // Keys `amplitude` (sample units, brought within a trial's 1 to 32,766).
  TrialImage Run(std::string_view text, double amplitude, const TrialSeeds& seeds, bool fading) const;

  TrialImage RunScene(std::string_view text, double offsetDb, const TrialSeeds& seeds, bool fading) const;

  RunSettings setup_;
  std::optional<SceneTrialSettings> scene_;
  std::vector<double> sceneAmplitudes_;              // the copied stations' own tones before rounding, sample units
  double lowestOffsetDb_ = 0, highestOffsetDb_ = 0;  // what keeps each within 1 .. 32,766 units
  std::optional<BandPlan> band_;
  std::string separator_;
  long double powerWatts_ = 0;
  double gainDb_ = 0;
  double root_ = 0;       // sqrt(1000 P), P the set-up's power in W
  double own_ = 0;        // the tone amplitude at the set-up's power and gain, sample units
  double reference_ = 0;  // the one the calibration keyed: `own_` brought within a trial's
  double baseSnrDb_ = 0;  // measured at `reference_`
};

}  // namespace pelqor::copytest
