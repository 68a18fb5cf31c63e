/*
 * Turns the command line of the render tool into a RenderOptions and produces the help from the
 * same source. One table of rules, built by MakeRules and held by Rules, pairs each option's
 * documentation with a function that checks its value and stores it. ParseRenderOptions looks each
 * argument up there and applies the rules in command-line order. It tests combinations of options
 * once everything has been read, so those tests do not depend on the order typed. Values and
 * combinations it refuses are thrown as UsageError. Many ranges, units, defaults and choices come
 * from the settings schema, which keeps help and checks in step.
 */
#include "cli/render_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>

#include "filter/peak_notch.h"
#include "synth/keyer.h"
#include "synth/propagation.h"
#include "synth/scene_run.h"
#include "synth/settings_schema.h"

namespace pelqor {

namespace {

// Reads a whole number strictly, and both bounds are allowed values. The parse has to end exactly
// at the end of the text, so "12x", "12.5" and " 12" are refused, as are an empty text and a
// number too large for int. A leading minus is read, a leading plus is not. The option string goes
// straight into the message, which lets callers pass a part's name such as "--carrier HZ".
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

// Kept apart from SliderValue because the upper half of the uint32_t range does not fit an int.
// Parsing into an unsigned type also refuses a minus sign instead of wrapping it to a large seed.
uint32_t SeedValue(const std::string& text) {
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || text.empty() || value > Setting(SettingId::NoiseSeed).high) {
    throw UsageError("--seed takes a whole number from 0 to " + std::to_string(Setting(SettingId::NoiseSeed).high) +
                     ", not '" + text + "'");
  }
  return value;
}

// A preset by name; "none" is no fading at all.
const PropagationPreset* Fading(const std::string& option, const std::string& name) {
  // The two null pointers mean different things. A null from the lookup is an unknown name and
  // throws, while the null returned below is a valid answer for a preset without paths. Callers
  // can therefore store the result directly and read null as no fading.
  const PropagationPreset* preset = FindPropagationPreset(name);
  if (preset == nullptr)
    throw UsageError(option + " takes one of " + PropagationPresetNames() + ", not '" + name + "'");
  return preset->paths == 0 ? nullptr : preset;
}

// Declared ahead because KeyingIndex uses it in its message, while the definition stands further
// down.
std::vector<std::string> KeyingChoices();

// Returns the position in kKeyingNames, which the --keying rule stores as the panel's index, so
// the order of that array matters. Only the table's names are lowered, not the argument, so a name
// typed with a capital letter matches nothing.
int KeyingIndex(const std::string& name) {
  for (size_t i = 0; i < kKeyingNames.size(); ++i) {
    std::string lower = kKeyingNames[i];
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == lower) return static_cast<int>(i);
  }
  throw UsageError("--keying takes " + ChoiceList(KeyingChoices()) + ", not '" + name + "'");
}

}  // namespace

