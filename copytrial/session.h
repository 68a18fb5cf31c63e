// A whole copy test for A's and B's set-ups: the procedure chooses each trial's set-up and SNR,
// the material its group, the trial renderer its image; the listener's copy is scored and recorded.
// The front ends only play or hand over each image and bring back the copy.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "copytest/material.h"
#include "copytest/procedure.h"
#include "copytest/results.h"
#include "copytest/scoring.h"
#include "copytrial/trial_render.h"
#include "copytrial/trials_ahead.h"

namespace pelqor::copytest {

struct SessionSettings {
  ProcedureSettings procedure;
  Material material = Material::kLetterGroups;
  uint64_t seed = 0;  // repeats the order of A and B, the groups and every trial's noise
  // Trials heard in this scene, the same for A and B (none: the set-ups' own runs). Copying its
  // callers sends one call of the material to each and scores by calls.
  std::optional<SceneTrialSettings> scene;
};

struct PreparedTrial {
  int number = 0;  // from 1
  Setup setup = Setup::kA;
  std::string sent;
  double askedSnrDb = 0;
  TrialImage image;
  bool renderedAhead = false;  // while the trial before it waited for its copy
};

class CopySession {
 public:
  // `a` and `b` are the two tests' complete settings; their texts are read with `decimalSeparator`.
  // Raises std::invalid_argument for procedure settings out of range, TrialSetUpError for a set-up
  // that cannot give trials (naming A or B) and the engine's errors for texts it cannot use.
  CopySession(const RunSettings& a, const RunSettings& b, const SessionSettings& settings,
              const std::string& decimalSeparator = ".");
  // What is rendered ahead holds on to the session's renderers: the session stays where it is.
  CopySession(const CopySession&) = delete;
  CopySession& operator=(const CopySession&) = delete;

  bool Done() const { return procedure_.Done(); }
  int TrialsDone() const { return static_cast<int>(trials_.size()); }
  // The most trials the test can take (both set-ups together).
  int MostTrials() const { return 2 * settings_.procedure.trials_per_setup; }

  // The next trial, rendered (only while !Done()).
  PreparedTrial Prepare();
  // How the trials are scored: by characters, or by calls when a scene's callers are copied.
  Scoring TrialScoring() const;
  // Begins rendering, beside the caller, the trial that follows the one waiting for its copy, for
  // whatever copy it gets; Prepare() then takes it from there instead of rendering it. Changes
  // nothing the listener hears or the results say.
  void RenderAhead();
  // Returns once the trial after the waiting one has been rendered for every copy (tests).
  void FinishAhead();
  // The listener's copy of a prepared trial, `seconds` after the test began: scored, recorded and
  // handed to the procedure. Only the last prepared trial may be answered, once.
  const TrialRecord& Answer(const PreparedTrial& trial, std::string_view copy, double seconds);
  // The test ends early; its files say why.
  void Stop(std::string reason);

  const std::vector<TrialRecord>& Trials() const { return trials_; }
  CopyTestSummary Summary() const {
    CopyTestSummary summary = procedure_.Summary();
    summary.n0a_dbm_hz = a_.N0DbmHz();
    summary.n0b_dbm_hz = b_.N0DbmHz();
    return summary;
  }
  TestState State() const;
  std::string TrialsCsv() const;
  std::string SummaryJson() const;
  const SessionSettings& Settings() const { return settings_; }
  const CopyProcedure& Procedure() const { return procedure_; }

 private:
  // The next trial's text: the material's group, or one call for every caller copied.
  std::string NextSent(MaterialSource& material) const;

  SessionSettings settings_;
  CopyProcedure procedure_;
  MaterialSource material_;
  TrialRenderer a_, b_;
  std::unique_ptr<TrialsAhead> ahead_;  // renders with a_ and b_: declared after them, ended first
  std::vector<TrialRecord> trials_;
  int prepared_ = 0;  // the number of the trial prepared and not yet answered, 0 for none
  Setup preparedSetup_ = Setup::kA;
  double preparedSnrDb_ = 0;  // measured
  int preparedLength_ = 0;
  std::string stopReason_;
  bool stopped_ = false;
};

}  // namespace pelqor::copytest
