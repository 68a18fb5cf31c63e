/*
 * Gives each copy test a folder of its own, named after the time it began, and writes its CSV and
 * JSON there. Check looks for trouble beforehand without making anything. Write makes the folder
 * when the first finished trial is there to save, and later calls use the same one; folder_ is
 * empty until then. Failures found here are thrown as OutputError.
 */
#include "copytrial/test_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "core/file_name.h"

namespace pelqor::copytest {

std::string TestFolderName(const std::tm& t) {
  char name[40];
  // Fixed widths make the names sort by time, and hyphens replace the colons that Windows does not
  // allow in file names. tm_year counts from 1900 and tm_mon from 0.
  std::snprintf(name, sizeof name, "%04d-%02d-%02dT%02d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return name;
}

TestFiles::TestFiles(std::string results, const std::tm& began)
    : results_(std::move(results)), name_(TestFolderName(began)) {}

void TestFiles::Check() const {
  namespace fs = std::filesystem;
  // Made absolute so that the climb below can reach the root; a relative path would run out of
  // parents first.
  fs::path folder = fs::absolute(PathOfName(results_)).lexically_normal();
  std::error_code error;
  if (fs::exists(folder, error) && !fs::is_directory(folder, error))
    throw OutputError("the results folder '" + NameOfPath(folder) + "' is a file, not a folder");
  // The nearest folder that is there is the one the test's folder (or the folders to it) go into.
  while (!fs::exists(folder, error) && folder.has_parent_path() && folder.parent_path() != folder)
    folder = folder.parent_path();
#ifndef _WIN32
  // A new entry in a folder needs both write and search permission on it. If only /a of /a/b/c is
  // there, /a is the folder tested.
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    throw OutputError("cannot write into '" + NameOfPath(folder) + "': " + std::strerror(errno));
#endif
}

void TestFiles::MakeFolder() {
  namespace fs = std::filesystem;
  const fs::path results = fs::absolute(PathOfName(results_)).lexically_normal();
  std::error_code error;
  fs::create_directories(results, error);
  if (error) throw OutputError("cannot make the results folder '" + NameOfPath(results) + "': " + error.message());
  // create_directory makes the folder or reports that it was there: it never takes over another
  // test's folder, whoever made it in the meantime.
  for (int n = 1; n <= 1000; ++n) {
    const fs::path folder = results / PathOfName(n == 1 ? name_ : name_ + "-" + std::to_string(n));
    // False without an error means that the name is taken, so the next is tried: the plain name,
    // then "-2", "-3" and on.
    if (fs::create_directory(folder, error)) {
      // Set only once the folder is made, so after a failure the next Write tries again.
      folder_ = NameOfPath(folder);
      return;
    }
    if (error) throw OutputError("cannot make the folder '" + NameOfPath(folder) + "': " + error.message());
  }
  throw OutputError("cannot make a new folder for the test in '" + NameOfPath(results) +
                    "': 1000 tests there began in the same second");
}

void TestFiles::Write(const CopySession& session, PipeWithoutReader pipe) {
  if (session.TrialsDone() == 0) return;
  if (folder_.empty()) MakeFolder();
  // Held in named strings because the entries below only point at their bytes, which must last
  // until the files are written.
  const std::string csv = session.TrialsCsv(), json = session.SummaryJson();
  const OutputFile files[] = {{TrialsFile(), {reinterpret_cast<const uint8_t*>(csv.data()), csv.size()}},
                              {SummaryFile(), {reinterpret_cast<const uint8_t*>(json.data()), json.size()}}};
  WriteOutputFiles(files, pipe);
}

}  // namespace pelqor::copytest
