/*
 * Gathers a test's settings into one RunSetUp, then plays it into an engine in a fixed order:
 * seeds, channel, receiver and band before StartUp, the test selection and controls after it, and
 * recorded overrides last.
 */
#include "synth/configured_run.h"

#include "synth/settings_schema.h"

namespace pelqor {

const PropagationPreset* FadingNamed(const std::string& name) {
  const PropagationPreset* preset = FindPropagationPreset(name);
  // A preset without paths counts as no fading, the same as an unknown name, so callers have just
  // the null pointer to test.
  return preset == nullptr || preset->paths == 0 ? nullptr : preset;
}

Engine::Channel ChannelOf(const RunSettings& settings) {
  return {FadingNamed(settings.fading), FadingNamed(settings.qrmFading), settings.carrierHz, settings.carrierDb};
}

RunSetUp RunSetUpOf(const RunSettings& settings) {
  RunSetUp setUp;
  setUp.panel = PanelFromSettings(settings);
  setUp.keyingPicked = KeyingPicked(settings);
  setUp.noiseSeed = settings.noiseSeed;
  setUp.fadingSeed = settings.fadingSeed;
  setUp.channel = ChannelOf(settings);
  setUp.receiver = ReceiverOf(settings);
  setUp.band = settings.band;
  return setUp;
}

void ConfigureRun(Engine& engine, StoredPanel& panel, const RunSetUp& setUp, const RunOptions& options) {
  const bool testA = setUp.panel.TestButton1;
  const int test = testA ? 0 : 1;
  engine.SetCopyImages(options.copyImages);
  engine.SetGeneratorSeed(setUp.noiseSeed);
  engine.SetFadingSeed(setUp.fadingSeed);
  engine.SetPropagation(test, setUp.channel);
  engine.SetReceiver(test, setUp.receiver);
  engine.SetBand(test, setUp.band);
  engine.SetFiguresWanted(options.figures);
  engine.SetDecimalSeparator(options.decimalSeparator);
  engine.StartUp();
  if (!testA) engine.SelectTest(false);
  // The callback ignores its argument and replaces all the stored panel's values at once. The last
  // argument is false when recorded taps are supplied.
  engine.SetControls([&](PanelSettings&) { panel.values = setUp.panel; }, setUp.keyingPicked, !options.taps);
  // Set after the controls so that the recorded ramp and taps have the last word. The test is for
  // presence, not value: a recorded ramp of 0 is still applied.
  if (options.rampLength) engine.RampLength = *options.rampLength;
  if (options.taps) engine.FilterTaps = *options.taps;
}

}  // namespace pelqor
