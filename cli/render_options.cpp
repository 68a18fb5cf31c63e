#include "cli/render_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "synth/keyer.h"
#include "synth/propagation.h"
#include "synth/settings_schema.h"

namespace pelqor {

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

namespace {

// A loudness in LUFS, written with a point ("-23", "-23.5"), from -70 to 0.
double LoudnessValue(const std::string& option, const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (error != std::errc() || stop != end || !(value >= kQuietestLufs && value <= kLoudestLufs)) {
    throw UsageError(option + " takes a loudness from -70 to 0 LUFS, not '" + text + "'");
  }
  return value;
}

// One option: how every document describes it, and what it sets given its value ("" for a flag).
// A panel option is one a set-up also sets, so that the two cannot be mixed.
struct OptionRule {
  OptionText text;
  bool panel;
  void (*apply)(RenderOptions& options, const std::string& option, const std::string& value);
};

// A slider's range from the settings' schema.
int Slider(const std::string& option, const std::string& text, std::string_view key) {
  const SettingDescription& setting = *FindSetting(key);
  return SliderValue(option, text, static_cast<int>(setting.low), static_cast<int>(setting.high));
}

// A setting's default as the documents write it: a text in quotes, a position, a name.
std::string SchemaDefault(std::string_view key) {
  const SettingDescription& setting = *FindSetting(key);
  const SettingValue value = DefaultValue(setting);
  if (const auto* number = std::get_if<int64_t>(&value)) return std::to_string(*number);
  if (const auto* number = std::get_if<uint64_t>(&value)) return std::to_string(*number);
  const std::string& text = std::get<std::string>(value);
  const bool typed = setting.kind == SettingKind::Text || setting.kind == SettingKind::Decimal;
  return typed ? "\"" + text + "\"" : text;
}

std::string_view SchemaUnit(std::string_view key) { return FindSetting(key)->unit; }

std::string SchemaRange(std::string_view key) {
  const SettingDescription& setting = *FindSetting(key);
  return RangeText(setting.low, setting.high);
}

std::vector<std::string> SchemaChoices(std::string_view key) {
  const SettingDescription& setting = *FindSetting(key);
  return {setting.choices.begin(), setting.choices.end()};
}

std::vector<std::string> KeyingChoices() {
  std::vector<std::string> names;
  for (std::string name : kKeyingNames) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    names.push_back(name);
  }
  return names;
}

std::vector<std::string> FadingChoices() {
  std::vector<std::string> names;
  const std::string list = PropagationPresetNames();
  for (size_t start = 0; start < list.size();) {
    const size_t comma = std::min(list.find(", ", start), list.size());
    names.push_back(list.substr(start, comma - start));
    start = comma + 2;
  }
  return names;
}

std::vector<OptionRule> MakeRules() {
  using O = RenderOptions;
  using S = const std::string;
  std::vector<OptionRule> rules = {
      {{.shortName = "-o",
        .longName = "--output",
        .argument = "FILE",
        .text = "where to write the image ('-' for standard output)",
        .note = "required"},
       false,
       [](O& o, S&, S& v) { o.output = v; }},
      {{.longName = "--test", .argument = "A|B", .choices = {"A", "B"}, .defaultValue = "A", .text = "the test to run"},
       false,
       [](O& o, S&, S& v) {
         if (v != "A" && v != "B") throw UsageError("--test takes A or B, not '" + v + "'");
         o.panel.TestButton1 = v == "A";
         o.test = v;
       }},
      {{.longName = "--power",
        .argument = "TEXT",
        .unit = SchemaUnit("power"),
        .defaultValue = SchemaDefault("power"),
        .text = "transmitter power"},
       true,
       [](O& o, S&, S& v) { o.panel.PWREdit1 = v; }},
      {{.longName = "--gain",
        .argument = "TEXT",
        .unit = SchemaUnit("gain"),
        .defaultValue = SchemaDefault("gain"),
        .text = "antenna gain"},
       true,
       [](O& o, S&, S& v) { o.panel.Edit2 = v; }},
      {{.longName = "--keying",
        .argument = "SHAPE",
        .choices = KeyingChoices(),
        .defaultValue = "the start-up ramp of " + std::to_string(kStartUpRamp) + " samples",
        .text = "the keying shape"},
       true,
       [](O& o, S&, S& v) {
         o.keyingIndex = KeyingIndex(v);
         o.panel.keying1 = *o.keyingIndex;
       }},
      {{.longName = "--chirp", .text = "key with chirp: every element sweeps up from the pitch"},
       true,
       [](O& o, S&, S&) { o.panel.ChirpBox1 = true; }},
      {{.longName = "--speed",
        .argument = "TEXT",
        .defaultValue = SchemaDefault("speed"),
        .text = "speed in letters per minute"},
       true,
       [](O& o, S&, S& v) { o.panel.CWSpeed = v; }},
      {{.longName = "--pitch",
        .argument = "TEXT",
        .unit = SchemaUnit("pitch"),
        .defaultValue = SchemaDefault("pitch"),
        .text = "tone pitch"},
       true,
       [](O& o, S&, S& v) { o.panel.CWpitch = v; }},
      {{.longName = "--text", .argument = "TEXT", .defaultValue = SchemaDefault("text"), .text = "the text to send"},
       true,
       [](O& o, S&, S& v) { o.panel.Edit3 = v; }},
      {{.longName = "--qrm", .text = "add the interfering station"}, true, [](O& o, S&, S&) { o.panel.QRMbox = true; }},
      {{.longName = "--qrm-power",
        .argument = "TEXT",
        .unit = SchemaUnit("qrm_power"),
        .defaultValue = SchemaDefault("qrm_power"),
        .text = "its power"},
       true,
       [](O& o, S&, S& v) { o.panel.QRMpedit = v; }},
      {{.longName = "--qrm-gain",
        .argument = "TEXT",
        .unit = SchemaUnit("qrm_gain"),
        .defaultValue = SchemaDefault("qrm_gain"),
        .text = "its antenna gain"},
       true,
       [](O& o, S&, S& v) { o.panel.QRMant = v; }},
      {{.longName = "--qrm-pitch",
        .argument = "TEXT",
        .unit = SchemaUnit("qrm_pitch"),
        .defaultValue = SchemaDefault("qrm_pitch"),
        .text = "its pitch"},
       true,
       [](O& o, S&, S& v) { o.panel.QRMpitch = v; }},
      {{.longName = "--noise",
        .argument = "N",
        .range = SchemaRange("noise"),
        .defaultValue = SchemaDefault("noise"),
        .text = "background noise"},
       true,
       [](O& o, S& n, S& v) { o.panel.Noise1 = Slider(n, v, "noise"); }},
      {{.longName = "--qrn",
        .argument = "N",
        .range = SchemaRange("qrn"),
        .defaultValue = SchemaDefault("qrn"),
        .text = "static crashes"},
       true,
       [](O& o, S& n, S& v) { o.panel.QRN1 = Slider(n, v, "qrn"); }},
      {{.longName = "--no-filter", .text = "switch the receiver filter off"},
       true,
       [](O& o, S&, S&) { o.panel.FilterBox = false; }},
      {{.longName = "--bandwidth",
        .argument = "N",
        .range = SchemaRange("bandwidth"),
        .defaultValue = SchemaDefault("bandwidth"),
        .text = "receiver bandwidth"},
       true,
       [](O& o, S& n, S& v) { o.panel.BandwidthBar = Slider(n, v, "bandwidth"); }},
      {{.longName = "--af-gain",
        .argument = "N",
        .range = SchemaRange("af_gain"),
        .defaultValue = SchemaDefault("af_gain"),
        .text = "AF gain",
        .note = "0 is the loudest"},
       true,
       [](O& o, S& n, S& v) { o.panel.VolymBar1 = Slider(n, v, "af_gain"); }},
      {{.longName = "--cw-filter",
        .argument = "WIDTH",
        .unit = SchemaUnit("cw_width_hz"),
        .range = SchemaRange("cw_width_hz"),
        .text = "the CW band-pass in the receiver filter's place, this wide between its -6 dB points",
        .note = "--no-filter and --bandwidth then do not act"},
       true,
       [](O& o, S& n, S& v) {
         o.receiver.cwFilter = true;
         o.receiver.widthHz = Slider(n, v, "cw_width_hz");
       }},
      {{.longName = "--cw-centre",
        .argument = "HZ",
        .unit = "Hz",
        .range = RangeText(1, static_cast<unsigned long long>(kCwHighestEdgeHz)),
        .defaultValue = "the wanted station's pitch as heard",
        .text = "the CW filter's centre"},
       true,
       [](O& o, S& n, S& v) { o.receiver.centreHz = SliderValue(n, v, 1, static_cast<int>(kCwHighestEdgeHz)); }},
      {{.longName = "--cw-shape",
        .argument = "sharp|soft",
        .choices = SchemaChoices("cw_shape"),
        .defaultValue = SchemaDefault("cw_shape"),
        .text = "the CW filter's shape"},
       true,
       [](O& o, S& n, S& v) {
         if (v != "sharp" && v != "soft") throw UsageError(n + " takes sharp or soft, not '" + v + "'");
         o.receiver.shape = v == "soft" ? CwFilterShape::Soft : CwFilterShape::Sharp;
       }},
      {{.longName = "--agc",
        .argument = "off|fast|slow",
        .choices = SchemaChoices("agc"),
        .defaultValue = SchemaDefault("agc"),
        .text = "the AGC on the CW filter's output",
        .note = "fast and slow need --cw-filter"},
       true,
       [](O& o, S& n, S& v) {
         if (v != "off" && v != "fast" && v != "slow")
           throw UsageError(n + " takes off, fast or slow, not '" + v + "'");
         o.receiver.agc = v == "fast" ? AgcMode::Fast : v == "slow" ? AgcMode::Slow : AgcMode::Off;
       }},
      {{.longName = "--loudness",
        .argument = "LUFS",
        .unit = "LUFS",
        .range = RangeText(static_cast<long long>(kQuietestLufs), static_cast<unsigned long long>(kLoudestLufs)),
        .text = "scale the image to this integrated loudness (BS.1770)",
        .note = "never past full scale; the report says the gain and the loudness reached"},
       false,
       [](O& o, S& n, S& v) { o.loudness = LoudnessValue(n, v); }},
      {{.longName = "--play", .text = "also play the image, returning when it has been heard"},
       false,
       [](O& o, S&, S&) { o.play = true; }},
      {{.longName = "--seed",
        .argument = "N",
        .range = SchemaRange("noise_seed"),
        .defaultValue = SchemaDefault("noise_seed"),
        .text = "the noise generator's state at start, from which the fading is drawn too"},
       true,
       [](O& o, S&, S& v) { o.seed = SeedValue(v); }},
      {{.longName = "--fading",
        .argument = "NAME",
        .choices = FadingChoices(),
        .defaultValue = SchemaDefault("fading"),
        .text = "how the wanted station fades"},
       true,
       [](O& o, S& n, S& v) { o.fading = Fading(n, v); }},
      {{.longName = "--qrm-fading",
        .argument = "NAME",
        .choices = FadingChoices(),
        .defaultValue = SchemaDefault("qrm_fading"),
        .text = "how the interferer fades, on its own"},
       true,
       [](O& o, S& n, S& v) { o.qrmFading = Fading(n, v); }},
      {{.longName = "--report",
        .argument = "FILE",
        .text = "write the run's figures as JSON ('-' for standard output)"},
       false,
       [](O& o, S&, S& v) { o.report = v; }},
      {{.longName = "--setup",
        .argument = "FILE",
        .text = "set every control from a set-up file or a report, and render its selected test, or the one "
                "--test names",
        .note = "no other control may be given"},
       false,
       [](O& o, S&, S& v) { o.setup = v; }},
      {{.shortName = "-h", .longName = "--help", .text = "show this help"}, false, [](O& o, S&, S&) { o.help = true; }},
  };
  for (OptionRule& rule : rules)
    if (rule.text.range.empty() && !rule.text.choices.empty()) rule.text.range = ChoiceList(rule.text.choices);
  return rules;
}

const std::vector<OptionRule>& Rules() {
  static const std::vector<OptionRule> rules = MakeRules();
  return rules;
}

const OptionRule* FindOption(const std::string& name) {
  for (const OptionRule& rule : Rules())
    if (name == rule.text.longName || (!rule.text.shortName.empty() && name == rule.text.shortName)) return &rule;
  return nullptr;
}

}  // namespace

