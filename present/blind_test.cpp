#include "present/blind_test.h"

#include <algorithm>
#include <cmath>

namespace pelqor {

double BinomialTail(int k, int n) {
  if (k <= 0) return 1.0;
  if (k > n) return 0.0;
  // The binomial coefficients of n up to 32 are exact in double, and so is their sum.
  double coefficient = 1, tail = 0;
  for (int i = 0; i <= n; ++i) {
    if (i >= k) tail += coefficient;
    coefficient = coefficient * (n - i) / (i + 1);
  }
  return std::ldexp(tail, -n);
}

BlindTest::BlindTest(int trials, std::optional<uint64_t> seed)
    : trials_(std::clamp(trials, kFewestTrials, kMostTrials)) {
  std::mt19937_64 source(seed ? *seed : (uint64_t{std::random_device{}()} << 32) ^ std::random_device{}());
  // The top bit of each draw: one fair coin per trial, all drawn before the test starts.
  for (int i = 0; i < trials_; ++i) xIsA_.push_back((source() >> 63) != 0);
}

void BlindTest::Answer(bool saysXIsA) {
  if (Done()) return;
  answers_.push_back(saysXIsA);
}

int BlindTest::Correct() const {
  int k = 0;
  for (size_t i = 0; i < answers_.size(); ++i) k += answers_[i] == xIsA_[i];
  return k;
}

double BlindTest::PValue() const { return BinomialTail(Correct(), Trial()); }

}  // namespace pelqor
