/*
 * Completes chosen file names, finds their folder and proposes a name for an image. It works on
 * the text alone and never touches the disk. Both path functions cut at the last separator, so a
 * dot in a folder's name is not taken for an extension.
 */
#include "present/file_choice.h"

#include <cstdio>

namespace pelqor::present {

namespace {

#ifdef _WIN32
constexpr std::string_view kSeparators = "/\\";
#else
constexpr std::string_view kSeparators = "/";
#endif

}  // namespace

std::string WithExtension(std::string_view name, std::string_view extension) {
  std::string completed(name);
  const size_t cut = name.find_last_of(kSeparators);
  const std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
  if (last.empty() || last == "." || last == "..") return completed;  // a folder: the writer says so
  const size_t dot = last.rfind('.');
  // An extension needs a dot that is neither first nor last: "a.txt" stays as it is.
  if (dot != std::string_view::npos && dot > 0 && dot + 1 < last.size()) return completed;
  // With no dot, npos + 1 wraps to 0, which differs from the size, so "a" gains one; "a." does
  // not.
  if (dot + 1 != last.size() || dot == 0) completed += '.';
  return completed + std::string(extension);
}

std::string FolderOf(std::string_view name) {
  const size_t cut = name.find_last_of(kSeparators);
  if (cut == std::string_view::npos) return {};
  // The root keeps its separator ("/", "C:\").
  const bool root = cut == 0 || name[cut - 1] == ':';
  return std::string(name.substr(0, root ? cut + 1 : cut));
}

std::string ProposedImageName(bool testA, const std::tm& local) {
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0.
  std::snprintf(text, sizeof text, "pelqor-%c-%04d-%02d-%02d-%02d%02d.wav", testA ? 'A' : 'B', local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
  return text;
}

}  // namespace pelqor::present
