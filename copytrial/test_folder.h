// Where a copy test's files go: a folder of its own inside the results folder, named by the
// moment the test began, so that no test ever replaces or cuts another's trials.
#pragma once

#include <ctime>
#include <string>

#include "copytrial/session.h"
#include "core/local_time.h"
#include "core/output_file.h"

namespace pelqor::copytest {

// A test's folder name from the local time it began: "2027-01-04T18-41-28" (no colons, which
// Windows does not allow in a name).
std::string TestFolderName(const std::tm& began);

// A copy test's trials.csv and summary.json, in `results`/<began>/. The folder (and `results`, if
// missing) is made at the first write that has a trial to keep, never before: a test that stops
// before its first trial leaves nothing behind. A folder of that name already there is never
// used: the next free one, "<began>-2", "<began>-3", ..., is made instead (made atomically, so
// that two tests that begin in the same second, even in two programs, each get their own).
class TestFiles {
 public:
  TestFiles(std::string results, const std::tm& began);

  // Raises OutputError at once where the folder could not be made: `results` is something other
  // than a folder, or neither it nor the folder it would be made in can be written to. Makes
  // nothing.
  void Check() const;
  // Writes both files whole (or neither changes) once the session has a trial; does nothing
  // before. Raises OutputError (or std::filesystem errors for names the system cannot hold).
  void Write(const CopySession& session, PipeWithoutReader pipe = PipeWithoutReader::kWait);
  // The test's own folder, empty until it has been made.
  const std::string& Folder() const { return folder_; }
  std::string TrialsFile() const { return folder_ + "/trials.csv"; }
  std::string SummaryFile() const { return folder_ + "/summary.json"; }

 private:
  void MakeFolder();

  std::string results_, name_, folder_;
};

}  // namespace pelqor::copytest
