/*
 * Describes the settings of a run as one constexpr table whose rows pair an id, a key and limits
 * with a getter and setter that carry the field through a SettingValue variant. Lookup, display
 * text, defaults and the rules on which setting needs which other one are worked out from those
 * rows, so a caller can handle a setting without knowing its field. A second table ties the
 * panel's controls to the same run settings and drives the conversions between panel and run. A
 * third table describes scenes and their stations in the same way, with its own value type.
 * Setters do not check ranges, so values have to be in range before they are stored.
 */
#include "synth/settings_schema.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <type_traits>
#include <variant>

#include "core/constants.h"
#include "filter/peak_notch.h"
#include "synth/keyer.h"
#include "synth/propagation.h"

namespace pelqor {

namespace {

// Between a number and its unit the companion window's rows hold a no-break space (U+00A0), so
// that no front end breaks a value between the two.
constexpr const char* kNoBreak = "\u00A0";

// Accessors of one field, for the table below.
template <auto Member>
SettingValue GetText(const RunSettings& s) {
  // The field's own type picks the variant alternative, a string here. SetText and ShowSetting
  // take the value out again by that same alternative.
  return s.*Member;
}
template <auto Member>
void SetText(RunSettings& s, const SettingValue& v) {
  // std::get throws std::bad_variant_access when the variant holds another alternative, so a
  // caller has to pass the type that the same row's getter returns.
  s.*Member = std::get<std::string>(v);
}
template <auto Member>
SettingValue GetInt(const RunSettings& s) {
  // The cast settles that integer fields of whatever width travel as int64_t, the alternative that
  // SetInt and ShowSetting ask for.
  return static_cast<int64_t>(s.*Member);
}
template <auto Member>
void SetInt(RunSettings& s, const SettingValue& v) {
  // Converts and stores, without looking at the row's low and high. A value has to be within them,
  // and so within int, before it gets here.
  s.*Member = static_cast<int>(std::get<int64_t>(v));
}
template <auto Member>
SettingValue GetBool(const RunSettings& s) {
  return s.*Member;
}
template <auto Member>
void SetBool(RunSettings& s, const SettingValue& v) {
  s.*Member = std::get<bool>(v);
}
template <auto Member>
SettingValue GetSeed(const RunSettings& s) {
  // Seeds travel as uint64_t, apart from the signed numbers, so that the whole 64-bit range fits.
  return static_cast<uint64_t>(s.*Member);
}
template <auto Member>
void SetSeed(RunSettings& s, const SettingValue& v) {
  // Casting to the field's own type lets one template serve seeds of different widths. A narrower
  // field would keep the low bits only, so the row's upper limit has to fit the field: the noise
  // seed's row stops at UINT32_MAX, the fading seed's at UINT64_MAX.
  s.*Member = static_cast<std::remove_reference_t<decltype(s.*Member)>>(std::get<uint64_t>(v));
}

template <auto Member>
SettingValue GetChoice(const RunSettings& s) {
  // An enum crosses as its name rather than its number, so reordering the enumerators does not
  // change what a stored or compared value means.
  return std::string(NameOf(s.*Member));
}
template <auto Member>
void SetChoice(RunSettings& s, const SettingValue& v) {
  using Choice = std::remove_cvref_t<decltype(s.*Member)>;
  // A name that ChoiceNamed does not know leaves the field as it was, and nothing is reported. A
  // caller that must tell the user has to check the name against the row's list first.
  if (const std::optional<Choice> choice = ChoiceNamed<Choice>(std::get<std::string>(v))) s.*Member = *choice;
}

// The index may lie outside the names, as it does while no shape is picked, so this test has to
// come before kKeyingNames or kKeyingRamps is indexed.
bool KeyingNamed(const RunSettings& s) { return s.keying >= 0 && s.keying < static_cast<int>(kKeyingNames.size()); }

// An index outside the names reads as an empty string instead of reaching past the array.
SettingValue GetKeying(const RunSettings& s) { return std::string(KeyingNamed(s) ? kKeyingNames[s.keying] : ""); }
void SetKeying(RunSettings& s, const SettingValue& v) {
  // A name that matches no shape leaves the index alone. The ramp is not touched either: it has a
  // row of its own, and both have to be set before KeyingPicked recognises the shape.
  const std::string& name = std::get<std::string>(v);
  for (size_t i = 0; i < kKeyingNames.size(); ++i)
    if (name == kKeyingNames[i]) s.keying = static_cast<int>(i);
}
std::string ShowKeying(const RunSettings& s) {
  // Until the user picks a shape the run keys with the start-up ramp, which belongs to no shape.
  return (KeyingNamed(s) ? std::string(kKeyingNames[s.keying]) : "-") + ", ramp" + kNoBreak +
         std::to_string(s.rampLength);
}

std::string ShowBandwidth(const RunSettings& s) {
  char hz[32];
  // Rounds to whole hertz for display only. Position 40 with a cut-off of 512.4 Hz reads "40 (512
  // Hz)", while the field keeps its fraction.
  std::snprintf(hz, sizeof hz, "%.0f", s.bandwidthHz);
  return std::to_string(s.bandwidth) + kNoBreak + "(" + hz + kNoBreak + "Hz)";
}

// The test's receiver in one row: "low-pass", or the CW filter's width, its centre when it has one
// of its own, its shape and the AGC when on: "CW 250 Hz, sharp, AGC fast".
std::string ShowReceiver(const RunSettings& s) {
  // Without the CW filter its width, centre and shape have no effect, so the row leaves them out.
  // The AGC works behind either filter and is still shown.
  if (s.receiverFilter != ReceiverFilter::Cw) {
    const std::string lowPass(NameOf(ReceiverFilter::LowPass));
    return s.agc == AgcMode::Off ? lowPass : lowPass + ", AGC " + std::string(NameOf(s.agc));
  }
  std::string text = "CW" + std::string(kNoBreak) + std::to_string(s.cwWidthHz) + kNoBreak + "Hz";
  // A centre of 0 means that the filter has none of its own. Width 250, centre 700, a shape named
  // "sharp" and no AGC give "CW 250 Hz at 700 Hz, sharp".
  if (s.cwCentreHz != 0) text += " at " + std::to_string(s.cwCentreHz) + kNoBreak + "Hz";
  text += ", " + std::string(NameOf(s.cwShape));
  if (s.agc != AgcMode::Off) text += ", AGC " + std::string(NameOf(s.agc));
  return text;
}

// The CW filter's own sections on rows of their own: "off", "80 Hz"; "off", "800 Hz, 50 Hz wide",
// "auto, 50 Hz wide".
std::string ShowApf(const RunSettings& s) {
  // A width of 0 is the off state; there is no separate switch.
  return s.apfWidthHz > 0 ? std::to_string(s.apfWidthHz) + kNoBreak + "Hz" : "off";
}
std::string ShowNotch(const RunSettings& s) {
  const std::string wide = std::to_string(s.notchWidthHz) + kNoBreak + "Hz wide";
  // In auto mode the stored notchHz does not act, as its entry in kNeeds says, so only the width
  // is shown.
  if (s.notch == NotchMode::Auto) return "auto, " + wide;
  if (s.notch == NotchMode::Manual) return std::to_string(s.notchHz) + kNoBreak + "Hz, " + wide;
  return "off";
}

// The carrier: "none", or "900 Hz, +20 dB" (against the wanted station's tone).
std::string ShowCarrier(const RunSettings& s) {
  // The frequency doubles as the switch: at 0 there is no carrier, whatever carrierDb holds.
  if (s.carrierHz == 0) return "none";
  // std::to_string writes a minus sign but no plus, so the plus is added for levels above 0: 20
  // reads "+20", 0 reads "0" and -6 reads "-6".
  return std::to_string(s.carrierHz) + kNoBreak + "Hz, " + (s.carrierDb > 0 ? "+" : "") + std::to_string(s.carrierDb) +
         kNoBreak + "dB";
}

// The band's settings, held in the record's BandSettings.
template <auto Member>
SettingValue GetBandText(const RunSettings& s) {
  // The member pointer leads into BandSettings, one level below RunSettings, which is why the
  // band's fields need templates of their own.
  return s.band.*Member;
}
template <auto Member>
void SetBandText(RunSettings& s, const SettingValue& v) {
  s.band.*Member = std::get<std::string>(v);
}
template <auto Member>
SettingValue GetBandChoice(const RunSettings& s) {
  return std::string(NameOf(s.band.*Member));
}
template <auto Member>
void SetBandChoice(RunSettings& s, const SettingValue& v) {
  using Choice = std::remove_cvref_t<decltype(s.band.*Member)>;
  // As in SetChoice, an unknown name changes nothing.
  if (const std::optional<Choice> choice = ChoiceNamed<Choice>(std::get<std::string>(v))) s.band.*Member = *choice;
}
SettingValue GetMonth(const RunSettings& s) { return static_cast<int64_t>(s.band.month); }
void SetMonth(RunSettings& s, const SettingValue& v) { s.band.month = static_cast<int>(std::get<int64_t>(v)); }
SettingValue GetBandSeed(const RunSettings& s) { return s.band.seed; }
void SetBandSeed(RunSettings& s, const SettingValue& v) { s.band.seed = std::get<uint64_t>(v); }

// The test's band in one row: "off", or the band, its noise and the wanted station's level:
// "20m, rural, NF 10 dB, -73 dBm". A level from the power reads "100 W - 123 dB".
std::string ShowBand(const RunSettings& s) {
  const BandSettings& b = s.band;
  // While the band is off its other fields may still hold values; none of them is shown.
  if (!BandOn(b)) return "off";
  std::string text =
      b.band + ", " + std::string(NameOf(b.environment)) + ", NF" + kNoBreak + b.noiseFigureDb + kNoBreak + "dB, ";
  // The levels are kept as the texts typed in, so they are joined without formatting. A filled
  // signalDbm takes precedence in this row; an empty one means that power and path loss give the
  // level.
  text += b.signalDbm.empty() ? s.power + kNoBreak + "W" + kNoBreak + "-" + kNoBreak + b.pathLossDb + kNoBreak + "dB"
                              : b.signalDbm + kNoBreak + "dBm";
  return text;
}

// The blanker in one row: "off", or its threshold and width: "12 dB, 0.10 ms".
std::string ShowNoiseBlanker(const RunSettings& s) {
  if (!s.noiseBlanker) return "off";
  char width[32];
  // The field holds microseconds and the row shows milliseconds: 100 becomes 0.1 and reads "0.10".
  // The divisor has to be a double, since integer division would turn widths below 1000 into 0.
  std::snprintf(width, sizeof width, "%.2f", s.noiseBlankerUs / 1000.0);
  return std::to_string(s.noiseBlankerDb) + kNoBreak + "dB, " + width + kNoBreak + "ms";
}

SettingValue GetRamp(const RunSettings& s) { return static_cast<int64_t>(s.rampLength); }
void SetRamp(RunSettings& s, const SettingValue& v) { s.rampLength = static_cast<int32_t>(std::get<int64_t>(v)); }
// A derived figure has a getter and no setter; its row holds nullptr there. Code that stores
// values through the table has to test for that.
SettingValue GetBandwidthHz(const RunSettings& s) { return s.bandwidthHz; }

// Upper limits of the seed rows. The table's upper limit is unsigned 64-bit for their sake, while
// its lower limit is signed so that a range may start below 0.
constexpr uint64_t kSeed32 = UINT32_MAX, kSeed64 = UINT64_MAX;
using K = SettingKind;
constexpr SettingScope kShared = SettingScope::Shared, kPerTest = SettingScope::PerTest;

// A row's position is its SettingId, which lets Setting index the table directly. The columns run
// id, label, key, unit, kind, scope, low, high, getter, setter, then an optional show function,
// the choice's names and a flag. The kind has to match the variant alternative its getter returns,
// because ShowSetting unpacks by kind. Rows without a numeric range carry 0 and 0; ramp_samples
// does so too although it is a slider, so a clamp by kind alone would force it to 0.
constexpr SettingDescription kSchema[] = {
    {SettingId::Power, "Power", "power", "W", K::Decimal, kPerTest, 0, 0, GetText<&RunSettings::power>,
     SetText<&RunSettings::power>},
    {SettingId::Gain, "Antenna gain", "gain", "dB", K::Decimal, kPerTest, 0, 0, GetText<&RunSettings::gain>,
     SetText<&RunSettings::gain>},
    {SettingId::Keying, "Keying", "keying", "", K::Keying, kShared, 0, 0, GetKeying, SetKeying, ShowKeying},
    // The ramp tells a picked shape from the start-up ramp, which no shape has.
    {SettingId::RampSamples, "", "ramp_samples", "", K::Slider, kShared, 0, 0, GetRamp, SetRamp},
    {SettingId::Chirp, "Chirp", "chirp", "", K::Switch, kShared, 0, 0, GetBool<&RunSettings::chirp>,
     SetBool<&RunSettings::chirp>},
    {SettingId::Speed, "CW speed", "speed", "LPM", K::Text, kShared, 0, 0, GetText<&RunSettings::speed>,
     SetText<&RunSettings::speed>},
    {SettingId::Pitch, "CW pitch", "pitch", "Hz", K::Text, kShared, 0, 0, GetText<&RunSettings::pitch>,
     SetText<&RunSettings::pitch>},
    {SettingId::Text, "Text", "text", "", K::Text, kShared, 0, 0, GetText<&RunSettings::text>,
     SetText<&RunSettings::text>},
    {SettingId::Qrm, "QRM", "qrm", "", K::Switch, kShared, 0, 0, GetBool<&RunSettings::qrm>,
     SetBool<&RunSettings::qrm>},
    {SettingId::QrmPower, "QRM power", "qrm_power", "W", K::Decimal, kShared, 0, 0, GetText<&RunSettings::qrmPower>,
     SetText<&RunSettings::qrmPower>},
    {SettingId::QrmGain, "QRM gain", "qrm_gain", "dB", K::Decimal, kShared, 0, 0, GetText<&RunSettings::qrmGain>,
     SetText<&RunSettings::qrmGain>},
    {SettingId::QrmPitch, "QRM pitch", "qrm_pitch", "Hz", K::Text, kShared, 0, 0, GetText<&RunSettings::qrmPitch>,
     SetText<&RunSettings::qrmPitch>},
    {SettingId::Noise, "Noise", "noise", "", K::Slider, kShared, kNoiseMin, kNoiseMax, GetInt<&RunSettings::noise>,
     SetInt<&RunSettings::noise>},
    {SettingId::Qrn, "QRN", "qrn", "", K::Slider, kShared, kNoiseMin, kNoiseMax, GetInt<&RunSettings::qrn>,
     SetInt<&RunSettings::qrn>},
    {SettingId::Filter, "Filter", "filter", "", K::Switch, kShared, 0, 0, GetBool<&RunSettings::filter>,
     SetBool<&RunSettings::filter>},
    {SettingId::Bandwidth, "Bandwidth", "bandwidth", "", K::Slider, kShared, kBandwidthMin, kBandwidthMax,
     GetInt<&RunSettings::bandwidth>, SetInt<&RunSettings::bandwidth>, ShowBandwidth},
    {SettingId::BandwidthHz, "", "bandwidth_hz", "Hz", K::Derived, kShared, 0, 0, GetBandwidthHz, nullptr},
    {SettingId::AfGain, "AF gain", "af_gain", "", K::Slider, kShared, kAfGainMin, kAfGainMax,
     GetInt<&RunSettings::afGain>, SetInt<&RunSettings::afGain>},
    {SettingId::SameNoise, "Same noise", "same_noise", "", K::Switch, kShared, 0, 0, GetBool<&RunSettings::sameNoise>,
     SetBool<&RunSettings::sameNoise>},
    {SettingId::Fading, "Fading", "fading", "", K::Preset, kPerTest, 0, 0, GetText<&RunSettings::fading>,
     SetText<&RunSettings::fading>},
    {SettingId::QrmFading, "QRM fading", "qrm_fading", "", K::Preset, kPerTest, 0, 0, GetText<&RunSettings::qrmFading>,
     SetText<&RunSettings::qrmFading>},
    {SettingId::FadingSeed, "Fading seed", "fading_seed", "", K::Seed, kShared, 0, kSeed64,
     GetSeed<&RunSettings::fadingSeed>, SetSeed<&RunSettings::fadingSeed>},
    {SettingId::NoiseSeed, "Noise seed", "noise_seed", "", K::Seed, kShared, 0, kSeed32,
     GetSeed<&RunSettings::noiseSeed>, SetSeed<&RunSettings::noiseSeed>},
    {SettingId::ReceiverFilter, "Receiver", "receiver_filter", "", K::Choice, kPerTest, 0, 0,
     GetChoice<&RunSettings::receiverFilter>, SetChoice<&RunSettings::receiverFilter>, ShowReceiver,
     NamesOf<ReceiverFilter>(), true},
    {SettingId::CwWidthHz,
     "",
     "cw_width_hz",
     "Hz",
     K::Slider,
     kPerTest,
     static_cast<int64_t>(kCwWidthMinHz),
     static_cast<uint64_t>(kCwWidthMaxHz),
     GetInt<&RunSettings::cwWidthHz>,
     SetInt<&RunSettings::cwWidthHz>,
     nullptr,
     {},
     true},
    {SettingId::CwCentreHz,
     "",
     "cw_centre_hz",
     "Hz",
     K::Slider,
     kPerTest,
     0,
     static_cast<uint64_t>(kCwHighestEdgeHz),
     GetInt<&RunSettings::cwCentreHz>,
     SetInt<&RunSettings::cwCentreHz>,
     nullptr,
     {},
     true},
    {SettingId::CwShape, "", "cw_shape", "", K::Choice, kPerTest, 0, 0, GetChoice<&RunSettings::cwShape>,
     SetChoice<&RunSettings::cwShape>, nullptr, NamesOf<CwFilterShape>(), true},
    {SettingId::Agc, "", "agc", "", K::Choice, kPerTest, 0, 0, GetChoice<&RunSettings::agc>,
     SetChoice<&RunSettings::agc>, nullptr, NamesOf<AgcMode>(), true},
    {SettingId::Apf,
     "APF",
     "apf",
     "Hz",
     K::Slider,
     kPerTest,
     0,
     static_cast<uint64_t>(kApfWidthMaxHz),
     GetInt<&RunSettings::apfWidthHz>,
     SetInt<&RunSettings::apfWidthHz>,
     ShowApf,
     {},
     true},
    {SettingId::Notch, "Notch", "notch", "", K::Choice, kPerTest, 0, 0, GetChoice<&RunSettings::notch>,
     SetChoice<&RunSettings::notch>, ShowNotch, NamesOf<NotchMode>(), true},
    {SettingId::NotchHz,
     "",
     "notch_hz",
     "Hz",
     K::Slider,
     kPerTest,
     0,
     static_cast<uint64_t>(kCwHighestEdgeHz),
     GetInt<&RunSettings::notchHz>,
     SetInt<&RunSettings::notchHz>,
     nullptr,
     {},
     true},
    {SettingId::NotchWidthHz,
     "",
     "notch_width_hz",
     "Hz",
     K::Slider,
     kPerTest,
     static_cast<int64_t>(kNotchWidthMinHz),
     static_cast<uint64_t>(kNotchWidthMaxHz),
     GetInt<&RunSettings::notchWidthHz>,
     SetInt<&RunSettings::notchWidthHz>,
     nullptr,
     {},
     true},
    {SettingId::Carrier,
     "Carrier",
     "carrier",
     "Hz",
     K::Slider,
     kPerTest,
     0,
     static_cast<uint64_t>(kCarrierMaxHz),
     GetInt<&RunSettings::carrierHz>,
     SetInt<&RunSettings::carrierHz>,
     ShowCarrier,
     {},
     true},
    {SettingId::CarrierDb,
     "",
     "carrier_db",
     "dB",
     K::Slider,
     kPerTest,
     kCarrierDbMin,
     kCarrierDbMax,
     GetInt<&RunSettings::carrierDb>,
     SetInt<&RunSettings::carrierDb>,
     nullptr,
     {},
     true},
    // The test in a ham's terms (band_run.h): one row, the band's; the others are in it or in the
    // companion window's band section.
    {SettingId::Band,
     "Band",
     "band",
     "",
     K::Text,
     kPerTest,
     0,
     0,
     GetBandText<&BandSettings::band>,
     SetBandText<&BandSettings::band>,
     ShowBand,
     {},
     true},
    {SettingId::Environment, "", "environment", "", K::Choice, kPerTest, 0, 0,
     GetBandChoice<&BandSettings::environment>, SetBandChoice<&BandSettings::environment>, nullptr,
     NamesOf<NoiseEnvironment>(), true},
    {SettingId::NoiseFigure,
     "",
     "noise_figure_db",
     "dB",
     K::Text,
     kPerTest,
     0,
     0,
     GetBandText<&BandSettings::noiseFigureDb>,
     SetBandText<&BandSettings::noiseFigureDb>,
     nullptr,
     {},
     true},
    {SettingId::Place, "", "place", "", K::Choice, kPerTest, 0, 0, GetBandChoice<&BandSettings::place>,
     SetBandChoice<&BandSettings::place>, nullptr, NamesOf<NoisePlace>(), true},
    {SettingId::Month,
     "",
     "month",
     "",
     K::Slider,
     kPerTest,
     kMonthFirst,
     kMonthLast,
     GetMonth,
     SetMonth,
     nullptr,
     {},
     true},
    {SettingId::LocalTime,
     "",
     "local_time_h",
     "h",
     K::Text,
     kPerTest,
     0,
     0,
     GetBandText<&BandSettings::localTime>,
     SetBandText<&BandSettings::localTime>,
     nullptr,
     {},
     true},
    {SettingId::NoiseDecile, "", "noise_decile", "", K::Choice, kPerTest, 0, 0, GetBandChoice<&BandSettings::decile>,
     SetBandChoice<&BandSettings::decile>, nullptr, NamesOf<pelqor::NoiseDecile>(), true},
    {SettingId::CriticalFrequency,
     "",
     "critical_mhz",
     "MHz",
     K::Text,
     kPerTest,
     0,
     0,
     GetBandText<&BandSettings::criticalMhz>,
     SetBandText<&BandSettings::criticalMhz>,
     nullptr,
     {},
     true},
    {SettingId::SignalDbm,
     "",
     "signal_dbm",
     "dBm",
     K::Text,
     kPerTest,
     0,
     0,
     GetBandText<&BandSettings::signalDbm>,
     SetBandText<&BandSettings::signalDbm>,
     nullptr,
     {},
     true},
    {SettingId::QrmDbm,
     "",
     "qrm_dbm",
     "dBm",
     K::Text,
     kPerTest,
     0,
     0,
     GetBandText<&BandSettings::qrmDbm>,
     SetBandText<&BandSettings::qrmDbm>,
     nullptr,
     {},
     true},
    {SettingId::PathLoss,
     "",
     "path_loss_db",
     "dB",
     K::Text,
     kPerTest,
     0,
     0,
     GetBandText<&BandSettings::pathLossDb>,
     SetBandText<&BandSettings::pathLossDb>,
     nullptr,
     {},
     true},
    {SettingId::BandNoiseLevel,
     "",
     "noise_dbfs",
     "dBFS",
     K::Text,
     kPerTest,
     0,
     0,
     GetBandText<&BandSettings::noiseDbfs>,
     SetBandText<&BandSettings::noiseDbfs>,
     nullptr,
     {},
     true},
    {SettingId::BandSeed,
     "",
     "band_seed",
     "",
     K::Seed,
     kPerTest,
     0,
     kSeed64,
     GetBandSeed,
     SetBandSeed,
     nullptr,
     {},
     true},
    {SettingId::NoiseBlanker,
     "Noise blanker",
     "noise_blanker",
     "",
     K::Switch,
     kPerTest,
     0,
     0,
     GetBool<&RunSettings::noiseBlanker>,
     SetBool<&RunSettings::noiseBlanker>,
     ShowNoiseBlanker,
     {},
     true},
    {SettingId::NoiseBlankerDb,
     "",
     "noise_blanker_db",
     "dB",
     K::Slider,
     kPerTest,
     static_cast<int64_t>(kBlankerThresholdMinDb),
     static_cast<uint64_t>(kBlankerThresholdMaxDb),
     GetInt<&RunSettings::noiseBlankerDb>,
     SetInt<&RunSettings::noiseBlankerDb>,
     nullptr,
     {},
     true},
    {SettingId::NoiseBlankerUs,
     "",
     "noise_blanker_us",
     "\u00B5s",
     K::Slider,
     kPerTest,
     static_cast<int64_t>(kBlankerWidthMinMs * 1000),
     static_cast<uint64_t>(kBlankerWidthMaxMs * 1000),
     GetInt<&RunSettings::noiseBlankerUs>,
     SetInt<&RunSettings::noiseBlankerUs>,
     nullptr,
     {},
     true},
    {SettingId::Binaural,
     "Binaural",
     "binaural",
     "",
     K::Switch,
     kPerTest,
     0,
     0,
     GetBool<&RunSettings::binaural>,
     SetBool<&RunSettings::binaural>,
     nullptr,
     {},
     true},
};

// Checked at compile time: row i has to carry the id with value i, so a swapped, doubled or
// omitted row in the middle stops the build instead of letting Setting return the wrong
// description.
constexpr bool InIdOrder() {
  for (size_t i = 0; i < std::size(kSchema); ++i)
    if (kSchema[i].id != static_cast<SettingId>(i)) return false;
  // The loop cannot notice rows missing at the end, so the count is compared with the last id.
  // Binaural stands for that last id; a setting appended to the enum has to take its place here.
  return std::size(kSchema) == static_cast<size_t>(SettingId::Binaural) + 1;
}
static_assert(InIdOrder(), "the schema lists every setting once, in SettingId's order");

// The CW filter's own settings act with it only, the blanker's threshold and width with the
// blanker; the AGC acts behind either filter.
constexpr std::string_view kCw = NameOf(ReceiverFilter::Cw);
// Each entry reads: this setting acts only while that other setting has this value. The flag marks
// the needs that KeepNeeds enforces by resetting the setting; the others leave its value waiting
// until the need is met again. Needs are not followed along a chain: NotchHz asks just for a
// manual notch, and Notch's own entry is what ties the notch to the CW filter.
constexpr SettingNeed kNeeds[] = {
    {SettingId::CwWidthHz, SettingId::ReceiverFilter, kCw, false},
    {SettingId::CwCentreHz, SettingId::ReceiverFilter, kCw, false},
    {SettingId::CwShape, SettingId::ReceiverFilter, kCw, false},
    // The peak and the notch are sections of the CW filter's cascade, on the wide path as on the
    // 16-bit one: the low-pass, a FIR without a centre, has none.
    {SettingId::Apf, SettingId::ReceiverFilter, kCw, true, "is a section of the CW filter"},
    {SettingId::Notch, SettingId::ReceiverFilter, kCw, true, "is a section of the CW filter"},
    {SettingId::NotchHz, SettingId::Notch, NameOf(NotchMode::Manual), false},
    {SettingId::NoiseBlankerDb, SettingId::NoiseBlanker, "", false},
    {SettingId::NoiseBlankerUs, SettingId::NoiseBlanker, "", false},
};

}  // namespace

// The span refers to a table with static storage, so it and the pointers into it stay valid for
// the whole run of the program.
std::span<const SettingDescription> SettingSchema() { return kSchema; }

// Indexes without a bounds check, relying on InIdOrder for the match of id and position. The id
// has to be a real enumerator; a key from outside goes through FindSetting instead.
const SettingDescription& Setting(SettingId id) { return kSchema[static_cast<size_t>(id)]; }

std::span<const SettingNeed> SettingNeeds() { return kNeeds; }

bool NeedMet(const SettingNeed& need, const RunSettings& settings) {
  // Reads the setting depended on through its own row, so a need can name a setting of any scope
  // or field without extra code here.
  const SettingValue value = Setting(need.needs).get(settings);
  // A switch's need is the switch on (its value named "").
  if (const bool* on = std::get_if<bool>(&value)) return *on;
  // Variants are equal only when they hold the same alternative and the same content. A need can
  // therefore rest on a switch or on a setting with a text value; one that named a slider would
  // compare int64_t with a string and never be met.
  return value == SettingValue(std::string(need.value));
}

bool NeedBroken(const SettingNeed& need, const RunSettings& settings) {
  const SettingDescription& setting = Setting(need.setting);
  // A setting that has no effect breaks its need only once it has been moved from its default.
  // With the low-pass chosen, a peak filter left at its default is fine, and one set to another
  // width is not. The default is worked out only when the need is unmet, which spares building a
  // whole RunSettings otherwise.
  return !NeedMet(need, settings) && setting.get(settings) != DefaultValue(setting);
}

bool SettingActs(SettingId id, const RunSettings& settings) {
  // Entries about other settings count as met, so a setting without an entry acts at all times,
  // and one with several entries would need them all.
  return std::ranges::all_of(kNeeds,
                             [&](const SettingNeed& need) { return need.setting != id || NeedMet(need, settings); });
}

void KeepNeeds(RunSettings& settings) {
  // The entries are taken in table order and each is judged against the settings as already
  // changed by the ones before it.
  for (const SettingNeed& need : kNeeds) {
    const SettingDescription& setting = Setting(need.setting);
    // Touches the entries marked as refused, the peak and the notch: under the low-pass they go
    // back to their defaults. A CW width is left as it is and takes effect again when the CW
    // filter returns. The setter is called without a null test, so a derived setting must not be
    // marked as refused.
    if (need.refused && NeedBroken(need, settings)) setting.set(settings, DefaultValue(setting));
  }
}

const SettingDescription* FindSetting(std::string_view key) {
  // Keys are compared exactly, case included. The result points into the table, and nullptr stands
  // for an unknown key.
  for (const SettingDescription& setting : kSchema)
    if (setting.key == key) return &setting;
  return nullptr;
}

std::string ShowSetting(const SettingDescription& setting, const RunSettings& settings) {
  // A row's own show function goes first, because it may combine several fields, as ShowReceiver
  // does. The rest of this method serves the rows without one.
  if (setting.show != nullptr) return setting.show(settings);
  const SettingValue value = setting.get(settings);
  // Each case unpacks the alternative that rows of its kind return; a row whose kind and getter
  // disagree would throw here. Switches, sliders, seeds and derived figures return at once and
  // without their unit.
  switch (setting.kind) {
    case K::Switch:
      return std::get<bool>(value) ? "on" : "off";
    case K::Slider:
      return std::to_string(std::get<int64_t>(value));
    case K::Seed:
      return std::to_string(std::get<uint64_t>(value));
    case K::Derived: {
      char text[32];
      std::snprintf(text, sizeof text, "%.0f", std::get<double>(value));
      return text;
    }
    case K::Text:
    case K::Decimal:
    case K::Keying:
    case K::Preset:
    case K::Choice:
      // These kinds hold a string and share the code below the switch.
      break;
  }
  // The reference points into the local value, which outlives it; the return makes a copy.
  const std::string& text = std::get<std::string>(value);
  return setting.unit.empty() ? text : text + kNoBreak + std::string(setting.unit);
}

namespace {

// One control of the panel: its field, how the panel reads and sets it, the run's setting it
// becomes and the schema's description of that setting (none: the selected test, no setting).
template <typename T>
struct PanelField {
  using Arg = std::conditional_t<std::is_same_v<T, std::string>, const std::string&, T>;
  T PanelValues::*value;
  T (PanelSettings::*read)() const;
  // Arg is a const reference for strings and a plain value for int and bool, because a member
  // pointer's type has to match the panel's setter exactly.
  void (PanelSettings::*write)(Arg);
  T RunSettings::*setting;
  std::optional<SettingId> id;
};
using AnyPanelField = std::variant<PanelField<std::string>, PanelField<int>, PanelField<bool>>;

// Every control, in the order a user sets them.
const AnyPanelField kPanelFields[] = {
    PanelField<std::string>{&PanelValues::PWREdit1, &PanelSettings::PWREdit1, &PanelSettings::SetPWREdit1,
                            &RunSettings::power, SettingId::Power},
    PanelField<std::string>{&PanelValues::Edit2, &PanelSettings::Edit2, &PanelSettings::SetEdit2, &RunSettings::gain,
                            SettingId::Gain},
    PanelField<int>{&PanelValues::keying1, &PanelSettings::keying1, &PanelSettings::SetKeying1, &RunSettings::keying,
                    SettingId::Keying},
    PanelField<bool>{&PanelValues::ChirpBox1, &PanelSettings::ChirpBox1, &PanelSettings::SetChirpBox1,
                     &RunSettings::chirp, SettingId::Chirp},
    PanelField<std::string>{&PanelValues::CWSpeed, &PanelSettings::CWSpeed, &PanelSettings::SetCWSpeed,
                            &RunSettings::speed, SettingId::Speed},
    PanelField<std::string>{&PanelValues::CWpitch, &PanelSettings::CWpitch, &PanelSettings::SetCWpitch,
                            &RunSettings::pitch, SettingId::Pitch},
    PanelField<std::string>{&PanelValues::Edit3, &PanelSettings::Edit3, &PanelSettings::SetEdit3, &RunSettings::text,
                            SettingId::Text},
    PanelField<bool>{&PanelValues::QRMbox, &PanelSettings::QRMbox, &PanelSettings::SetQRMbox, &RunSettings::qrm,
                     SettingId::Qrm},
    PanelField<std::string>{&PanelValues::QRMpedit, &PanelSettings::QRMpedit, &PanelSettings::SetQRMpedit,
                            &RunSettings::qrmPower, SettingId::QrmPower},
    PanelField<std::string>{&PanelValues::QRMant, &PanelSettings::QRMant, &PanelSettings::SetQRMant,
                            &RunSettings::qrmGain, SettingId::QrmGain},
    PanelField<std::string>{&PanelValues::QRMpitch, &PanelSettings::QRMpitch, &PanelSettings::SetQRMpitch,
                            &RunSettings::qrmPitch, SettingId::QrmPitch},
    PanelField<int>{&PanelValues::Noise1, &PanelSettings::Noise1, &PanelSettings::SetNoise1, &RunSettings::noise,
                    SettingId::Noise},
    PanelField<int>{&PanelValues::QRN1, &PanelSettings::QRN1, &PanelSettings::SetQRN1, &RunSettings::qrn,
                    SettingId::Qrn},
    PanelField<bool>{&PanelValues::FilterBox, &PanelSettings::FilterBox, &PanelSettings::SetFilterBox,
                     &RunSettings::filter, SettingId::Filter},
    PanelField<int>{&PanelValues::BandwidthBar, &PanelSettings::BandwidthBar, &PanelSettings::SetBandwidthBar,
                    &RunSettings::bandwidth, SettingId::Bandwidth},
    PanelField<int>{&PanelValues::VolymBar1, &PanelSettings::VolymBar1, &PanelSettings::SetVolymBar1,
                    &RunSettings::afGain, SettingId::AfGain},
    PanelField<bool>{&PanelValues::TestButton1, &PanelSettings::TestButton1, &PanelSettings::SetTestButton1,
                     &RunSettings::testA, std::nullopt},
};

template <typename Visit>
void ForEachControl(Visit visit) {
  // std::visit hands over the concrete PanelField, so the visitor has to compile for string, int
  // and bool alike; the callers pass generic lambdas. The controls come in table order.
  for (const AnyPanelField& field : kPanelFields) std::visit(visit, field);
}

// A control that both tests share: each test's own power, gain and selection are not.
template <typename T>
bool Shared(const PanelField<T>& field) {
  // The id is tested before it is dereferenced, as the control for the selected test has none; it
  // counts as not shared.
  return field.id && Setting(*field.id).scope == SettingScope::Shared;
}

}  // namespace

PanelValues ReadPanel(const PanelSettings& panel) {
  PanelValues p;
  // The field's member pointers are resolved first and then applied to the panel, whose getter is
  // called. The parentheses are needed, since a call binds more tightly than the .* operator.
  ForEachControl([&](const auto& field) { p.*field.value = (panel.*field.read)(); });
  return p;
}

void WriteSharedControls(PanelSettings& panel, const PanelValues& p) {
  ForEachControl([&](const auto& field) {
    // The panel's own setters are called in table order. Power, gain and the selected test are
    // passed over, so the panel keeps what it shows for them.
    if (Shared(field)) (panel.*field.write)(p.*field.value);
  });
}

RunSettings SettingsFromPanel(const PanelValues& p, bool testA) {
  // Settings without a control on the panel, such as the receiver's and the band's, keep the
  // initial values that RunSettings gives them.
  RunSettings s;
  ForEachControl([&](const auto& field) {
    s.*field.setting = p.*field.value;
    // A slider's position as the window's track bar would hold it.
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(p.*field.value)>, int>) {
      // Keying is an int as well, but its kind is not Slider, so an index that stands for no shape
      // passes through unclamped.
      if (field.id && Setting(*field.id).kind == SettingKind::Slider) {
        const SettingDescription& slider = Setting(*field.id);
        // std::clamp needs three arguments of one type, hence the casts of the limits. A position
        // above the row's high becomes high, one below low becomes low.
        s.*field.setting = std::clamp(p.*field.value, static_cast<int>(slider.low), static_cast<int>(slider.high));
      }
    }
  });
  // Has to follow the loop, which has just copied the panel's own selection into testA; the
  // caller's choice replaces it.
  s.testA = testA;
  // The panel carries no ramp, so the result starts with the start-up ramp even when it names a
  // keying shape. To keep a picked shape, its ramp has to be set afterwards.
  s.rampLength = kStartUpRamp;
  // Has to come after the clamping, as the cut-off follows from the bandwidth and AF gain
  // positions that the run will use. The period counts samples, so a period of 100 gives a
  // hundredth of the sample rate in hertz. A later change of either position does not update this
  // figure.
  s.bandwidthHz = static_cast<double>(kSampleRate) / MapFilterControls(s.bandwidth, s.afGain).CutoffPeriod;
  return s;
}

