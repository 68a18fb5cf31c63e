#include "copytrial/trial_render.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <variant>

#include "copytest/copy_random.h"
#include "core/errors.h"
#include "core/rounding.h"
#include "core/text_conversion.h"
#include "synth/configured_run.h"
#include "synth/engine.h"
#include "synth/scene_run.h"
#include "synth/settings_schema.h"

namespace pelqor::copytest {

namespace {
// The tone's amplitude stays a whole number of sample units that neither vanishes nor wraps.
constexpr double kFewestUnits = 1.0, kMostUnits = 32766.0;
// As long as a group, measured as a trial is.
constexpr std::string_view kCalibrationText = "PARIS";
constexpr int kCalibrationRuns = 4;

std::string GainText(double gainDb, const std::string& separator) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, gainDb, std::chars_format::fixed, 6);
  std::string text(buffer, result.ptr);
  const size_t point = text.find('.');
  if (point != std::string::npos) text.replace(point, 1, separator);
  return text;
}

// A text of the set-up that the copy test converts itself, read as a run reads it; a text it
// cannot use is named by its key and quoted as the user wrote it.
long double SettingNumber(std::string_view key, const std::string& text, const std::string& separator) {
  try {
    return StrToFloat(text, separator);
  } catch (const PelqorError& e) {
    throw PelqorError("its \"" + std::string(key) + "\" " + e.message());
  }
}

// A run's message for a text it cannot convert quotes the text alone: say which setting holds it.
// The gain and the text are the copy test's own in every trial, never the user's.
[[noreturn]] void RaiseWithSettingNamed(const PelqorError& e, const RunSettings& setup) {
  for (const SettingDescription& setting : SettingSchema()) {
    const bool typed = setting.kind == SettingKind::Text || setting.kind == SettingKind::Decimal;
    if (!typed || setting.key == "gain" || setting.key == "text") continue;
    const SettingValue value = setting.get(setup);
    const std::string& text = std::get<std::string>(value);
    const std::string quoted = "'" + text + "' is not a valid ";
    if (e.message() == quoted + "integer value" || e.message() == quoted + "floating point value")
      throw PelqorError("its \"" + std::string(setting.key) + "\" " + e.message());
  }
  throw e;
}

}  // namespace

TrialSeeds SeedsOfTrial(uint64_t testSeed, int number) {
  // Its own stream for every trial, so that a trial's noise does not depend on how many draws
  // the trials before it took.
  CopyRandom random(testSeed ^ (0x747269616cULL * static_cast<uint64_t>(number)) ^ 0x9e3779b97f4a7c15ULL);
  TrialSeeds seeds;
  seeds.noise = static_cast<uint32_t>(random.Next() >> 32);
  seeds.fading = random.Next();
  return seeds;
}

