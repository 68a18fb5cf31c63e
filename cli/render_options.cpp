/*
 * Turns the command line of pelqor-render into a RenderOptions, or throws UsageError with a
 * message ready to print. ParseRenderOptions steps an OptionCursor over the arguments, looks each
 * name up in the kOptions table and calls that row's function, which checks the value and stores
 * it. Rules that involve more than one option are checked after the loop, so they hold in whatever
 * order the options were typed. File names are just recorded here; no file is opened and a set-up
 * is not read.
 */
#include "cli/render_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "synth/keyer.h"
#include "synth/settings_schema.h"

namespace pelqor {

// Ranges, names and defaults are written out by hand in this text, while the code takes several of
// its limits from the settings' schema and from constants. A changed limit or a new row in
// kOptions therefore has to be carried over here as well.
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
    "      --cw-filter WIDTH the CW band-pass, 50 to 3000 Hz wide between its -6 dB points, in the\n"
    "                        receiver filter's place (--no-filter and --bandwidth then do not act)\n"
    "      --cw-centre HZ    its centre, 1 to 20000 Hz (default: the pitch)\n"
    "      --cw-shape SHAPE  sharp or soft (default sharp)\n"
    "      --agc MODE        off, fast or slow, after the CW filter (default off)\n"
    "      --loudness LUFS   scale the image to this integrated loudness (BS.1770), -70 to 0,\n"
    "                        never past full scale; the report says the gain and the loudness reached\n"
    "      --play            also play the image, returning when it has been heard\n"
    "      --seed N          the noise generator starts at N, and the fading is drawn from N,\n"
    "                        0 to 4294967295 (default 0)\n"
    "      --fading NAME     how the wanted station fades: none, qsb-slow, qsb-fast, ccir-good,\n"
    "                        ccir-moderate, ccir-poor or flutter (default none)\n"
    "      --qrm-fading NAME how the interferer fades, on its own (default none)\n"
    "      --report FILE     write the run's figures as JSON ('-' for standard output)\n"
    "      --setup FILE      set every control from a set-up file or a report, and render its\n"
    "                        selected test, or the one --test names; no other control may be given\n"
    "  -h, --help            show this help\n"
    "\n"
    "Number texts use the decimal separator of the locale.\n";

namespace {

// The whole text must be the number: from_chars skips no spaces and takes no plus sign, and an
// empty text comes back as an error. Both ends of the range are allowed.
int SliderValue(const std::string& option, const std::string& text, int low, int high) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // For a range of 5 to 120, "70" passes; "7.5" stops at the point, short of the end; "130" is
  // read in full but lies above the range; a number too large for int sets the error code.
  if (error != std::errc() || stop != end || value < low || value > high) {
    throw UsageError(option + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                     ", not '" + text + "'");
  }
  return value;
}

// Needs no range test of its own, because the width of uint32_t is the range: 4294967295 fits and
// 4294967296 comes back as out of range. For an unsigned type from_chars accepts no minus sign, so
// "-1" is refused rather than wrapped round.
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
  // Null from the lookup means an unknown name. It has to be dealt with before the return below,
  // where null takes on the other meaning, a steady station.
  if (preset == nullptr)
    throw UsageError(option + " takes one of " + PropagationPresetNames() + ", not '" + name + "'");
  // A preset without paths becomes null, the value RenderOptions starts with, so code further on
  // has one case to test for a station that does not fade.
  return preset->paths == 0 ? nullptr : preset;
}

// Gives the position in kKeyingNames, so the order of that table decides which number a name
// stands for. Only the table's side is lowered: "soft" matches, "Soft" is refused.
int KeyingIndex(const std::string& name) {
  for (size_t i = 0; i < kKeyingNames.size(); ++i) {
    std::string lower = kKeyingNames[i];
    // The unsigned char parameter matters: tolower is undefined for a negative value, which a
    // plain char can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == lower) return static_cast<int>(i);
  }
  throw UsageError("--keying takes hard, normal, soft, ringing or chirp, not '" + name + "'");
}

}  // namespace

