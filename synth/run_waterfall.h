// The waterfall of a test's run: its image's spectrum with the run's stations (the wanted station
// at its pitch, the interferer at its own) and the receiver's passband marked, as the companion
// windows show it and pelqor-render --waterfall writes it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "synth/run_record.h"
#include "synth/scene.h"
#include "synth/waterfall.h"

namespace pelqor {

// A call to mark a station with, from the text it sends: the call after "DE", else its first word
// with both a letter and a digit (as calls have), else its first word, at most 10 characters;
// "?" for no text.
std::string CallOfText(const std::string& text);

// The call a scene's station is marked with: its call, else the call of the text it sends (its
// random calls drawn from `seed`, its own seed; "random" without one).
std::string CallOfStation(const Station& station, std::optional<uint64_t> seed);

// The stations of a scene at the pitches they are heard at (an offset from `centreHz`), and the
// passband (no cursor).
WaterfallMarks MarksOfScene(const Scene& scene, double centreHz, std::optional<std::array<double, 2>> passband);

// The receiver's passband: the CW filter's -6 dB edges, the low-pass from 0 to its cut-off, none
// with the filter off.
std::optional<std::array<double, 2>> PassbandOf(const RunSettings& settings);

// The stations and passband of a run (no cursor).
WaterfallMarks MarksOfRun(const RunSettings& settings);

// The samples of an image (its declared bytes), from the first of the run's signal: the start-up
// words before it hold no sound.
std::vector<int16_t> ImageSamples(std::span<const uint8_t> image);

// The spectrum of a run's image over the band its receiver needs.
WaterfallSpectrum RunWaterfall(const RunSettings& settings, std::span<const uint8_t> image);

}  // namespace pelqor
