#include "synth/settings_schema.h"

#include <algorithm>
#include <cstdio>

#include "core/constants.h"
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
  return s.*Member;
}
template <auto Member>
void SetText(RunSettings& s, const SettingValue& v) {
  s.*Member = std::get<std::string>(v);
}
template <auto Member>
SettingValue GetInt(const RunSettings& s) {
  return static_cast<int64_t>(s.*Member);
}
template <auto Member>
void SetInt(RunSettings& s, const SettingValue& v) {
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
  return static_cast<uint64_t>(s.*Member);
}
template <auto Member>
void SetSeed(RunSettings& s, const SettingValue& v) {
  s.*Member = static_cast<std::remove_reference_t<decltype(s.*Member)>>(std::get<uint64_t>(v));
}

template <auto Member>
SettingValue GetChoice(const RunSettings& s) {
  return std::string(NameOf(s.*Member));
}
template <auto Member>
void SetChoice(RunSettings& s, const SettingValue& v) {
  using Choice = std::remove_cvref_t<decltype(s.*Member)>;
  if (const std::optional<Choice> choice = ChoiceNamed<Choice>(std::get<std::string>(v))) s.*Member = *choice;
}

bool KeyingNamed(const RunSettings& s) { return s.keying >= 0 && s.keying < static_cast<int>(kKeyingNames.size()); }

SettingValue GetKeying(const RunSettings& s) { return std::string(KeyingNamed(s) ? kKeyingNames[s.keying] : ""); }
void SetKeying(RunSettings& s, const SettingValue& v) {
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
  std::snprintf(hz, sizeof hz, "%.0f", s.bandwidthHz);
  return std::to_string(s.bandwidth) + kNoBreak + "(" + hz + kNoBreak + "Hz)";
}

// The test's receiver in one row: "low-pass", or the CW filter's width, its centre when it has one
// of its own, its shape and the AGC when on: "CW 250 Hz, sharp, AGC fast".
std::string ShowReceiver(const RunSettings& s) {
  if (s.receiverFilter != ReceiverFilter::Cw) return std::string(NameOf(ReceiverFilter::LowPass));
  std::string text = "CW" + std::string(kNoBreak) + std::to_string(s.cwWidthHz) + kNoBreak + "Hz";
  if (s.cwCentreHz != 0) text += " at " + std::to_string(s.cwCentreHz) + kNoBreak + "Hz";
  text += ", " + std::string(NameOf(s.cwShape));
  if (s.agc != AgcMode::Off) text += ", AGC " + std::string(NameOf(s.agc));
  return text;
}

SettingValue GetRamp(const RunSettings& s) { return static_cast<int64_t>(s.rampLength); }
void SetRamp(RunSettings& s, const SettingValue& v) { s.rampLength = static_cast<int32_t>(std::get<int64_t>(v)); }
SettingValue GetBandwidthHz(const RunSettings& s) { return s.bandwidthHz; }

constexpr uint64_t kSeed32 = UINT32_MAX, kSeed64 = UINT64_MAX;
using K = SettingKind;
constexpr SettingScope kShared = SettingScope::Shared, kPerTest = SettingScope::PerTest;

constexpr SettingDescription kSchema[] = {
    {SettingId::Power, "Power", "power", "W", K::Text, kPerTest, 0, 0, GetText<&RunSettings::power>,
     SetText<&RunSettings::power>},
    {SettingId::Gain, "Antenna gain", "gain", "dB", K::Text, kPerTest, 0, 0, GetText<&RunSettings::gain>,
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
    {SettingId::QrmPower, "QRM power", "qrm_power", "W", K::Text, kShared, 0, 0, GetText<&RunSettings::qrmPower>,
     SetText<&RunSettings::qrmPower>},
    {SettingId::QrmGain, "QRM gain", "qrm_gain", "dB", K::Text, kShared, 0, 0, GetText<&RunSettings::qrmGain>,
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
};

constexpr bool InIdOrder() {
  for (size_t i = 0; i < std::size(kSchema); ++i)
    if (kSchema[i].id != static_cast<SettingId>(i)) return false;
  return std::size(kSchema) == static_cast<size_t>(SettingId::Agc) + 1;
}
static_assert(InIdOrder(), "the schema lists every setting once, in SettingId's order");

// The CW filter's own settings act with it only; the AGC is refused without it, for it acts on the
// CW filter's output and the low-pass's pass has none.
constexpr std::string_view kCw = NameOf(ReceiverFilter::Cw);
constexpr SettingNeed kNeeds[] = {
    {SettingId::CwWidthHz, SettingId::ReceiverFilter, kCw, false},
    {SettingId::CwCentreHz, SettingId::ReceiverFilter, kCw, false},
    {SettingId::CwShape, SettingId::ReceiverFilter, kCw, false},
    {SettingId::Agc, SettingId::ReceiverFilter, kCw, true, "acts after the CW filter"},
};

}  // namespace

std::span<const SettingDescription> SettingSchema() { return kSchema; }

const SettingDescription& Setting(SettingId id) { return kSchema[static_cast<size_t>(id)]; }

std::span<const SettingNeed> SettingNeeds() { return kNeeds; }

bool NeedMet(const SettingNeed& need, const RunSettings& settings) {
  return Setting(need.needs).get(settings) == SettingValue(std::string(need.value));
}

bool NeedBroken(const SettingNeed& need, const RunSettings& settings) {
  const SettingDescription& setting = Setting(need.setting);
  return !NeedMet(need, settings) && setting.get(settings) != DefaultValue(setting);
}

bool SettingActs(SettingId id, const RunSettings& settings) {
  return std::ranges::all_of(kNeeds,
                             [&](const SettingNeed& need) { return need.setting != id || NeedMet(need, settings); });
}

void KeepNeeds(RunSettings& settings) {
  for (const SettingNeed& need : kNeeds) {
    const SettingDescription& setting = Setting(need.setting);
    if (need.refused && NeedBroken(need, settings)) setting.set(settings, DefaultValue(setting));
  }
}

const SettingDescription* FindSetting(std::string_view key) {
  for (const SettingDescription& setting : kSchema)
    if (setting.key == key) return &setting;
  return nullptr;
}

std::string ShowSetting(const SettingDescription& setting, const RunSettings& settings) {
  if (setting.show != nullptr) return setting.show(settings);
  const SettingValue value = setting.get(settings);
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
    case K::Keying:
    case K::Preset:
    case K::Choice:
      break;
  }
  const std::string& text = std::get<std::string>(value);
  return setting.unit.empty() ? text : text + kNoBreak + std::string(setting.unit);
}

