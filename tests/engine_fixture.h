// A started engine on a stored panel, with the indicators and the sound output recorded.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "synth/engine.h"

namespace pelqor::testing {

class RecordingIndicators : public Indicators {
 public:
  std::map<PanelLabel, std::string> labels;
  bool overloadVisible = false;
  RunCursor cursor = RunCursor::crDefault;

  void SetLabel(PanelLabel label, const std::string& text) override { labels[label] = text; }
  void SetOverloadVisible(bool visible) override { overloadVisible = visible; }
  void SetRunCursor(RunCursor c) override { cursor = c; }
};

class RecordingSound : public SoundOutput {
 public:
  std::vector<const SoundBuffer*> played;
  void PlayImage(const SoundBuffer& image) override { played.push_back(&image); }
};

// The engine right after start-up: headers, tables, RampLength 250 and the first filter design.
struct StartedEngine {
  StoredPanel panel;
  RecordingIndicators indicators;
  RecordingSound sound;
  Engine engine{panel, indicators, sound};
  PanelValues& values = panel.values;

  StartedEngine() {
    engine.StartUp();
    engine.RedrawFilterView();
  }

  // Runs and returns the message of the error it raised, or "" when it completed.
  std::string Run() {
    try {
      engine.RunButton1Click();
    } catch (const PelqorError& e) {
      return e.what();
    }
    return "";
  }
};

}  // namespace pelqor::testing