TrialRenderer::TrialRenderer(const RunSettings& setup, std::string decimalSeparator)
    : setup_(setup), separator_(std::move(decimalSeparator)) {
  const std::string which = setup_.testA ? "A" : "B";
  if (BandOn(setup_.band)) {
    try {
      band_ = PlanOf(setup_.band);
    } catch (const BandError& e) {
      throw TrialSetUpError("test " + which + "'s set-up: " + e.what());
    }
  }
  if (setup_.noise <= 0 && !band_)
    throw TrialSetUpError("test " + which +
                          "'s set-up has no noise: the copy test moves the wanted station against the set-up's "
                          "noise (1 to 100)");
  powerWatts_ = SettingNumber("power", setup_.power, separator_);
  const long double gain = SettingNumber("gain", setup_.gain, separator_);
  try {
    gainDb_ = static_cast<double>(ToSingle(gain));
  } catch (const PelqorError& e) {
    throw PelqorError("its \"gain\" '" + setup_.gain + "' dB is too large: " + e.message());
  }
  if (!(powerWatts_ > 0) && !(band_ && band_->signalDbm))
    throw TrialSetUpError("test " + which + "'s set-up sends no signal (power " + setup_.power +
                          " W): the copy test needs a power above 0");
  root_ = std::sqrt(static_cast<double>(1000.0L * powerWatts_));
  own_ = std::pow(10.0, gainDb_ / 20.0) * root_;
  // In a ham's terms the set-up's own tone is its level at the input through the calibration.
  if (band_) {
    const double dbm = LevelAtInputDbm(band_->signalDbm, powerWatts_, static_cast<float>(gainDb_), band_->pathLossDb);
    own_ = std::sqrt(2.0 * MeanSquareOfDbm(band_->calibration, dbm));
    root_ = 1.0;  // the gain's text moves nothing: the level does
  }
  // The power moves through the gain's text, worked out from these: a tone beyond them has no
  // gain to give.
  if (!std::isfinite(root_) || !std::isfinite(own_))
    throw PelqorError("its \"power\" '" + setup_.power + "' W at \"gain\" '" + setup_.gain +
                      "' dB is too strong to move (a tone amplitude beyond 1e308 sample units)");
  // The calibration keys the set-up's own tone where a trial can key it, and the trials move from
  // that tone: a set-up louder than a 16-bit image holds is measured at the loudest trial.
  reference_ = std::clamp(own_, kFewestUnits, kMostUnits);
  // One image's noise density is measured to about 0.1 dB; the mean of a few is the trials' mean.
  double sum = 0;
  try {
    for (int i = 0; i < kCalibrationRuns; ++i) {
      const TrialSeeds seeds = SeedsOfTrial(setup_.noiseSeed, -1 - i);
      sum += Run(kCalibrationText, reference_, seeds, false).snrDb;
    }
  } catch (const PelqorError& e) {
    RaiseWithSettingNamed(e, setup_);
  }
  baseSnrDb_ = sum / kCalibrationRuns;
  if (!std::isfinite(baseSnrDb_)) throw TrialSetUpError("test " + which + "'s set-up gives no measurable SNR");
}

TrialRenderer::TrialRenderer(const RunSettings& setup, const SceneTrialSettings& scene, std::string decimalSeparator)
    : setup_(setup), scene_(scene), separator_(std::move(decimalSeparator)) {
  const std::string which = setup_.testA ? "A" : "B";
  if (setup_.noise <= 0)
    throw TrialSetUpError("test " + which +
                          "'s set-up has no noise: the copy test moves the copied stations against the set-up's "
                          "noise (1 to 100)");
  const std::vector<size_t> copied = CopiedStations(scene.scene, scene.copy);
  if (copied.empty())
    throw TrialSetUpError("test " + which +
                          "'s scene has no callers to copy (stations whose text is random_calls): copy its "
                          "first station instead (--scene-copy wanted)");
  for (size_t i : copied) {
    const int32_t amplitude = StationAmplitude(scene.scene.stations[i]);
    if (amplitude <= 0)
      throw TrialSetUpError("test " + which + "'s scene: station " + std::to_string(i + 1) +
                            " sends no signal: the copy test needs a level above 0");
    // The tone before it is rounded, from which the trials move.
    const StationLevel& level = scene.scene.stations[i].level;
    sceneAmplitudes_.push_back(std::pow(10.0, (level.gainDb - level.pathLossDb) / 20.0) *
                               std::sqrt(1000.0 * level.powerW));
  }
  // Every copied station moves by the same dB; the loudest sets how far up, the weakest how far down.
  const auto [weakest, loudest] = std::minmax_element(sceneAmplitudes_.begin(), sceneAmplitudes_.end());
  lowestOffsetDb_ = 20.0 * std::log10(kFewestUnits / *weakest);
  highestOffsetDb_ = 20.0 * std::log10(kMostUnits / *loudest);
  std::string calibration(kCalibrationText);
  for (size_t k = 1; k < copied.size(); ++k) calibration += " " + std::string(kCalibrationText);
  double sum = 0;
  try {
    for (int i = 0; i < kCalibrationRuns; ++i)
      sum += RunScene(calibration, 0.0, SeedsOfTrial(setup_.noiseSeed, -1 - i), false).snrDb;
  } catch (const PelqorError& e) {
    RaiseWithSettingNamed(e, setup_);
  }
  baseSnrDb_ = sum / kCalibrationRuns;
  if (!std::isfinite(baseSnrDb_)) throw TrialSetUpError("test " + which + "'s set-up gives no measurable SNR");
}

