#include "copytrial/trials_ahead.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "core/spare_cores.h"

namespace pelqor::copytest {

struct TrialsAhead::Work {
  struct Candidate {
    Setup setup;
    double snrDb;
    int outcomes;                       // how many of the possible copies ask for it
    std::unique_ptr<TrialImage> image;  // once rendered
    bool begun = false;
  };

  const TrialRenderer& a;
  const TrialRenderer& b;
  TrialAfter after;
  std::mutex lock;
  std::vector<Candidate> candidates;               // guarded by lock once planned
  bool planned = false;                            // guarded by lock
  std::optional<std::pair<Setup, double>> wanted;  // guarded by lock: the copy is in
  std::atomic<bool> cancelled{false};
  std::optional<BesideWork> beside;

  Work(const TrialRenderer& rendererA, const TrialRenderer& rendererB, TrialAfter trialAfter)
      : a(rendererA), b(rendererB), after(std::move(trialAfter)) {}

  // Every set-up and SNR the procedure may ask for next, the likeliest (asked for by the most
  // copies) first.
  std::vector<Candidate> Plan() const {
    std::vector<Candidate> found;
    for (int copied = 0; copied <= after.waitingLength; ++copied) {
      CopyProcedure procedure = after.procedure;
      procedure.Update(after.waitingSetup, after.waitingSnrDb, copied, after.waitingLength);
      if (procedure.Done()) continue;
      const NextTrial next = procedure.Next();
      const auto same = std::find_if(found.begin(), found.end(), [&next](const Candidate& c) {
        return c.setup == next.setup && c.snrDb == next.snr_db;
      });
      if (same != found.end()) {
        ++same->outcomes;
      } else {
        found.push_back({next.setup, next.snr_db, 1, nullptr});
      }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate& x, const Candidate& y) { return x.outcomes > y.outcomes; });
    return found;
  }

  TrialImage Render(Setup setup, double snrDb) const {
    return (setup == Setup::kA ? a : b).Render(after.sent, snrDb, after.seeds);
  }

  void operator()() {
    std::unique_lock guard(lock);
    if (cancelled.load()) return;
    if (!wanted && !planned) {
      guard.unlock();
      std::vector<Candidate> plan;
      try {
        plan = Plan();
      } catch (const std::exception&) {
        // Nothing is rendered ahead; the trial asked for is rendered when it is asked for.
      }
      guard.lock();
      candidates = std::move(plan);
      planned = true;
    }
    for (;;) {
      if (cancelled.load()) return;
      // Once the copy is in, only the trial it asks for; until then the next candidate not begun.
      Candidate* next = nullptr;
      if (wanted) {
        auto it = std::find_if(candidates.begin(), candidates.end(), [this](const Candidate& c) {
          return c.setup == wanted->first && c.snrDb == wanted->second;
        });
        if (it == candidates.end()) {
          candidates.push_back({wanted->first, wanted->second, 0, nullptr});
          it = candidates.end() - 1;
        }
        if (it->begun) return;
        next = &*it;
      } else {
        auto it = std::find_if(candidates.begin(), candidates.end(), [](const Candidate& c) { return !c.begun; });
        if (it == candidates.end()) return;
        next = &*it;
      }
      next->begun = true;
      const Setup setup = next->setup;
      const double snrDb = next->snrDb;
      const size_t index = static_cast<size_t>(next - candidates.data());
      guard.unlock();
      std::unique_ptr<TrialImage> image;
      try {
        image = std::make_unique<TrialImage>(Render(setup, snrDb));
      } catch (const std::exception&) {
        // Left to the caller, who renders it again and says what went wrong.
      }
      guard.lock();
      candidates[index].image = std::move(image);
    }
  }
};

TrialsAhead::TrialsAhead(const TrialRenderer& a, const TrialRenderer& b, TrialAfter after)
    : work_(std::make_unique<Work>(a, b, std::move(after))) {
  work_->beside.emplace(*work_);
}

TrialsAhead::~TrialsAhead() {
  work_->cancelled.store(true);
  work_->beside.reset();  // waits for the image being rendered
}

std::optional<TrialImage> TrialsAhead::Take(Setup setup, double snrDb, const std::string& sent) {
  if (sent != work_->after.sent) {
    work_->cancelled.store(true);
    return std::nullopt;
  }
  {
    std::lock_guard guard(work_->lock);
    work_->wanted = std::pair{setup, snrDb};
  }
  work_->beside->Join();
  std::lock_guard guard(work_->lock);
  for (auto& c : work_->candidates)
    if (c.setup == setup && c.snrDb == snrDb && c.image) return std::move(*c.image);
  return std::nullopt;
}

void TrialsAhead::Finish() { work_->beside->Join(); }

}  // namespace pelqor::copytest
