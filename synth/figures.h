// Figures of a run, measured from what the run made: the wanted station's key-down level against
// the background noise, the interferer's level, the static crashes, the image's peak and the
// samples that wrapped around the 16-bit range. Each measuring stage is a function over buffers;
// RunMeasurement strings them along a run. Nothing here draws from the program-wide generator:
// the noise is replayed from a copy of the state the noise stage started from.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/random_generator.h"
#include "filter/cw_filter.h"
#include "filter/filter_design.h"
#include "synth/element.h"
#include "synth/extra.h"
#include "synth/receiver_stage.h"
#include "synth/wide_receiver.h"

namespace pelqor {

// One element as the keyer keyed it: its first position and its shape.
struct KeyedElement {
  int32_t start;
  ElementShape shape;
};

// What the keyer tells about every element it keys (keyer.h).
class ElementObserver {
 public:
  virtual ~ElementObserver() = default;
  virtual void Keyed(const SoundBuffer& buffer, int32_t start, const ElementShape& shape) = 0;
};

// A figure that is not defined (no key-down sample) is NaN; an SNR without noise is +infinity.
struct RunFigures {
  double seconds = 0;          // positions 25 .. W at 44,100 per second
  int64_t keyDownSamples = 0;  // the wanted station's samples at full amplitude
  double signalPower = 0;      // their mean square, sample units squared
  double noiseMean = 0;        // the background noise's constant offset
  double noisePower = 0;       // its variance: power over the whole band 0 .. 22,050 Hz
  double noiseDensity = 0;     // its power per Hz, averaged over pitch +- 250 Hz
  double snr500Db = 0;         // signalPower / (noiseDensity * 500 Hz)
  // How the key-down level spreads over the image (it fades with propagation): the 10 % and 90 %
  // points of the levels of its 10 ms blocks, as SNR in 500 Hz.
  double snr500Low10Db = 0;
  double snr500High90Db = 0;
  double snr2500Db = 0;    // signalPower / (noiseDensity * 2,500 Hz)
  double snrFilterDb = 0;  // after the receiver filter (or over the whole band without it)
  // The filter's noise-equivalent bandwidth: the integral of |H(f)|^2 over its gain squared in its
  // pass band (the low-pass's at 0 Hz, the CW filter's at its centre); 22,050 without a filter.
  double noiseBandwidthHz = 0;
  // |H(pitch)|^2 over that same pass-band gain squared, in dB: where the pitch falls in the filter
  // (0 without one). The SNR in the receiver's bandwidth is C/N0 - 10 log10(noise bandwidth) + this
  // when the noise is flat.
  double pitchGainDb = 0;
  bool qrm = false;         // the interferer was on
  double qrmLevelDb = 0;    // its key-down power over the wanted station's, dB
  int64_t qrmOffsetHz = 0;  // its pitch minus the wanted station's, Hz (beyond 32 bits at their ends)
  int64_t crashes = 0;      // static crashes (none at QRN 0)
  double crashesPerSecond = 0;
  int32_t crashPeak = 0;       // the largest crash's lift in sample units, before the filter
  double crashPeakDbfs = 0;    // 20 log10(crashPeak / 32768)
  int32_t imagePeak = 0;       // the largest |sample| of the declared data
  double imagePeakDbfs = 0;    // 20 log10(imagePeak / 32768)
  int64_t wrappedSamples = 0;  // positions where some stage stored a value beyond 16 bits
  // The wanted station's carrier over the noise density (power per Hz): signalPower / noiseDensity
  // in dB-Hz, the SNR in any bandwidth B being this minus 10 log10 B.
  double cn0DbHz = 0;
  int32_t dotLength = 0;  // the wanted station's dot as keyed, samples; 0 when nothing was keyed
  // The AGC's figures, with the AGC on (receiver_stage.h): its gain range over the run, its lowest
  // gain, where the run's loudest crash fell (seconds from the image's first data word) and how
  // long after it the gain was back within 3 dB (NaN when the run ended first).
  bool agc = false;
  double agcGainRangeDb = 0;
  double agcLowestGainDb = 0;
  double agcLoudestCrashSeconds = 0;
  double agcRecoverySeconds = 0;
  // Where the CW filter's notch was, set by hand or found by the automatic notch, Hz; 0: none.
  double notchHz = 0;
  // The noise blanker's figures, with the blanker on (wide_receiver.h): the share of the receiver's
  // samples (positions 23 .. W) it blanked, how often its gate closed, and the static crashes all
  // of whose three lifted positions it blanked.
  bool blanker = false;
  double blankedShare = 0;
  int64_t blankerClosings = 0;
  int64_t crashesBlanked = 0;
};

// --- The measuring stages, each over buffers. ---

// Mean square and count of the samples keyed at full amplitude (element sample i from R to L),
// read from `buffer` where the elements were keyed and nothing else has been added yet.
// Also the 10 % and 90 % points of the levels of its blocks: each element's key-down samples are
// taken in blocks of 441 (10 ms), and its last block, or a shorter stretch, counts when it holds
// at least 100 samples. With `unfaded` (each block's sum of squares as keyed, before the fading,
// in the same order) a block's level is the mean square times the block's fading power gain over
// the whole image's, so that a steady channel gives every block the mean square itself; a block
// that is not a whole number of the tone's periods no longer reads above or below it. Without,
// a block's level is its own mean square.
struct KeyDownPower {
  double meanSquare = 0;
  int64_t samples = 0;
  double blockLow10 = 0;
  double blockHigh90 = 0;
};
KeyDownPower MeasureKeyDown(const SoundBuffer& buffer, std::span<const KeyedElement> elements,
                            std::span<const double> unfaded = {});

// The sums of squares of an element's key-down blocks (as MeasureKeyDown takes them), appended to `sums`.
void AppendKeyDownBlocks(const SoundBuffer& buffer, const KeyedElement& element, std::vector<double>& sums);

// Marks the positions where an element's tone did not fit in 16 bits (amplitudes above 32,767).
void MarkKeyingWraps(std::span<const KeyedElement> elements, std::vector<uint8_t>& wrapped);

// Marks the positions 0 .. 900,000 where the interferer's mix wrapped; `mixed` is the target after it.
void MarkMixWraps(const SoundBuffer& mixed, const SoundBuffer& qrm, std::vector<uint8_t>& wrapped);

// The noise and static stage replayed from a copy of its generator state: the background noise
// alone (positions 25 .. W, 0 where a crash took the position), the crashes, and the positions
// where adding both to `image` (the stage's input, left unchanged) wraps.
struct NoiseReplay {
  int64_t crashes = 0;
  int32_t crashPeak = 0;
};
NoiseReplay ReplayNoise(const SoundBuffer& image, int32_t W, int32_t noise, int32_t qrn, RandomGenerator generator,
                        std::vector<int32_t>& background, std::vector<int16_t>& work, std::vector<uint8_t>& wrapped);

// One-sided power spectral density (power per Hz) of x with its mean removed: Welch's average of
// Hann-windowed periodograms, 4,096 samples long (fewer for short signals) and overlapping by half.
// Bin k is k * binHz; the bins times binHz sum to the variance.
struct Spectrum {
  std::vector<double> density;
  double binHz = 0;
};
Spectrum PowerSpectrum(std::span<const int32_t> x);

// |H(f)|^2 of the filter pass: H(f) = sum over k of (h[k] / 20) e^(-2 pi i f k / 44100).
double FilterPowerGain(const FilterTapTable& taps, double hz);

// The integral of |H(f)|^2 from 0 to 22,050 Hz: by Parseval, 22,050 times the sum of (h[k] / 20)^2,
// exact however short the image.
double FilterResponseIntegral(const FilterTapTable& taps);

// The low-pass's gain at 0 Hz, the reference of its pass band: the sum of the taps over 20.
double FilterGainAtZero(const FilterTapTable& taps);

// The noise power the filter passes: the integral of density(f) |H(f)|^2 from 0 to 22,050 Hz,
// over a grid of at least 4,096 points (2,049 bins) whatever the spectrum's resolution; a
// coarser spectrum is interpolated linearly between its bins. NaN for an empty spectrum.
double FilteredNoisePower(const Spectrum& spectrum, const FilterTapTable& taps);

// The same at the frequencies k * 44,100 / length, k = 0 .. length / 2 (length a power of two,
// at least 256), from one transform of the taps.
std::vector<double> FilterPowerGains(const FilterTapTable& taps, size_t length);

// A pitch in Hz as the frequency heard, 0 .. 22,050 (a sampled tone folds around the Nyquist frequency).
double HeardFrequency(int32_t pitch);
// Where the wanted station's tone is heard, for the CW filter's centre: the pitch text as the keyer
// reads it, folded; 700 Hz for a text that cannot be read (such a run keys nothing, so the band's
// place does not matter).
double WantedPitchHeard(const std::string& pitch);

// Marks the outputs of the filter pass over positions 25 .. W of `input` (the pass's input) that
// leave the 16-bit range; only computed when the taps could take a sample of the input there.
void MarkFilterWraps(const SoundBuffer& input, int32_t W, const FilterTapTable& taps, std::vector<uint8_t>& wrapped);

// The largest |sample| of the image's declared data from position 23 on: the run's sound, without
// the first data word (-32,208), which every image carries from its header.
int32_t ImagePeak(const SoundBuffer& image);

// --- A run measured stage by stage. ---

// The engine calls these at the points of a run named, on the buffers of that run. The scratch
// space (about 8 MB) is allocated once, with the object.
class RunMeasurement : public ElementObserver {
 public:
  RunMeasurement();

