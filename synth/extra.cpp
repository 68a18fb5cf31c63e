/*
 * Lays out a run's sound as 16-bit words that double as a WAV file in memory, and adds a steady
 * carrier to it. The length stored in the header words decides how much of the buffer is read
 * back: the byte view is cut to it, and the stereo copy is sized from that view. The header has to
 * be written before the length, since writing it again resets the size fields. The carrier is kept
 * as one period indexed by distance from kSignalStart, which keeps image, wide mix and lead-in in
 * phase.
 */
#include "synth/extra.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "core/extended_math.h"
#include "core/rounding.h"

namespace pelqor {

const std::array<uint16_t, 24> HeaderImage = {
    0x4952, 0x4646, 0x0024, 0x0001, 0x4157, 0x4556, 0x6D66, 0x2074, 0x0010, 0x0000, 0x0001, 0x0001,
    0xAC44, 0x0000, 0x5888, 0x0001, 0x0002, 0x0010, 0x6164, 0x6174, 0x0000, 0x0001, 0x8230, 0x0000,
};

void WriteHeader(SoundBuffer& image) {
  // The cast keeps the bit pattern, so 0x8230 is stored as -32,208.
  for (size_t i = 0; i < HeaderImage.size(); ++i) image[i] = static_cast<int16_t>(HeaderImage[i]);
}

void WriteDataLength(SoundBuffer& image, uint32_t dataLength) {
  const uint32_t chunkSize = dataLength + 36;
  image[20] = static_cast<int16_t>(dataLength & 0xFFFF);
  image[21] = static_cast<int16_t>(dataLength >> 16);
  image[2] = static_cast<int16_t>(chunkSize & 0xFFFF);
  image[3] = static_cast<int16_t>(chunkSize >> 16);
}

uint32_t DeclaredDataLength(const SoundBuffer& image) {
  // Going through uint16_t stops sign extension: a low word of 0x8000 would otherwise fill the
  // upper half with ones.
  return static_cast<uint16_t>(image[20]) | (static_cast<uint32_t>(static_cast<uint16_t>(image[21])) << 16);
}

CarrierTone CarrierOf(int32_t hz, int32_t db, int32_t wantedAmplitude) {
  constexpr long double kLn10 = 2.302585092994045684017991454684364208L;
  // The empty period returned here is what the other carrier functions take as no carrier.
  if (hz <= 0) return {};
  // Decibels become an amplitude ratio as 10^(db/20): -20 dB against 8,000 gives 800.
  CarrierTone carrier{
      hz, static_cast<long double>(wantedAmplitude) * ExtendedExp(static_cast<long double>(db) / 20.0L * kLn10)};
  // 700 Hz repeats after 44,100 / 700 = 63 samples, while 701 Hz needs all 44,100.
  const int32_t length = kSampleRate / std::gcd(hz, kSampleRate);
  carrier.period.resize(static_cast<size_t>(length));
  constexpr int32_t kBlock = 1024;
  const long double step = kTwoPi * static_cast<long double>(hz) / kSampleRate;
  const long double c1 = ExtendedCos(step), s1 = ExtendedSin(step);
  for (int32_t blockStart = 0; blockStart < length; blockStart += kBlock) {
    // The phase at the block's start with its whole cycles taken away exactly.
    const int64_t turn = (static_cast<int64_t>(hz) * blockStart) % kSampleRate;
    // For 701 Hz at sample 1,024, turn is 717,824 mod 44,100 = 12,224. Starting each block from a
    // fresh sine and cosine keeps the rotation's rounding error from building up over the whole
    // period.
    const long double phase = kTwoPi * static_cast<long double>(turn) / kSampleRate;
    long double c = ExtendedCos(phase), s = ExtendedSin(phase);
    for (int32_t k = blockStart; k < blockStart + kBlock && k < length; ++k) {
      carrier.period[static_cast<size_t>(k)] = Low16(Round(carrier.amplitude * s));
      // The new cosine waits in nc because the sine's update still needs the old one.
      const long double nc = c * c1 - s * s1;
      s = s * c1 + c * s1;
      c = nc;
    }
  }
  return carrier;
}

void AddCarrierWithin(SoundBuffer& image, const CarrierTone& carrier, int32_t first, int32_t last) {
  if (carrier.period.empty()) return;
  first = std::max(first, kSignalStart);
  last = std::min(last, kBufferSize - 1);
  const auto length = static_cast<int32_t>(carrier.period.size());
  // The index comes from the position, not from the call: with a period of 63, first = 100 starts
  // at 77 mod 63 = 14, so adjoining stretches join without a jump.
  int32_t k = first > last ? 0 : (first - kSignalStart) % length;
  for (int32_t p = first; p <= last; ++p) {
    image[static_cast<size_t>(p)] = AddWrapped(image[static_cast<size_t>(p)], carrier.period[static_cast<size_t>(k)]);
    if (++k == length) k = 0;
  }
}

void AddCarrierWithin(std::span<double> wide, const CarrierTone& carrier, int32_t first, int32_t last) {
  if (carrier.period.empty()) return;
  first = std::max(first, kSignalStart);
  // The span's own size is the limit here, and an empty span gives last = -1, so nothing is added.
  last = std::min(last, static_cast<int32_t>(wide.size()) - 1);
  const auto length = static_cast<int32_t>(carrier.period.size());
  int32_t k = first > last ? 0 : (first - kSignalStart) % length;
  for (int32_t p = first; p <= last; ++p) {
    wide[static_cast<size_t>(p)] += carrier.period[static_cast<size_t>(k)];
    if (++k == length) k = 0;
  }
}

std::vector<int16_t> CarrierLeadIn(const CarrierTone& carrier) {
  if (carrier.period.empty()) return {};
  const auto length = static_cast<int32_t>(carrier.period.size());
  std::vector<int16_t> samples(static_cast<size_t>(kCarrierLeadIn));
  // Position n of the lead-in is kCarrierLeadIn - n positions before the signal's first.
  for (int32_t n = 0; n < kCarrierLeadIn; ++n) {
    // C++'s remainder keeps the negative sign, hence the added length and second remainder. With a
    // period of 63, the last n gives -1 and so index 62, right before the signal's index 0.
    const int32_t k = ((n - kCarrierLeadIn) % length + length) % length;
    samples[static_cast<size_t>(n)] = carrier.period[static_cast<size_t>(k)];
  }
  return samples;
}

std::span<const uint8_t> DeclaredImage(const SoundBuffer& image) {
  constexpr size_t kHeaderBytes = 2 * kFirstDataWord;
  constexpr size_t kBufferBytes = sizeof(SoundBuffer);
  const size_t bytes = std::min<size_t>(kHeaderBytes + DeclaredDataLength(image), kBufferBytes);
  return {reinterpret_cast<const uint8_t*>(image.data()), bytes};
}

std::vector<uint8_t> StereoImageBytes(const SoundBuffer& image, const SoundBuffer& right, int32_t lastRight) {
  const std::span<const uint8_t> mono = DeclaredImage(image);
  // The view holds at least the 44 header bytes, so the subtraction can't underflow; an odd last
  // byte is dropped.
  const size_t frames = (mono.size() - 2 * kFirstDataWord) / 2;
  std::vector<uint8_t> bytes(2 * kFirstDataWord + 4 * frames);
  std::memcpy(bytes.data(), image.data(), 2 * kFirstDataWord);
  const auto put = [&](size_t word, uint32_t value) {
    bytes[2 * word] = static_cast<uint8_t>(value);
    bytes[2 * word + 1] = static_cast<uint8_t>(value >> 8);
  };
  // Taken from the frames copied, not from the declared length, so the header matches the data
  // even when the view was cut at the buffer's end.
  const uint32_t dataLength = static_cast<uint32_t>(4 * frames);
  const uint32_t chunkSize = dataLength + 36;
  put(2, chunkSize & 0xFFFF);
  put(3, chunkSize >> 16);
  put(11, 2);                // channels
  put(14, 176400 & 0xFFFF);  // bytes per second
  put(15, 176400 >> 16);
  put(16, 4);  // bytes per frame
  put(20, dataLength & 0xFFFF);
  put(21, dataLength >> 16);
  // Frame k is the mono image's data word at position 22 + k and the right ear's there.
  const size_t ownFirst = kSignalStart, ownLast = static_cast<size_t>(std::max(lastRight, kSignalStart - 1));
  auto* const out = reinterpret_cast<int16_t*>(bytes.data() + 2 * kFirstDataWord);
  for (size_t k = 0; k < frames; ++k) {
    const size_t position = kFirstDataWord + k;
    const int16_t left = image[position];
    out[2 * k] = left;
    // A lastRight below 23, even a negative one, was raised to 22 before the conversion to size_t,
    // so the right channel is then 0 from position 23 on.
    out[2 * k + 1] = position < ownFirst ? left : position <= ownLast ? right[position] : int16_t{0};
  }
  return bytes;
}

}  // namespace pelqor
