// A scene: a band of stations heard together, each keyed with its own text, level, pitch, speed,
// keying shape, propagation and fist, for as long as the scene lasts (minutes if it says so). The
// noise, static and receiver of the run act on the whole of it.
//
// Every figure's unit, range and default is described once in settings_schema.h (StationSchema),
// from which the scene file's reader checks it and the README's table is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelqor {

// How a station's level at the receiver is given. Radio: the transmitter's power and antenna gain
// as the main window takes them, less a path loss. Dbm and SUnits name the level at the receiver's
// input directly; they need the radio units' conversion to an amplitude (see SceneAmplitude).
enum class LevelUnit { Radio, Dbm, SUnits };

struct StationLevel {
  LevelUnit unit = LevelUnit::Radio;
  double powerW = 100.0;    // Radio: transmitter power, W
  double gainDb = 0.0;      // Radio: antenna gain, dB
  double pathLossDb = 0.0;  // Radio: loss on the way, dB (0: heard as the main window's station)
  double value = 0.0;       // Dbm: dBm at the receiver's input; SUnits: S-units (9 = S9)
  bool operator==(const StationLevel&) const = default;
};

// How a person keys: nothing of it set keys exactly as the keyer does.
struct Fist {
  // Standard deviation of every element's and space's length, as a share of a dot (0 .. 0.5).
  double jitter = 0.0;
  // A dash's key-down length in dots (2 .. 4.5; the keyer's 3).
  double dashDotRatio = 3.0;
  // A bug (semi-automatic key): dots and the spaces within a character machine-timed, dashes and
  // the gaps between characters and words by hand (with the jitter).
  bool bug = false;
  // Farnsworth: characters at the station's speed, the gaps between characters (3 dots) and words
  // (5 dots, as the keyer spaces them) keyed with the dot of this speed, WPM; 0: off. Slower than
  // the station's speed.
  double farnsworthWpm = 0.0;
  // A speed that drifts: it swings this share of the station's speed either way (0 .. 0.3) over
  // this period, s, starting at a phase drawn from the station's seed.
  double driftShare = 0.0;
  double driftPeriodS = 30.0;
  // "5NN" (and "599") sent this many times faster than the rest (1 .. 2; 1: off).
  double fast5nn = 1.0;
  bool operator==(const Fist&) const = default;
  bool Plain() const { return *this == Fist{}; }
};

struct Station {
  // What it sends: the text; or, when the text is empty, its call and exchange ("call exchange"),
  // or, with randomCalls > 0, that many random calls drawn from the station's seed.
  std::string text;
  std::string call;
  std::string exchange;
  int32_t randomCalls = 0;
  StationLevel level;
  // The pitch heard, Hz; or, with pitchIsOffset, the offset from the receiver's centre, Hz.
  int32_t pitchHz = 700;
  bool pitchIsOffset = false;
  // Letters per minute as the main window's speed (5 per WPM); the file may say WPM instead.
  double speedLpm = 150.0;
  int keying = 1;  // the keying shape's index in kKeyingNames ("Normal")
  bool chirp = false;
  std::string fading = "none";  // a propagation preset's name
  // The station's own seed (fading, fist, random calls); none: drawn from the scene's seed and the
  // station's place in the list.
  std::optional<uint64_t> seed;
  double startS = 0.0;   // when its keying starts, s from the scene's start
  double repeatS = 0.0;  // from one start of its text to the next, s; 0: sent once
  Fist fist;
  bool operator==(const Station&) const = default;
};

struct Scene {
  double durationS = 20.0;  // s
  uint64_t seed = 0;        // the stations' seeds are drawn from it where they give none
  std::vector<Station> stations;
  bool operator==(const Scene&) const = default;
};

}  // namespace pelqor
