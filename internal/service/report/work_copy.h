// A computation that empties and refills report tables fills work copies
// instead, and puts them in place only once it has ended "done": a stop, a
// failure, a crash or the shutdown leaves the previous result (grid edits
// included) exactly as it was.
//
// For a table `T` the work copy is `T__work` and, during the swap, the
// previous result is `T__old`; a name that would pass MariaDB's 64 characters
// is shortened and carries a hash of `T` instead.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/service/report/db_context.h"
#include "internal/service/report/job.h"
#include "pkg/database/database.h"
#include "pkg/errors/error.h"

namespace tarvik::service::report {

inline constexpr std::string_view kWorkSuffix = "__work";
inline constexpr std::string_view kOldSuffix = "__old";

// Whether `name` is a work or old copy of a report table (never a report of its own).
bool IsWorkOrOldCopy(std::string_view name);

// The work (or old) name of `table`: the table with the suffix, or, when that
// passes 64 characters, its beginning, "_", 8 hex digits of a hash of the
// whole name, and the suffix.
std::string WorkName(std::string_view table, std::string_view suffix);

// The work copies of one run. Not shared between threads; one run owns it.
class WorkCopies {
 public:
  WorkCopies(database::Handle db, std::string schema) : db_(std::move(db)), schema_(std::move(schema)) {}
  WorkCopies(const WorkCopies&) = delete;
  WorkCopies& operator=(const WorkCopies&) = delete;
  // Drops what was not put in place (see Discard).
  ~WorkCopies();

  // How a work copy starts: empty, for a run that refills the table, or with
  // the table's rows, for one that reads or corrects them (template rows
  // copied when the report was made, users' corrections).
  enum class Start { kEmpty, kWithRows };

  // Removes what an interrupted run on `table` left (RemoveLeftovers), then
  // creates its work copy with the table's definition. Fails when the table
  // does not exist. Gives the work copy's qualified name.
  Result<std::string> Add(std::string_view table, Start start = Start::kEmpty);

  // For a run that rebuilds a table's definition as well as its rows: removes
  // what an interrupted run left, then creates the work copy as `definition`
  // (what follows the name in CREATE TABLE). The table need not exist yet; if
  // it does not, Commit just gives the work copy its name. Gives the work
  // copy's qualified name.
  Result<std::string> AddFresh(std::string_view table, std::string_view definition);

  // The context of the run: `ctx` whose report tables added here name their
  // work copies (DbContext::ReportTable).
  DbContext RunContext(const DbContext& ctx) const;

  // Puts every work copy in place in one RENAME TABLE, then drops the
  // previous results. A failed rename leaves every table as it was. A table
  // that does not exist (a first run of AddFresh) has no previous result.
  Status Commit();

  // Ends a job's run: puts the copies in place when `body` succeeded, the job
  // was not stopped and none of its statements failed (the runner would end it
  // "error"); otherwise drops them. Gives `body`, or the failed swap's error.
  Status Finish(const Job& job, Status body);

  // Drops the work copies not put in place; the report tables are untouched.
  // Runs outside the job's statement watch, so a stopped job still cleans up;
  // a drop that fails (the server gone) is logged and left to the next run.
  void Discard();

 private:
  database::Handle db_;
  std::string schema_;
  struct Copy {
    std::string table;  // the report table
    bool existed;       // whether it was there when its copy was added
  };
  std::vector<Copy> tables_;  // in the order added
  bool committed_ = false;
};

// What an interrupted run on `table` left: its work copy is dropped; its old
// copy is dropped when `table` exists (the swap had completed) and renamed
// back to `table` when it does not, so a result is never lost.
Status RemoveLeftovers(database::Executor& db, std::string_view schema, std::string_view table);

// The same for every table of `schema` whose name ends in a suffix (run at
// start-up). An old copy under a shortened name whose table is gone is left
// alone: its table's name cannot be told from it. Gives the number of tables removed or renamed back.
Result<int> RemoveAllLeftovers(database::Executor& db, std::string_view schema);

}  // namespace tarvik::service::report
