// The engine: everything a run computes, behind one object that the window, the renderer and
// the tests drive. It holds the program's state (buffers, tables, write position, generator)
// and reads the panel and writes the indicators through the interfaces of panel.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "filter/filter_design.h"
#include "filter/filter_view.h"
#include "synth/extra.h"
#include "synth/keyer.h"
#include "synth/numeric.h"
#include "synth/panel.h"

namespace pelqor {

class Engine {
  // The three buffers in one block of zeros, allocated once, before the references below are
  // bound to it: 6 MB that no run reallocates.
  struct ReleaseBuffers {
    void operator()(SoundBuffer* buffers) const;
  };
  std::unique_ptr<SoundBuffer[], ReleaseBuffers> buffers_;

 public:
  Engine(PanelSettings& panel, Indicators& indicators, SoundOutput& sound);

  // The engine's part of start-up: RampLength 250, both headers, WritePos 23, MorseTable.
  // The first filter view redraw follows it (RedrawFilterView).
  void StartUp();

  // RUN: builds the selected test's image and plays it. Raises PelqorError; what was done stays.
  void RunButton1Click();

  // keying1's change: RampLength from the chosen shape; other indexes change nothing.
  void keying1Change();

  // The random-text command's text: four groups of five letters "A" .. "W", each after a space.
  std::string RandomText();

  // Designs FilterTaps from the sliders and computes the view's curves.
  FilterCurves RedrawFilterView();

  // The stages of a run, each on the buffer given, from WritePos.
  void SendDotSpace(SoundBuffer& buffer);
  void SendDit(SoundBuffer& buffer, int32_t amplitude);
  void SendDah(SoundBuffer& buffer, int32_t amplitude);
  void SendChar(SoundBuffer& buffer, int32_t pattern, int32_t amplitude);
  void SendText(SoundBuffer& buffer, std::string_view codes, int32_t amplitude);  // 8-bit codes
  void AddQRM(SoundBuffer& target, std::string_view codes, int32_t amplitude);
  void AddNoise(SoundBuffer& buffer, int32_t noise, int32_t qrn);
  void RunFilter(SoundBuffer& buffer);
  void FadeEnds(SoundBuffer& buffer);

  // The dot length in samples from CWSpeed, read now.
  int32_t DotLength();

  // The decimal separator of the user's locale, for the power and gain texts.
  std::string DecimalSeparator = ".";

  // The program's state, named as the window's code names it.
  SoundBuffer& SoundA;
  SoundBuffer& SoundB;
  SoundBuffer& QrmBuffer;
  int32_t WritePos = 0;
  int32_t RampLength = 0;
  MorseTableType MorseTable{};
  FilterTapTable FilterTaps{};
  FilterViewWork View;
  RandomGenerator Random;

 private:
  void SendElement(SoundBuffer& buffer, int32_t bodyDots, int32_t amplitude);

  PanelSettings& panel_;
  Indicators& indicators_;
  SoundOutput& sound_;
};

// Tone amplitude in sample units: Round(10^(gain / 20) * sqrt(1000 * power)), low 32 bits.
int32_t ToneAmplitude(long double powerWatts, float gainDb);

}  // namespace pelqor
