// The renderer's command line: a panel as a user would set it right after start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/option_table.h"
#include "synth/band_run.h"
#include "synth/panel.h"
#include "synth/propagation.h"
#include "synth/receiver_stage.h"

namespace pelqor {

struct RenderOptions {
  std::string output;                            // file, or "-" for standard output
  PanelValues panel;                             // the controls as the user leaves them before RUN
  std::optional<int> keyingIndex;                // the keying shape picked, if any
  bool play = false;                             // play the image and wait until it has been heard
  uint32_t seed = 0;                             // the generator's state at start (0, as at every program start)
  std::optional<std::string> report;             // where to write the run's figures as JSON ("-": standard output)
  const PropagationPreset* fading = nullptr;     // how the wanted station fades (none: steady)
  const PropagationPreset* qrmFading = nullptr;  // how the interferer fades
  ReceiverChoice receiver;                       // the CW filter and AGC (default: the low-pass, no AGC)
  int32_t carrierHz = 0;                         // the channel's steady carrier (0: none)
  int32_t carrierDb = 0;                         // its level against the wanted station's tone, dB
  std::optional<std::string> setup;              // a set-up file (or a report) that sets every control
  std::optional<std::string> test;               // the test --test named, if any
  std::optional<double> loudness;                // the integrated loudness to scale the image to, LUFS
  std::optional<std::string> scene;              // a scene file (or a set-up holding one) to render
  std::optional<std::string> scenePreset;        // or a scene preset by name
  BandSettings band;                             // the test in a ham's terms (off: the panel's units)
  std::optional<std::string> bandOption;         // the first option of those that need --band
  bool help = false;
};

// Raised for a command line that cannot be used; what() is the message for standard error.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The command line one option at a time, as both programs read it: "--name=value" carries its
// value; otherwise an option that takes one takes the next argument.
class OptionCursor {
 public:
  explicit OptionCursor(const std::vector<std::string>& arguments) : arguments_(arguments) {}
  // Steps to the next option; false after the last.
  bool Next() {
    if (next_ >= arguments_.size()) return false;
    option_ = arguments_[next_++];
    attached_.reset();
    if (option_.starts_with("--") && option_.find('=') != std::string::npos) {
      attached_ = option_.substr(option_.find('=') + 1);
      option_ = option_.substr(0, option_.find('='));
    }
    return true;
  }
  const std::string& Option() const { return option_; }
  // The option's value: attached, or the next argument; UsageError when there is none.
  std::string Value() {
    if (attached_) return *attached_;
    if (next_ >= arguments_.size()) throw UsageError(option_ + " needs a value");
    return arguments_[next_++];
  }
  // UsageError when a value was attached to an option that takes none.
  void NoValue() const {
    if (attached_) throw UsageError(option_ + " takes no value");
  }

 private:
  const std::vector<std::string>& arguments_;
  size_t next_ = 0;
  std::string option_;
  std::optional<std::string> attached_;
};

RenderOptions ParseRenderOptions(const std::vector<std::string>& arguments);

// Every option as --help, the manual page and the README describe it, and the help made from them.
std::vector<OptionText> RenderOptionTexts();
std::string RenderUsage();

// The loudness --loudness may ask for: below -70 LUFS every block is gated away, and above 0
// nothing is that loud without passing full scale.
constexpr double kQuietestLufs = -70.0;
constexpr double kLoudestLufs = 0.0;

}  // namespace pelqor
