// The settings of a run as rows: the one place that says how a setting reads.
#include "present/compare_rows.h"
#include "present/text_format.h"
#include "synth/keyer.h"

namespace pelqor {

namespace {
std::string OnOff(bool on) { return on ? "on" : "off"; }

std::string KeyingText(const RunSettings& s) {
  std::string name = s.keying >= 0 && s.keying < static_cast<int>(kKeyingNames.size()) ? kKeyingNames[s.keying] : "-";
  // Until the user picks a shape the run keys with the start-up ramp, which belongs to no shape.
  return name + ", " + WithUnit("ramp", std::to_string(s.rampLength));
}

std::string BandwidthText(const RunSettings& s) {
  return std::to_string(s.bandwidth) + kNoBreakSpace + "(" + WithUnit(Fixed(s.bandwidthHz, 0), "Hz") + ")";
}
}  // namespace

std::vector<SettingRow> SettingRows(const RunSettings& s) {
  return {
      {"Power", WithUnit(s.power, "W")},
      {"Antenna gain", WithUnit(s.gain, "dB")},
      {"Keying", KeyingText(s)},
      {"Chirp", OnOff(s.chirp)},
      {"CW speed", WithUnit(s.speed, "LPM")},
      {"CW pitch", WithUnit(s.pitch, "Hz")},
      {"Text", s.text},
      {"QRM", OnOff(s.qrm)},
      {"QRM power", WithUnit(s.qrmPower, "W")},
      {"QRM gain", WithUnit(s.qrmGain, "dB")},
      {"QRM pitch", WithUnit(s.qrmPitch, "Hz")},
      {"Noise", std::to_string(s.noise)},
      {"QRN", std::to_string(s.qrn)},
      {"Filter", OnOff(s.filter)},
      {"Bandwidth", BandwidthText(s)},
      {"AF gain", std::to_string(s.afGain)},
      {"Same noise", OnOff(s.sameNoise)},
      {"Fading", s.fading},
      {"QRM fading", s.qrmFading},
  };
}

}  // namespace pelqor
