// Finds each played image's declared data, in order, in a recording of the sound server's
// output (raw signed 16-bit mono), and checks it sample for sample. The first few
// milliseconds of a stream may be missing from a capture; everything after them must match.
// An image named as cut:<path> was replaced while it played: it must match from its start
// for at least a tenth of a second, up to where the next sound took its place.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
constexpr size_t kHeaderBytes = 44;
constexpr size_t kProbe = 4410;           // 100 ms of distinctive signal to align on
constexpr size_t kMissingAllowed = 2205;  // 50 ms: a capture can start late

std::vector<int16_t> ReadSamples(const char* path, size_t skipBytes) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples;
  for (size_t i = skipBytes; i + 1 < bytes.size(); i += 2)
    samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
  return samples;
}
}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: sound_compare <recording.raw> <played.wav>...\n");
    return 2;
  }
  const std::vector<int16_t> recording = ReadSamples(argv[1], 0);
  std::printf("recording: %zu samples (%.2f s)\n", recording.size(), recording.size() / 44100.0);
  size_t cursor = 0;
  for (int n = 2; n < argc; ++n) {
    const std::string argument = argv[n];
    const bool cut = argument.rfind("cut:", 0) == 0;
    const std::string path = cut ? argument.substr(4) : argument;
    std::vector<int16_t> data = ReadSamples(path.c_str(), kHeaderBytes);
    // Align on the first stretch of signal after the leading silence.
    const auto first = std::find_if(data.begin() + 1, data.end(), [](int16_t s) { return s != 0; });
    if (data.end() - first < static_cast<std::ptrdiff_t>(kProbe)) {
      std::fprintf(stderr, "%s: too little signal to align on\n", path.c_str());
      return 1;
    }
    const auto found = std::search(recording.begin() + cursor, recording.end(), first, first + kProbe);
    if (found == recording.end()) {
      std::fprintf(stderr, "%s: not found in the recording\n", path.c_str());
      return 1;
    }
    const std::ptrdiff_t offset = (found - recording.begin()) - (first - data.begin());
    if (cut) {
      // Keep the stretch that was played before the replacement.
      size_t played = first - data.begin() + kProbe;
      while (played < data.size() &&
             offset + static_cast<std::ptrdiff_t>(played) < static_cast<std::ptrdiff_t>(recording.size()) &&
             recording[offset + played] == data[played])
        ++played;
      if (played < 4410 || played == data.size()) {
        std::fprintf(stderr, "%s: not a sound cut off by the next (%zu of %zu samples)\n", path.c_str(), played,
                     data.size());
        return 1;
      }
      data.resize(played);
    }
    if (offset + static_cast<std::ptrdiff_t>(data.size()) > static_cast<std::ptrdiff_t>(recording.size())) {
      std::fprintf(stderr, "%s: the recording ends before the image's end\n", path.c_str());
      return 1;
    }
    // The first position from which every sample matches.
    size_t matchFrom = data.size();
    while (matchFrom > 0 && offset + static_cast<std::ptrdiff_t>(matchFrom) - 1 >= 0 &&
           recording[offset + matchFrom - 1] == data[matchFrom - 1])
      --matchFrom;
    std::printf("%s: %zu samples%s at %.3f s; identical from sample %zu (%.1f ms missing)\n", path.c_str(), data.size(),
                cut ? " (then replaced)" : "", offset / 44100.0, matchFrom, matchFrom / 44.1);
    if (matchFrom > kMissingAllowed) {
      std::fprintf(stderr, "%s: differs at sample %zu\n", path.c_str(), matchFrom - 1);
      return 1;
    }
    cursor = static_cast<size_t>(offset) + data.size();
  }
  return 0;
}
