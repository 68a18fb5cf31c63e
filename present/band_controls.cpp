/*
 * Translates between a test's band settings and what the band controls show. BandChoiceTexts lays
 * out each list, BandControlValue tells which entry or number stands for the settings, and
 * WithBandControl takes an entry's index or a typed text back into a changed copy of them. The
 * three share nothing but the order of entries, so a change to one list's order has to be made in
 * all of them. The band and level lists end in an entry for values no other entry holds; it can be
 * shown but not picked.
 */
#include "present/band_controls.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace pelqor::present {

namespace {

// The levels listed, S-units as a meter's scale marks them, then dBm.
struct ListedLevel {
  const char* text;
  double dbm;
};
// The place in this table fixes the place in the list: level i is entry i + 1, after the entry
// "from the power". S1 to S9 lie 6 dB apart, the levels above S9 10 dB.
constexpr ListedLevel kLevels[] = {{"S1", -121},   {"S2", -115},   {"S3", -109},  {"S4", -103}, {"S5", -97},
                                   {"S6", -91},    {"S7", -85},    {"S8", -79},   {"S9", -73},  {"S9+10", -63},
                                   {"S9+20", -53}, {"S9+30", -43}, {"S9+40", -33}};
constexpr const char* kFromPower = "from the power";

// "%g" drops trailing zeros, so -73.0 becomes "-73", the form used both in the list and in the
// stored settings.
std::string Dbm(double dbm) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", dbm);
  return text;
}

// The number must fill the whole text: "12.5" stops at the point and is refused, as are an empty
// text, a leading space or plus sign, and a number too large for int.
std::optional<int> Whole(std::string_view text, BandNumberRange range) {
  int value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || stop != text.data() + text.size() || value < range.low || value > range.high)
    return std::nullopt;
  return value;
}

int LevelIndex(const std::string& level) {
  if (level.empty()) return 0;
  const std::optional<double> dbm = DecimalOfText(level);
  // Exact comparison works because the table holds whole numbers, which a double stores exactly.
  // "-73" matches S9 at i = 8 and gives entry 9, while -70 matches nothing and gives 14, the last.
  for (size_t i = 0; i < std::size(kLevels); ++i)
    if (dbm && *dbm == kLevels[i].dbm) return static_cast<int>(i) + 1;
  return static_cast<int>(std::size(kLevels)) + 1;  // the level of a file
}

template <typename Choice>
std::vector<std::string> Names() {
  // The two ends come from separate calls, so NamesOf must give access to the same storage each
  // time, not a fresh container.
  return {NamesOf<Choice>().begin(), NamesOf<Choice>().end()};
}

}  // namespace

bool IsBandNumber(BandControl control) {
  return control == BandControl::Month || control == BandControl::LocalTime || control == BandControl::NoiseFigure;
}

// `test` must be 0 or 1, as it is not checked. A's names come first, then B's: Band of test B is 1
// * 10 + 1 = 11. The returned view points into the static strings, which are built once and never
// changed.
std::string_view BandControlName(BandControl control, int test) {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const char* letter : {"A", "B"})
      for (std::string_view name : kBandControlNames) all.push_back(std::string(name) + letter);
    return all;
  }();
  return names[static_cast<size_t>(test) * std::size(kBandControlNames) + static_cast<size_t>(control)];
}

std::optional<BandControl> BandControlNamed(std::string_view name) {
  if (!name.ends_with('A') && !name.ends_with('B')) return std::nullopt;
  name.remove_suffix(1);
  // The index is cast straight to BandControl, so kBandControlNames must keep the enum's order.
  for (size_t i = 0; i < std::size(kBandControlNames); ++i)
    if (kBandControlNames[i] == name) return static_cast<BandControl>(i);
  return std::nullopt;
}

std::vector<std::string> BandChoiceTexts(BandControl control) {
  std::vector<std::string> texts;
  switch (control) {
    case BandControl::Preset:
      texts.emplace_back("-");
      for (const BandPreset& preset : BandPresets()) texts.emplace_back(preset.label);
      break;
    case BandControl::Band:
      texts.emplace_back("off");
      for (const AmateurBand& band : AmateurBands()) texts.emplace_back(band.name);
      texts.emplace_back("MHz (set-up)");
      break;
    case BandControl::Environment:
      texts = Names<NoiseEnvironment>();
      break;
    case BandControl::Place:
      texts = Names<NoisePlace>();
      break;
    case BandControl::Decile:
      texts = Names<NoiseDecile>();
      break;
    case BandControl::Signal:
    case BandControl::Qrm:
      texts.emplace_back(kFromPower);
      for (const ListedLevel& level : kLevels)
        texts.push_back(std::string(level.text) + " (" + Dbm(level.dbm) + " dBm)");
      texts.emplace_back("dBm (set-up)");
      break;
    case BandControl::Month:
    case BandControl::LocalTime:
    case BandControl::NoiseFigure:
      break;
  }
  return texts;
}