PanelValues PanelFromSettings(const RunSettings& s) {
  PanelValues p;
  // Copies back just the fields that have a control. The ramp, the derived bandwidth, the receiver
  // and the band are lost on a round trip through PanelValues.
  ForEachControl([&](const auto& field) { p.*field.value = s.*field.setting; });
  return p;
}

SettingValue DefaultValue(const SettingDescription& setting) {
  // The default is what an untouched panel yields for test A: fields with a control take it from
  // PanelValues, clamped where they are sliders, the others from RunSettings. A whole record is
  // built per call, which matters to a caller that asks for it in a tight loop.
  return setting.get(SettingsFromPanel(PanelValues{}, true));
}

ReceiverChoice ReceiverOf(const RunSettings& s) {
  ReceiverChoice r;
  // The filter choice shrinks to a yes or no here, and PutReceiver turns it back. A third kind of
  // filter would need more than this flag.
  r.cwFilter = s.receiverFilter == ReceiverFilter::Cw;
  r.widthHz = s.cwWidthHz;
  r.centreHz = s.cwCentreHz;
  r.shape = s.cwShape;
  r.agc = s.agc;
  r.apfWidthHz = s.apfWidthHz;
  r.notch = s.notch;
  r.notchHz = s.notchHz;
  r.notchWidthHz = s.notchWidthHz;
  // The settings hold whole decibels and microseconds, the receiver takes doubles and
  // milliseconds: 12 and 100 become 12.0 and 0.1.
  r.blanker = {s.noiseBlanker, static_cast<double>(s.noiseBlankerDb), s.noiseBlankerUs / 1000.0};
  r.binaural = s.binaural;
  return r;
}

