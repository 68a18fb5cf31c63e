// A started engine on a stored panel, with the indicators and the sound output recorded.
#pragma once

#include <string>

#include "synth/engine.h"
#include "tests/own_messages.h"

namespace pelqor::testing {

// The engine right after start-up: test A, headers, tables, RampLength 250 and the first filter design.
struct StartedEngine {
  StoredPanel panel;
  StoredIndicators indicators;
  RecordedSound sound;
  Engine engine{panel, indicators, sound};
  PanelValues& values = panel.values;

  StartedEngine() { engine.StartUp(); }

  // Presses RUN; returns the whole message of the error it raised, or "" when it completed.
  std::string Run() {
    return ErrorMessage([this] { engine.RunButton1Click(); });
  }
};

}  // namespace pelqor::testing
