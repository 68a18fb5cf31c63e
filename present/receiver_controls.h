// The companion window's receiver controls below every toolkit: what each choice reads, the widths
// offered, which typed width is taken, which controls act with which filter, and the CW filter's
// picture (its curves and what a screen reader is told of it). A front end binds its widgets to
// these and decides nothing.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "synth/receiver_stage.h"

namespace pelqor {

// The receiver filters as the window lists them, in ReceiverFilter's order.
inline constexpr std::array<const char*, 2> kReceiverFilterChoices = {"low-pass (main window)", "CW band-pass"};
static_assert(kReceiverFilterChoices.size() == ChoiceNames<ReceiverFilter>::names.size());
// The shapes' and the AGC's names, as set-up files and the renderer write them.
inline constexpr auto kCwShapeChoices = NameLiterals(ChoiceNames<CwFilterShape>::names);
inline constexpr auto kAgcChoices = NameLiterals(ChoiceNames<AgcMode>::names);

// The widths listed, in Hz; any whole number from 50 to 3,000 may be typed.
inline constexpr std::array<int, 14> kCwWidthChoices = {50,  100, 150, 200,  250,  300,  400,
                                                        500, 600, 800, 1000, 1800, 2400, 3000};

// A width as listed: "1,000".
std::string CwWidthText(int widthHz);

// A typed width: digits, with or without the thousands' commas of the list ("1,000", "1000"),
// from 50 to 3,000; none for anything else.
std::optional<int> ReadCwWidth(std::string_view text);
// Whether a text could still become a width by typing more (empty, "1", "1,"): a control lets
// such a text stand while it is typed, and refuses anything else.
bool CwWidthMayBecome(std::string_view text);

// The test's receiver with the filter chosen: back to the low-pass, the AGC goes off with it (it
// acts on the CW filter's output only, and a set-up with the AGC on the low-pass is refused), as
// the settings' needs say.
ReceiverChoice WithCwFilter(ReceiverChoice choice, bool cw);

// Which controls act: the centre, width, shape and AGC with the CW filter only, as the settings'
// needs say.
struct ReceiverControlStates {
  bool centre, width, shape, agc;
};
ReceiverControlStates ReceiverControlsFor(const ReceiverChoice& choice);

// The picture of a test's CW filter: its magnitude over the band and a width either side, 0 dB at
// the top (the pass band's peak) to -80 dB at the bottom, and its impulse response, each as points
// (x, y) with x from 0 to 1 across the plot and y from 0 (top) to 1 (bottom).
struct CwResponsePicture {
  bool cw = false;  // false: the main window's low-pass, no picture here
  std::vector<std::array<double, 2>> magnitude, impulse;
  double fromHz = 0, toHz = 0;  // the magnitude's frequency axis
  double impulseMs = 0;         // the impulse response's time axis
  std::string axes;             // the axes' labels, "450 .. 950 Hz; 0 .. 62 ms"
  std::string description;      // what a screen reader is told
};
// `pitchHz`: the wanted station's pitch as heard, which a centre of 0 follows.
CwResponsePicture CwResponseFor(const ReceiverChoice& choice, double pitchHz, int points = 160);

// The picture as every window draws it, in pixels at 96 dpi from its top-left corner (a window
// scales them to its own): a white box framed in grey; with the CW filter, the magnitude in the
// left half and the impulse response in the right, about a dotted line at its zero; with the
// main window's low-pass, the words "low-pass" in the middle. A window paints the lines in their
// order and the caption, and decides nothing.
inline constexpr int kCwResponseWidth = 180, kCwResponseHeight = 56;
struct SceneColour {
  unsigned char red, green, blue;
  bool operator==(const SceneColour&) const = default;
};
inline constexpr SceneColour kSceneBackground{255, 255, 255}, kSceneFrame{160, 160, 160}, kSceneMagnitude{0, 0, 255},
    kSceneImpulse{128, 0, 0}, kSceneText{0, 0, 0};
struct ScenePoint {
  double x, y;
};
struct SceneLine {
  SceneColour colour;
  bool dotted = false;
  std::vector<ScenePoint> points;  // joined in order
};
struct CwResponseScene {
  int width = kCwResponseWidth, height = kCwResponseHeight;
  std::vector<SceneLine> lines;  // the frame first
  std::string caption;           // centred in the box; empty: none
};
// The scene of `picture` in a box of `width` x `height` (the Qt window's may grow with its row).
CwResponseScene CwResponseSceneFor(const CwResponsePicture& picture, int width = kCwResponseWidth,
                                   int height = kCwResponseHeight);

}  // namespace pelqor
