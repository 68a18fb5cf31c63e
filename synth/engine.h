// The engine: everything a run computes, behind one object that the window, the renderer and
// the tests drive. It holds the program's state (buffers, tables, write position, generator)
// and reads the panel and writes the indicators through the interfaces of panel.h.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/progress.h"
#include "core/random_generator.h"
#include "core/rounding.h"
#include "core/spare_cores.h"
#include "core/text_conversion.h"
#include "filter/filter_design.h"
#include "filter/filter_view.h"
#include "synth/band_run.h"
#include "synth/extra.h"
#include "synth/keyer.h"
#include "synth/noise.h"
#include "synth/panel.h"
#include "synth/propagation.h"
#include "synth/receiver_stage.h"
#include "synth/run_record.h"
#include "synth/scene.h"
#include "synth/settings_schema.h"
#include "synth/signal.h"
#include "synth/wide_receiver.h"

namespace pelqor {

class Engine {
  // The four buffers in one block of zeros, allocated once, before the references below are
  // bound to it: 8 MB that no run reallocates.
  struct ReleaseBuffers {
    void operator()(SoundBuffer* buffers) const;
  };
  std::unique_ptr<SoundBuffer[], ReleaseBuffers> buffers_;

 public:
  Engine(PanelSettings& panel, Indicators& indicators, SoundOutput& sound);

  // Start-up, in the window's order: keying "Normal" selected (RampLength stays 250, which belongs
  // to no shape), test A checked and its click run, both image headers, WritePos 23, MorseTable,
  // and the first filter view redraw.
  void StartUp();

  // RUN: builds the selected test's image and plays it. Raises PelqorError; what was done stays.
  void RunButton1Click();

  // A click on "Test A" or "Test B" once it is checked: the RUN caption and that test's last
  // power and gain (the labels without " W" and " dB") back into the edits. Nothing happens
  // while the button is not the checked one.
  void TestButton1Click();
  void TestButton2Click();
  // What a user's click on a test's radio button does: checks it, then runs its click.
  void SelectTest(bool testA);

  // keying1's change: RampLength from the chosen shape; other indexes change nothing.
  void keying1Change();

  // "Random": four groups of five letters "A" .. "W", each after a space, into Edit3.
  void Button3Click();
  std::string RandomText();

  // The demonstration ("Vad är detta"): its text, bandwidth 50 and noise 30 into the panel, the
  // filter view redrawn so that the run filters with the bandwidth the slider shows, then RUN.
  void Vadrdetta1Click();

  // Play A and Play B: each test's image as its buffer holds it now (a failed run's too),
  // whichever test is selected.
  void PlayButton1Click();
  void PlayButton2Click();
  // The test's last completed run's image, as the run played it; nothing before its first run.
  void PlayLastRun(bool testA);
  // Plays bytes given as a test's image (the companion window's copies at a matched loudness).
  void PlayImage(const ImageBytes& image, ImageTag tag);

  // The body of both sliders' change handlers: designs FilterTaps from the sliders and draws the
  // view's curves. The view is cleared first, so a redraw that fails leaves it white. While the
  // selected test has the CW filter, the view shows that filter instead (the taps are designed
  // all the same, for the tests that filter with them).
  FilterCurves RedrawFilterView();
  // The view anew when what it is to show has changed since it was drawn: another test selected,
  // a test's receiver changed, a run centred its CW filter on another pitch. Designs no taps, and
  // draws nothing while neither the view nor the selected test has the CW filter.
  void ShowReceiverInView();
  // The CW filter the view shows, or none while it shows the low-pass.
  const std::optional<CwFilter>& CwFilterInView() const { return cwFilterInView_; }
  // The CW filter a run of the test would use now, or none when it has the low-pass: centred on
  // the pitch the keyer reads unless the test names a centre, its gain the AF gain's.
  std::optional<CwFilter> CwFilterOf(bool testA) const;

  // The stages of a run, each on the buffer given, from WritePos.
  // The interferer fades (when `fading` is given) between its keying and its mix into the target.
  void AddQRM(SoundBuffer& target, std::string_view codes, int32_t amplitude,
              const PropagationPreset* fading = nullptr);
  void AddNoise(SoundBuffer& buffer, int32_t noise, int32_t qrn);
  void AddNoise(SoundBuffer& buffer, int32_t noise, int32_t qrn, RandomGenerator& generator);
  void RunFilter(SoundBuffer& buffer);
  void FadeEnds(SoundBuffer& buffer);