PanelValues ReadPanel(const PanelSettings& panel) {
  PanelValues p;
  p.PWREdit1 = panel.PWREdit1();
  p.Edit2 = panel.Edit2();
  p.keying1 = panel.keying1();
  p.ChirpBox1 = panel.ChirpBox1();
  p.CWSpeed = panel.CWSpeed();
  p.CWpitch = panel.CWpitch();
  p.Edit3 = panel.Edit3();
  p.QRMbox = panel.QRMbox();
  p.QRMpedit = panel.QRMpedit();
  p.QRMant = panel.QRMant();
  p.QRMpitch = panel.QRMpitch();
  p.Noise1 = panel.Noise1();
  p.QRN1 = panel.QRN1();
  p.FilterBox = panel.FilterBox();
  p.BandwidthBar = panel.BandwidthBar();
  p.VolymBar1 = panel.VolymBar1();
  p.TestButton1 = panel.TestButton1();
  return p;
}

void WriteSharedControls(PanelSettings& panel, const PanelValues& p) {
  panel.SetKeying1(p.keying1);
  panel.SetChirpBox1(p.ChirpBox1);
  panel.SetCWSpeed(p.CWSpeed);
  panel.SetCWpitch(p.CWpitch);
  panel.SetEdit3(p.Edit3);
  panel.SetQRMbox(p.QRMbox);
  panel.SetQRMpedit(p.QRMpedit);
  panel.SetQRMant(p.QRMant);
  panel.SetQRMpitch(p.QRMpitch);
  panel.SetNoise1(p.Noise1);
  panel.SetQRN1(p.QRN1);
  panel.SetFilterBox(p.FilterBox);
  panel.SetBandwidthBar(p.BandwidthBar);
  panel.SetVolymBar1(p.VolymBar1);
}

RunSettings SettingsFromPanel(const PanelValues& p, bool testA) {
  RunSettings s;
  s.testA = testA;
  s.power = p.PWREdit1;
  s.gain = p.Edit2;
  s.keying = p.keying1;
  s.rampLength = kStartUpRamp;
  s.chirp = p.ChirpBox1;
  s.speed = p.CWSpeed;
  s.pitch = p.CWpitch;
  s.text = p.Edit3;
  s.qrm = p.QRMbox;
  s.qrmPower = p.QRMpedit;
  s.qrmGain = p.QRMant;
  s.qrmPitch = p.QRMpitch;
  s.noise = std::clamp(p.Noise1, kNoiseMin, kNoiseMax);
  s.qrn = std::clamp(p.QRN1, kNoiseMin, kNoiseMax);
  s.filter = p.FilterBox;
  s.bandwidth = std::clamp(p.BandwidthBar, kBandwidthMin, kBandwidthMax);
  s.afGain = std::clamp(p.VolymBar1, kAfGainMin, kAfGainMax);
  s.bandwidthHz = static_cast<double>(kSampleRate) / MapFilterControls(s.bandwidth, s.afGain).CutoffPeriod;
  return s;
}

PanelValues PanelFromSettings(const RunSettings& s) {
  PanelValues p;
  p.PWREdit1 = s.power;
  p.Edit2 = s.gain;
  p.keying1 = s.keying;
  p.ChirpBox1 = s.chirp;
  p.CWSpeed = s.speed;
  p.CWpitch = s.pitch;
  p.Edit3 = s.text;
  p.QRMbox = s.qrm;
  p.QRMpedit = s.qrmPower;
  p.QRMant = s.qrmGain;
  p.QRMpitch = s.qrmPitch;
  p.Noise1 = s.noise;
  p.QRN1 = s.qrn;
  p.FilterBox = s.filter;
  p.BandwidthBar = s.bandwidth;
  p.VolymBar1 = s.afGain;
  p.TestButton1 = s.testA;
  return p;
}

SettingValue DefaultValue(const SettingDescription& setting) {
  return setting.get(SettingsFromPanel(PanelValues{}, true));
}

ReceiverChoice ReceiverOf(const RunSettings& s) {
  ReceiverChoice r;
  r.cwFilter = s.receiverFilter == ReceiverFilter::Cw;
  r.widthHz = s.cwWidthHz;
  r.centreHz = s.cwCentreHz;
  r.shape = s.cwShape;
  r.agc = s.agc;
  return r;
}

void PutReceiver(RunSettings& s, const ReceiverChoice& r) {
  s.receiverFilter = r.cwFilter ? ReceiverFilter::Cw : ReceiverFilter::LowPass;
  s.cwWidthHz = r.widthHz;
  s.cwCentreHz = r.centreHz;
  s.cwShape = r.shape;
  s.agc = r.agc;
}

bool KeyingPicked(const RunSettings& s) { return KeyingNamed(s) && s.rampLength == kKeyingRamps[s.keying]; }

}  // namespace pelqor