namespace {

// A loudness in LUFS, written with a point ("-23", "-23.5"), from -70 to 0.
double LoudnessValue(const std::string& option, const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  // The fixed format reads no exponent: "-2e1" stops at the 'e' and is refused for its unread
  // rest. std::from_chars ignores the locale, so the separator here is a point even where other
  // options accept a comma.
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  // The range test is written as a negated "inside" because from_chars also reads "nan". Every
  // comparison with NaN is false, so the negation refuses it, whereas testing for too low or too
  // high would let it through.
  if (error != std::errc() || stop != end || !(value >= kQuietestLufs && value <= kLoudestLufs)) {
    throw UsageError(option + " takes a loudness from -70 to 0 LUFS, not '" + text + "'");
  }
  return value;
}

// The blanker's "DB[:MS]": a whole threshold in dB, then a width in ms written with a point.
NoiseBlankerSetting BlankerValue(const std::string& option, const std::string& text) {
  // Builds the exception without throwing it, so the threshold and the width share one message
  // that quotes the whole argument.
  const auto refuse = [&] {
    return UsageError(option + " takes a threshold from 0 to 40 dB and, after ':', a width from 0.05 to 10 ms, not '" +
                      text + "'");
  };
  NoiseBlankerSetting setting;
  setting.on = true;
  // Without a colon, find gives npos and substr(0, npos) is the whole text, so "20" is a threshold
  // alone and widthMs keeps the default of NoiseBlankerSetting. With "20:0.5" the threshold is
  // "20" and the width "0.5". A colon with nothing after it is refused, since an empty width does
  // not parse.
  const size_t colon = text.find(':');
  const std::string threshold = text.substr(0, colon);
  int db = 0;
  const auto [stop, error] = std::from_chars(threshold.data(), threshold.data() + threshold.size(), db);
  if (error != std::errc() || stop != threshold.data() + threshold.size() || db < kBlankerThresholdMinDb ||
      db > kBlankerThresholdMaxDb)
    throw refuse();
  setting.thresholdDb = db;
  if (colon != std::string::npos) {
    const std::string width = text.substr(colon + 1);
    double ms = 0;
    const auto [end, bad] = std::from_chars(width.data(), width.data() + width.size(), ms, std::chars_format::fixed);
    // Kept in whole microseconds.
    const double us = std::round(ms * 1000.0);
    // The limits are compared after rounding, so the value tested is the one stored. For example,
    // "0.1234" gives 123.4, rounds to 123 microseconds and is kept as 0.123 ms. The negated
    // comparisons refuse NaN, which rounding passes on unchanged.
    if (bad != std::errc() || end != width.data() + width.size() || !(us >= kBlankerWidthMinMs * 1000.0) ||
        !(us <= kBlankerWidthMaxMs * 1000.0))
      throw refuse();
    setting.widthMs = us / 1000.0;
  }
  return setting;
}

// One option: how every document describes it, and what it sets given its value ("" for a flag).
// A panel option is one a set-up also sets, so that the two cannot be mixed.
// `settings`: the settings of the schema that the option sets; unless `described` is false, the
// first gives the option's unit, values and default where its text gives none.
struct OptionRule {
  OptionText text;
  bool panel;
  // A plain function pointer, so the lambdas in the table cannot capture anything and must work
  // from their parameters. The option name is passed along for error messages and for NeedsBand.
  void (*apply)(RenderOptions& options, const std::string& option, const std::string& value);
  // Left empty for options that have no setting of their own in the schema, or that share another
  // option's setting. Describe reads the first entry, and OptionSetting searches the whole list to
  // name the option behind a setting.
  std::vector<SettingId> settings = {};
  bool described = true;
};

// A slider's range from the settings' schema.
int Slider(const std::string& option, const std::string& text, SettingId id) {
  const SettingDescription& setting = Setting(id);
  // SliderValue works in int, so this suits settings whose schema bounds fit an int. The seeds
  // have their own parsing for that reason.
  return SliderValue(option, text, static_cast<int>(setting.low), static_cast<int>(setting.high));
}

// A setting's default as the documents write it: a text in quotes, a position, a name.
std::string SchemaDefault(SettingId id) {
  const SettingDescription& setting = Setting(id);
  // The variant is tried as a signed number, then as an unsigned one, and is otherwise taken to be
  // a string. std::get would throw std::bad_variant_access if a further type were added to
  // SettingValue without a branch here.
  const SettingValue value = DefaultValue(setting);
  if (const auto* number = std::get_if<int64_t>(&value)) return std::to_string(*number);
  if (const auto* number = std::get_if<uint64_t>(&value)) return std::to_string(*number);
  const std::string& text = std::get<std::string>(value);
  // Text and Decimal settings are free text to the user, so their defaults are quoted, which also
  // makes an empty default visible as "". Other strings, such as a choice's name, stay bare.
  const bool typed = setting.kind == SettingKind::Text || setting.kind == SettingKind::Decimal;
  return typed ? "\"" + text + "\"" : text;
}

std::string_view SchemaUnit(SettingId id) { return Setting(id).unit; }

std::string SchemaRange(SettingId id) {
  const SettingDescription& setting = Setting(id);
  return RangeText(setting.low, setting.high);
}

std::vector<std::string> SchemaChoices(SettingId id) {
  // Copies the schema's names into strings of their own, the form in which OptionText holds its
  // choices.
  const SettingDescription& setting = Setting(id);
  return {setting.choices.begin(), setting.choices.end()};
}

// One of a choice's names, as the schema lists them.
template <typename Choice>
Choice ChoiceValue(const std::string& option, const std::string& text) {
  // The schema's own name lookup decides the match, and the same enum's list of names fills the
  // message, so a choice added there is accepted and reported without a change here.
  if (const std::optional<Choice> choice = ChoiceNamed<Choice>(text)) return *choice;
  const std::vector<std::string> names(NamesOf<Choice>().begin(), NamesOf<Choice>().end());
  throw UsageError(option + " takes " + ChoiceList(names) + ", not '" + text + "'");
}

// "HZ[:WIDTH_HZ]" or "auto" for --notch: the frequency and the width from the schema's ranges.
void NotchValue(ReceiverChoice& receiver, const std::string& option, const std::string& text) {
  // The word for automatic mode is tested first because it is not a number and takes no width.
  // This path leaves notchHz and notchWidthHz as they were.
  if (text == NameOf(NotchMode::Auto)) {
    receiver.notch = NotchMode::Auto;
    return;
  }
  // "700:50" sets 700 Hz and a width of 50 Hz, while "700" alone leaves the width at what the
  // receiver already holds. The two parts are checked separately under the names HZ and WIDTH_HZ,
  // so a message tells which one was wrong.
  const size_t colon = text.find(':');
  const std::string hz = text.substr(0, colon);
  const SettingDescription& at = Setting(SettingId::NotchHz);
  receiver.notch = NotchMode::Manual;
  // The lower limit is a literal 1 and not the schema's low, which keeps 0 from being given as a
  // notch frequency. The help text for --notch states the same lower limit.
  receiver.notchHz = SliderValue(option + " HZ", hz, 1, static_cast<int>(at.high));
  if (colon != std::string::npos)
    receiver.notchWidthHz = Slider(option + " WIDTH_HZ", text.substr(colon + 1), SettingId::NotchWidthHz);
}

// "HZ:DB" for --carrier.
void CarrierValue(RenderOptions& options, const std::string& option, const std::string& text) {
  // Both parts are required here, unlike --notch, so a missing colon is an error of its own.
  // "700:-10" splits into 700 and -10, and each part is then checked against its own range.
  const size_t colon = text.find(':');
  if (colon == std::string::npos) throw UsageError(option + " takes HZ:DB, not '" + text + "'");
  options.carrierHz = SliderValue(option + " HZ", text.substr(0, colon), 1, kCarrierMaxHz);
  options.carrierDb = Slider(option + " DB", text.substr(colon + 1), SettingId::CarrierDb);
}

// What the setting an option sets says of the option's value, where the option's text says nothing.
void Describe(OptionText& text, SettingId id) {
  // Only empty fields are filled, so whatever a rule states in the table wins over the schema.
  // Sliders and seeds get a numeric range and choices get their names. Switches and derived
  // settings get no default, as there is no value the user could type for them.
  const SettingDescription& setting = Setting(id);
  if (text.unit.empty()) text.unit = setting.unit;
  if (text.range.empty() && (setting.kind == SettingKind::Slider || setting.kind == SettingKind::Seed))
    text.range = SchemaRange(id);
  if (text.choices.empty() && setting.kind == SettingKind::Choice) text.choices = SchemaChoices(id);
  if (text.defaultValue.empty() && setting.kind != SettingKind::Switch && setting.kind != SettingKind::Derived)
    text.defaultValue = SchemaDefault(id);
}

std::vector<std::string> KeyingChoices() {
  std::vector<std::string> names;
  // The loop variable is a copy on purpose: lowering a reference would alter kKeyingNames itself,
  // or fail to compile if it is constant.
  for (std::string name : kKeyingNames) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    names.push_back(name);
  }
  return names;
}

