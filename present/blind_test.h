// The blind (ABX) test: in each trial X is A or B, chosen by a random source of its own (never
// the program's generator); the listener says which. At the end, k correct of n trials and the
// chance of doing at least as well by guessing.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace pelqor {

constexpr int kFewestTrials = 8, kMostTrials = 32, kDefaultTrials = 16;

// P[K >= k] for K binomial with n trials of probability 1/2: the one-sided p-value of k correct.
double BinomialTail(int k, int n);

class BlindTest {
 public:
  // trials is held to 8 .. 32. Without a seed the source is seeded from std::random_device.
  explicit BlindTest(int trials = kDefaultTrials, std::optional<uint64_t> seed = std::nullopt);

  int Trials() const { return trials_; }
  int Trial() const { return static_cast<int>(answers_.size()); }  // trials answered so far
  bool Done() const { return Trial() == trials_; }
  bool XIsA() const { return xIsA_[static_cast<size_t>(std::min(Trial(), trials_ - 1))]; }  // the current trial's X

  // The listener's answer for the current trial; ignored once the test is done.
  void Answer(bool saysXIsA);

  int Correct() const;    // k, meaningful at the end
  double PValue() const;  // P[K >= k | n, 1/2]

 private:
  int trials_;
  std::vector<bool> xIsA_;
  std::vector<bool> answers_;
};

}  // namespace pelqor