namespace {

// A loudness in LUFS, written with a point ("-23", "-23.5"), from -70 to 0.
double LoudnessValue(const std::string& option, const std::string& text) {
  // The fixed format has no exponent, so "-2e1" is read as -2, stops at the "e" and is refused for
  // not reaching the end. from_chars ignores the locale, which is why the point is the separator
  // here whatever the user's settings.
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  // The range test is written as a negated "inside" because from_chars also reads "nan": every
  // comparison with NaN is false, so this form refuses it where "below or above" would let it
  // through.
  if (error != std::errc() || stop != end || !(value >= kQuietestLufs && value <= kLoudestLufs)) {
    throw UsageError(option + " takes a loudness from -70 to 0 LUFS, not '" + text + "'");
  }
  return value;
}

// One option: what it sets, given its value ("" for a flag). A panel option is one a set-up
// also sets, so that the two cannot be mixed.
struct OptionRule {
  // An option with one name leaves the second entry null, and FindOption skips it.
  const char* names[2];
  bool takesValue;
  bool panel;
  // A plain function pointer, so the lambdas in the table must not capture anything. The option is
  // passed as it was typed, for use in error messages; a function reports a bad value by throwing
  // UsageError.
  void (*apply)(RenderOptions& options, const std::string& option, const std::string& value);
};

// A slider's range from the settings' schema.
int Slider(const std::string& option, const std::string& text, std::string_view key) {
  // The key must be one the schema knows, since the result is dereferenced at once. A misspelt key
  // in the table would show up only when its option is used.
  const SettingDescription& setting = *FindSetting(key);
  return SliderValue(option, text, static_cast<int>(setting.low), static_cast<int>(setting.high));
}

// Each row gives the names, whether a value follows, whether a set-up also sets it, and the
// function that stores it. Rows are applied in the order typed, so a repeated option overwrites
// the earlier value: --noise 10 --noise 20 leaves 20. Rows such as --power and --pitch keep the
// text as given, without checking that it is a number.
const OptionRule kOptions[] = {
    {{"-o", "--output"}, true, false, [](RenderOptions& o, const std::string&, const std::string& v) { o.output = v; }},
    {{"--test"},
     true,
     false,
     [](RenderOptions& o, const std::string&, const std::string& v) {
       if (v != "A" && v != "B") throw UsageError("--test takes A or B, not '" + v + "'");
       // The choice is kept twice: the button selects the test on the panel, and the optional name
       // records that --test was given, which tells an explicit A from the default.
       o.panel.TestButton1 = v == "A";
       o.test = v;
     }},
    {{"--power"}, true, true, [](RenderOptions& o, const std::string&, const std::string& v) { o.panel.PWREdit1 = v; }},
    {{"--gain"}, true, true, [](RenderOptions& o, const std::string&, const std::string& v) { o.panel.Edit2 = v; }},
    {{"--keying"},
     true,
     true,
     [](RenderOptions& o, const std::string&, const std::string& v) {
       // The optional shows that a shape was picked at all, which the panel's number alone cannot
       // tell.
       o.keyingIndex = KeyingIndex(v);
       o.panel.keying1 = *o.keyingIndex;
     }},
    {{"--chirp"},
     false,
     true,
     [](RenderOptions& o, const std::string&, const std::string&) { o.panel.ChirpBox1 = true; }},
    {{"--speed"}, true, true, [](RenderOptions& o, const std::string&, const std::string& v) { o.panel.CWSpeed = v; }},
    {{"--pitch"}, true, true, [](RenderOptions& o, const std::string&, const std::string& v) { o.panel.CWpitch = v; }},
    {{"--text"}, true, true, [](RenderOptions& o, const std::string&, const std::string& v) { o.panel.Edit3 = v; }},
    {{"--qrm"}, false, true, [](RenderOptions& o, const std::string&, const std::string&) { o.panel.QRMbox = true; }},
    {{"--qrm-power"},
     true,
     true,
     [](RenderOptions& o, const std::string&, const std::string& v) { o.panel.QRMpedit = v; }},
    {{"--qrm-gain"},
     true,
     true,
     [](RenderOptions& o, const std::string&, const std::string& v) { o.panel.QRMant = v; }},
    {{"--qrm-pitch"},
     true,
     true,
     [](RenderOptions& o, const std::string&, const std::string& v) { o.panel.QRMpitch = v; }},
    {{"--noise"},
     true,
     true,
     [](RenderOptions& o, const std::string& n, const std::string& v) { o.panel.Noise1 = Slider(n, v, "noise"); }},
    {{"--qrn"},
     true,
     true,
     [](RenderOptions& o, const std::string& n, const std::string& v) { o.panel.QRN1 = Slider(n, v, "qrn"); }},
    {{"--no-filter"},
     false,
     true,
     [](RenderOptions& o, const std::string&, const std::string&) { o.panel.FilterBox = false; }},
    {{"--bandwidth"},
     true,
     true,
     [](RenderOptions& o, const std::string& n, const std::string& v) {
       o.panel.BandwidthBar = Slider(n, v, "bandwidth");
     }},
    {{"--af-gain"},
     true,
     true,
     [](RenderOptions& o, const std::string& n, const std::string& v) { o.panel.VolymBar1 = Slider(n, v, "af_gain"); }},
    {{"--cw-filter"},
     true,
     true,
     [](RenderOptions& o, const std::string& n, const std::string& v) {
       // This switch is what ParseRenderOptions looks at when it decides whether the other CW
       // options may be given.
       o.receiver.cwFilter = true;
       o.receiver.widthHz = Slider(n, v, "cw_width_hz");
     }},
    {{"--cw-centre"},
     true,
     true,
     [](RenderOptions& o, const std::string& n, const std::string& v) {
       // The upper limit comes from the filter's own constant instead of the schema, so this row
       // calls SliderValue directly.
       o.receiver.centreHz = SliderValue(n, v, 1, static_cast<int>(kCwHighestEdgeHz));
     }},
    {{"--cw-shape"},
     true,
     true,
     [](RenderOptions& o, const std::string& n, const std::string& v) {
       if (v != "sharp" && v != "soft") throw UsageError(n + " takes sharp or soft, not '" + v + "'");
       o.receiver.shape = v == "soft" ? CwFilterShape::Soft : CwFilterShape::Sharp;
     }},
    {{"--agc"},
     true,
     true,
     [](RenderOptions& o, const std::string& n, const std::string& v) {
       // Refusing other words first lets the choice below end in Off without a misspelt mode
       // slipping through as "off".
       if (v != "off" && v != "fast" && v != "slow") throw UsageError(n + " takes off, fast or slow, not '" + v + "'");
       o.receiver.agc = v == "fast" ? AgcMode::Fast : v == "slow" ? AgcMode::Slow : AgcMode::Off;
     }},
    {{"--loudness"},
     true,
     false,
     [](RenderOptions& o, const std::string& n, const std::string& v) { o.loudness = LoudnessValue(n, v); }},
    {{"--play"}, false, false, [](RenderOptions& o, const std::string&, const std::string&) { o.play = true; }},
    {{"--seed"}, true, true, [](RenderOptions& o, const std::string&, const std::string& v) { o.seed = SeedValue(v); }},
    {{"--report"}, true, false, [](RenderOptions& o, const std::string&, const std::string& v) { o.report = v; }},
    {{"--fading"},
     true,
     true,
     [](RenderOptions& o, const std::string& n, const std::string& v) { o.fading = Fading(n, v); }},
    {{"--qrm-fading"},
     true,
     true,
     [](RenderOptions& o, const std::string& n, const std::string& v) { o.qrmFading = Fading(n, v); }},
    {{"--setup"}, true, false, [](RenderOptions& o, const std::string&, const std::string& v) { o.setup = v; }},
    {{"-h", "--help"}, false, false, [](RenderOptions& o, const std::string&, const std::string&) { o.help = true; }},
};

// Names must match in full; abbreviations are not recognised. The pointer refers to the static
// table and stays valid for the whole run.
const OptionRule* FindOption(const std::string& name) {
  for (const OptionRule& rule : kOptions)
    for (const char* known : rule.names)
      if (known != nullptr && name == known) return &rule;
  return nullptr;
}

}  // namespace