BandNumberRange BandNumberRangeOf(BandControl control) {
  switch (control) {
    case BandControl::Month:
      return {kMonthFirst, kMonthLast};
    case BandControl::LocalTime:
      return {0, 24};
    // Only the noise figure is meant here; a list control would get this range too, but has no use
    // for it.
    default:
      return {0, static_cast<int>(kNoiseFigureHighestDb)};
  }
}

int BandControlValue(const BandSettings& s, BandControl control) {
  const auto whole = [](const std::string& text) {
    const std::optional<double> value = DecimalOfText(text);
    return value ? static_cast<int>(std::floor(*value)) : 0;
  };
  switch (control) {
    case BandControl::Preset:
      // A preset counts as chosen when applying it to a copy changes nothing. Editing a setting it
      // fixes therefore brings back entry 0, and the first of several matches wins.
      for (size_t i = 0; i < BandPresets().size(); ++i) {
        BandSettings preset = s;
        ApplyBandPreset(BandPresets()[i], preset);
        if (preset == s) return static_cast<int>(i) + 1;
      }
      return 0;
    case BandControl::Band: {
      if (!BandOn(s)) return 0;
      for (size_t i = 0; i < AmateurBands().size(); ++i)
        if (AmateurBands()[i].name == s.band) return static_cast<int>(i) + 1;
      // The band is on but its name is not in the table, so the last entry stands for it.
      return static_cast<int>(AmateurBands().size()) + 1;
    }
    case BandControl::Environment:
      return static_cast<int>(s.environment);
    case BandControl::Place:
      return static_cast<int>(s.place);
    case BandControl::Decile:
      return static_cast<int>(s.decile);
    case BandControl::Month:
      return s.month;
    case BandControl::LocalTime:
      return whole(s.localTime);
    case BandControl::NoiseFigure:
      return whole(s.noiseFigureDb);
    case BandControl::Signal:
      return LevelIndex(s.signalDbm);
    case BandControl::Qrm:
      return LevelIndex(s.qrmDbm);
  }
  return 0;
}

std::optional<BandSettings> WithBandControl(BandSettings s, BandControl control, int index, std::string_view text) {
  const auto listed = [&](size_t count) { return index >= 0 && static_cast<size_t>(index) < count; };
  switch (control) {
    case BandControl::Preset:
      // Entry 0, "-", only shows that no preset matches, so picking it is refused.
      if (index < 1 || !listed(BandPresets().size() + 1)) return std::nullopt;
      ApplyBandPreset(BandPresets()[static_cast<size_t>(index - 1)], s);
      return s;
    case BandControl::Band:
      // The count covers "off" and the named bands, which leaves out the last entry.
      if (!listed(AmateurBands().size() + 1)) return std::nullopt;
      s.band = index == 0 ? "off" : std::string(AmateurBands()[static_cast<size_t>(index - 1)].name);
      return s;
    case BandControl::Environment:
      if (!listed(NamesOf<NoiseEnvironment>().size())) return std::nullopt;
      s.environment = static_cast<NoiseEnvironment>(index);
      return s;
    case BandControl::Place:
      if (!listed(NamesOf<NoisePlace>().size())) return std::nullopt;
      s.place = static_cast<NoisePlace>(index);
      return s;
    case BandControl::Decile:
      if (!listed(NamesOf<NoiseDecile>().size())) return std::nullopt;
      s.decile = static_cast<NoiseDecile>(index);
      return s;
    case BandControl::Signal:
    case BandControl::Qrm: {
      if (!listed(std::size(kLevels) + 1)) return std::nullopt;
      std::string& level = control == BandControl::Signal ? s.signalDbm : s.qrmDbm;
      level = index == 0 ? std::string() : Dbm(kLevels[static_cast<size_t>(index - 1)].dbm);
      return s;
    }
    case BandControl::Month:
    case BandControl::LocalTime:
    case BandControl::NoiseFigure: {
      const std::optional<int> value = Whole(text, BandNumberRangeOf(control));
      if (!value) return std::nullopt;
      // A number of a file with decimals stays while the box shows its whole part.
      if (BandControlValue(s, control) == *value) return std::nullopt;
      if (control == BandControl::Month) s.month = *value;
      if (control == BandControl::LocalTime) s.localTime = std::to_string(*value);
      if (control == BandControl::NoiseFigure) s.noiseFigureDb = std::to_string(*value);
      return s;
    }
  }
  return std::nullopt;
}

bool BandControlActs(const BandSettings& settings, BandControl control) {
  return control == BandControl::Band || control == BandControl::Preset || BandOn(settings);
}

}  // namespace pelqor::present
