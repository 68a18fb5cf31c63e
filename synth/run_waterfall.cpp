#include "synth/run_waterfall.h"

#include <cctype>
#include <cstring>
#include <sstream>

#include "core/errors.h"
#include "core/text_conversion.h"
#include "filter/cw_filter.h"
#include "synth/extra.h"
#include "synth/figures.h"

namespace pelqor {

std::string CallOfText(const std::string& text) {
  std::istringstream words(text);
  std::string word, first;
  while (words >> word) {
    if (first.empty()) first = word;
    bool letter = false, digit = false;
    for (unsigned char c : word) {
      letter = letter || std::isalpha(c);
      digit = digit || std::isdigit(c);
    }
    if (letter && digit) return word.substr(0, 10);
  }
  return first.empty() ? "?" : first.substr(0, 10);
}

std::optional<std::array<double, 2>> PassbandOf(const RunSettings& settings) {
  if (settings.receiverFilter == ReceiverFilter::Cw) {
    const double centre = settings.cwCentreHz > 0 ? settings.cwCentreHz : WantedPitchHeard(settings.pitch);
    const CwFilter filter = DesignCwFilter(settings.cwShape, centre, settings.cwWidthHz, 1.0);
    return std::array<double, 2>{filter.lowEdgeHz, filter.highEdgeHz};
  }
  if (settings.filter) return std::array<double, 2>{0.0, settings.bandwidthHz};
  return std::nullopt;
}

WaterfallMarks MarksOfRun(const RunSettings& settings) {
  WaterfallMarks marks;
  marks.stations.push_back({WantedPitchHeard(settings.pitch), CallOfText(settings.text)});
  if (settings.qrm) {
    try {
      marks.stations.push_back({HeardFrequency(StrToInt(settings.qrmPitch)), "QRM"});
    } catch (const PelqorError&) {
      // A pitch the keyer could not read keyed nothing: nothing to mark.
    }
  }
  marks.passbandHz = PassbandOf(settings);
  return marks;
}

std::vector<int16_t> ImageSamples(std::span<const uint8_t> image) {
  const size_t from = 2 * static_cast<size_t>(kSignalStart);
  if (image.size() <= from) return {};
  std::vector<int16_t> samples((image.size() - from) / 2);
  std::memcpy(samples.data(), image.data() + from, samples.size() * 2);
  return samples;
}

WaterfallSpectrum RunWaterfall(const RunSettings& settings, std::span<const uint8_t> image) {
  const auto passband = PassbandOf(settings);
  return ComputeWaterfall(ImageSamples(image), WaterfallTopFor(passband ? (*passband)[1] : 0.0));
}

}  // namespace pelqor
