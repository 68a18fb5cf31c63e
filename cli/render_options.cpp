#include "cli/render_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "synth/keyer.h"

namespace pelqor {

const char* const kRenderUsage =
    "Usage: pelqor-render -o FILE [options]\n"
    "Renders what the receiver hears after one press of RUN, as a 44.1 kHz 16-bit mono WAV file.\n"
    "\n"
    "  -o, --output FILE     where to write the image ('-' for standard output); required\n"
    "      --test A|B        the test to run (default A)\n"
    "      --power TEXT      transmitter power in W (default \"100\")\n"
    "      --gain TEXT       antenna gain in dB (default \"0\")\n"
    "      --keying SHAPE    hard, normal, soft, ringing or chirp (default: the start-up ramp of 250 samples)\n"
    "      --chirp           key with chirp\n"
    "      --speed TEXT      letters per minute (default \"150\")\n"
    "      --pitch TEXT      tone pitch in Hz (default \"700\")\n"
    "      --text TEXT       the text to send (default \"CQ DE QX9QQQ QX9QQQ\")\n"
    "      --qrm             add the interfering station\n"
    "      --qrm-power TEXT  its power in W (default \"100\")\n"
    "      --qrm-gain TEXT   its antenna gain in dB (default \"0\")\n"
    "      --qrm-pitch TEXT  its pitch in Hz (default \"700\")\n"
    "      --noise N         background noise, 0 to 100 (default 0)\n"
    "      --qrn N           static crashes, 0 to 100 (default 0)\n"
    "      --no-filter       switch the receiver filter off\n"
    "      --bandwidth N     receiver bandwidth, 5 to 120 (default 70)\n"
    "      --af-gain N       AF gain, 0 (loudest) to 40 (default 10)\n"
    "      --play            also play the image, returning when it has been heard\n"
    "      --seed N          the noise generator starts at N, and the fading is drawn from N,\n"
    "                        0 to 4294967295 (default 0)\n"
    "      --fading NAME     how the wanted station fades: none, qsb-slow, qsb-fast, ccir-good,\n"
    "                        ccir-moderate, ccir-poor or flutter (default none)\n"
    "      --qrm-fading NAME how the interferer fades, on its own (default none)\n"
    "      --report FILE     write the run's figures as JSON ('-' for standard output)\n"
    "  -h, --help            show this help\n"
    "\n"
    "Number texts use the decimal separator of the locale.\n";

namespace {

int SliderValue(const std::string& option, const std::string& text, int low, int high) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value < low || value > high) {
    throw UsageError(option + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                     ", not '" + text + "'");
  }
  return value;
}

uint32_t SeedValue(const std::string& text) {
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || text.empty()) {
    throw UsageError("--seed takes a whole number from 0 to 4294967295, not '" + text + "'");
  }
  return value;
}

// A preset by name; "none" is no fading at all.
const PropagationPreset* Fading(const std::string& option, const std::string& name) {
  const PropagationPreset* preset = FindPropagationPreset(name);
  if (preset == nullptr)
    throw UsageError(option + " takes one of " + PropagationPresetNames() + ", not '" + name + "'");
  return preset->paths == 0 ? nullptr : preset;
}

int KeyingIndex(const std::string& name) {
  for (size_t i = 0; i < kKeyingNames.size(); ++i) {
    std::string lower = kKeyingNames[i];
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == lower) return static_cast<int>(i);
  }
  throw UsageError("--keying takes hard, normal, soft, ringing or chirp, not '" + name + "'");
}

}  // namespace

RenderOptions ParseRenderOptions(const std::vector<std::string>& arguments) {
  RenderOptions options;
  bool haveOutput = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string option = arguments[i];
    std::optional<std::string> attached;
    if (option.starts_with("--") && option.find('=') != std::string::npos) {
      attached = option.substr(option.find('=') + 1);
      option = option.substr(0, option.find('='));
    }
    auto value = [&]() -> std::string {
      if (attached) return *attached;
      if (i + 1 >= arguments.size()) throw UsageError(option + " needs a value");
      return arguments[++i];
    };
    auto flag = [&]() {
      if (attached) throw UsageError(option + " takes no value");
    };
    PanelValues& p = options.panel;
    if (option == "-o" || option == "--output") {
      options.output = value();
      haveOutput = true;
    } else if (option == "--test") {
      const std::string test = value();
      if (test != "A" && test != "B") throw UsageError("--test takes A or B, not '" + test + "'");
      p.TestButton1 = test == "A";
    } else if (option == "--power") {
      p.PWREdit1 = value();
    } else if (option == "--gain") {
      p.Edit2 = value();
    } else if (option == "--keying") {
      options.keyingIndex = KeyingIndex(value());
      p.keying1 = *options.keyingIndex;
    } else if (option == "--chirp") {
      flag();
      p.ChirpBox1 = true;
    } else if (option == "--speed") {
      p.CWSpeed = value();
    } else if (option == "--pitch") {
      p.CWpitch = value();
    } else if (option == "--text") {
      p.Edit3 = value();
    } else if (option == "--qrm") {
      flag();
      p.QRMbox = true;
    } else if (option == "--qrm-power") {
      p.QRMpedit = value();
    } else if (option == "--qrm-gain") {
      p.QRMant = value();
    } else if (option == "--qrm-pitch") {
      p.QRMpitch = value();
    } else if (option == "--noise") {
      p.Noise1 = SliderValue(option, value(), 0, 100);
    } else if (option == "--qrn") {
      p.QRN1 = SliderValue(option, value(), 0, 100);
    } else if (option == "--no-filter") {
      flag();
      p.FilterBox = false;
    } else if (option == "--bandwidth") {
      p.BandwidthBar = SliderValue(option, value(), 5, 120);
    } else if (option == "--af-gain") {
      p.VolymBar1 = SliderValue(option, value(), 0, 40);
    } else if (option == "--play") {
      flag();
      options.play = true;
    } else if (option == "--seed") {
      options.seed = SeedValue(value());
    } else if (option == "--report") {
      options.report = value();
    } else if (option == "--fading") {
      options.fading = Fading(option, value());
    } else if (option == "--qrm-fading") {
      options.qrmFading = Fading(option, value());
    } else if (option == "-h" || option == "--help") {
      options.help = true;
    } else {
      throw UsageError("unknown option '" + option + "' (see --help)");
    }
  }
  if (!options.help && !haveOutput)
    throw UsageError("an output file is required: -o FILE, or -o - for standard output");
  if (!options.help && options.output == "-" && options.report == "-") {
    throw UsageError("the image and the report cannot both go to standard output: give --report or -o a file");
  }
  return options;
}

}  // namespace pelqor
