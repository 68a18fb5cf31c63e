// The sound images: three fixed sample buffers, the WAV header every image starts with,
// and the header's size fields.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "core/constants.h"

namespace pelqor {

static_assert(std::endian::native == std::endian::little,
              "an image is played and written as its in-memory bytes, which WAV wants little-endian");

constexpr int32_t kBufferSize = 1000002;  // samples per buffer, positions 0 .. 1,000,001
constexpr int32_t kSignalStart = 23;      // first position of every run's signal
constexpr int32_t kFirstDataWord = 22;    // the image's data chunk starts here (-32,208)
constexpr int32_t kKeyingLimit = 900000;  // no element starts beyond this position

using SoundBuffer = std::array<int16_t, kBufferSize>;

// The 24 words that start-up writes into positions 0 .. 23 of both test images.
extern const std::array<uint16_t, 24> HeaderImage;

// Start-up: the header into both test images. `QrmBuffer` gets none.
void WriteHeader(SoundBuffer& image);

// The data length L in bytes (words 20, 21) and the RIFF chunk size L + 36 (words 2, 3).
void WriteDataLength(SoundBuffer& image, uint32_t dataLength);
uint32_t DeclaredDataLength(const SoundBuffer& image);

// The channel's steady carrier (a station tuning up on the frequency): an unkeyed sine of `hz`
// whole Hz and `amplitude` sample units, its phase 0 at the first position of the signal. Its
// samples repeat after 44,100 / gcd(hz, 44,100) positions: one period is made once, each sample
// rounded (the sine by rotation from a value the extended helpers give at every 1,024th), and a
// sample depends on its position only, so that a run adding it stretch by stretch makes the same
// image as one adding it at once.
struct CarrierTone {
  int32_t hz = 0;  // 0: none
  long double amplitude = 0.0L;
  std::vector<int16_t> period;
};
// A carrier `db` dB against the wanted station's key-down tone of `wantedAmplitude`.
CarrierTone CarrierOf(int32_t hz, int32_t db, int32_t wantedAmplitude);
// Adds the carrier to positions first .. last, wrapping to 16 bits as every stage's sum does.
void AddCarrierWithin(SoundBuffer& image, const CarrierTone& carrier, int32_t first, int32_t last);
// The same into a wide mix indexed by position (as the image is), summed exactly: nothing wraps.
void AddCarrierWithin(std::span<double> wide, const CarrierTone& carrier, int32_t first, int32_t last);
// The carrier was on before the run began: the second before the signal's first position, which the
// receiver's filter hears before the image so that the image starts with the carrier settled in it
// (a filter starting from rest on a carrier at full strength rings for tens of milliseconds, a notch
// among them). Empty without a carrier.
constexpr int32_t kCarrierLeadIn = kSampleRate;
std::vector<int16_t> CarrierLeadIn(const CarrierTone& carrier);

// The bytes that playback reads: the 44-byte header and the declared data, never past the buffer.
std::span<const uint8_t> DeclaredImage(const SoundBuffer& image);

// Binaural images: two channels, 44,100 frames per second, 16 bits. The bytes of the stereo image
// of a mono image as it is declared: its header with two channels (block align 4, byte rate
// 176,400, data length and chunk size doubled), then every data word of the mono image as a frame
// whose left sample is that word and whose right sample is `right`'s at the same position for the
// positions 23 .. lastRight (the first data word, -32,208, in both, and 0 in the right beyond).
std::vector<uint8_t> StereoImageBytes(const SoundBuffer& image, const SoundBuffer& right, int32_t lastRight);

}  // namespace pelqor