std::vector<std::string> FadingChoices() {
  std::vector<std::string> names;
  const std::string list = PropagationPresetNames();
  // Splits the comma-separated list that the messages also use, so the names are kept in one
  // place. For "a, bc" the first comma is at 1, giving "a" and a new start of 3. No further comma
  // is found, min turns npos into the size 5, "bc" is added, and start becomes 7, which ends the
  // loop.
  for (size_t start = 0; start < list.size();) {
    const size_t comma = std::min(list.find(", ", start), list.size());
    names.push_back(list.substr(start, comma - start));
    start = comma + 2;
  }
  return names;
}

// A number as the band's settings hold it: with a full stop, whichever separator the locale has.
std::string BandNumber(const std::string& option, const std::string& text, double low, double high,
                       std::string_view unit) {
  // Works on a copy so that the refusal can quote what the user typed. The result is returned as
  // text and not as a number, because the band's settings hold these values as strings.
  std::string written = text;
  const std::string_view separator = std::localeconv()->decimal_point;
  // In a locale with a decimal comma "7,5" becomes "7.5", and "7.5" passes through unchanged. Only
  // the first separator is replaced, so a second one is left for DecimalOfText to judge.
  if (separator != "." && !separator.empty())
    if (const size_t at = written.find(separator); at != std::string::npos) written.replace(at, separator.size(), ".");
  const std::optional<double> value = DecimalOfText(written);
  // A failed conversion is tested before the value is read. The negated range test also refuses
  // NaN.
  if (!value || !(*value >= low && *value <= high)) {
    char range[64];
    std::snprintf(range, sizeof range, "%g to %g", low, high);
    throw UsageError(option + " takes a number from " + range + " " + std::string(unit) + ", not '" + text + "'");
  }
  return written;
}

// A level in S-units ("S3", "S9+10") as the dBm the settings hold.
std::string SLevel(const std::string& option, const std::string& text) {
  const std::optional<double> dbm = DbmOfSText(text);
  if (!dbm) {
    throw UsageError(option + " takes S0 to S9 (\"S2.4\") or S9+N dB (\"S9+10\"), not '" + text + "'");
  }
  // By the scale the help gives, S9 is -73 dBm with 6 dB a step, so S3 is 36 dB lower, -109 dBm.
  // Ten significant digits keep fractions such as those of "S2.4", and the buffer is large enough
  // for the longest output of this format.
  char written[32];
  std::snprintf(written, sizeof written, "%.10g", *dbm);
  return written;
}

std::vector<std::string> BandChoices() {
  std::vector<std::string> names;
  for (const AmateurBand& band : AmateurBands()) names.emplace_back(band.name);
  return names;
}

std::vector<std::string> BandPresetChoices() {
  std::vector<std::string> names;
  for (const BandPreset& preset : BandPresets()) names.emplace_back(preset.name);
  return names;
}

// An option of the band's, which needs --band.
void NeedsBand(RenderOptions& o, const std::string& option) {
  // Keeps the first such option for the message and does not test for a band yet, because --band
  // may still follow on the command line. ParseRenderOptions makes that test after its loop.
  if (!o.bandOption) o.bandOption = option;
}

