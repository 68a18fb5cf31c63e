/*
 * Keeps the WAV header inside the sample buffer itself: the lengths are stored as pairs of 16-bit
 * words, low word first, and read back to decide how many bytes of the buffer count as the image.
 */
#include "synth/extra.h"

#include <algorithm>

namespace pelqor {

const std::array<uint16_t, 24> HeaderImage = {
    0x4952, 0x4646, 0x0024, 0x0001, 0x4157, 0x4556, 0x6D66, 0x2074, 0x0010, 0x0000, 0x0001, 0x0001,
    0xAC44, 0x0000, 0x5888, 0x0001, 0x0002, 0x0010, 0x6164, 0x6174, 0x0000, 0x0001, 0x8230, 0x0000,
};

void WriteHeader(SoundBuffer& image) {
  // Reaches position 23, the first of the signal, so a call after a run is keyed would overwrite
  // its first sample.
  for (size_t i = 0; i < HeaderImage.size(); ++i) image[i] = static_cast<int16_t>(HeaderImage[i]);
}

void WriteDataLength(SoundBuffer& image, uint32_t dataLength) {
  // The RIFF size leaves out its own first 8 bytes: 44 header bytes less 8 is 36.
  const uint32_t chunkSize = dataLength + 36;
  image[20] = static_cast<int16_t>(dataLength & 0xFFFF);
  image[21] = static_cast<int16_t>(dataLength >> 16);
  image[2] = static_cast<int16_t>(chunkSize & 0xFFFF);
  image[3] = static_cast<int16_t>(chunkSize >> 16);
}

uint32_t DeclaredDataLength(const SoundBuffer& image) {
  // The casts to uint16_t stop sign extension: 100,000 is stored as -31,072 and 1, and a negative
  // low word would otherwise set all the upper bits.
  return static_cast<uint16_t>(image[20]) | (static_cast<uint32_t>(static_cast<uint16_t>(image[21])) << 16);
}

std::span<const uint8_t> DeclaredImage(const SoundBuffer& image) {
  constexpr size_t kHeaderBytes = 2 * kFirstDataWord;
  constexpr size_t kBufferBytes = sizeof(SoundBuffer);
  // A declared length above 1,999,960 is cut to the buffer's 2,000,004 bytes.
  const size_t bytes = std::min<size_t>(kHeaderBytes + DeclaredDataLength(image), kBufferBytes);
  return {reinterpret_cast<const uint8_t*>(image.data()), bytes};
}

}  // namespace pelqor