// When help is set, the checks after the loop are skipped and the result may be incomplete, so a
// caller has to look at help before using anything else.
RenderOptions ParseRenderOptions(const std::vector<std::string>& arguments) {
  RenderOptions options;
  bool haveOutput = false;
  std::optional<std::string> panelOption;  // the first option that a set-up would also set
  for (OptionCursor cursor(arguments); cursor.Next();) {
    // Refers to the cursor's own string, which the next step overwrites; anything kept beyond this
    // turn of the loop must be a copy.
    const std::string& option = cursor.Option();
    const OptionRule* rule = FindOption(option);
    if (rule == nullptr) throw UsageError("unknown option '" + option + "' (see --help)");
    std::string value;
    if (rule->takesValue) {
      // The next argument is taken whatever it looks like, which is what lets "-o -" and
      // "--loudness -23" work.
      value = cursor.Value();
    } else {
      // Without this call "--qrm=0" would quietly switch the interferer on.
      cursor.NoValue();
    }
    rule->apply(options, option, value);
    // Both spellings share one row, so testing its first name covers --output too. The string_view
    // makes this a comparison of text, not of pointers.
    if (rule->names[0] == std::string_view("-o")) haveOutput = true;
    // Only the first such option is kept, as a copy, to be named in the message about --setup.
    if (rule->panel && !panelOption) panelOption = option;
  }
  // Help needs no output file, but an unknown option or a bad value in the loop has already
  // thrown, even beside --help.
  if (!options.help && !haveOutput)
    throw UsageError("an output file is required: -o FILE, or -o - for standard output");
  if (!options.help && options.output == "-" && options.report == "-") {
    throw UsageError("the image and the report cannot both go to standard output: give --report or -o a file");
  }
  // The centre, the shape and the AGC belong to the CW filter: without it they would do nothing.
  if (!options.help && !options.receiver.cwFilter) {
    // A default-made choice serves as the yardstick, so an option that merely repeats its default
    // passes without --cw-filter.
    const ReceiverChoice plain;
    if (options.receiver.centreHz != plain.centreHz) throw UsageError("--cw-centre needs --cw-filter WIDTH");
    if (options.receiver.shape != plain.shape) throw UsageError("--cw-shape needs --cw-filter WIDTH");
    if (options.receiver.agc != plain.agc)
      throw UsageError("--agc acts after the CW filter: it needs --cw-filter WIDTH");
  }
  // Options outside the panel group, such as --test, --loudness and --play, remain allowed beside
  // a set-up.
  if (!options.help && options.setup && panelOption) {
    throw UsageError(*panelOption + " cannot be given with --setup, which sets every control: edit the set-up instead");
  }
  return options;
}

}  // namespace pelqor