  // How each test's stations reach the receiver (index 0 test A, 1 test B): a propagation preset
  // for the wanted station and one for the interferer, nullptr for none, the default, which
  // leaves every image as a steady channel makes it. The fading is drawn from the fading seed alone,
  // the same for every run, so that a run can be repeated and A and B fade alike.
  struct Channel {
    const PropagationPreset* wanted = nullptr;
    const PropagationPreset* interferer = nullptr;
    // Beside the interferer, a steady carrier of this many Hz (0: none), `carrierDb` against the
    // wanted station's tone, added after the noise.
    int32_t carrierHz = 0;
    int32_t carrierDb = 0;
  };
  const Channel& Propagation(int test) const { return channels_[static_cast<size_t>(test)]; }
  void SetPropagation(int test, const Channel& channel) { channels_[static_cast<size_t>(test)] = channel; }
  uint64_t FadingSeed() const { return fadingSeed_; }
  void SetFadingSeed(uint64_t seed) { fadingSeed_ = seed; }
  // Each test's receiver filter and AGC (index 0 test A, 1 test B), from its next run. The default,
  // the low-pass of the main window, leaves every image as before. With the CW filter the main
  // window's filter switch and bandwidth do not act on that test; the AF gain does.
  const ReceiverChoice& Receiver(int test) const { return receivers_[static_cast<size_t>(test)]; }
  void SetReceiver(int test, const ReceiverChoice& receiver) { receivers_[static_cast<size_t>(test)] = receiver; }

  // Each test's band, its noise and its stations' levels at the receiver's input (band_run.h),
  // from its next run. Off, the default, leaves every image as before. On, the band noise takes the
  // noise slider's place (the static crashes stay), and the stations' amplitudes follow from their
  // levels in dBm through the run's calibration.
  const BandSettings& Band(int test) const { return bands_[static_cast<size_t>(test)]; }
  void SetBand(int test, const BandSettings& band) { bands_[static_cast<size_t>(test)] = band; }

  // What each test was: its last completed run's settings (and figures, when wanted). Empty
  // until the test's first run completes.
  const std::optional<CompletedRun>& LastRun(bool testA) const { return lastRun_[testA ? 0 : 1]; }
  // Measure the figures of every run from now on (figures.h). The scratch space is allocated
  // the first time; measuring reads the run's buffers and changes no sample.
  void SetFiguresWanted(bool wanted);
  // Measures the test's last run when it was made without figures: the run is made again, with
  // figures, by an engine of its own (its own buffers and generator, started from the noise state
  // and with the taps the record keeps), and its figures are kept only when it gives the image's
  // bytes again. Nothing of this engine changes but the record. True when figures were added.
  bool MeasureLastRun(bool testA);
  bool FiguresWanted() const { return figuresWanted_; }
  // What the last run with figures measured as it went, its keyed elements among it; none before
  // figures were first wanted.
  const RunMeasurement* Measurement() const { return measurement_.get(); }
  // The text the interferer sends in a run of the test.
  static std::string_view QrmText(bool testA);
  // Same noise: while on, the noise and static stage of every run starts from one copy of the
  // generator's state, saved when it was switched on; the program-wide generator stays where it is.
  // Switching it either way also lets go of the noise an opened set-up gave each test.
  void SetSameNoise(bool on);
  // The noise state an opened set-up gave the test (index 0 test A, 1 test B): every run of it
  // starts its noise and static there, as the set-up's run did, whatever same noise says and
  // whichever test runs first, and the program-wide generator stays where it is. Empty when no
  // set-up gave one, or once same noise was switched.
  const std::optional<uint32_t>& NoiseOfSetUp(bool testA) const { return noiseOfSetUp_[testA ? 0 : 1]; }