  void Begin(const SoundBuffer& image, const SoundBuffer& qrmBuffer);
  void Keyed(const SoundBuffer& buffer, int32_t start, const ElementShape& shape) override;
  void AfterSignal(const SoundBuffer& image);  // the wanted station keyed, nothing else yet
  void AfterMix(const SoundBuffer& image, const SoundBuffer& qrmBuffer);
  void BeforeNoise(const SoundBuffer& image, int32_t W, int32_t noise, int32_t qrn, const RandomGenerator& generator);
  // The band noise added after the static (its values by position, 25 .. W): the background the
  // noise figures measure is then both.
  void AfterBandNoise(std::span<const int32_t> added, int32_t W);
  void BeforeFilter(const SoundBuffer& image, int32_t W, const FilterTapTable& taps);
  // The CW filter in the low-pass's place: the filter figures follow its response. What its pass
  // may wrap (without the AGC) is not counted.
  void BeforeCwFilter(const CwFilter& filter);
  // The receiver over the wide mix (wide_receiver.h): its filter, the CW filter or the low-pass or
  // neither. Nothing of the mix wrapped on its way: only the keyer's own stores are counted.
  void BeforeWideReceiver(const std::optional<CwFilter>& cwFilter, const std::optional<FilterTapTable>& lowPass);
  // What the blanker did over the image's positions from `first` on, with the crashes' positions.
  void AfterBlanker(const WideReceiverFigures& receiver, int32_t first, std::span<const int32_t> crashes);
  // What the AGC reported over the image's positions from `first` on.
  void AfterAgc(const AgcFigures& agc, int32_t first);
  RunFigures Finish(const SoundBuffer& image);

  // The elements keyed since Begin: the wanted station's into the image, the interferer's into
  // its own buffer, each where it starts and with its shape.
  std::span<const KeyedElement> WantedElements() const { return signalElements_; }
  std::span<const KeyedElement> InterfererElements() const { return qrmElements_; }

 private:
  const SoundBuffer* image_ = nullptr;
  const SoundBuffer* qrmBuffer_ = nullptr;
  std::vector<KeyedElement> signalElements_, qrmElements_;
  std::vector<double> unfadedBlocks_;  // the wanted station's key-down blocks as keyed
  std::vector<int32_t> background_;
  std::vector<int16_t> work_;
  std::vector<uint8_t> wrapped_;
  void MeasureBackground(int32_t W);
  RunFigures figures_;
  KeyDownPower signal_, interferer_;
  Spectrum spectrum_;
  bool filtered_ = false;
  FilterTapTable taps_{};
  std::optional<CwFilter> cwFilter_;
};

}  // namespace pelqor