// Builds the whole table: first the entries as written, then a pass that completes their texts
// from the schema. The order of the entries is the order in which RenderOptionTexts hands them to
// the help.
std::vector<OptionRule> MakeRules() {
  using O = RenderOptions;
  using S = const std::string;
  // An entry gives the text, whether a set-up also sets it, the apply function, and optionally the
  // settings and the described flag. A non-empty .argument does more than document: it makes the
  // parser fetch a value. Designated initializers must follow the declaration order of OptionText.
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
         // The panel's button selects the test to run, and o.test separately records that the user
         // named one. As a non-panel option, --test may accompany --setup, where it overrides the
         // set-up's selected test.
         o.panel.TestButton1 = v == "A";
         o.test = v;
       }},
      {{.longName = "--power", .argument = "TEXT", .text = "transmitter power"},
       true,
       [](O& o, S&, S& v) { o.panel.PWREdit1 = v; },
       {SettingId::Power}},
      {{.longName = "--gain", .argument = "TEXT", .text = "antenna gain"},
       true,
       [](O& o, S&, S& v) { o.panel.Edit2 = v; },
       {SettingId::Gain}},
      {{.longName = "--keying",
        .argument = "SHAPE",
        .choices = KeyingChoices(),
        .defaultValue = "the start-up ramp of " + std::to_string(kStartUpRamp) + " samples",
        .text = "the keying shape"},
       true,
       [](O& o, S&, S& v) {
         // The optional stays empty unless --keying was given, so an explicit choice can be told
         // from the default ramp, which the panel's index alone could not show.
         o.keyingIndex = KeyingIndex(v);
         o.panel.keying1 = *o.keyingIndex;
       },
       {SettingId::Keying}},
      {{.longName = "--chirp", .text = "key with chirp: every element sweeps up from the pitch"},
       true,
       [](O& o, S&, S&) { o.panel.ChirpBox1 = true; },
       {SettingId::Chirp}},
      // The text says the unit in words.
      {{.longName = "--speed",
        .argument = "TEXT",
        .defaultValue = SchemaDefault(SettingId::Speed),
        .text = "speed in letters per minute"},
       true,
       [](O& o, S&, S& v) { o.panel.CWSpeed = v; },
       {SettingId::Speed},
       false},
      {{.longName = "--pitch", .argument = "TEXT", .text = "tone pitch"},
       true,
       [](O& o, S&, S& v) { o.panel.CWpitch = v; },
       {SettingId::Pitch}},
      {{.longName = "--text", .argument = "TEXT", .text = "the text to send"},
       true,
       [](O& o, S&, S& v) { o.panel.Edit3 = v; },
       {SettingId::Text}},
      {{.longName = "--qrm", .text = "add the interfering station"},
       true,
       [](O& o, S&, S&) { o.panel.QRMbox = true; },
       {SettingId::Qrm}},
      {{.longName = "--qrm-power", .argument = "TEXT", .text = "its power"},
       true,
       [](O& o, S&, S& v) { o.panel.QRMpedit = v; },
       {SettingId::QrmPower}},
      {{.longName = "--qrm-gain", .argument = "TEXT", .text = "its antenna gain"},
       true,
       [](O& o, S&, S& v) { o.panel.QRMant = v; },
       {SettingId::QrmGain}},
      {{.longName = "--qrm-pitch", .argument = "TEXT", .text = "its pitch"},
       true,
       [](O& o, S&, S& v) { o.panel.QRMpitch = v; },
       {SettingId::QrmPitch}},
      {{.longName = "--noise", .argument = "N", .text = "background noise"},
       true,
       [](O& o, S& n, S& v) { o.panel.Noise1 = Slider(n, v, SettingId::Noise); },
       {SettingId::Noise}},
      {{.longName = "--qrn", .argument = "N", .text = "static crashes"},
       true,
       [](O& o, S& n, S& v) { o.panel.QRN1 = Slider(n, v, SettingId::Qrn); },
       {SettingId::Qrn}},
      {{.longName = "--no-filter", .text = "switch the receiver filter off"},
       true,
       [](O& o, S&, S&) { o.panel.FilterBox = false; },
       {SettingId::Filter}},
      {{.longName = "--bandwidth", .argument = "N", .text = "receiver bandwidth"},
       true,
       [](O& o, S& n, S& v) { o.panel.BandwidthBar = Slider(n, v, SettingId::Bandwidth); },
       {SettingId::Bandwidth}},
      {{.longName = "--af-gain", .argument = "N", .text = "AF gain", .note = "0 is the loudest"},
       true,
       [](O& o, S& n, S& v) { o.panel.VolymBar1 = Slider(n, v, SettingId::AfGain); },
       {SettingId::AfGain}},
      // Its value is the width; without it the receiver has the low-pass, no width.
      {{.longName = "--cw-filter",
        .argument = "WIDTH",
        .unit = SchemaUnit(SettingId::CwWidthHz),
        .range = SchemaRange(SettingId::CwWidthHz),
        .text = "the CW band-pass in the receiver filter's place, this wide between its -6 dB points",
        .note = "--no-filter and --bandwidth then do not act"},
       true,
       [](O& o, S& n, S& v) {
         // The width is also the switch: giving the option puts the CW filter in place, and there
         // is no separate option to turn it on.
         o.receiver.cwFilter = true;
         o.receiver.widthHz = Slider(n, v, SettingId::CwWidthHz);
       },
       {SettingId::ReceiverFilter, SettingId::CwWidthHz},
       false},
      {{.longName = "--cw-centre",
        .argument = "HZ",
        .defaultValue = "the wanted station's pitch as heard",
        .text = "the CW filter's centre",
        .note = "0 follows the pitch"},
       true,
       [](O& o, S& n, S& v) { o.receiver.centreHz = Slider(n, v, SettingId::CwCentreHz); },
       {SettingId::CwCentreHz}},
      {{.longName = "--cw-shape", .argument = "sharp|soft", .text = "the CW filter's shape"},
       true,
       [](O& o, S& n, S& v) { o.receiver.shape = ChoiceValue<CwFilterShape>(n, v); },
       {SettingId::CwShape}},
      {{.longName = "--agc",
        .argument = "off|fast|slow",
        .text = "the AGC on the receiver filter's output, the CW filter's or the low-pass's"},
       true,
       [](O& o, S& n, S& v) { o.receiver.agc = ChoiceValue<AgcMode>(n, v); },
       {SettingId::Agc}},
      {{.longName = "--apf",
        .argument = "WIDTH_HZ",
        .text = "the audio peak filter: a resonance at the CW filter's centre, this wide between its -3 dB points",
        .note = "0 is off; from 1 to 9 it is 10 Hz wide; it needs --cw-filter"},
       true,
       [](O& o, S& n, S& v) { o.receiver.apfWidthHz = Slider(n, v, SettingId::Apf); },
       {SettingId::Apf}},
      {{.longName = "--notch",
        .argument = "HZ[:WIDTH_HZ]",
        .range =
            "HZ " + RangeText(1, static_cast<unsigned long long>(kCwHighestEdgeHz)) + " Hz, WIDTH_HZ " +
            RangeText(static_cast<long long>(kNotchWidthMinHz), static_cast<unsigned long long>(kNotchWidthMaxHz)) +
            " Hz",
        .defaultValue = "off, " + SchemaDefault(SettingId::NotchWidthHz) + " Hz wide",
        .text = "a notch in the CW filter at HZ, or, given auto, at a steady carrier it finds",
        .note = "it needs --cw-filter"},
       true,
       [](O& o, S& n, S& v) { NotchValue(o.receiver, n, v); },
       {SettingId::Notch, SettingId::NotchHz, SettingId::NotchWidthHz},
       false},
      {{.longName = "--carrier",
        .argument = "HZ:DB",
        .range = "HZ " + RangeText(1, kCarrierMaxHz) + " Hz, DB " +
                 RangeText(kCarrierDbMin, static_cast<unsigned long long>(kCarrierDbMax)) + " dB",
        .defaultValue = "none",
        .text = "a steady unkeyed carrier in the channel, DB against the wanted station's key-down tone",
        .note = "added after the noise"},
       true,
       [](O& o, S& n, S& v) { CarrierValue(o, n, v); },
       {SettingId::Carrier, SettingId::CarrierDb},
       false},
      {{.longName = "--band",
        .argument = "BAND|MHZ",
        .range = ChoiceList(BandChoices()) + ", or a frequency from 1.8 to 30 MHz",
        .defaultValue = "off: the panel's own units",
        .text = "set the test up in a ham's terms: the band's noise (ITU-R P.372) and the stations' levels at the "
                "receiver's input",
        .note = "the band noise takes --noise's place"},
       true,
       [](O& o, S& n, S& v) {
         // The conversion serves only as a check of the band name or frequency. Its result is
         // dropped and the text is stored as typed.
         if (!BandFrequencyMhz(v)) {
           throw UsageError(n + " takes a band (" + ChoiceList(BandChoices()) +
                            ") or a frequency from 1.8 to 30 MHz with a full stop, not '" + v + "'");
         }
         o.band.band = v;
       },
       {SettingId::Band},
       false},
      {{.longName = "--band-preset",
        .argument = "NAME",
        .choices = BandPresetChoices(),
        .text = "a situation hams know: its band, environment, place, month, hour and noise figure",
        .note = "options after it change what it set"},
       true,
       [](O& o, S& n, S& v) {
         // Rules run in command-line order, so a --month after the preset replaces the preset's
         // month, while one before it is overwritten. NeedsBand is not called, since the preset
         // brings a band with it.
         const BandPreset* preset = FindBandPreset(v);
         if (preset == nullptr) throw UsageError(n + " takes " + ChoiceList(BandPresetChoices()) + ", not '" + v + "'");
         ApplyBandPreset(*preset, o.band);
       }},
      {{.longName = "--environment", .argument = "NAME", .text = "the man-made noise where the receiver is"},
       true,
       [](O& o, S& n, S& v) {
         o.band.environment = ChoiceValue<NoiseEnvironment>(n, v);
         NeedsBand(o, n);
       },
       {SettingId::Environment}},
      {{.longName = "--noise-figure",
        .argument = "DB",
        .range = "0 to 40",
        .defaultValue = "10",
        .text = "the receiver's noise figure"},
       true,
       [](O& o, S& n, S& v) {
         o.band.noiseFigureDb = BandNumber(n, v, 0, kNoiseFigureHighestDb, "dB");
         NeedsBand(o, n);
       },
       {SettingId::NoiseFigure}},
      {{.longName = "--signal-dbm",
        .argument = "DBM",
        .unit = "dBm",
        .range = "-200 to 30",
        .defaultValue = "--power and --gain less --path-loss",
        .text = "the wanted station's level at the receiver's input"},
       true,
       [](O& o, S& n, S& v) {
         // Writes the same field as --signal-s, so when both are given the later one counts.
         o.band.signalDbm = BandNumber(n, v, kLevelLowestDbm, kLevelHighestDbm, "dBm");
         NeedsBand(o, n);
       },
       {SettingId::SignalDbm},
       false},
      {{.longName = "--signal-s",
        .argument = "S",
        .range = "S0 to S9, or S9+N",
        .text = "the same in S-units (S9 = -73 dBm, 6 dB each)"},
       true,
       [](O& o, S& n, S& v) {
         // Converts to dBm, so nothing downstream needs to know which unit was typed. The rule
         // lists no setting, which leaves SignalDbm to be reported under --signal-dbm.
         o.band.signalDbm = SLevel(n, v);
         NeedsBand(o, n);
       }},
      {{.longName = "--qrm-dbm",
        .argument = "DBM",
        .unit = "dBm",
        .range = "-200 to 30",
        .defaultValue = "--qrm-power and --qrm-gain less --path-loss",
        .text = "the interferer's level at the receiver's input"},
       true,
       [](O& o, S& n, S& v) {
         o.band.qrmDbm = BandNumber(n, v, kLevelLowestDbm, kLevelHighestDbm, "dBm");
         NeedsBand(o, n);
       },
       {SettingId::QrmDbm},
       false},
      {{.longName = "--qrm-s", .argument = "S", .range = "S0 to S9, or S9+N", .text = "the same in S-units"},
       true,
       [](O& o, S& n, S& v) {
         // Shares qrmDbm with --qrm-dbm in the same way as the wanted station's pair of options.
         o.band.qrmDbm = SLevel(n, v);
         NeedsBand(o, n);
       }},
      {{.longName = "--path-loss",
        .argument = "DB",
        .range = "0 to 250",
        .defaultValue = "123",
        .text = "the loss from the transmitter to the receiver's input, for levels from the powers",
        .note = "100 W and 0 dB arrive at S9 by default"},
       true,
       [](O& o, S& n, S& v) {
         o.band.pathLossDb = BandNumber(n, v, 0, kPathLossHighestDb, "dB");
         NeedsBand(o, n);
       },
       {SettingId::PathLoss}},
      {{.longName = "--place", .argument = "NAME", .text = "where the atmospheric noise is taken"},
       true,
       [](O& o, S& n, S& v) {
         o.band.place = ChoiceValue<NoisePlace>(n, v);
         NeedsBand(o, n);
       },
       {SettingId::Place}},
      {{.longName = "--month", .argument = "N", .text = "the month, for the atmospheric noise's season"},
       true,
       [](O& o, S& n, S& v) {
         // Held as an int, unlike the decimal band values, which stay text.
         o.band.month = Slider(n, v, SettingId::Month);
         NeedsBand(o, n);
       },
       {SettingId::Month}},
      {{.longName = "--local-time",
        .argument = "HOURS",
        .range = "0 to 24",
        .defaultValue = "12",
        .text = "the local mean time"},
       true,
       [](O& o, S& n, S& v) {
         o.band.localTime = BandNumber(n, v, 0, 24, "h");
         NeedsBand(o, n);
       },
       {SettingId::LocalTime}},
      {{.longName = "--noise-decile",
        .argument = "NAME",
        .text = "the noise exceeded 90 % (lower), 50 % (median) or 10 % (upper) of the time"},
       true,
       [](O& o, S& n, S& v) {
         o.band.decile = ChoiceValue<NoiseDecile>(n, v);
         NeedsBand(o, n);
       },
       {SettingId::NoiseDecile}},
      {{.longName = "--critical-frequency",
        .argument = "MHZ",
        .range = "0 to 30",
        .defaultValue = "7",
        .text = "the ionosphere's critical frequency foF2: galactic noise counts above it"},
       true,
       [](O& o, S& n, S& v) {
         o.band.criticalMhz = BandNumber(n, v, 0, kBandHighestMhz, "MHz");
         NeedsBand(o, n);
       },
       {SettingId::CriticalFrequency}},
      {{.longName = "--band-noise-dbfs",
        .argument = "DBFS",
        .range = "-90 to -6",
        .defaultValue = "-30",
        .text = "the receiver's gain: the band noise's RMS in the image before the receiver filter"},
       true,
       [](O& o, S& n, S& v) {
         o.band.noiseDbfs = BandNumber(n, v, kNoiseDbfsLowest, kNoiseDbfsHighest, "dBFS");
         NeedsBand(o, n);
       },
       {SettingId::BandNoiseLevel}},
      {{.longName = "--band-seed", .argument = "N", .text = "the band noise's own generator's seed"},
       true,
       [](O& o, S& n, S& v) {
         // Parsed here because Slider stops at int while this seed may use all 64 bits. The
         // unsigned type refuses a minus sign, and a number above UINT64_MAX is reported by
         // from_chars as out of range.
         uint64_t value = 0;
         const char* end = v.data() + v.size();
         const auto [stop, error] = std::from_chars(v.data(), end, value);
         if (error != std::errc() || stop != end || v.empty())
           throw UsageError(n + " takes a whole number from 0 to " + std::to_string(UINT64_MAX) + ", not '" + v + "'");
         o.band.seed = value;
         NeedsBand(o, n);
       },
       {SettingId::BandSeed}},
      {{.longName = "--noise-blanker",
        .argument = "DB[:MS]",
        .range = "0 to 40 dB, 0.05 to 10 ms",
        .defaultValue = "off",
        .text = "the noise blanker before the receiver filter: its threshold above the running noise level "
                "and how long it blanks",
        .note = "the threshold in whole dB, the width in ms, 0.1 unless given"},
       true,
       [](O& o, S& n, S& v) { o.receiver.blanker = BlankerValue(n, v); },
       {SettingId::NoiseBlanker, SettingId::NoiseBlankerDb, SettingId::NoiseBlankerUs},
       false},
      {{.longName = "--binaural",
        .text = "a stereo image: the signal in phase in both ears, the noise decorrelated between them by an "
                "all-pass pair"},
       true,
       [](O& o, S&, S&) { o.receiver.binaural = true; },
       {SettingId::Binaural}},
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
        .text = "the noise generator's state at start, from which the fading is drawn too"},
       true,
       [](O& o, S&, S& v) { o.seed = SeedValue(v); },
       {SettingId::NoiseSeed}},
      {{.longName = "--fading", .argument = "NAME", .choices = FadingChoices(), .text = "how the wanted station fades"},
       true,
       [](O& o, S& n, S& v) { o.fading = Fading(n, v); },
       {SettingId::Fading}},
      {{.longName = "--qrm-fading",
        .argument = "NAME",
        .choices = FadingChoices(),
        .text = "how the interferer fades, on its own"},
       true,
       [](O& o, S& n, S& v) { o.qrmFading = Fading(n, v); },
       {SettingId::QrmFading}},
      {{.longName = "--report",
        .argument = "FILE",
        .text = "write the run's figures as JSON ('-' for standard output)"},
       false,
       [](O& o, S&, S& v) { o.report = v; }},
      {{.longName = "--waterfall",
        .argument = "FILE",
        .text = "write the waterfall of the rendered image as a PNG picture",
        .note = "written together with the image and the report"},
       false,
       [](O& o, S&, S& v) { o.waterfall = v; }},
      {{.longName = "--setup",
        .argument = "FILE",
        .text = "set every control from a set-up file or a report, and render its selected test, or the one "
                "--test names",
        .note = "no other control may be given"},
       false,
       [](O& o, S&, S& v) { o.setup = v; }},
      {{.longName = "--scene",
        .argument = "FILE",
        .text = "render a scene of many stations instead: a scene file, or a set-up holding one (with --test)",
        .note = "the noise, static, seed and receiver options act on it; options of the one station do not"},
       false,
       [](O& o, S&, S& v) { o.scene = v; }},
      {{.longName = "--scene-preset",
        .argument = "NAME",
        .choices = {ScenePresetNames().begin(), ScenePresetNames().end()},
        .text = "render one of the scene presets, its callers drawn from --seed, as --scene renders a file"},
       false,
       [](O& o, S& n, S& v) {
         // Checked while parsing, so a misspelt name is refused at once with the list of valid
         // ones. Storing the name does not yet decide between this and --scene; that is tested
         // after the loop.
         if (std::ranges::find(ScenePresetNames(), v) == ScenePresetNames().end()) {
           const std::vector<std::string> names(ScenePresetNames().begin(), ScenePresetNames().end());
           throw UsageError(n + " takes " + ChoiceList(names) + ", not '" + v + "'");
         }
         o.scenePreset = v;
       }},
      {{.shortName = "-h", .longName = "--help", .text = "show this help"}, false, [](O& o, S&, S&) { o.help = true; }},
  };
  // The order of the two steps matters. Describe may add the choices from the schema, and the
  // range is then written from them; the other way round, an option whose choices come only from
  // the schema would have no range.
  for (OptionRule& rule : rules) {
    if (rule.described && !rule.settings.empty()) Describe(rule.text, rule.settings.front());
    if (rule.text.range.empty() && !rule.text.choices.empty()) rule.text.range = ChoiceList(rule.text.choices);
  }
  return rules;
}

