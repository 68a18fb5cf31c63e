/*
 * Turns a finished run into what a waterfall display needs: the spectrum of its samples, and marks
 * naming its stations and passband. The spectrum's upper limit and a run's marked passband both
 * come from PassbandOf, so the two agree. A scene's marks take their passband from the caller
 * instead. The functions keep no state between calls and can be called in any order.
 */
#include "synth/run_waterfall.h"

#include <cctype>
#include <cstring>
#include <sstream>
#include <vector>

#include "core/errors.h"
#include "core/text_conversion.h"
#include "filter/cw_filter.h"
#include "synth/extra.h"
#include "synth/figures.h"
#include "synth/scene_run.h"

namespace pelqor {

std::string CallOfText(const std::string& text) {
  std::istringstream words(text);
  std::vector<std::string> all;
  for (std::string word; words >> word;) all.push_back(word);
  const auto callLike = [](const std::string& word) {
    bool letter = false, digit = false;
    // Unsigned because isalpha and isdigit are undefined for negative values, which a plain char
    // can hold for non-ASCII text.
    for (unsigned char c : word) {
      letter = letter || std::isalpha(c);
      digit = digit || std::isdigit(c);
    }
    return letter && digit;
  };
  // "QX1AB DE QX2CD": the station that sends is the one after DE.
  for (size_t i = 0; i + 1 < all.size(); ++i)
    if ((all[i] == "DE" || all[i] == "de") && callLike(all[i + 1])) return all[i + 1].substr(0, 10);
  // Reached also when the word after DE is not call-like. "5NN" passes the test too, so in "5NN DE
  // QX2CD" only the DE search above picks QX2CD.
  for (const std::string& word : all)
    if (callLike(word)) return word.substr(0, 10);
  return all.empty() ? "?" : all.front().substr(0, 10);
}

std::string CallOfStation(const Station& station, std::optional<uint64_t> seed) {
  if (!station.call.empty()) return station.call;
  // A station with neither text nor random calls falls through to CallOfText, which gives "?".
  if (station.text.empty() && station.randomCalls > 0) return seed ? CallOfText(StationText(station, *seed)) : "random";
  return CallOfText(station.text);
}

WaterfallMarks MarksOfScene(const Scene& scene, double centreHz, std::optional<std::array<double, 2>> passband) {
  WaterfallMarks marks;
  for (size_t i = 0; i < scene.stations.size(); ++i) {
    const Station& station = scene.stations[i];
    // The seed depends on the index i, so reordering the stations can change the random call
    // shown.
    marks.stations.push_back(
        {static_cast<double>(StationPitch(station, centreHz)), CallOfStation(station, StationSeed(scene, i))});
  }
  marks.passbandHz = passband;
  return marks;
}

std::optional<std::array<double, 2>> PassbandOf(const RunSettings& settings) {
  if (settings.receiverFilter == ReceiverFilter::Cw) {
    // The filter is designed again just to read its edges.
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
  // Integer division drops an odd last byte.
  std::vector<int16_t> samples((image.size() - from) / 2);
  std::memcpy(samples.data(), image.data() + from, samples.size() * 2);
  return samples;
}

WaterfallSpectrum RunWaterfall(const RunSettings& settings, std::span<const uint8_t> image) {
  const auto passband = PassbandOf(settings);
  return ComputeWaterfall(ImageSamples(image), WaterfallTopFor(passband ? (*passband)[1] : 0.0));
}

}  // namespace pelqor
