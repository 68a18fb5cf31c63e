// The next trial of a copy test, rendered while the listener still hears or copies the one before:
// the procedure's next set-up and SNR depend on the copy, so an image is rendered for each set-up
// and SNR that some copy of the waiting trial would ask for, on the second core. When the copy is
// in, the one asked for is taken (waited for if it is being rendered, rendered first if not yet
// begun); the others are dropped. The images are the trial renderer's own, so nothing the
// listener hears or the results say depends on whether a trial was rendered ahead.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "copytest/procedure.h"
#include "copytrial/trial_render.h"

namespace pelqor::copytest {

// What is known of the next trial before the copy of the waiting one.
struct TrialAfter {
  CopyProcedure procedure;  // as it stands before the waiting trial's copy
  Setup waitingSetup = Setup::kA;
  double waitingSnrDb = 0;  // the waiting trial's measured SNR, as the procedure will be given it
  int waitingLength = 0;    // the characters the waiting trial's group counts
  std::string sent;         // the next trial's group
  TrialSeeds seeds;         // the next trial's seeds
};

class TrialsAhead {
 public:
  // Begins at once, beside the caller. The renderers must outlive the object.
  TrialsAhead(const TrialRenderer& a, const TrialRenderer& b, TrialAfter after);
  // Stops after the image being rendered, if any.
  ~TrialsAhead();
  TrialsAhead(const TrialsAhead&) = delete;
  TrialsAhead& operator=(const TrialsAhead&) = delete;

  // The image of `sent` for `setup` at `snrDb` (once only): the one rendered ahead, or nothing
  // when the trial asked for is not the one this object renders for (then the caller renders it).
  std::optional<TrialImage> Take(Setup setup, double snrDb, const std::string& sent);
  // Returns once every possible next trial has been rendered (tests).
  void Finish();

 private:
  struct Work;
  std::unique_ptr<Work> work_;
};

}  // namespace pelqor::copytest
