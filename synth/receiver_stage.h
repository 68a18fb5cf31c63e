// The receiver's CW filter and AGC as one stage over the image: every sample filtered, scaled by
// the AF gain and, with the AGC on, by its gain, then stored once as 16 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/choice_names.h"
#include "filter/cw_filter.h"
#include "synth/sample_supply.h"

namespace pelqor {

enum class AgcMode { Off, Fast, Slow };
template <>
struct ChoiceNames<AgcMode> {
  static constexpr std::array<std::string_view, 3> names = {"off", "fast", "slow"};
};

// Which filter a test's receiver stores its samples through: the main window's low-pass or the
// CW filter in its place.
enum class ReceiverFilter { LowPass, Cw };
template <>
struct ChoiceNames<ReceiverFilter> {
  static constexpr std::array<std::string_view, 2> names = {"low-pass", "cw"};
};

// The notch: none, at a frequency and width set by hand, or found on a steady carrier in what
// reaches the receiver (filter/peak_notch.h says how).
enum class NotchMode { Off, Manual, Auto };
template <>
struct ChoiceNames<NotchMode> {
  static constexpr std::array<std::string_view, 3> names = {"off", "manual", "auto"};
};

// A receiver's AGC: attack, hang, then decay. The attack is a time constant, the look-ahead the
// stage gives it is three of them; the decay is the envelope's time constant (the gain then comes
// back at 8.7 dB per time constant).
struct AgcTiming {
  double attackSeconds;
  double hangSeconds;
  double decaySeconds;
};
AgcTiming AgcTimingOf(AgcMode mode);

// The AGC acts before the AF gain, as in a receiver: it brings every signal above its threshold
// to one level, which the AF gain then scales. At the loudest AF gain (VolymBar1 at 0) the peaks
// are held at -6 dBFS, so that no AF gain takes them past full scale; at the default of 10 they
// lie at -10.8 dBFS. A signal 20 dB below the reference (the threshold) or weaker gets the
// largest gain, 20 dB, as noise does between the words.
constexpr double kAgcReference = 16384.0;
constexpr double kAgcMaxGain = 10.0;

struct AgcFigures {
  double lowestGainDb = 0.0;  // the AGC's own gain, without the AF gain: +20 dB at most
  double gainRangeDb = 0.0;   // highest gain over the run minus the lowest
  int32_t loudestCrash = -1;  // index in the span of the largest sample before the AGC
  // From the loudest sample until the gain is back within 3 dB of what it was before the AGC saw
  // it coming; none when the span ends first.
  std::optional<double> recoverySeconds;
};

// The noise blanker's setting (the stage is NoiseBlanker, wide_receiver.h): a threshold in dB above
// the running noise level and the width in ms the gate stays closed after a sample beyond it.
constexpr double kBlankerThresholdMinDb = 0.0, kBlankerThresholdMaxDb = 40.0;  // dB above the noise level
constexpr double kBlankerWidthMinMs = 0.05, kBlankerWidthMaxMs = 10.0;         // ms
constexpr double kBlankerDefaultWidthMs = 0.1;                                 // 4 samples: a crash lifts 3
constexpr int32_t kBlankerBlock = 256;  // samples per step of the running level (5.8 ms)
struct NoiseBlankerSetting {
  bool on = false;
  double thresholdDb = 12.0;
  double widthMs = kBlankerDefaultWidthMs;
  bool operator==(const NoiseBlankerSetting&) const = default;
};

// A test's receiver: the main window's low-pass (the default), or the CW filter in its place, the
// AGC behind either, the noise blanker before either, and binaural listening. Any of these but
// the default low-pass takes the run's mix wide to the receiver (wide_receiver.h).
struct ReceiverChoice {
  bool cwFilter = false;
  int32_t centreHz = 0;  // 0: the wanted station's pitch
  int32_t widthHz = 500;
  CwFilterShape shape = CwFilterShape::Sharp;
  AgcMode agc = AgcMode::Off;
  int32_t apfWidthHz = 0;  // the audio peak filter at the CW filter's centre, this wide at -3 dB; 0: off
  NotchMode notch = NotchMode::Off;
  int32_t notchHz = 0;        // the manual notch's frequency
  int32_t notchWidthHz = 50;  // the notch's -3 dB width, by hand or automatic
  NoiseBlankerSetting blanker{};
  bool binaural = false;
  // Whether the run's mix goes wide to the receiver: any setting beyond the main window's low-pass.
  bool Wide() const { return cwFilter || agc != AgcMode::Off || blanker.on || binaural; }
  bool operator==(const ReceiverChoice&) const = default;
};

// The CW filter of a receiver centred at `centreHz`, with its audio peak filter (at the same
// centre) and its manual notch; an automatic notch is added once its carrier is found.
CwFilter DesignReceiverFilter(const ReceiverChoice& receiver, double centreHz, double afGain);

// In place over `samples` (the image's positions 23 .. W): the filter runs from rest at the first
// sample. Without the AGC each output is rounded (half to even) and wraps to 16 bits as every stage
// of the engine does; with it, it never wraps: the gain is formed from the filtered signal before
// the store, looking ahead by three attack time constants, and the peaks stay within 6 % of the
// reference scaled by the AF gain. The same samples, bit for bit, on every platform: double arithmetic in a fixed
// order, constants from the extended helpers. Figures come back only with the AGC on and `figures`
// asked for; without them the same samples come a little sooner. `leadIn`: what reached the
// receiver just before the image (a steady carrier that was already on), through the filter
// first with its output left out, the AGC not acting on it.
std::optional<AgcFigures> ApplyReceiverStage(std::span<int16_t> samples, const CwFilter& filter, AgcMode agc,
                                             bool figures = true, std::span<const int16_t> leadIn = {});

// The same stage, reading the samples only as `supply` has made them final.
std::optional<AgcFigures> ApplyReceiverStage(std::span<int16_t> samples, const CwFilter& filter, AgcMode agc,
                                             bool figures, const SampleSupply& supply,
                                             std::span<const int16_t> leadIn = {});

// The fast path's cascade: the sections side by side in the lanes of one AVX-512 vector
// ("avx512_lanes") or two AVX2 vectors ("avx2_lanes"), the fastest this processor has, else one
// after the other with their memory in registers ("sections").
const char* CwFilterKernelName();
// Makes the fast path use the named cascade, so that tests can prove each one; false (and no
// change) when the name is unknown or the processor lacks it.
bool UseCwFilterKernel(std::string_view name);

}  // namespace pelqor
