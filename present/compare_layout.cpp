/*
 * Describes the companion window as tables of boxes, cells and event bindings, and carries out
 * what its controls ask for. A front end builds its controls from the cells, finds the binding for
 * an event, passes it to Act with the input, and hands the answer to ShowAfter, which brings the
 * window up to date. CompareStates and CompareLabelText read the session to tell what can be used
 * and what the labels say. The control names join all this: the same name must stand in the cells,
 * the bindings, the label list and the accessibility table.
 */
#include "present/compare_layout.h"

#include <algorithm>
#include <limits>

#include "filter/cw_filter.h"
#include "present/band_controls.h"
#include "present/blind_test.h"
#include "present/compare_accessible.h"
#include "present/receiver_controls.h"

namespace pelqor::present {

namespace {

using K = CompareKind;
using C = CompareChoices;
using P = ComparePage;

// clang-format off
// The pages first, then the strip under them. On "Set-up" what the next runs are made with: the
// set-up files, same noise, then each test's propagation and receiver, a row per test; on "Band"
// each test's band, beside them.
const CompareBox kBoxes[] = {
    {"Tables", "", P::Runs, true},
    {"SetUpFiles", "", P::SetUp},
    {"Noise", "", P::SetUp},
    {"Propagation", caption::kPropagation, P::SetUp},
    {"Receiver", caption::kReceiver, P::SetUp},
    {"Blind", caption::kBlindTest, P::Blind},
    {"Band", caption::kBand, P::Band},
    {"Playback", "", P::Strip},
    {"NoSoundRow", "", P::Strip},
    {"Images", "", P::Strip},
};

// In the order the keyboard goes through them, page by page, then the strip.
const CompareCell kCells[] = {
    {"Settings", K::Table, "Tables", 0, 0, "", 452, 0},
    {"Figures", K::Table, "Tables", 0, 1, "", 470, 0},

    {"SaveSetUp", K::Button, "SetUpFiles", 0, 0, caption::kSaveSetUp, 110, 26},
    {"OpenSetUp", K::Button, "SetUpFiles", 0, 1, caption::kOpenSetUp, 110, 26},
    {"SetUpResult", K::Label, "SetUpFiles", 0, 2, "", 0, 44},
    {"SameNoise", K::Check, "Noise", 0, 0, caption::kSameNoise, 170, 26},

    {"", K::Caption, "Propagation", 0, 1, caption::kStation, 92, 16},
    {"", K::Caption, "Propagation", 0, 2, caption::kQrm, 92, 16},
    {"", K::Caption, "Propagation", 0, 3, caption::kSeed, 82, 16},
    {"", K::Caption, "Propagation", 1, 0, caption::kTest[0], 46, 16},
    {"FadingA", K::Choice, "Propagation", 1, 1, "", 92, 22, 1, C::Propagation},
    {"QrmFadingA", K::Choice, "Propagation", 1, 2, "", 92, 22, 1, C::Propagation},
    {"FadingSeed", K::Number, "Propagation", 1, 3, "", 82, 22},
    {"", K::Caption, "Propagation", 2, 0, caption::kTest[1], 46, 16},
    {"FadingB", K::Choice, "Propagation", 2, 1, "", 92, 22, 1, C::Propagation},
    {"QrmFadingB", K::Choice, "Propagation", 2, 2, "", 92, 22, 1, C::Propagation},

    {"", K::Caption, "Receiver", 0, 1, caption::kReceiverHeadings[0], 128, 16},
    {"", K::Caption, "Receiver", 0, 2, caption::kReceiverHeadings[1], 60, 16},
    {"", K::Caption, "Receiver", 0, 3, caption::kReceiverHeadings[2], 80, 16},
    {"", K::Caption, "Receiver", 0, 4, caption::kReceiverHeadings[3], 66, 16},
    {"", K::Caption, "Receiver", 0, 5, caption::kReceiverHeadings[4], 66, 16},
    {"", K::Caption, "Receiver", 0, 6, caption::kReceiverHeadings[5], 64, 16},
    {"", K::Caption, "Receiver", 1, 0, caption::kTest[0], 46, 16},
    {"ReceiverFilterA", K::Choice, "Receiver", 1, 1, "", 170, 22, 1, C::ReceiverFilter},
    {"CwCentreA", K::Number, "Receiver", 1, 2, " Hz", 60, 22},
    {"CwWidthA", K::TypedChoice, "Receiver", 1, 3, "", 80, 22, 1, C::CwWidth},
    {"CwShapeA", K::Choice, "Receiver", 1, 4, "", 66, 22, 1, C::CwShape},
    {"AgcA", K::Choice, "Receiver", 1, 5, "", 66, 22, 1, C::Agc},
    {"CwResponseA", K::Picture, "Receiver", 1, 6, "", kCwResponseWidth, kCwResponseHeight},
    {"", K::Caption, "Receiver", 2, 0, caption::kTest[1], 46, 16},
    {"ReceiverFilterB", K::Choice, "Receiver", 2, 1, "", 170, 22, 1, C::ReceiverFilter},
    {"CwCentreB", K::Number, "Receiver", 2, 2, " Hz", 60, 22},
    {"CwWidthB", K::TypedChoice, "Receiver", 2, 3, "", 80, 22, 1, C::CwWidth},
    {"CwShapeB", K::Choice, "Receiver", 2, 4, "", 66, 22, 1, C::CwShape},
    {"AgcB", K::Choice, "Receiver", 2, 5, "", 66, 22, 1, C::Agc},
    {"CwResponseB", K::Picture, "Receiver", 2, 6, "", kCwResponseWidth, kCwResponseHeight},

    {"Trials", K::Number, "Blind", 0, 0, caption::kTrials, 96, 22, 1, C::None, true},
    {"Start", K::Button, "Blind", 0, 1, caption::kStart, 76, 26},
    {"PlayX", K::Button, "Blind", 0, 2, caption::kPlayX, 76, 26},
    {"XIsA", K::Button, "Blind", 0, 3, caption::kXIsA, 76, 26},
    {"XIsB", K::Button, "Blind", 0, 4, caption::kXIsB, 76, 26},
    {"Trial", K::Label, "Blind", 0, 5, "", 120, 16},
    {"Result", K::Label, "Blind", 1, 0, "", 0, 46, 6},

    // Two lines of a row per test: where and when, then the receiver's noise figure and the levels.
    {"", K::Caption, "Band", 0, 1, caption::kBandHeadings[0], 170, 16},
    {"", K::Caption, "Band", 0, 2, caption::kBandHeadings[1], 76, 16},
    {"", K::Caption, "Band", 0, 3, caption::kBandHeadings[2], 120, 16},
    {"", K::Caption, "Band", 0, 4, caption::kBandHeadings[3], 150, 16},
    {"", K::Caption, "Band", 0, 5, caption::kBandHeadings[4], 56, 16},
    {"", K::Caption, "Band", 0, 6, caption::kBandHeadings[5], 56, 16},
    {"", K::Caption, "Band", 1, 0, caption::kTest[0], 46, 16},
    {"BandPresetA", K::Choice, "Band", 1, 1, "", 170, 22, 1, C::BandPreset},
    {"BandA", K::Choice, "Band", 1, 2, "", 76, 22, 1, C::Band},
    {"EnvironmentA", K::Choice, "Band", 1, 3, "", 120, 22, 1, C::Environment},
    {"PlaceA", K::Choice, "Band", 1, 4, "", 150, 22, 1, C::Place},
    {"MonthA", K::Number, "Band", 1, 5, "", 56, 22},
    {"LocalTimeA", K::Number, "Band", 1, 6, " h", 56, 22},
    {"", K::Caption, "Band", 2, 0, caption::kTest[1], 46, 16},
    {"BandPresetB", K::Choice, "Band", 2, 1, "", 170, 22, 1, C::BandPreset},
    {"BandB", K::Choice, "Band", 2, 2, "", 76, 22, 1, C::Band},
    {"EnvironmentB", K::Choice, "Band", 2, 3, "", 120, 22, 1, C::Environment},
    {"PlaceB", K::Choice, "Band", 2, 4, "", 150, 22, 1, C::Place},
    {"MonthB", K::Number, "Band", 2, 5, "", 56, 22},
    {"LocalTimeB", K::Number, "Band", 2, 6, " h", 56, 22},
    {"", K::Caption, "Band", 3, 1, caption::kBandHeadings[6], 170, 16},
    {"", K::Caption, "Band", 3, 2, caption::kBandHeadings[7], 76, 16},
    {"", K::Caption, "Band", 3, 3, caption::kBandHeadings[8], 120, 16},
    {"", K::Caption, "Band", 3, 4, caption::kBandHeadings[9], 150, 16},
    {"", K::Caption, "Band", 4, 0, caption::kTest[0], 46, 16},
    {"DecileA", K::Choice, "Band", 4, 1, "", 170, 22, 1, C::Decile},
    {"NoiseFigureA", K::Number, "Band", 4, 2, " dB", 76, 22},
    {"SignalLevelA", K::Choice, "Band", 4, 3, "", 120, 22, 1, C::Level},
    {"QrmLevelA", K::Choice, "Band", 4, 4, "", 150, 22, 1, C::Level},
    {"", K::Caption, "Band", 5, 0, caption::kTest[1], 46, 16},
    {"DecileB", K::Choice, "Band", 5, 1, "", 170, 22, 1, C::Decile},
    {"NoiseFigureB", K::Number, "Band", 5, 2, " dB", 76, 22},
    {"SignalLevelB", K::Choice, "Band", 5, 3, "", 120, 22, 1, C::Level},
    {"QrmLevelB", K::Choice, "Band", 5, 4, "", 150, 22, 1, C::Level},

    {"PlayA", K::Button, "Playback", 0, 0, caption::kPlayA, 80, 26},
    {"PlayB", K::Button, "Playback", 0, 1, caption::kPlayB, 80, 26},
    {"Stop", K::Button, "Playback", 0, 2, caption::kStop, 80, 26},
    {"MatchLoudness", K::Check, "Playback", 0, 3, caption::kMatchLoudness, 124, 26},
    {"Playing", K::Label, "Playback", 0, 4, "", 100, 18},
    {"Progress", K::Progress, "Playback", 0, 5, "", 0, 18},
    {"Time", K::Label, "Playback", 0, 6, "", 144, 18},
    {"NoSound", K::Label, "NoSoundRow", 0, 0, kNoSoundText, 0, 18},
    {"SaveA", K::Button, "Images", 0, 0, caption::kSaveA, 90, 26},
    {"SaveB", K::Button, "Images", 0, 1, caption::kSaveB, 90, 26},
    {"Saved", K::Label, "Images", 0, 2, "", 0, 18},
};

// Each control's events and the command they run.
using E = CompareEvent;
using M = CompareCommand;
// The controls of tests A and B share a command, and Act tells them apart by the name in the
// binding. The CW width has two entries per test because it can be picked or typed, and Act treats
// the two events differently. Start also names "Trials": for that command Act reads the input's
// text as the number of trials.
const CompareBinding kBindings[] = {
    {"PlayA", E::Clicked, M::PlayA},
    {"PlayB", E::Clicked, M::PlayB},
    {"Stop", E::Clicked, M::Stop},
    {"MatchLoudness", E::Toggled, M::MatchLoudness},
    {"SaveA", E::Clicked, M::SaveA},
    {"SaveB", E::Clicked, M::SaveB},
    {"SameNoise", E::Toggled, M::SameNoise},
    {"SaveSetUp", E::Clicked, M::SaveSetUp},
    {"OpenSetUp", E::Clicked, M::OpenSetUp},
    {"FadingA", E::Chosen, M::Fading},
    {"FadingB", E::Chosen, M::Fading},
    {"QrmFadingA", E::Chosen, M::QrmFading},
    {"QrmFadingB", E::Chosen, M::QrmFading},
    {"FadingSeed", E::Typed, M::FadingSeed},
    {"ReceiverFilterA", E::Chosen, M::ReceiverFilter},
    {"ReceiverFilterB", E::Chosen, M::ReceiverFilter},
    {"CwCentreA", E::Typed, M::CwCentre},
    {"CwCentreB", E::Typed, M::CwCentre},
    {"CwWidthA", E::Chosen, M::CwWidth},
    {"CwWidthB", E::Chosen, M::CwWidth},
    {"CwWidthA", E::Typed, M::CwWidth},
    {"CwWidthB", E::Typed, M::CwWidth},
    {"CwShapeA", E::Chosen, M::CwShape},
    {"CwShapeB", E::Chosen, M::CwShape},
    {"AgcA", E::Chosen, M::Agc},
    {"AgcB", E::Chosen, M::Agc},
    {"BandPresetA", E::Chosen, M::BandSetting},
    {"BandA", E::Chosen, M::BandSetting},
    {"EnvironmentA", E::Chosen, M::BandSetting},
    {"PlaceA", E::Chosen, M::BandSetting},
    {"MonthA", E::Typed, M::BandSetting},
    {"LocalTimeA", E::Typed, M::BandSetting},
    {"DecileA", E::Chosen, M::BandSetting},
    {"NoiseFigureA", E::Typed, M::BandSetting},
    {"SignalLevelA", E::Chosen, M::BandSetting},
    {"QrmLevelA", E::Chosen, M::BandSetting},
    {"BandPresetB", E::Chosen, M::BandSetting},
    {"BandB", E::Chosen, M::BandSetting},
    {"EnvironmentB", E::Chosen, M::BandSetting},
    {"PlaceB", E::Chosen, M::BandSetting},
    {"MonthB", E::Typed, M::BandSetting},
    {"LocalTimeB", E::Typed, M::BandSetting},
    {"DecileB", E::Chosen, M::BandSetting},
    {"NoiseFigureB", E::Typed, M::BandSetting},
    {"SignalLevelB", E::Chosen, M::BandSetting},
    {"QrmLevelB", E::Chosen, M::BandSetting},
    {"Start", E::Clicked, M::StartBlindTest, "Trials"},
    {"PlayX", E::Clicked, M::PlayX},
    {"XIsA", E::Clicked, M::XIsA},
    {"XIsB", E::Clicked, M::XIsB},
};
// clang-format on

constexpr std::string_view kLabels[] = {"Playing", "Time", "Saved", "SetUpResult", "Trial", "Result"};
// The blind test's controls in the order the keyboard goes through them.
constexpr std::string_view kBlindControls[] = {"Trials", "Start", "PlayX", "XIsA", "XIsB"};

// A whole number of at most `digits` digits and no sign, or none.
std::optional<long long> Digits(const std::string& text, size_t digits) {
  // Signs, spaces and points are refused along with letters, so neither "-5" nor "7.5" is a number
  // here, while "0700" is 700.
  if (text.empty() || text.size() > digits || text.find_first_not_of("0123456789") != std::string::npos) return {};
  // std::stoll throws when a number does not fit. The callers allow at most 10 digits, which a
  // long long holds, so the length test above must stay ahead of this.
  return std::stoll(text);
}

}  // namespace

// The "&" marks the letter that goes with Alt to the page. The four letters have to differ, which
// is why "Band" is marked at its n: the b belongs to "Blind test". The strip lies under the pages
// and has no tab, so it has no caption.
std::string_view PageCaption(ComparePage page) {
  switch (page) {
    case ComparePage::Runs:
      return "&Runs";
    case ComparePage::SetUp:
      return "&Set-up";
    case ComparePage::Band:
      return "Ba&nd";
    case ComparePage::Blind:
      return "&Blind test";
    case ComparePage::Strip:
      break;
  }
  return {};
}

// The spans here and below look into constant arrays of static lifetime, so a caller may keep
// them, and pointers to their elements, for the whole run.
std::span<const CompareBox> CompareBoxes() { return kBoxes; }
std::span<const CompareCell> CompareCells() { return kCells; }

// Gives the cell of that name, or nullptr. Captions have an empty name and cannot be looked up;
// without the test for it, an empty name would find the first caption.
const CompareCell* FindCompareCell(std::string_view name) {
  for (const CompareCell& cell : kCells)
    if (!name.empty() && cell.name == name) return &cell;
  return nullptr;
}

// Gives 0 for test A and 1 for test B. A name that belongs to neither, such as "FadingSeed" or
// "Trials", also gives 0, which does no harm as the commands of those controls do not use the
// test.
int TestOf(std::string_view control) {
  // The controls of a test end in its letter; those of the window that do ("PlayB", "XIsB",
  // "SaveB") take it from their command.
  return control.ends_with('B') ? 1 : 0;
}

// The position of a text in its list is the index that comes back to Act, so the order carries
// meaning: entry 1 of the receiver filters switches the CW filter on, entry 1 of the shapes is the
// soft one, and the AGC entries follow the values of AgcMode. Reordering a list means changing Act
// as well.
std::vector<std::string> ChoiceTexts(CompareChoices choices) {
  std::vector<std::string> texts;
  switch (choices) {
    case CompareChoices::None:
      break;
    case CompareChoices::Propagation:
      texts = CompareSession::PropagationChoices();
      break;
    case CompareChoices::ReceiverFilter:
      texts.assign(kReceiverFilterChoices.begin(), kReceiverFilterChoices.end());
      break;
    case CompareChoices::CwWidth:
      // The widths are kept as numbers and turned into text by CwWidthText, the same call Act
      // makes for a picked width, so a picked width and its list entry read alike.
      for (int hz : kCwWidthChoices) texts.push_back(CwWidthText(hz));
      break;
    case CompareChoices::CwShape:
      texts.assign(kCwShapeChoices.begin(), kCwShapeChoices.end());
      break;
    case CompareChoices::Agc:
      texts.assign(kAgcChoices.begin(), kAgcChoices.end());
      break;
    case CompareChoices::BandPreset:
      texts = BandChoiceTexts(BandControl::Preset);
      break;
    case CompareChoices::Band:
      texts = BandChoiceTexts(BandControl::Band);
      break;
    case CompareChoices::Environment:
      texts = BandChoiceTexts(BandControl::Environment);
      break;
    case CompareChoices::Place:
      texts = BandChoiceTexts(BandControl::Place);
      break;
    case CompareChoices::Decile:
      texts = BandChoiceTexts(BandControl::Decile);
      break;
    // The wanted station's level and the QRM level share this list, so the texts of the Signal
    // control serve for both.
    case CompareChoices::Level:
      texts = BandChoiceTexts(BandControl::Signal);
      break;
  }
  return texts;
}

// Gives the lowest, highest and starting value of a number box. The names are tried in turn and
// the last line takes whatever is left, so a new number box needs a test of its own above it, or
// it gets the range of the fading seed.
NumberRange RangeOf(std::string_view control) {
  if (control == "Trials") return {kFewestTrials, kMostTrials, kDefaultTrials};
  // The value 0 stands for a centre that follows the pitch and is shown as that text, which is why
  // the range starts at 0 and not at the lowest real centre.
  if (control.starts_with("CwCentre")) return {0, static_cast<int>(kCwHighestEdgeHz), 0, caption::kCentreFollowsPitch};
  // BandControlNamed may also find a choice such as "PlaceA", which has no number range;
  // IsBandNumber keeps those out.
  if (const std::optional<BandControl> band = BandControlNamed(control); band && IsBandNumber(*band)) {
    const BandNumberRange range = BandNumberRangeOf(*band);
    // The starting value is read from default BandSettings, so it follows a change of those
    // defaults without an edit here.
    return {range.low, range.high, BandControlValue(BandSettings{}, *band)};
  }
  return {0, std::numeric_limits<int>::max(), 0};  // the fading seed
}

std::span<const CompareBinding> CompareBindings() { return kBindings; }

// Name and event must both match, since one control can have a binding for each of several events,
// as "CwWidthA" has for Chosen and Typed. An event with no binding, such as Toggled on "PlayA",
// gives nullptr, which the caller has to check before it calls Act.
const CompareBinding* FindBinding(std::string_view control, CompareEvent event) {
  for (const CompareBinding& binding : kBindings)
    if (binding.control == control && binding.event == event) return &binding;
  return nullptr;
}

// Runs the command of one binding on the session and returns what the window has to show again. It
// does not touch the window itself: that is left to ShowAfter, so every front end gets the same
// behaviour. Which members of the input count depends on the command: checked for the tick boxes,
// index for lists, text for typed values.
CompareShow Act(CompareSession& session, const CompareBinding& binding, const CompareInput& input) {
  const int test = TestOf(binding.control);
  CompareShow show;
  switch (binding.command) {
    case CompareCommand::PlayA:
    case CompareCommand::PlayB:
      session.Play(binding.command == CompareCommand::PlayA);
      break;
    case CompareCommand::Stop:
      session.StopPressed();
      break;
    case CompareCommand::MatchLoudness:
      session.SetMatchLoudness(input.checked);
      show.rows = true;
      break;
    case CompareCommand::SaveA:
    case CompareCommand::SaveB:
      session.Save(binding.command == CompareCommand::SaveA);
      break;
    case CompareCommand::SameNoise:
      session.SetSameNoise(input.checked);
      break;
    case CompareCommand::SaveSetUp:
      session.SaveSetUp();
      break;
    case CompareCommand::OpenSetUp:
      // The set-up is shown again only if OpenSetUp reports true; otherwise the controls stay as
      // they are.
      show.setUp = session.OpenSetUp();
      break;
    case CompareCommand::Fading:
    case CompareCommand::QrmFading:
      // A negative index means that nothing is chosen in the list, and the fading then stays as it
      // was.
      if (input.index >= 0) session.SetFading(test, binding.command == CompareCommand::QrmFading, input.index);
      break;
    // Ten digits are let through because the largest int, 2147483647, has ten; the comparison then
    // drops what is still too large, such as 9999999999. A text that is refused leaves the seed in
    // force.
    case CompareCommand::FadingSeed:
      // A seed beyond the box's range is not taken.
      if (const auto seed = Digits(input.text, 10); seed && *seed <= std::numeric_limits<int>::max())
        session.SetFadingSeed(static_cast<uint64_t>(*seed));
      break;
    case CompareCommand::ReceiverFilter:
      if (input.index >= 0) session.SetCwFilter(test, input.index == 1);
      // Set even when nothing was chosen, so that the receiver's controls are shown again from the
      // session and cannot keep a state it does not have.
      show.receiver = test;
      break;
    case CompareCommand::CwCentre:
      // What is no centre goes back to the one in force.
      if (input.text == caption::kCentreFollowsPitch) {
        // 0 is how the session is told to follow the pitch. A typed "0" passes the digit test and
        // ends in the same call.
        session.SetCwCentre(test, 0);
      } else if (const auto hz = Digits(input.text, 5); hz && *hz <= static_cast<long long>(kCwHighestEdgeHz)) {
        session.SetCwCentre(test, static_cast<int>(*hz));
      }
      show.receiver = test;
      break;
    case CompareCommand::CwWidth:
      // A width from the list, or typed and confirmed; what is left half typed goes back to the
      // width in force.
      if (binding.event == CompareEvent::Chosen) {
        // The index is checked at both ends before it is used on the array, as a list that also
        // takes typing can report an index with no entry behind it.
        if (input.index >= 0 && static_cast<size_t>(input.index) < kCwWidthChoices.size())
          session.SetCwWidth(test, CwWidthText(kCwWidthChoices[static_cast<size_t>(input.index)]));
      } else {
        // The text goes to the session as typed; unlike the centre, it is not checked here.
        session.SetCwWidth(test, input.text);
      }
      show.receiver = test;
      break;
    case CompareCommand::CwShape:
      session.SetCwShape(test, input.index == 1 ? CwFilterShape::Soft : CwFilterShape::Sharp);
      show.receiver = test;
      break;
    case CompareCommand::Agc:
      // The index is cast straight to AgcMode, so the choices must stand in the order of its
      // values.
      if (input.index >= 0) session.SetAgc(test, static_cast<AgcMode>(input.index));
      show.receiver = test;
      break;
    case CompareCommand::BandSetting:
      // WithBandControl starts from the test's present settings and returns a full set with this
      // one control changed, or none if the input is no value for it. It is given both index and
      // text, so one case serves the lists and the number boxes. The session's settings are
      // replaced only by a full set.
      if (const std::optional<BandControl> control = BandControlNamed(binding.control)) {
        if (const std::optional<BandSettings> band =
                WithBandControl(session.Band(test), *control, input.index, input.text))
          session.SetBand(test, *band);
      }
      // What is no value goes back; a preset shows what it set.
      show.band = test;
      break;
    case CompareCommand::StartBlindTest: {
      const NumberRange range = RangeOf("Trials");
      const auto trials = Digits(input.text, 3);
      // A text that is no number of up to three digits starts the test with the default, and a
      // number out of range is moved to the nearer end: "" gives 16, "5" gives 8, "999" gives 32.
      // "1000" has four digits and so gives 16, not 32.
      session.StartBlindTest(std::clamp(static_cast<int>(trials.value_or(range.start)), range.low, range.high));
      show.sayPending = true;
      break;
    }
    case CompareCommand::PlayX:
      session.PlayX();
      break;
    case CompareCommand::XIsA:
    case CompareCommand::XIsB: {
      // True when this answer ended the test. The focus is moved only then, and only if the input
      // says that the user was answering; between two trials it stays where it is.
      const bool done = session.AnswerX(binding.command == CompareCommand::XIsA);
      // Not lost with the answer buttons, which go off with the verdict.
      if (done && input.answering) show.focus = "Start";
      show.sayPending = true;
      break;
    }
  }
  return show;
}

// Carries out the answer of Act in a fixed order: first the parts whose contents changed, then the
// state, then the focus, and last the announcement. ShowState runs after every command, so a
// command that sets nothing in its answer still has its effect shown.
void ShowAfter(const CompareShow& show, CompareSession& session, CompareParts& window) {
  if (show.setUp) window.ShowSetUp();
  // Test A is number 0, so the check has to be for 0 and above; a negative number means that no
  // test's receiver needs showing. The band below works the same way.
  if (show.receiver >= 0) window.ShowReceiver(show.receiver);
  if (show.band >= 0) window.ShowBand(show.band);
  if (show.rows) window.ShowRows();
  window.ShowState();
  // The focus comes after ShowState because its target may have been off until then: Start cannot
  // be used during a blind test and comes back only when the last answer is in.
  if (!show.focus.empty()) window.Focus(show.focus);
  // Spoken last, so that the announcement is made when the window already shows what it tells.
  if (show.sayPending) session.SayPending();
}

// Collects from the session, afresh on each call, which controls can be used now. The list is then
// put in an order that matters to whoever applies it one by one.
std::vector<CompareState> CompareStates(const CompareSession& session) {
  std::vector<CompareState> states = {
      {"SaveA", session.CanSave(true)},
      {"SaveB", session.CanSave(false)},
      {"NoSound", true, session.Line().noSound},
  };
  // The four names stand in the order of the four flags in acts below, centre, width, shape and
  // AGC, and are paired with them by position.
  static constexpr std::string_view kReceiverControls[2][4] = {{"CwCentreA", "CwWidthA", "CwShapeA", "AgcA"},
                                                               {"CwCentreB", "CwWidthB", "CwShapeB", "AgcB"}};
  for (int test = 0; test < 2; ++test) {
    const ReceiverControlStates on = ReceiverControlsFor(session.Receiver(test));
    const bool acts[4] = {on.centre, on.width, on.shape, on.agc};
    for (int c = 0; c < 4; ++c) states.push_back({kReceiverControls[test][c], acts[c]});
  }
  for (int test = 0; test < 2; ++test)
    for (size_t c = 0; c < std::size(kBandControlNames); ++c) {
      // The position in kBandControlNames is cast to a BandControl, so that array has to list the
      // names in the order of the enumerators.
      const auto control = static_cast<BandControl>(c);
      states.push_back({BandControlName(control, test), BandControlActs(session.Band(test), control)});
    }
  const BlindControls blind = session.Controls();
  // One flag for each entry of kBlindControls, in the same order. The answer flag stands twice
  // because "X is A" and "X is B" are usable at the same time.
  const bool blindActs[] = {blind.trials, blind.start, blind.playX, blind.answer, blind.answer};
  for (size_t c = 0; c < std::size(kBlindControls); ++c) states.push_back({kBlindControls[c], blindActs[c]});
  // Puts the usable controls first, so that a window applying the list in order switches controls
  // on before it switches others off and the focus has somewhere to go. When a test ends, Trials
  // and Start come ahead of Play X and the answers. The partition is stable, so each half keeps
  // the order in which it was built.
  std::stable_partition(states.begin(), states.end(), [](const CompareState& state) { return state.enabled; });
  return states;
}

// Names the control that should take the focus when a blind-test control that had it is switched
// off. It is the first usable one in keyboard order: when Start goes off as a test begins, Trials
// is off too, so the focus goes to Play X. The result is empty if the lost control is not one of
// the blind test's, or if none of them is usable.
std::string_view FocusInPlaceOf(std::string_view lost, std::span<const CompareState> states) {
  if (std::find(std::begin(kBlindControls), std::end(kBlindControls), lost) == std::end(kBlindControls)) return {};
  // The outer loop runs over kBlindControls because the states are sorted by whether they are
  // usable and no longer follow the keyboard as a whole.
  for (std::string_view control : kBlindControls)
    for (const CompareState& state : states)
      if (state.control == control && state.enabled) return control;
  return {};
}

std::span<const std::string_view> CompareLabels() { return kLabels; }

// Gives the present text of each label in kLabels, so a label added there needs a line here, or it
// stays empty. "NoSound" is not among them: its text is fixed in its cell and only its state
// changes.
std::string CompareLabelText(const CompareSession& session, std::string_view control) {
  if (control == "Playing") return session.Line().playing;
  if (control == "Time") return session.Line().time;
  if (control == "Saved") return session.SavedText();
  if (control == "SetUpResult") return session.SetUpText();
  if (control == "Trial") return session.TrialLine();
  if (control == "Result") return session.ResultText();
  return {};
}

// Decides how a control is told to assistive technology from two tables: the role comes from the
// accessibility table, and the cell settles the cases where one role covers different kinds of
// control. Either lookup can fail: "NoSound" has a cell but no role and is Plain, while "Pages"
// and "CompareStatus" have a role but no cell, so the cell is tested before each use.
Telling TellingOf(std::string_view control) {
  const AccessibleControl* told = FindControl(kCompareWindowControls, control);
  const CompareCell* cell = FindCompareCell(control);
  if (told == nullptr) return Telling::Plain;
  switch (told->role) {
    case AccessibleRole::StatusLine:
      return Telling::StatusLine;
    case AccessibleRole::Label:
      // "Settings" and "Figures" have the Label role too, but their cells are tables, so they come
      // out as Plain; "Playing" or "Trial" come out as Shown.
      return cell != nullptr && cell->kind == CompareKind::Label ? Telling::Shown : Telling::Plain;
    case AccessibleRole::ComboBox:
      // The four fading lists are the ones with Propagation choices and get EntrySound; other
      // lists, such as "AgcA", get Entry.
      return cell != nullptr && cell->choices == CompareChoices::Propagation ? Telling::EntrySound : Telling::Entry;
    case AccessibleRole::Picture:
      return Telling::Response;
    case AccessibleRole::PageTabs:
      return Telling::Page;
    // Buttons, tick boxes and edit fields end here.
    default:
      return Telling::Plain;
  }
}

}  // namespace pelqor::present
