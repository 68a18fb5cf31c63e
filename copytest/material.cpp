#include "copytest/material.h"

#include <iterator>

namespace pelqor::copytest {

namespace {
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kLettersAndDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Prefixes as they are heard on the bands: one letter, two letters, or letter and digit /
// digit and letter (the call's own digit follows them).
constexpr std::string_view kPrefixes[] = {"K",  "W",  "N",  "G",  "F",  "I",  "M",  "AA", "AB", "KA",
                                          "KB", "KC", "WA", "WB", "DL", "DK", "DJ", "OH", "SM", "LA",
                                          "OZ", "PA", "ON", "EA", "CT", "OK", "OM", "SP", "HA", "YO",
                                          "LZ", "UA", "JA", "VK", "VE", "ZL", "9A", "S5", "E7", "4X"};

// The common words the copy test may send: the short words of a ham's exchange and everyday
// words of two to six letters, written for this program.
constexpr std::string_view kWords[] = {
    "RIG",   "ANT",   "PWR",    "NAME",  "QTH",   "WX",   "TEMP",   "DX",    "TEST",   "CQ",     "DE",    "TNX",
    "FER",   "CALL",  "RST",    "HR",    "UR",    "ES",   "GM",     "GA",    "GE",     "GN",     "OM",    "YL",
    "XYL",   "BEAM",  "DIPOLE", "WIRE",  "KEY",   "BUG",  "PADDLE", "SIGS",  "FB",     "QSB",    "QRM",   "QRN",
    "CONDX", "AGN",   "PSE",    "BK",    "SRI",   "CUL",  "HPE",    "NW",    "OP",     "HW",     "CPY",   "SOLID",
    "WATTS", "TOWER", "METER",  "BAND",  "LOG",   "QSL",  "CARD",   "BURO",  "DIRECT", "CLUB",   "NET",   "SKED",
    "RAIN",  "SNOW",  "SUN",    "CLOUD", "WIND",  "COLD", "WARM",   "HOT",   "FOG",    "STORM",  "CLEAR", "DAY",
    "NIGHT", "HOME",  "HOUSE",  "CAR",   "ROAD",  "TOWN", "CITY",   "RIVER", "LAKE",   "SEA",    "HILL",  "TREE",
    "DOG",   "CAT",   "BIRD",   "FISH",  "HORSE", "COW",  "BREAD",  "MILK",  "TEA",    "COFFEE", "WATER", "APPLE",
    "RED",   "BLUE",  "GREEN",  "BLACK", "WHITE", "GOLD", "ONE",    "TWO",   "THREE",  "FOUR",   "FIVE",  "SIX",
    "SEVEN", "EIGHT", "NINE",   "TEN",   "AND",   "THE",  "FOR",    "WITH",  "FROM",   "HAVE",   "WILL",  "GOOD",
    "NICE",  "FINE",  "WORK",   "TIME",  "YEAR",  "WEEK", "FRIEND", "HAND",  "BOOK",   "PAPER",  "TABLE", "CHAIR",
    "LIGHT", "POWER", "RADIO",  "MUSIC", "SOUND", "TONE", "SPEED",  "SLOW",  "FAST",   "LOUD",   "SOFT",  "HIGH",
    "LOW",   "LONG",  "SHORT",  "NEW",   "OLD",   "BEST"};

char Pick(CopyRandom& random, std::string_view from) { return from[random.Below(from.size())]; }
}  // namespace

std::string_view MaterialName(Material m) {
  switch (m) {
    case Material::kLetterGroups:
      return "letters";
    case Material::kMixedGroups:
      return "mixed";
    case Material::kCallSigns:
      return "calls";
    case Material::kWords:
      return "words";
  }
  return "letters";
}

bool MaterialFromName(std::string_view name, Material& m) {
  for (Material candidate : {Material::kLetterGroups, Material::kMixedGroups, Material::kCallSigns, Material::kWords})
    if (MaterialName(candidate) == name) {
      m = candidate;
      return true;
    }
  return false;
}

const std::vector<std::string_view>& WordList() {
  static const std::vector<std::string_view> words(std::begin(kWords), std::end(kWords));
  return words;
}

std::string MaterialSource::Call() {
  // prefix, one digit, a suffix of one to three letters (a one-letter suffix only after a
  // two-character prefix, as such calls are issued).
  std::string call(kPrefixes[random_.Below(std::size(kPrefixes))]);
  call += static_cast<char>('0' + random_.Below(10));
  const uint64_t suffix = call.size() >= 3 ? 1 + random_.Below(3) : 2 + random_.Below(2);
  for (uint64_t i = 0; i < suffix; ++i) call += Pick(random_, kLetters);
  return call;
}

std::string MaterialSource::Next() {
  switch (material_) {
    case Material::kCallSigns:
      return Call();
    case Material::kWords:
      return std::string(kWords[random_.Below(std::size(kWords))]);
    case Material::kLetterGroups:
    case Material::kMixedGroups: {
      const std::string_view from = material_ == Material::kLetterGroups ? kLetters : kLettersAndDigits;
      std::string group;
      for (int i = 0; i < 5; ++i) group += Pick(random_, from);
      return group;
    }
  }
  return {};
}

}  // namespace pelqor::copytest
