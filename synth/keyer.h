// The keyer: the Morse table, the keying shapes and the routines that key a text element by
// element into a buffer from the shared write position.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/progress.h"
#include "synth/element.h"
#include "synth/extra.h"
#include "synth/panel.h"

namespace pelqor {

class ElementObserver;  // figures.h

// One entry per 8-bit code: 0 for no pattern, otherwise a marker bit above the elements
// (1 a dash, 0 a dot, sent from the marker downwards). 1 alone is the word space.
using MorseTableType = std::array<int32_t, 256>;
MorseTableType MakeMorseTable();

// Rise and fall length in samples of each keying shape, by keying1 index:
// "Hard", "Normal", "Soft", "Ringing", "Chirp".
constexpr std::array<int32_t, 5> kKeyingRamps = {25, 200, 700, 1250, 2250};
constexpr std::array<const char*, 5> kKeyingNames = {"Hard", "Normal", "Soft", "Ringing", "Chirp"};
constexpr int32_t kStartUpRamp = 250;  // belongs to no shape; the first choice of the user replaces it

// Slowest speed whose longest element with its silence, and the data that playback reads
// after it, still fit in the buffer (letters per minute).
constexpr int32_t kSlowestSpeed = 11;

// A UTF-8 text as the keyer's 8-bit codes: ISO 8859-1 characters keep their code; anything else
// (other characters, broken UTF-8) becomes 0, a code without a pattern.
std::string ToKeyerCodes(std::string_view utf8);

// The keying routines. They read the speed, pitch and chirp from the panel at every element and
// advance the write position they share with the other stages by what they key.
class Keyer {
 public:
  Keyer(PanelSettings& panel, int32_t& writePos, const int32_t& rampLength, const MorseTableType& morseTable)
      : panel_(panel), WritePos(writePos), RampLength(rampLength), MorseTable(morseTable) {}

  void SendDotSpace(SoundBuffer& buffer);
  void SendDit(SoundBuffer& buffer, int32_t amplitude);
  void SendDah(SoundBuffer& buffer, int32_t amplitude);
  void SendChar(SoundBuffer& buffer, int32_t pattern, int32_t amplitude);
  void SendText(SoundBuffer& buffer, std::string_view codes, int32_t amplitude);  // 8-bit codes

  // The dot length in samples from CWSpeed, read now.
  int32_t DotLength();

  // Told about every element keyed, when set (the figures of a run); nothing else changes.
  ElementObserver* observer = nullptr;

  // The furthest position keyed (tone or silence) since it was last set, so that a run can clear
  // what lies beyond its own keying. A ramp longer than the dot rings past the write position.
  int32_t Furthest = 0;

  // While set, keying only advances the write position and Furthest: no sample is written and
  // the observer is not told. A run learns so where its keying will end before it keys.
  bool planOnly = false;
  // The positions the keying writes; the rest it only times. Two keyers with windows that
  // part the buffer key a text on two cores to the samples of one.
  WriteWindow window;
  // When set, told after every element and space the position before which the keying has
  // written its last sample, for a stage that follows the keying on another core.
  Progress* finalBefore = nullptr;

 private:
  void SendElement(SoundBuffer& buffer, int32_t bodyDots, int32_t amplitude);
  void Published();

  PanelSettings& panel_;
  int32_t& WritePos;
  const int32_t& RampLength;
  const MorseTableType& MorseTable;
};

}  // namespace pelqor
