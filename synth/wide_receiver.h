// A test's receiver over a wide mix: the stations, the interferer, the noise and the static summed
// as exact values (sample units, never stored as 16 bits on the way), and the receiver's stages
// over it in this order, one rounded store at the end:
//
//   noise blanker -> filter (the low-pass or the CW filter) -> extra sections -> AGC -> AF gain
//   -> store to 16 bits (with binaural, a second ear through an all-pass network)
//
// The main window's own path (the low-pass pass of filter_pass.h over 16-bit samples) does not come
// here; a run comes here once a receiver setting beyond the main window's is on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "filter/cw_filter.h"
#include "filter/filter_design.h"
#include "synth/receiver_stage.h"
#include "synth/sample_supply.h"

namespace pelqor {

// The noise blanker: acts on the wide mix before any filter, where a static crash is still a few
// samples long (after a 250 Hz filter it rings for milliseconds and cannot be cut out). The
// running noise level is the RMS of the mix around its running mean (its DC), over blocks of
// kBlankerBlock samples, each block's samples clipped to the threshold before they count, so that
// crashes barely lift it and a level that starts too low climbs back. A sample further from the
// running mean than the threshold above that level closes the gate for `widthMs` from it (each
// further one starts the width again); a blanked sample takes the running mean, silence.
// The blanker as a stage of its own: in place over the wide mix, stretch after stretch in order.
class NoiseBlanker {
 public:
  explicit NoiseBlanker(const NoiseBlankerSetting& setting);
  // `first` is the stretch's index in the whole span, for `blanked` (one flag per sample of the
  // whole span, when given: set where the gate was closed).
  void Blank(std::span<double> stretch, int64_t first, std::vector<uint8_t>* blanked = nullptr);
  int64_t BlankedSamples() const { return blankedSamples_; }
  int64_t Closings() const { return closings_; }  // how often the gate closed

 private:
  void StartFrom(std::span<const double> first);
  void EndBlock();
  double factor_;  // the threshold over the level, as an amplitude ratio
  int32_t width_;  // samples
  bool started_ = false;
  double mean_ = 0.0, level_ = 0.0, limit_ = 0.0;  // the running mean, its RMS around it, the threshold
  int32_t inBlock_ = 0;
  double sum_ = 0.0, squares_ = 0.0;  // this block's: samples as passed on, clipped deviations squared
  int32_t gate_ = 0;                  // samples the gate stays closed
  int64_t blankedSamples_ = 0, closings_ = 0;
};

// One general second-order section (direct form II transposed):
// y = b0 x + s1; s1 = b1 x - a1 y + s2; s2 = b2 x - a2 y.
// The extra sections (an audio peak filter, a notch, ...) go after the filter, in order, before the
// AGC; each at unit gain where it does not act.
struct ExtraSection {
  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};
constexpr size_t kMaxExtraSections = 8;  // beyond these, sections are left out
struct ExtraSectionState {
  double s1 = 0.0, s2 = 0.0;
  double Step(const ExtraSection& c, double x) {
    const double y = c.b0 * x + s1;
    s1 = c.b1 * x - c.a1 * y + s2;
    s2 = c.b2 * x - c.a2 * y;
    return y;
  }
};

// Binaural CW: the left ear hears the receiver's output, the right ear the same through two
// second-order all-pass sections at the pitch. An all-pass changes no level at any frequency, so
// both ears hear the same spectrum; each section turns the phase by 180 degrees at its centre, the
// two by 360, so the wanted tone reaches both ears in phase and is heard in the middle of the head,
// while the noise a few tens of Hz away from it reaches them with another phase at every
// frequency: decorrelated, it spreads across the head, away from the tone.
constexpr double kBinauralSpreadHz = 150.0;  // each section's bandwidth (the phase turns by 90 degrees within +- half)
struct AllPassPair {
  std::array<ExtraSection, 2> sections;
};
AllPassPair DesignBinauralAllPass(double pitchHz, double spreadHz = kBinauralSpreadHz);

// The main window's low-pass over a wide mix: output i = (sum over k = 0 .. 200 of x[i + k] h[k]) / 20,
// the inputs (whole numbers below 2^24) and the sum in single precision in the order of k, as the
// main window's pass sums but for its rounding, inputs beyond the span 0.
std::vector<double> WideLowPass(std::span<const double> x, const FilterTapTable& taps);
// The same for outputs start .. start + count - 1 alone (count at most kLowPassStretch), into `out`:
// reads x up to start + count + 199, which must be final.
constexpr size_t kLowPassStretch = 2048;
void WideLowPassStretch(std::span<const double> x, size_t start, size_t count, const FilterTapTable& taps, double* out);

// What the receiver is, beyond the filter itself.
struct WideReceiver {
  // The CW filter, or else the main window's low-pass taps (a pass over the wide mix in double
  // precision: output i = sum over k of x[i + k] h[k] / 20, inputs beyond the span 0), or else
  // neither (the main window's filter switched off).
  std::optional<CwFilter> cwFilter;
  std::optional<FilterTapTable> lowPass;
  // The AF gain as the filter applies it (CwAfGain of VolymBar1): the AGC's reference follows it.
  // The CW filter's gain and the low-pass's taps carry it already; with neither filter the stage
  // multiplies by it.
  double afGain = 1.0;
  NoiseBlankerSetting blanker;
  std::vector<ExtraSection> extraSections;  // after the filter, before the AGC
  AgcMode agc = AgcMode::Off;
  bool binaural = false;
  double binauralPitchHz = 700.0;  // where the all-pass keeps both ears in phase
  // What reached the receiver just before the image (a steady carrier that was already on):
  // through the CW filter and the extra sections first, their output left out, the AGC not acting
  // on it. The low-pass reads only ahead of its output and takes none.
  std::vector<int16_t> leadIn;
};

struct WideReceiverFigures {
  std::optional<AgcFigures> agc;  // with the AGC on and figures asked for
  int64_t blankedSamples = 0;     // with the blanker on
  int64_t blankerClosings = 0;
  std::vector<uint8_t> blanked;  // with figures and the blanker: one flag per sample of the span
};

// The stages over `wide` (blanked in place), into `left` (and `right` with binaural), each of
// `wide`'s size; every output rounded half to even and held within -32,767 .. 32,767 once (nothing
// wraps: the store clips). Without the AGC and the blanker, with the CW filter and no extra
// sections, every sample is what ApplyReceiverStage makes of the same input, bit for bit, where
// that input fits in 16 bits. With `supply`, reads the mix only as it becomes final.
WideReceiverFigures ApplyWideReceiver(std::span<double> wide, std::span<int16_t> left, std::span<int16_t> right,
                                      const WideReceiver& receiver, bool figures, const SampleSupply* supply = nullptr);

}  // namespace pelqor
