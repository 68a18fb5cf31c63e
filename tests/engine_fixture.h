// A started engine on a stored panel, with the indicators and the sound output recorded.
#pragma once

#include <string>

#include "synth/engine.h"
#include "tests/own_messages.h"

namespace pelqor::testing {

// The engine right after start-up: test A, headers, tables, RampLength 250 and the first filter
// design; playing into `Sound` (recorded, unless a test streams it).
template <class Sound>
struct StartedEngineOn {
  StoredPanel panel;
  StoredIndicators indicators;
  Sound sound;
  Engine engine{panel, indicators, sound};
  PanelValues& values = panel.values;

  StartedEngineOn() { engine.StartUp(); }

  // Presses RUN; returns the whole message of the error it raised, or "" when it completed.
  std::string Run() {
    return ErrorMessage([this] { engine.RunButton1Click(); });
  }
};
using StartedEngine = StartedEngineOn<RecordedSound>;

}  // namespace pelqor::testing