std::vector<OptionText> RenderOptionTexts() {
  std::vector<OptionText> texts;
  for (const OptionRule& rule : Rules()) texts.push_back(rule.text);
  return texts;
}

std::string RenderUsage() {
  return FormatHelp(
      "Usage: pelqor-render -o FILE [options]\n"
      "Renders what the receiver hears after one press of RUN, as a 44.1 kHz 16-bit mono WAV file.\n\n",
      RenderOptionTexts(), "\nNumber texts use the decimal separator of the locale.\n");
}

RenderOptions ParseRenderOptions(const std::vector<std::string>& arguments) {
  RenderOptions options;
  bool haveOutput = false;
  std::optional<std::string> panelOption;  // the first option that a set-up would also set
  for (OptionCursor cursor(arguments); cursor.Next();) {
    const std::string& option = cursor.Option();
    const OptionRule* rule = FindOption(option);
    if (rule == nullptr) throw UsageError("unknown option '" + option + "' (see --help)");
    std::string value;
    if (!rule->text.argument.empty()) {
      value = cursor.Value();
    } else {
      cursor.NoValue();
    }
    rule->apply(options, option, value);
    if (rule->text.longName == "--output") haveOutput = true;
    if (rule->panel && !panelOption) panelOption = option;
  }
  if (!options.help && !haveOutput)
    throw UsageError("an output file is required: -o FILE, or -o - for standard output");
  if (!options.help && options.output == "-" && options.report == "-") {
    throw UsageError("the image and the report cannot both go to standard output: give --report or -o a file");
  }
  // The centre, the shape and the AGC belong to the CW filter: without it they would do nothing.
  if (!options.help && !options.receiver.cwFilter) {
    const ReceiverChoice plain;
    if (options.receiver.centreHz != plain.centreHz) throw UsageError("--cw-centre needs --cw-filter WIDTH");
    if (options.receiver.shape != plain.shape) throw UsageError("--cw-shape needs --cw-filter WIDTH");
    if (options.receiver.agc != plain.agc)
      throw UsageError("--agc acts after the CW filter: it needs --cw-filter WIDTH");
  }
  if (!options.help && options.setup && panelOption) {
    throw UsageError(*panelOption + " cannot be given with --setup, which sets every control: edit the set-up instead");
  }
  return options;
}

}  // namespace pelqor