  // What the test would run with if RUN were pressed for it now (the test not selected with the
  // power and gain in its labels), with the noise state its noise would start from.
  RunSettings PendingSettings(bool testA) const;
  bool SelectedTestA() const { return panel_.TestButton1(); }
  // Opens a set-up: sets the controls as a user could by hand (the selected test's power and gain
  // and the shared controls in the panel, the other test's power and gain in its labels, both
  // tests' propagation, the fading seed, same noise from the set-up's noise state), gives each
  // test of the set-up its noise state (NoiseOfSetUp), selects the set-up's test and redraws the
  // filter view; runs nothing. The selected test must be present.
  // Returns the keys of the shared settings in which the other test differs, which the panel,
  // holding one of each, cannot keep (the noise state and same noise are never among them).
  std::vector<std::string> OpenSetUp(const SetUp& setUp);
  // What a user does to set the selected test's controls, on the engine as it stands (fresh from
  // the start-up, or in use): `controls` writes them into the panel, then the keying shape is
  // picked (or the start-up's ramp kept) and a slider moved, so that the filter view redraws and
  // designs the taps. Without `redraw` the taps stay as they are (a run made again brings its own).
  void SetControls(const std::function<void(PanelSettings&)>& controls, bool keyingPicked, bool redraw = true);
  bool SameNoise() const { return sameNoise_.has_value(); }
  // The scene both tests hear, when one is set (an opened set-up that holds one): the same stations
  // with the same seeds for A and B, each heard through its own receiver (synth/scene_run.h:
  // RenderScene with SceneReceiverOf). RUN does not render it: the main window's runs stay as they are.
  const std::optional<Scene>& CurrentScene() const { return scene_; }
  void SetScene(std::optional<Scene> scene) { scene_ = std::move(scene); }
  // When a run completed (the record's time); the front end may set its own.
  std::function<std::chrono::system_clock::time_point()> Clock = [] { return std::chrono::system_clock::now(); };
  // Each completed run's image is copied into its record and played from there, so that it can
  // play while the next run writes the buffer. A front end that makes one run and takes the image
  // from the buffer (the renderer) switches the copy off: the run then keeps and plays no image,
  // and the process spares the copy's 1.8 MB of fresh memory.
  void SetCopyImages(bool copy) { copyImages_ = copy; }
  bool CopyImages() const { return copyImages_; }
  // Raised after every completed run, with the test it ran.
  Signal<bool> RunCompleted;

  // The decimal separator of the user's locale, for the power and gain texts.
  const std::string& DecimalSeparator() const { return decimalSeparator_; }
  void SetDecimalSeparator(std::string separator) { decimalSeparator_ = std::move(separator); }
  // The program-wide generator's state: where the next Random text and the next noise that is not
  // kept apart (same noise, a set-up's noise) begin.
  uint32_t GeneratorSeed() const { return random_.Seed(); }
  void SetGeneratorSeed(uint32_t seed) { random_.SetSeed(seed); }

  // The program's state, named as the window's code names it.
  SoundBuffer& SoundA;
  SoundBuffer& SoundB;
  SoundBuffer& QrmBuffer;
  int32_t WritePos = 0;
  int32_t RampLength = 0;
  MorseTableType MorseTable{};
  FilterTapTable FilterTaps{};
  FilterViewWork View;
  Keyer keyer;  // keys into the buffers from WritePos

 private:
  RunSettings CaptureSettings(bool testA, int32_t amplitude, int32_t qrmAmplitude) const;
  // Every run starts from what its own keying wrote: the buffer's positions beyond `furthest` are
  // set to 0, so that nothing of an earlier, longer run is heard, filtered or mixed again.
  void ClearBeyond(SoundBuffer& buffer, int32_t furthest);
  int32_t& Reach(const SoundBuffer& buffer) { return reach_[&buffer - &SoundA]; }
  void ShowOverload();
  // What a run keys and draws, read from the panel before its stages.
  struct RunStations {
    std::string_view codes;
    int32_t amplitude;
    bool qrm;
    std::string_view qrmCodes;
    int32_t qrmAmplitude;
    const Channel& channel;
    int32_t noise, qrn;
    const BandPlan* band = nullptr;  // the band noise added after the static, when on
    uint64_t bandSeed = 0;
    bool shared = false;  // long enough to share with other cores
  };
  // Where the wanted station's keying will end, found by keying without writing a sample;
  // nothing when the keying (or the interferer's) would fail.
  std::optional<int32_t> PlannedWantedEnd(std::string_view codes, bool withQrm);
  // Where the interferer's keying will end, found the same way; for a run whose PlannedWantedEnd
  // with the interferer succeeded, which says it cannot fail.
  int32_t PlannedQrmEnd(std::string_view codes);
  // A copy of the panel whose CWpitch is the interferer's pitch: KeyQRM lends it to the panel
  // itself, these key from the copy.
  StoredPanel PanelLentToQrm();
  // The interferer keyed as KeyQRM keys it, from such a copy with a keyer of its own, so that
  // another core can key it beside the engine's keyer; returns where it ended. `keyed`, when
  // given, is told how far it is keyed for good, as Keyer::finalBefore is.
  int32_t KeyQRMFromCopy(PanelSettings& lent, std::string_view codes, int32_t amplitude, Progress* keyed = nullptr);
  // The stations keyed, faded and mixed, and the noise added: one stage after the other (with
  // the figures told of each, when they watch), or shared by both cores, to the same samples.
  void StationsInTurn(SoundBuffer& image, const RunStations& run, RandomGenerator& generator, RunMeasurement* measure);
  void StationsOnTwoCores(SoundBuffer& image, const RunStations& run, RandomGenerator& generator, int32_t wantedEnd);
  // The same for a fading wanted station: its fading follows its keying on the other core.
  void StationsFadingBehindKeying(SoundBuffer& image, const RunStations& run, RandomGenerator& generator,
                                  int32_t wantedEnd);
  // The same with the receiver after them (wide_receiver.h), for a run whose wanted station does
  // not fade: the mix is made wide and the receiver follows it on one core while the other keys
  // and draws ahead of it.
  void StationsIntoReceiver(SoundBuffer& image, const RunStations& run, RandomGenerator& generator, int32_t wantedEnd,
                            const WideReceiver& receiver);
  // The wanted station keyed with the engine's keyer, written only within `window` and, with
  // `keyed`, telling it after every element and space how far the keying is final; the keyer
  // gets its window and `keyed` back however the keying ends.
  void KeyWanted(SoundBuffer& image, const RunStations& run, WriteWindow window, Progress* keyed = nullptr);
  // The same from a copy of the panel and a write position of its own, so that another core can
  // key a stretch of it beside the engine's keyer.
  void KeyWantedFromCopy(SoundBuffer& image, const RunStations& run, PanelSettings& panel, int32_t start,
                         WriteWindow window);
  void FadeWanted(SoundBuffer& image, const Channel& channel);
  // AddQRM's steps: the interferer keyed into QrmBuffer (returning where it ended; WritePos is
  // left as it was), faded up to that end, and mixed into the target.
  int32_t KeyQRM(std::string_view codes, int32_t amplitude);
  void FadeQRM(const PropagationPreset& fading, int32_t qrmEnd);
  void MixQRM(SoundBuffer& target);
  void MixQRMWithin(SoundBuffer& target, int32_t first, int32_t last);