const std::vector<OptionRule>& Rules() {
  // Built on first use and kept until the program ends. The pointers from FindOption and the
  // references from OptionSetting point into this vector, so it must not be changed after it is
  // built.
  static const std::vector<OptionRule> rules = MakeRules();
  return rules;
}

const OptionRule* FindOption(const std::string& name) {
  // The test for an empty short name keeps an empty argument from matching the many options that
  // have none. Null means an unknown option, which the caller reports.
  for (const OptionRule& rule : Rules())
    if (name == rule.text.longName || (!rule.text.shortName.empty() && name == rule.text.shortName)) return &rule;
  return nullptr;
}

// The option that sets a setting of the schema.
const OptionText& OptionSetting(SettingId id) {
  // The first rule listing the setting wins. Finding none is a mistake in the table and not in the
  // user's input, hence std::logic_error instead of UsageError.
  for (const OptionRule& rule : Rules())
    if (std::ranges::find(rule.settings, id) != rule.settings.end()) return rule.text;
  throw std::logic_error("no option sets the setting");
}

}  // namespace

std::vector<OptionText> RenderOptionTexts() {
  std::vector<OptionText> texts;
  // Copies the texts alone, so callers see neither the apply functions nor the schema links.
  for (const OptionRule& rule : Rules()) texts.push_back(rule.text);
  return texts;
}