// The reverse of ReceiverOf, field by field. A field added to one has to be added to the other, or
// it will be lost when a choice passes through both.
void PutReceiver(RunSettings& s, const ReceiverChoice& r) {
  s.receiverFilter = r.cwFilter ? ReceiverFilter::Cw : ReceiverFilter::LowPass;
  s.cwWidthHz = r.widthHz;
  s.cwCentreHz = r.centreHz;
  s.cwShape = r.shape;
  s.agc = r.agc;
  s.apfWidthHz = r.apfWidthHz;
  s.notch = r.notch;
  s.notchHz = r.notchHz;
  s.notchWidthHz = r.notchWidthHz;
  s.noiseBlanker = r.blanker.on;
  // Rounds to the whole decibels that the setting can hold, so a threshold of 11.6 comes back as
  // 12.
  s.noiseBlankerDb = static_cast<int>(std::lround(r.blanker.thresholdDb));
  // 0.1 ms becomes 100. Rounding is needed because the product of two doubles may land just under
  // the whole number, and a plain cast would then drop a microsecond.
  s.noiseBlankerUs = static_cast<int>(std::lround(r.blanker.widthMs * 1000.0));
  s.binaural = r.binaural;
}

// The range test comes first and guards the index into kKeyingRamps. A valid index is not enough:
// the ramp has to be that shape's own, so settings fresh from SettingsFromPanel, which hold the
// start-up ramp, do not count as picked.
bool KeyingPicked(const RunSettings& s) { return KeyingNamed(s) && s.rampLength == kKeyingRamps[s.keying]; }

