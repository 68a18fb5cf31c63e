// HF propagation: a station's keyed tone fades as it does over the ionosphere, on one or two paths.
//
// The model is Watterson's: every path is a complex Gaussian gain with a Gaussian Doppler spectrum,
// applied to the tone's analytic signal after the path's own delay; the receiver hears the real part
// of the sum of the paths.
//
// Doppler spread: each path's gain has the power spectrum S(f) ~ exp(-f^2 / (2 sigma^2)) and the
// preset's spread is the two-sided 2 sigma (the "frequency spread" of the CCIR presets and of the
// usual channel simulators). The gain's autocorrelation is then exp(-2 pi^2 sigma^2 tau^2), and the
// envelope power's autocovariance exp(-4 pi^2 sigma^2 tau^2) falls to 1/e after 1 / (2 pi sigma).
//
// Power: every path carries 1 / paths of the power (E|g|^2 = 1 / paths), so the expected power of
// the faded tone equals the unfaded power and faded and unfaded runs compare fairly. A single image
// only approaches it as it holds many fades (a 20 s image at 0.1 Hz holds very few).
//
// Randomness: the gains come from a generator of the stage's own, seeded with 64 bits; the
// program-wide generator is never drawn from, so noise, static and random texts do not change.
// Every sample is defined to the last bit on every platform: integer draws and double arithmetic
// with no library function but exact ones (std::sqrt is correctly rounded, std::nearbyint exact).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "synth/sample_supply.h"

namespace pelqor {

struct PropagationPreset {
  std::string_view name;   // as the renderer and the window name it
  int32_t paths;           // 0: no fading (the stage leaves the samples alone), 1 or 2
  double delayMs;          // how much later the second path arrives (two paths)
  double dopplerSpreadHz;  // 2 sigma, as above
  std::string_view sound;  // what it sounds like, for help texts
};

// In the order a choice lists them; the first is "none".
std::span<const PropagationPreset> PropagationPresets();

// The preset of that name (exact, lower case), or nullptr.
const PropagationPreset* FindPropagationPreset(std::string_view name);

// "none, qsb-slow, ...": every name, for the message about an unknown one.
std::string PropagationPresetNames();

// The preset of that name; otherwise a PelqorError
// "Unknown propagation '<name>': choose one of none, qsb-slow, ...".
const PropagationPreset& PropagationPresetNamed(std::string_view name);

// Each station fades on its own: the wanted station and the interferer draw from seeds derived
// from the run's seed, different for each and far apart for neighbouring run seeds.
enum class PropagationStation { Wanted, Interferer };
uint64_t PropagationSeed(uint64_t runSeed, PropagationStation station);

// The delay of the second path in whole samples at 44.1 kHz (the nearest: 0.5 ms is 22 samples).
int32_t PropagationDelaySamples(const PropagationPreset& preset);

// Fades the samples in place (a station's keyed tone, before anything else is added to it).
// Samples before the span count as silence; the second path's echo of the last samples falls
// beyond the span and is dropped. Results are rounded to the nearest integer (halves to even) and
// stored as 16-bit samples keep their low bits, as everywhere in the program: a fade up beyond the
// 16-bit range wraps. The realisation depends on the seed alone: a longer span with the same seed
// begins with the same fades.
void ApplyPropagation(std::span<int16_t> samples, const PropagationPreset& preset, uint64_t seed);

// The fading's random part, every path's gain at its knots: it depends on the preset, the seed and
// the span's length alone, so it can be made before the samples are there (on another core,
// while they are keyed) and handed to ApplyPropagation, which then fades exactly as with the seed.
struct FadingGains {
  int32_t length = 0;                       // the span's, in samples
  std::vector<std::vector<double>> re, im;  // per path, per knot
};
FadingGains MakeFadingGains(int32_t length, const PropagationPreset& preset, uint64_t seed);
// `gains` made for this preset and samples.size().
void ApplyPropagation(std::span<int16_t> samples, const PropagationPreset& preset, const FadingGains& gains);
// The same, reading the samples only as `supply` has made them final.
void ApplyPropagation(std::span<int16_t> samples, const PropagationPreset& preset, const FadingGains& gains,
                      const SampleSupply& supply);

// The same fading into 32-bit samples beside the input, which it leaves as it was: a fade up beyond
// the 16-bit range keeps its value (a scene's wide mix). The same rounding as above, so that where
// nothing passes 16 bits the samples are those ApplyPropagation stores. No fading copies the input.
// With `added`, each faded sample is added to what `faded` holds (a station into a wide mix).
void ApplyPropagationWide(std::span<int16_t> samples, std::span<int32_t> faded, const PropagationPreset& preset,
                          const FadingGains& gains, bool added = false);

// The kernel that makes the gains' white draws: "avx512dq" (many draws side by side) where the
// processor has it, else "plain". Both give the same draws.
const char* FadingDrawKernelName();
// Makes the stage use the named kernel, so that tests can prove each one; false (and no change)
// when the name is unknown or the processor lacks it.
bool UseFadingDrawKernel(std::string_view name);

// The analytic signal re + j im of samples that follow silence, as the stage computes it: two
// chains of all-pass sections whose phases differ by 90 degrees (within 0.7) from 20 Hz to 22 kHz
// at 44.1 kHz. Both pass every frequency at its full amplitude; re lags the input by a phase that
// grows with frequency, which the ear does not hear on a tone.
void AnalyticSignal(std::span<const int16_t> samples, std::span<double> re, std::span<double> im);

}  // namespace pelqor