std::string RenderUsage() {
  // Number options vary in how they read a decimal separator, and the notes in the table's texts
  // say where a point is required; the closing line covers the free number texts.
  return FormatHelp(
      "Usage: pelqor-render -o FILE [options]\n"
      "Renders what the receiver hears after one press of RUN, as a 44.1 kHz 16-bit mono WAV file (stereo with\n"
      "--binaural).\n\n",
      RenderOptionTexts(), "\nNumber texts use the decimal separator of the locale.\n");
}

// Works in two stages: the loop applies the options one by one, then the checks below look at the
// combination. --help skips only the second stage, so it works without -o, but an unknown option
// or a bad value beside it is still refused.
RenderOptions ParseRenderOptions(const std::vector<std::string>& arguments) {
  RenderOptions options;
  bool haveOutput = false;
  std::optional<std::string> panelOption;   // the first option that a set-up would also set
  std::vector<std::string> stationOptions;  // options of the one station, which a scene has not
  for (OptionCursor cursor(arguments); cursor.Next();) {
    const std::string& option = cursor.Option();
    const OptionRule* rule = FindOption(option);
    if (rule == nullptr) throw UsageError("unknown option '" + option + "' (see --help)");
    std::string value;
    // The rule decides whether a value is read, so the cursor has to be asked for it before Next
    // moves on. A flag calls NoValue instead, and its apply function receives an empty string.
    if (!rule->text.argument.empty()) {
      value = cursor.Value();
    } else {
      cursor.NoValue();
    }
    // Repeated options are not refused here: each one is applied, and for a simple field the last
    // value stays.
    rule->apply(options, option, value);
    static const std::vector<std::string_view> kStationOptions = {
        "--power", "--gain",      "--keying",   "--chirp",     "--speed",  "--text",
        "--qrm",   "--qrm-power", "--qrm-gain", "--qrm-pitch", "--fading", "--qrm-fading"};
    // Compares the rule's long name and not what was typed, so a short form added to one of these
    // options later would still be recognised. A new option for the single station has to be added
    // to the list by hand.
    if (std::ranges::find(kStationOptions, rule->text.longName) != kStationOptions.end())
      stationOptions.push_back(std::string(rule->text.longName));
    if (rule->text.longName == "--output") haveOutput = true;
    // Keeps the first one in the user's own spelling, so the message about --setup names something
    // found on the command line.
    if (rule->panel && !panelOption) panelOption = option;
  }
  if (!options.help && !haveOutput)
    throw UsageError("an output file is required: -o FILE, or -o - for standard output");
  // The bytes of the WAV file and the JSON text would run together in a single stream, and neither
  // could be read back.
  if (!options.help && options.output == "-" && options.report == "-") {
    throw UsageError("the image and the report cannot both go to standard output: give --report or -o a file");
  }
  // The centre, the shape and the AGC belong to the CW filter: without it they would do nothing.
  if (!options.help) {
    // The receiver's choices are put into a RunSettings so that the schema's own list of needs can
    // be tested on them, instead of repeating those rules here. The settings object is used for
    // this check alone and then dropped.
    RunSettings receiver;
    PutReceiver(receiver, options.receiver);
    for (const SettingNeed& need : SettingNeeds()) {
      if (!NeedBroken(need, receiver)) continue;
      // A need is stated between settings, while the user knows options, so both are translated.
      // With no reason given, a need of the CW centre for the receiver filter would read
      // "--cw-centre needs --cw-filter WIDTH"; with one, the reason comes after the first name,
      // followed by ": it needs".
      const OptionText& given = OptionSetting(need.setting);
      const OptionText& needed = OptionSetting(need.needs);
      throw UsageError(std::string(given.longName) + (need.why.empty() ? "" : " " + std::string(need.why) + ": it") +
                       " needs " + std::string(needed.longName) + " " + std::string(needed.argument));
    }
  }
  // A scene's stations key their own texts at their own levels, pitches, speeds and fading: the
  // options of the main window's one station (and its interferer) would do nothing.
  if (!options.help && options.scene && options.scenePreset)
    throw UsageError("--scene and --scene-preset cannot both be given: a run renders one scene");
  // Either way of choosing a scene brings the same restrictions, and the clash between the two has
  // already been refused above.
  if (!options.help && (options.scene || options.scenePreset)) {
    if (options.setup) throw UsageError("--setup cannot be given with --scene: give the set-up to --scene");
    if (options.play) throw UsageError("--play cannot play a scene yet: write it with -o and play the file");
    // Throws in its first pass, so the loop amounts to "if there is one, name the first". An empty
    // list lets the scene through.
    for (const std::string& given : stationOptions)
      throw UsageError(given + " does not act on a scene, whose stations have their own: edit the scene instead");
  }
  // Made after the loop, so --band may come before or after the options that need it. A band from
  // --band-preset counts as well, as the test looks at the resulting settings and not at which
  // option was typed.
  if (!options.help && options.bandOption && !BandOn(options.band)) {
    throw UsageError(*options.bandOption + " belongs to a band: it needs --band BAND|MHZ");
  }
  // Options whose rule has panel set to false, such as --output, --test, --report and --loudness,
  // do not fill panelOption and so remain allowed beside a set-up.
  if (!options.help && options.setup && panelOption) {
    throw UsageError(*panelOption + " cannot be given with --setup, which sets every control: edit the set-up instead");
  }
  return options;
}

}  // namespace pelqor
