/*
 * Compares a copy with the sent group after bringing both to the same form, and turns their edit
 * distance into a count and a fraction. CharacterScore() builds on CharactersCopied(), so the two
 * agree. Lengths are counted in bytes.
 */
#include "copytest/scoring.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace pelqor::copytest {

// Spaces within the text stay and count as characters; text of nothing but white space becomes
// empty.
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
  std::vector<int> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    // One row of the distance table is enough: before row[j] is overwritten it holds the value
    // above, and diagonal keeps the one above and to the left.
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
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
  // A long wrong copy can cost more edits than the group has characters: AB against VWXYZ has
  // distance 5, and 2 - 5 is raised to 0.
  return std::max(0, static_cast<int>(s.size()) - EditDistance(s, c));
}

double CharacterScore(std::string_view sent, std::string_view copy) {
  const std::string s = NormalizeCopy(sent);
  if (s.empty()) throw std::invalid_argument("the sent group is empty");
  return static_cast<double>(CharactersCopied(sent, copy)) / static_cast<double>(s.size());
}

}  // namespace pelqor::copytest