TrialImage TrialRenderer::RunScene(std::string_view text, double offsetDb, const TrialSeeds& seeds, bool fading) const {
  const double offset = std::clamp(offsetDb, lowestOffsetDb_, highestOffsetDb_);
  StoredPanel panel;
  StoredIndicators indicators;
  RecordedSound sound;
  Engine engine(panel, indicators, sound);
  // The set-up's noise, static and receiver, the noise from the trial's own seed; the stations'
  // seeds are the scene's, the same for A and B in every trial.
  RunSetUp trial = RunSetUpOf(setup_);
  trial.noiseSeed = seeds.noise;
  trial.fadingSeed = seeds.fading;
  ConfigureRun(engine, panel, trial, {.decimalSeparator = separator_, .copyImages = false});
  const SceneReceiver receiver = SceneReceiverOf(engine, setup_.testA);
  const TrialSceneOf scene = TrialScene(*scene_, text, offset, !fading, receiver.centreHz);
  const SceneImage rendered = RenderScene(scene.scene, receiver, {.figures = true});
  TrialImage image;
  image.wav = SceneWav(rendered.samples);
  double sum = 0;
  for (size_t i : scene.copied) sum += rendered.stations[i].snr500Db;
  image.snrDb = sum / static_cast<double>(scene.copied.size());
  image.amplitude = rendered.stations[scene.copied.front()].amplitude;
  // As for a set-up: from the tone the station's own level gives before it is rounded.
  image.offsetDb = 20.0 * std::log10(static_cast<double>(image.amplitude) / sceneAmplitudes_.front());
  return image;
}

TrialImage TrialRenderer::Render(std::string_view group, double snrDb, const TrialSeeds& seeds) const {
  if (scene_) return RunScene(group, snrDb - baseSnrDb_, seeds, true);
  return Run(group, reference_ * std::pow(10.0, (snrDb - baseSnrDb_) / 20.0), seeds, true);
}

TrialImage TrialRenderer::RenderMoved(std::string_view group, double offsetDb, const TrialSeeds& seeds) const {
  if (scene_) return RunScene(group, offsetDb, seeds, true);
  return Run(group, own_ * std::pow(10.0, offsetDb / 20.0), seeds, true);
}

TrialImage TrialRenderer::Run(std::string_view text, double amplitude, const TrialSeeds& seeds, bool fading) const {
  // The power moves through the gain's text: the amplitude the engine keys then follows it in the
  // engine's own arithmetic, whatever the power's text.
  const double root = root_, own = own_;
  const double wanted = std::clamp(amplitude, kFewestUnits, kMostUnits);

  StoredPanel panel;
  StoredIndicators indicators;
  RecordedSound sound;
  Engine engine(panel, indicators, sound);
  // The set-up as a user sets it, with what the copy test moves: the trial's text, the power
  // through the gain's text, the trial's own seeds, and no fading while calibrating.
  RunSetUp trial = RunSetUpOf(setup_);
  trial.panel.Edit3 = std::string(text);
  if (band_) {
    // The level that keys `wanted`, in dBm with a full stop, as the band's settings hold it.
    char level[64];
    const auto written =
        std::to_chars(level, level + sizeof level, DbmOfMeanSquare(band_->calibration, 0.5 * wanted * wanted),
                      std::chars_format::fixed, 6);
    trial.band.signalDbm.assign(level, written.ptr);
  } else {
    trial.panel.Edit2 = GainText(20.0 * std::log10(wanted / root), separator_);
  }
  trial.noiseSeed = seeds.noise;
  trial.fadingSeed = seeds.fading;
  if (!fading) trial.channel = {};
  ConfigureRun(engine, panel, trial, {.decimalSeparator = separator_, .figures = true});
  engine.RunButton1Click();

  const CompletedRun& run = *engine.LastRun(setup_.testA);
  TrialImage image;
  image.wav.assign(run.image->begin(), run.image->end());
  image.snrDb = run.figures ? run.figures->snr500Db : std::numeric_limits<double>::quiet_NaN();
  image.amplitude = run.settings.amplitude;
  image.offsetDb = 20.0 * std::log10(static_cast<double>(image.amplitude) / own);
  return image;
}

}  // namespace pelqor::copytest
