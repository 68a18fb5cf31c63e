#include "synth/run_record.h"

#include <cstdio>

#include "core/constants.h"
#include "synth/keyer.h"

namespace pelqor {

namespace {
std::string OnOff(bool on) { return on ? "on" : "off"; }

std::string KeyingText(const RunSettings& s) {
  std::string name = s.keying >= 0 && s.keying < static_cast<int>(kKeyingNames.size()) ? kKeyingNames[s.keying] : "-";
  // Until the user picks a shape the run keys with the start-up ramp, which belongs to no shape.
  return name + ", ramp " + std::to_string(s.rampLength);
}

std::string BandwidthText(const RunSettings& s) {
  char hz[32];
  std::snprintf(hz, sizeof hz, "%.0f Hz", s.bandwidthHz);
  return std::to_string(s.bandwidth) + " (" + hz + ")";
}
}  // namespace

std::vector<SettingRow> SettingRows(const RunSettings& s) {
  return {
      {"Power", s.power + " W"},
      {"Antenna gain", s.gain + " dB"},
      {"Keying", KeyingText(s)},
      {"Chirp", OnOff(s.chirp)},
      {"CW speed", s.speed + " LPM"},
      {"CW pitch", s.pitch + " Hz"},
      {"Text", s.text},
      {"QRM", OnOff(s.qrm)},
      {"QRM power", s.qrmPower + " W"},
      {"QRM gain", s.qrmGain + " dB"},
      {"QRM pitch", s.qrmPitch + " Hz"},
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

double DeclaredSeconds(const RunSettings& settings) {
  return static_cast<double>(settings.dataLength) / (2.0 * kSampleRate);
}

}  // namespace pelqor
