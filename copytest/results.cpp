/*
 * Turns the trials of a copy test and the figures estimated from them into text: sentences for a
 * reader, a CSV table and a JSON object. The functions keep no state; each builds and returns a
 * new string, and figures with decimals go through Fixed. Both summaries ask ThresholdKnown first,
 * so that a set-up with too few trials gives words in the text and null in the JSON. Levels at the
 * receiver's input come from LevelAtThresholdDbm in both, so the two agree.
 */
#include "copytest/results.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/s_units.h"

namespace pelqor::copytest {

namespace {
std::string Fixed(double value, int decimals) {
  char buffer[64];
  // std::to_chars knows no locale and writes a point as the decimal mark; a decimal comma here
  // would split a CSV column and break a JSON number.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  std::string text(buffer, result.ptr);
  // With two decimals -0.004 comes out as "-0.00", which holds only the characters looked for, so
  // the sign goes; "-0.01" has a 1 and keeps it.
  if (text.find_first_not_of("-0.") == std::string::npos && text[0] == '-') text.erase(0, 1);  // no "-0.00"
  return text;
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    // A quote within a quoted field is doubled, so 5"9 is written as "5""9".
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

const char* SetupName(Setup s) { return s == Setup::kA ? "A" : "B"; }

// A JSON string of any text (UTF-8 passes as it is).
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + '"';
}
}  // namespace

double LevelAtThresholdDbm(const ThresholdEstimate& e, double n0DbmHz) {
  // N0 is the noise in 1 Hz and the threshold an SNR in 500 Hz, so the noise is first raised by 10
  // log10 500, about 27.0 dB. A threshold of -8.1 dB with N0 at -150 dBm/Hz gives -8.1 - 150 +
  // 27.0 = -131.1 dBm.
  return e.threshold_db + n0DbmHz + 10.0 * std::log10(500.0);
}

std::string ThresholdText(const char* name, const ThresholdEstimate& e) {
  const std::string trials = std::to_string(e.trials) + (e.trials == 1 ? " trial" : " trials");
  if (!ThresholdKnown(e))
    return std::string(name) + ": too few trials for a threshold (" + std::to_string(e.trials) + " of at least " +
           std::to_string(kFewestTrialsForThreshold) + ")";
  return std::string(name) + ": threshold " + Fixed(e.threshold_db, 1) + " dB (95 % interval " + Fixed(e.low_db, 1) +
         " .. " + Fixed(e.high_db, 1) + " dB), " + trials;
}

std::string SummaryText(const CopyTestSummary& s) {
  std::string text = ThresholdText("A", s.a) + "\n" + ThresholdText("B", s.b) + "\n";
  // The advantage compares the two thresholds, so one unknown threshold is enough to leave it
  // untold.
  if (!ThresholdKnown(s.a) || !ThresholdKnown(s.b))
    return text + "B is worth: too few trials (at least " + std::to_string(kFewestTrialsForThreshold) +
           " of each set-up)";
  text += "B is worth " + Fixed(s.advantage_db, 1) + " dB (95 % interval " + Fixed(s.advantage_low_db, 1) + " .. " +
          Fixed(s.advantage_high_db, 1) + " dB)";
  // Both set-ups in a ham's terms: the thresholds as levels at the receiver's input, which differ
  // by more than the SNRs where the two noises differ (another receiver, another band).
  if (s.n0a_dbm_hz && s.n0b_dbm_hz) {
    // The condition above asks whether the noise figures are there, not whether they differ from
    // zero. A's level minus B's is positive when B copies the weaker signal: -102.4 - (-112.6) =
    // 10.2 dB.
    const double a = LevelAtThresholdDbm(s.a, *s.n0a_dbm_hz), b = LevelAtThresholdDbm(s.b, *s.n0b_dbm_hz);
    text += "\nB copies down to " + ShowSUnits(b) + " (" + Fixed(b, 1) + " dBm) in its noise, A needs " +
            ShowSUnits(a) + " (" + Fixed(a, 1) + " dBm): B is worth " + Fixed(a - b, 1) + " dB at the receiver's input";
  }
  return text;
}

// The exclusive or with a fixed number other than zero gives a seed that differs from the test's
// own, and two test seeds never share one. Changing the constant changes the groups that a noted
// seed repeats.
uint64_t MaterialSeed(uint64_t testSeed) { return testSeed ^ 0x6d6174657269616cULL; }

std::string TrialsCsv(const std::vector<TrialRecord>& trials) {
  std::string out = "trial,setup,sent,copy,snr_db,score,seconds\n";
  for (const TrialRecord& t : trials) {
    // The order must match the header line above. Only the two texts can hold a comma or a quote,
    // so only they pass through CsvField.
    out += std::to_string(t.number) + ',' + SetupName(t.setup) + ',' + CsvField(t.sent) + ',' + CsvField(t.copy) + ',' +
           Fixed(t.snr_db, 2) + ',' + Fixed(t.score, 3) + ',' + Fixed(t.seconds, 1) + '\n';
  }
  return out;
}

std::string SummaryJson(const CopyTestSummary& s, const ProcedureSettings& settings, uint64_t seed, Material material,
                        const TestState& state) {
  std::string out = "{\n";
  // The key and value go in as they are: a value must already be JSON, with its quotes where it is
  // a string. Exactly one call on each path may pass `last`, since JSON allows no comma after the
  // final member.
  auto add = [&out](const char* key, const std::string& value, bool last = false) {
    out += std::string("  \"") + key + "\": " + value + (last ? "\n" : ",\n");
  };
  add("seed", std::to_string(seed));
  add("material", std::string("\"") + std::string(MaterialName(material)) + '"');
  add("target", Fixed(settings.target, 2));
  add("trials_per_setup", std::to_string(settings.trials_per_setup));
  add("stop_width_db", Fixed(settings.stop_width_db, 2));
  add("lowest_db", Fixed(settings.lowest_db, 2));
  add("highest_db", Fixed(settings.highest_db, 2));
  add("state", state.kind == TestState::kRunning    ? "\"running\""
               : state.kind == TestState::kFinished ? "\"finished\""
                                                    : "\"stopped\"");
  add("stop_reason", state.kind == TestState::kStopped ? JsonString(state.stopReason) : "null");
  // A figure the trials cannot tell is null, not the prior's.
  const auto figure = [](bool known, double value) { return known ? Fixed(value, 2) : std::string("null"); };
  const bool a = ThresholdKnown(s.a), b = ThresholdKnown(s.b);
  add("threshold_a_db", figure(a, s.a.threshold_db));
  add("threshold_a_low_db", figure(a, s.a.low_db));
  add("threshold_a_high_db", figure(a, s.a.high_db));
  add("trials_a", std::to_string(s.a.trials));
  add("threshold_b_db", figure(b, s.b.threshold_db));
  add("threshold_b_low_db", figure(b, s.b.low_db));
  add("threshold_b_high_db", figure(b, s.b.high_db));
  add("trials_b", std::to_string(s.b.trials));
  add("advantage_db", figure(a && b, s.advantage_db));
  add("advantage_low_db", figure(a && b, s.advantage_low_db));
  // One set-up with a noise figure is enough to write the level keys for both; the other's are
  // then null.
  const bool band = s.n0a_dbm_hz || s.n0b_dbm_hz;
  // This is the final member only when no level keys follow, so its comma depends on `band`.
  add("advantage_high_db", figure(a && b, s.advantage_high_db), !band);
  if (band) {
    // In a ham's terms: each threshold as the wanted station's level at the receiver's input.
    const auto level = [&](const ThresholdEstimate& e, const std::optional<double>& n0) {
      return ThresholdKnown(e) && n0 ? std::optional<double>(LevelAtThresholdDbm(e, *n0)) : std::nullopt;
    };
    const std::optional<double> la = level(s.a, s.n0a_dbm_hz), lb = level(s.b, s.n0b_dbm_hz);
    // Takes the conversion as a plain function pointer, so that one level can go out both in dBm
    // (through `same`) and in S units, and a missing one as null before the conversion is called.
    const auto number = [](const std::optional<double>& v, double (*f)(double)) {
      return v ? Fixed(f(*v), 2) : std::string("null");
    };
    const auto same = [](double v) { return v; };
    add("threshold_a_dbm", number(la, same));
    add("threshold_a_s_units", number(la, SUnitsOfDbm));
    add("threshold_b_dbm", number(lb, same));
    add("threshold_b_s_units", number(lb, SUnitsOfDbm));
    add("advantage_level_db", la && lb ? Fixed(*la - *lb, 2) : std::string("null"), true);
  }
  return out + "}\n";
}

}  // namespace pelqor::copytest
