/*
 * Turns text into timed Morse tones and silences in a sample buffer. ToKeyerCodes reduces UTF-8 to
 * 8-bit codes, SendText looks each code up in the Morse table, and SendChar breaks the pattern
 * into dits and dahs, which both go through SendElement. Tones and spaces start at the shared
 * write position and then move it on, so the order of calls is the order in time.
 */
#include "synth/keyer.h"

#include <algorithm>
#include <bit>
#include <string>

#include "core/errors.h"
#include "core/rounding.h"
#include "core/text_conversion.h"
#include "synth/element.h"
#include "synth/figures.h"

namespace pelqor {

MorseTableType MakeMorseTable() {
  MorseTableType table{};
  constexpr struct {
    const char* characters;  // the codes that share the pattern (ISO 8859-1)
    int32_t pattern;
  } kPatterns[] = {
      {"Aa", 5},  {"Bb", 24},       {"Cc", 26},       {"Dd", 12},       {"Ee", 2},        {"Ff", 18}, {"Gg", 14},
      {"Hh", 16}, {"Ii", 4},        {"Jj", 23},       {"Kk", 13},       {"Ll", 20},       {"Mm", 7},  {"Nn", 6},
      {"Oo", 15}, {"Pp", 22},       {"Qq", 29},       {"Rr", 10},       {"Ss", 8},        {"Tt", 3},  {"Uu", 9},
      {"Vv", 17}, {"Ww", 11},       {"Xx", 25},       {"Yy", 27},       {"Zz", 28},       {"0", 63},  {"1", 47},
      {"2", 39},  {"3", 35},        {"4", 33},        {"5", 32},        {"6", 48},        {"7", 56},  {"8", 60},
      {"9", 62},  {"\xC4\xE4", 21}, {"\xC5\xE5", 45}, {"\xD6\xF6", 30}, {"\xDC\xFC", 19}, {" ", 1},   {"!", 38},
      {"*", 2},   {",", 115},       {".", 85},        {"/", 50},        {"?", 76},        {"@", 42},
  };
  for (const auto& entry : kPatterns) {
    // The cast keeps codes from 0x80 up, such as \xC4, from indexing below zero where char is
    // signed.
    for (const char* c = entry.characters; *c != '\0'; ++c) table[static_cast<unsigned char>(*c)] = entry.pattern;
  }
  return table;
}

std::string ToKeyerCodes(std::string_view utf8) {
  std::string codes;
  codes.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    bool valid = length > 0 && i + length <= utf8.size();
    uint32_t codePoint = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      valid = (next & 0xC0) == 0x80;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (!valid) {
      // One zero per bad byte, then a fresh start at the next: a text ending in the bytes E2 82
      // gives two zeros.
      codes.push_back('\0');
      ++i;
      continue;
    }
    // Overlong forms of Latin-1 characters are not those characters.
    const bool overlong =
        (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000) || (length == 2 && codePoint < 0x80);
    // The bytes C3 84 give (0x03 << 6) | 0x04 = 0xC4, the Latin-1 code that the table lists.
    codes.push_back(!overlong && codePoint <= 0xFF ? static_cast<char>(codePoint) : '\0');
    i += length;
  }
  return codes;
}

int32_t Keyer::DotLength() {
  const int32_t speed = StrToInt(panel_.CWSpeed());
  if (speed == 0) RaiseDivisionByZero();
  if (speed < kSlowestSpeed) {
    throw PelqorError("CW speed " + std::to_string(speed) + " is out of range: use " + std::to_string(kSlowestSpeed) +
                      " letters per minute or more");
  }
  // A speed of 60 gives 4410 samples; 80 gives 3307.5, which becomes 3308.
  return Low32(Round(264600.0L / speed));
}

void Keyer::SendElement(SoundBuffer& buffer, int32_t bodyDots, int32_t amplitude) {
  ElementShape shape{};
  shape.chirpDivisor = panel_.ChirpBox1() ? 100 : 1000000;
  shape.pitch = StrToInt(panel_.CWpitch());
  // DotLength may throw, which at this point still leaves the buffer and the write position as
  // they were.
  shape.dotLength = DotLength();
  shape.body = bodyDots * shape.dotLength;
  shape.ramp = RampLength;
  shape.amplitude = amplitude;
  if (!planOnly) KeyElement(buffer, WritePos, shape, window);
  // With a dot of 2205 and a ramp of 2250, a dit from position 0 ends at 4454 although the next
  // element starts at 4410, so Furthest must take in the tone's end too.
  const int32_t toneEnd = WritePos + shape.body + shape.ramp - 1;
  const int32_t silenceEnd = shape.dotLength > shape.ramp ? WritePos + shape.body + shape.dotLength : toneEnd;
  Furthest = std::max({Furthest, toneEnd, silenceEnd});
  // Told before the write position moves, so that it gets the element's start.
  if (observer != nullptr && !planOnly) observer->Keyed(buffer, WritePos, shape);
  WritePos += shape.body + shape.dotLength;
  Published();
}

void Keyer::Published() {
  // Every later element and space starts at the write position or beyond.
  if (finalBefore != nullptr) finalBefore->Publish(WritePos);
}

void Keyer::SendDit(SoundBuffer& buffer, int32_t amplitude) { SendElement(buffer, 1, amplitude); }
void Keyer::SendDah(SoundBuffer& buffer, int32_t amplitude) { SendElement(buffer, 3, amplitude); }

void Keyer::SendDotSpace(SoundBuffer& buffer) {
  // From the keying limit on a dot space writes one zero and no longer advances.
  const int32_t d = WritePos < kKeyingLimit ? DotLength() : 0;
  if (!planOnly) ClearWithin(buffer, WritePos, WritePos + d, window);
  Furthest = std::max(Furthest, WritePos + d);
  WritePos += d;
  Published();
}

void Keyer::SendChar(SoundBuffer& buffer, int32_t pattern, int32_t amplitude) {
  if (pattern == 0) {
    SendDotSpace(buffer);
    return;
  }
  // The highest set bit is the marker: 26 is 11010, so the marker is bit 4 and dash, dot, dash,
  // dot follow. The word space, 1, has its marker at bit 0 and keys no element.
  const int marker = 31 - std::countl_zero(static_cast<uint32_t>(pattern));
  for (int bit = marker - 1; bit >= 0; --bit) {
    if (WritePos > kKeyingLimit) break;
    if ((pattern >> bit) & 1) {
      SendDah(buffer, amplitude);
    } else {
      SendDit(buffer, amplitude);
    }
  }
  // With the dot of silence that follows each element, these two make three between letters; a
  // word space adds two more, making five.
  SendDotSpace(buffer);
  SendDotSpace(buffer);
}

void Keyer::SendText(SoundBuffer& buffer, std::string_view codes, int32_t amplitude) {
  for (char code : codes) SendChar(buffer, MorseTable[static_cast<unsigned char>(code)], amplitude);
  SendDotSpace(buffer);
}

}  // namespace pelqor