  PanelSettings& panel_;
  Indicators& indicators_;
  SoundOutput& sound_;
  std::array<std::optional<CompletedRun>, 2> lastRun_;
  std::optional<CwFilter> cwFilterInView_;
  bool figuresWanted_ = false;
  bool overloaded_ = false;  // the run going on has shown "Overload"
  std::unique_ptr<RunMeasurement> measurement_;
  std::optional<RandomGenerator> sameNoise_;
  std::array<std::optional<uint32_t>, 2> noiseOfSetUp_;
  // For each buffer, the position beyond which it holds only zeros (as far as is known), so that
  // clearing touches only what a run may have written: fresh buffers hold zeros beyond the header.
  std::array<int32_t, 3> reach_{kSignalStart, kSignalStart, kSignalStart};
  NoiseApart noiseApart_;  // the first buffer of the block
  std::array<Channel, 2> channels_{};
  uint64_t fadingSeed_ = 0;
  std::array<ReceiverChoice, 2> receivers_{};
  std::array<BandSettings, 2> bands_{};
  std::vector<int32_t> bandAdded_;  // the band noise's values by position, for the figures
  bool copyImages_ = true;
  std::string decimalSeparator_ = ".";
  RandomGenerator random_;  // the program-wide generator
  std::optional<Scene> scene_;
  // The run's mix summed wide for a receiver beyond the main window's, by position (allocated by
  // the first run that needs it), the crashes' positions for the blanker's figures, and the right
  // ear's samples of a binaural run.
  void PrepareWideMix(const ReceiverChoice& receiver, bool figures);
  std::span<double> WideMix() { return {wideMix_.get(), static_cast<size_t>(kBufferSize)}; }
  std::span<double> WideStretch(int32_t first, int32_t last) {
    return WideMix().subspan(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
  }
  std::span<int16_t> RightEar(int32_t last);
  WideReceiver WideReceiverOf(const ReceiverChoice& receiver, const std::optional<CwFilter>& cwFilter) const;
  std::unique_ptr<double[]> wideMix_;
  std::unique_ptr<SoundBuffer> rightEar_;
  bool wideRun_ = false, binauralRun_ = false;
  std::vector<int32_t> wideCrashes_;
};

// The stages of a run, as a test names one to fail.
enum class RunStage { WantedKeying, InterfererKeying, WantedFading, InterfererFading, Noise, Mix, Receiver };
// For tests: from now on every stage `stage` fails as it begins, on whichever core it runs, with "A
// stage failed"; nullopt: none does.
void FailStageForTests(std::optional<RunStage> stage);

// Tone amplitude in sample units: Round(10^(gain / 20) * sqrt(1000 * power)), low 32 bits.
int32_t ToneAmplitude(long double powerWatts, float gainDb);

}  // namespace pelqor
