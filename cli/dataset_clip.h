// One clip of a data set and its label, made from the description, the seed and the clip's index
// alone: its settings drawn (dataset_random.h), its text fitted to the clip, an engine of its own
// set up as a user would and run with the figures measured, the clip cut from the image (and taken
// to 8,000 Hz when asked), and the label written as one line of JSON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/dataset_description.h"
#include "cli/resample.h"

namespace pelqor {

struct RunSettings;

// Where a clip starts in the engine's image: past the fade-in (positions 23 .. 1023) and far
// enough past it for the resampler's taps. The image runs on past the clip's end by at least
// kClipTail, past the fade-out and the resampler's taps.
inline constexpr int32_t kClipStart = 1280;
inline constexpr int32_t kClipTail = 1400;

struct ClipFiles {
  std::vector<uint8_t> wav;
  std::string label;  // one line of JSON, ending in a newline
};

class ClipMaker {
 public:
  explicit ClipMaker(const Description& description);
  // Thread-safe: every call has an engine of its own.
  ClipFiles Make(uint64_t index) const;
  // The files' names in the output folder.
  std::string ClipName(uint64_t index) const;
  std::string LabelName(uint64_t index) const;
  const Description& Of() const { return description_; }
  // Samples in every clip, at the clip's own rate.
  int64_t ClipSamples() const;

 private:
  // A clip whose wanted station keys with a fist or is heard in a band, rendered as a scene, its
  // first element at image position `firstElement`.
  ClipFiles MakeAsScene(uint64_t index, const nlohmann::json& drawn, RunSettings s, int64_t lpm, int64_t pitch,
                        int32_t firstElement) const;
  // The image's samples from kClipStart on as the clip: cut, or taken to 8,000 Hz; the samples
  // held at full scale.
  int64_t Cut(const std::vector<int16_t>& image, int64_t origin, std::vector<int16_t>& clip) const;

  const Description& description_;
  Resampler8k resampler_;
  int digits_ = 6;
};

// The 44-byte header of a 16-bit mono WAV file and the samples, little-endian.
std::vector<uint8_t> WavBytes(const std::vector<int16_t>& samples, int32_t rate);

}  // namespace pelqor
