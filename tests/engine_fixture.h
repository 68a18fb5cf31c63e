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

  // Runs and returns the whole message of the error it raised (also past a NUL that a pasted
  // text carried into it), or "" when it completed.
  std::string Run() {
    try {
      engine.RunButton1Click();
    } catch (const PelqorError& e) {
      return e.message();
    }
    return "";
  }
};

}  // namespace pelqor::testing
