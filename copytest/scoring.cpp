/*
 * Compares what was sent with what a listener wrote down, by characters through an edit distance
 * or by calls through matching words. Both texts are normalized first, so that ASCII case and
 * outer spaces do not count. Countable, Copied and Score choose the way by the same Scoring value,
 * and a score is the copied part over the countable one. With nothing sent, Countable gives 0
 * while Copied and Score throw.
 */
#include "copytest/scoring.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace pelqor::copytest {

std::string NormalizeCopy(std::string_view text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t\r\n");
  std::string out(text.substr(first, last - first + 1));
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

int EditDistance(std::string_view a, std::string_view b) {
  // One row stands in for the whole table: after pass i, row[j] is the distance from the first i
  // characters of a to the first j of b. It starts as the distances from an empty a, j insertions
  // each.
  std::vector<int> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      // Kept before row[j] is overwritten, because the next column needs the previous pass's value
      // as its diagonal.
      const int above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

int CharactersCopied(std::string_view sent, std::string_view copy) {
  const std::string s = NormalizeCopy(sent), c = NormalizeCopy(copy);
  if (s.empty()) throw std::invalid_argument("the sent group is empty");
  // A long wrong copy can be further away than the group is long: five sent and eight wrong
  // characters give 5 - 8 = -3, counted as 0.
  return std::max(0, static_cast<int>(s.size()) - EditDistance(s, c));
}

double CharacterScore(std::string_view sent, std::string_view copy) {
  const std::string s = NormalizeCopy(sent);
  if (s.empty()) throw std::invalid_argument("the sent group is empty");
  return static_cast<double>(CharactersCopied(sent, copy)) / static_cast<double>(s.size());
}

namespace {
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : NormalizeCopy(text)) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      // The test for an empty word makes a run of spaces count as one separator.
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}
}  // namespace

int CallCount(std::string_view sent) { return static_cast<int>(Words(sent).size()); }

int CallsCopied(std::string_view sent, std::string_view copy) {
  std::vector<std::string> calls = Words(sent);
  if (calls.empty()) throw std::invalid_argument("no call was sent");
  int copied = 0;
  for (const std::string& word : Words(copy)) {
    const auto match = std::find(calls.begin(), calls.end(), word);
    if (match == calls.end()) continue;
    // The matched call is taken off the list, so that each call sent is matched once at most. Sent
    // "AB CD" and copied "CD CD" gives 1, a score of 0.5.
    calls.erase(match);
    ++copied;
  }
  return copied;
}

int Countable(Scoring scoring, std::string_view sent) {
  return scoring == Scoring::kCalls ? CallCount(sent) : static_cast<int>(NormalizeCopy(sent).size());
}

int Copied(Scoring scoring, std::string_view sent, std::string_view copy) {
  return scoring == Scoring::kCalls ? CallsCopied(sent, copy) : CharactersCopied(sent, copy);
}

double Score(Scoring scoring, std::string_view sent, std::string_view copy) {
  if (scoring == Scoring::kCharacters) return CharacterScore(sent, copy);
  return static_cast<double>(CallsCopied(sent, copy)) / static_cast<double>(CallCount(sent));
}

}  // namespace pelqor::copytest