namespace {

using SK = SceneKind;
using SS = SceneScope;
// The scene table's limits are doubles, and the double nearest to this number is 2 to the power of
// 64, one above the largest uint64_t. It serves as a limit to compare with and must not be
// converted back to a seed.
constexpr double kSeedHigh = 18446744073709551615.0;

template <auto Member>
SceneValue SceneNumber(const Scene&, const Station& st) {
  // The scene goes unused; it is there so that scene rows and station rows share one accessor
  // signature. The cast gives fields of differing numeric types the same alternative, double.
  return static_cast<double>(st.*Member);
}
template <auto Member>
void SetSceneNumber(Scene&, Station& st, const SceneValue& v) {
  // Takes a double only; a whole number held as int64_t would make std::get throw. No limits are
  // applied here.
  st.*Member = std::get<double>(v);
}
template <auto Member>
SceneValue FistNumber(const Scene&, const Station& st) {
  return static_cast<double>(st.fist.*Member);
}
template <auto Member>
void SetFistNumber(Scene&, Station& st, const SceneValue& v) {
  st.fist.*Member = std::get<double>(v);
}
template <auto Member>
SceneValue LevelNumber(const Scene&, const Station& st) {
  return st.level.*Member;
}
template <auto Member>
void SetLevelNumber(Scene&, Station& st, const SceneValue& v) {
  st.level.*Member = std::get<double>(v);
}
template <auto Member>
SceneValue StationText(const Scene&, const Station& st) {
  return st.*Member;
}
template <auto Member>
void SetStationText(Scene&, Station& st, const SceneValue& v) {
  st.*Member = std::get<std::string>(v);
}

// The columns are scope, key, unit, kind, low, high, explanation, getter, setter and, for some, a
// text for the default. For text rows the upper limit is a length in bytes, not a value. Some keys
// are second ways to write one field: wpm stores five times its number as letters per minute, so
// 30 becomes 150, and offset_hz shares its field with pitch_hz.
const SceneFigure kSceneSchema[] = {
    {SS::Scene, "duration_s", "s", SK::Number, 1, kSceneMaxSeconds, "how long the scene lasts",
     [](const Scene& sc, const Station&) { return SceneValue(sc.durationS); },
     [](Scene& sc, Station&, const SceneValue& v) { sc.durationS = std::get<double>(v); }},
    {SS::Scene, "seed", "", SK::Seed, 0, kSeedHigh, "what the stations' own seeds are drawn from",
     [](const Scene& sc, const Station&) { return SceneValue(sc.seed); },
     [](Scene& sc, Station&, const SceneValue& v) { sc.seed = std::get<uint64_t>(v); }},
    {SS::Station, "text", "", SK::Text, 0, kSceneMaxTextBytes, "what it sends", StationText<&Station::text>,
     SetStationText<&Station::text>},
    {SS::Station, "call", "", SK::Text, 0, kSceneMaxTextBytes, "its call, sent with its exchange when it has no text",
     StationText<&Station::call>, SetStationText<&Station::call>},
    {SS::Station, "exchange", "", SK::Text, 0, kSceneMaxTextBytes, "what it sends after its call",
     StationText<&Station::exchange>, SetStationText<&Station::exchange>},
    {SS::Station, "random_calls", "", SK::Whole, 0, 50, "that many random calls, when it has no text and no call",
     [](const Scene&, const Station& st) { return SceneValue(static_cast<int64_t>(st.randomCalls)); },
     [](Scene&, Station& st, const SceneValue& v) { st.randomCalls = static_cast<int32_t>(std::get<int64_t>(v)); }},
    {SS::Station, "power_w", "W", SK::Number, 0, 1e7, "transmitter power", LevelNumber<&StationLevel::powerW>,
     SetLevelNumber<&StationLevel::powerW>},
    {SS::Station, "gain_db", "dB", SK::Number, -200, 200, "antenna gain", LevelNumber<&StationLevel::gainDb>,
     SetLevelNumber<&StationLevel::gainDb>},
    {SS::Station, "path_loss_db", "dB", SK::Number, 0, 200, "loss on the way, below the main window's station",
     LevelNumber<&StationLevel::pathLossDb>, SetLevelNumber<&StationLevel::pathLossDb>},
    {SS::Station, "level_dbm", "dBm", SK::Number, -174, 30,
     "its level at the receiver's input, in place of power, gain and path loss", nullptr, nullptr, "none"},
    {SS::Station, "level_s", "S-units", SK::Number, 0, 20, "its level as S-units (9 is S9), in place of power", nullptr,
     nullptr, "none"},
    {SS::Station, "pitch_hz", "Hz", SK::Whole, 1, 22050, "the pitch heard",
     [](const Scene&, const Station& st) { return SceneValue(static_cast<int64_t>(st.pitchHz)); },
     [](Scene&, Station& st, const SceneValue& v) {
       // pitchHz holds either a pitch or an offset, and the flag tells which, so both are written
       // together. Whichever of the two keys is set last decides.
       st.pitchHz = static_cast<int32_t>(std::get<int64_t>(v));
       // Without this, a station given an offset earlier would have its new pitch taken as an
       // offset.
       st.pitchIsOffset = false;
     }},
    {SS::Station, "offset_hz", "Hz", SK::Whole, -3000, 3000, "its pitch as an offset from the receiver's centre",
     nullptr,
     [](Scene&, Station& st, const SceneValue& v) {
       // An offset may be negative: -200 is stored as it stands, outside the limits of pitch_hz,
       // and has a meaning only together with the flag.
       st.pitchHz = static_cast<int32_t>(std::get<int64_t>(v));
       st.pitchIsOffset = true;
     },
     "none"},
    {SS::Station, "lpm", "LPM", SK::Number, kSlowestSpeed, 500, "its speed in letters per minute",
     SceneNumber<&Station::speedLpm>, SetSceneNumber<&Station::speedLpm>},
    {SS::Station, "wpm", "WPM", SK::Number, kSlowestSpeed / 5.0, 100, "its speed in words per minute (5 letters)",
     nullptr, [](Scene&, Station& st, const SceneValue& v) { st.speedLpm = 5.0 * std::get<double>(v); }, "30"},
    {SS::Station, "keying", "", SK::Keying, 0, 0, "the keying shape",
     [](const Scene&, const Station& st) {
       // The index is tested before use; one outside 0 to 4 reads as an empty string.
       return SceneValue(std::string(st.keying >= 0 && st.keying < 5 ? kKeyingNames[st.keying] : ""));
     },
     [](Scene&, Station& st, const SceneValue& v) {
       // A name that matches no shape leaves the station's keying as it was, as in SetKeying.
       for (size_t i = 0; i < kKeyingNames.size(); ++i)
         if (std::get<std::string>(v) == kKeyingNames[i]) st.keying = static_cast<int>(i);
     }},
    {SS::Station, "chirp", "", SK::Switch, 0, 0, "every element sweeps up from the pitch",
     [](const Scene&, const Station& st) { return SceneValue(st.chirp); },
     [](Scene&, Station& st, const SceneValue& v) { st.chirp = std::get<bool>(v); }},
    {SS::Station, "fading", "", SK::Preset, 0, 0, "its propagation preset", StationText<&Station::fading>,
     SetStationText<&Station::fading>},
    {SS::Station, "seed", "", SK::Seed, 0, kSeedHigh, "its own seed: fading, fist and random calls",
     [](const Scene&, const Station& st) { return st.seed ? SceneValue(*st.seed) : SceneValue(std::string()); },
     [](Scene&, Station& st, const SceneValue& v) { st.seed = std::get<uint64_t>(v); },
     "drawn from the scene's seed and its place in the list"},
    {SS::Station, "start_s", "s", SK::Number, 0, kSceneMaxSeconds, "when its keying starts",
     SceneNumber<&Station::startS>, SetSceneNumber<&Station::startS>},
    {SS::Station, "repeat_s", "s", SK::Number, 0, kSceneMaxSeconds,
     "from one start of its text to the next; 0 sends it once", SceneNumber<&Station::repeatS>,
     SetSceneNumber<&Station::repeatS>},
    {SS::Fist, "jitter", "share of a dot", SK::Number, 0, 0.5,
     "standard deviation of every element's and space's length", FistNumber<&Fist::jitter>,
     SetFistNumber<&Fist::jitter>},
    {SS::Fist, "dash_ratio", "dots", SK::Number, 2, 4.5, "a dash's length", FistNumber<&Fist::dashDotRatio>,
     SetFistNumber<&Fist::dashDotRatio>},
    {SS::Fist, "bug", "", SK::Switch, 0, 0, "a bug: dots machine-timed, dashes and gaps by hand",
     [](const Scene&, const Station& st) { return SceneValue(st.fist.bug); },
     [](Scene&, Station& st, const SceneValue& v) { st.fist.bug = std::get<bool>(v); }},
    {SS::Fist, "farnsworth_wpm", "WPM", SK::Number, 0, 100,
     "the gaps between characters and words keyed at this slower speed; 0 is off", FistNumber<&Fist::farnsworthWpm>,
     SetFistNumber<&Fist::farnsworthWpm>},
    {SS::Fist, "drift", "share of the speed", SK::Number, 0, 0.3, "how far the speed swings either way",
     FistNumber<&Fist::driftShare>, SetFistNumber<&Fist::driftShare>},
    {SS::Fist, "drift_period_s", "s", SK::Number, 1, kSceneMaxSeconds, "the period of that swing",
     FistNumber<&Fist::driftPeriodS>, SetFistNumber<&Fist::driftPeriodS>},
    {SS::Fist, "fast_5nn", "times the speed", SK::Number, 1, 2, "\"5NN\" and \"599\" sent this much faster",
     FistNumber<&Fist::fast5nn>, SetFistNumber<&Fist::fast5nn>},
};

}  // namespace

// A user of these rows has to test the accessors for null: level_dbm and level_s have neither,
// offset_hz and wpm have no getter. A station's seed reads as an empty string while it has none of
// its own, so its variant has to be examined before a number is taken from it.
std::span<const SceneFigure> SceneSchema() { return kSceneSchema; }

const SceneFigure* FindSceneFigure(SceneScope scope, std::string_view key) {
  for (const SceneFigure& figure : kSceneSchema)
    if (figure.scope == scope && figure.key == key) return &figure;
  // An unknown key gives nullptr, and so does a key that exists under another scope only, such as
  // "jitter" asked for as a station's figure.
  return nullptr;
}

}  // namespace pelqor
