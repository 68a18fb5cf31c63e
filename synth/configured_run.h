// A run set up as a user sets it right after start-up: the one way every front end that makes a
// run of its own (the renderer, the copy test's trials, the figures made again, the fuzz targets,
// the benchmarks) brings an engine from a test's settings to the moment RUN is pressed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "filter/filter_design.h"
#include "synth/engine.h"
#include "synth/panel.h"
#include "synth/run_record.h"

namespace pelqor {

// What the user sets for one run: the controls, the keying shape, the seeds, and the selected
// test's propagation and receiver. The other test keeps the start-up's.
struct RunSetUp {
  PanelValues panel;          // the controls as set by hand; TestButton1 says which test runs
  bool keyingPicked = false;  // the keying shape was picked (its change runs), else the start-up ramp
  uint32_t noiseSeed = 0;     // the program-wide generator's state at start, where the noise begins
  uint64_t fadingSeed = 0;    // what both stations' fading is drawn from
  Engine::Channel channel{};  // the selected test's propagation; none: a steady channel
  ReceiverChoice receiver{};  // the selected test's receiver
  BandSettings band{};        // the selected test's band (off: the panel's own units)
};

// A test's settings as the user would set them: its controls, keying, seeds, propagation and
// receiver, for that test.
RunSetUp RunSetUpOf(const RunSettings& settings);

// A propagation preset by the name a set-up or a run's record gives it; none for an unknown name
// and for the steady channel ("none", no paths), which leaves the image as if nothing faded.
const PropagationPreset* FadingNamed(const std::string& name);
// The test's propagation from its settings.
Engine::Channel ChannelOf(const RunSettings& settings);

// How the front end runs the engine, beside what the user sets.
struct RunOptions {
  std::string decimalSeparator = ".";  // the user's locale's, for the power and gain texts
  bool figures = false;                // measure the run's figures (figures.h)
  bool copyImages = true;              // Engine::SetCopyImages: off for a front end that reads the buffer
  // A run made again from its record: the keying ramp and the filter taps it had, in place of what
  // the picked shape and the sliders give (the record keeps both as the run used them).
  std::optional<int32_t> rampLength{};
  std::optional<FilterTapTable> taps{};
};

// Brings a fresh engine, whose panel is `panel`, to the moment before RUN: the seeds, propagation,
// receiver and options first, then the start-up and what the user does (selects the test, sets the
// controls, picks the keying, moves a slider so that the filter view redraws and designs the taps).
// The caller then presses RUN (Engine::RunButton1Click).
void ConfigureRun(Engine& engine, StoredPanel& panel, const RunSetUp& setUp, const RunOptions& options = {});

}  // namespace pelqor
