// A started engine on a stored panel, with the indicators and the sound output recorded.
#pragma once

#include <string>

#include "synth/engine.h"

namespace pelqor::testing {

// The engine right after start-up: headers, tables, RampLength 250 and the first filter design.
struct StartedEngine {
  StoredPanel panel;
  StoredIndicators indicators;
  RecordedSound sound;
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
