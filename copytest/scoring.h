// Scoring a copy against what was sent, by characters.
#pragma once

#include <string>
#include <string_view>

namespace pelqor::copytest {

// Upper case (ASCII), leading and trailing spaces removed.
std::string NormalizeCopy(std::string_view text);

// Levenshtein distance: the fewest insertions, deletions and substitutions from a to b.
int EditDistance(std::string_view a, std::string_view b);

// 1 - d / n, clipped at 0, where d is the edit distance between the normalized sent group and
// copy and n the sent group's length: 1 for a perfect copy, 0.8 for one character missed or wrong
// in five, 0 for nothing copied. The sent group must not be empty.
double CharacterScore(std::string_view sent, std::string_view copy);

// The characters counted as copied: n - d, at least 0 (the score times n).
int CharactersCopied(std::string_view sent, std::string_view copy);

// Scoring by calls, for a pile-up: `sent` holds the calls sent, separated by spaces, and a call
// counts as copied when a word of the copy is that call exactly (upper case), whatever the order;
// each word of the copy counts for one call at most, so a call copied twice counts once unless it
// was sent twice. Words that were not sent take nothing away.
int CallCount(std::string_view sent);
int CallsCopied(std::string_view sent, std::string_view copy);

// How a trial is scored: by characters (above), or by calls.
enum class Scoring { kCharacters, kCalls };
// What the trial counts (characters or calls), what the copy got of them, and the share.
int Countable(Scoring scoring, std::string_view sent);
int Copied(Scoring scoring, std::string_view sent, std::string_view copy);
double Score(Scoring scoring, std::string_view sent, std::string_view copy);

}  // namespace pelqor::copytest
