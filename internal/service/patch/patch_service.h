// The database patch: brings the main, reporting and system databases to the
// system's current schema on demand, with every report template and its seeds.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/service/patch_result.h"
#include "pkg/errors/error.h"

namespace tarvik::config {
class Manager;
}
namespace tarvik::database {
class DBPool;
class Executor;
}  // namespace tarvik::database
namespace tarvik::progress {
class Store;
}

namespace tarvik::service {

// The key under which a run publishes its progress.
inline constexpr const char* kPatchProgressKey = "patch";

// Pauses that spread the schema work so that a bank's live database keeps
// serving its tellers during a run. Tests set them to zero.
struct PatchPauses {
  std::chrono::milliseconds core{25};         // before each core statement
  std::chrono::milliseconds master{30};       // before each master statement
  std::chrono::milliseconds relax_table{50};  // before each table of the default relaxation
  std::chrono::milliseconds relax_alter{40};  // before each of its ALTER statements
  std::chrono::milliseconds convert{50};      // before each MyISAM conversion
};

// Safe to share between request threads: it holds only the pool and the
// configuration manager, and lets one run go at a time.
class PatchService {
 public:
  // `store` receives the progress under "patch"; it must outlive the service.
  PatchService(std::shared_ptr<database::DBPool> pool, std::shared_ptr<config::Manager> cfg, progress::Store& store);

  void SetPauses(PatchPauses p) { pauses_ = p; }

  // Runs the whole patch: core schema, registry migration on both registries,
  // the master statements, the default relaxation of the reporting database, the
  // system database step and the MyISAM conversion, recording one result per
  // step. Statement failures are result lines, never a failure of the run.
  //
  // `cancelled` is asked before every statement; once it answers true nothing
  // more runs, a result "Patch dihentikan" (success false) closes the list and
  // the progress ends "stopped".
  //
  // Fails only with ErrorKind::Conflict while another run of this service is in
  // progress (both would share the one progress record).
  Result<std::vector<PatchResult>> RunPatch(const std::function<bool()>& cancelled = {});

  // True while a run is in progress.
  bool Running() const { return running_.load(); }

 private:
  std::vector<PatchResult> Run(const std::function<bool()>& cancelled);
  // Whether the main database's name may be formatted into statements; a
  // refusal is recorded in `results` and the progress.
  bool MainNameUsable(const std::string& main_name, std::vector<PatchResult>& results);
  // The schema steps; false when the run was cancelled before their end.
  bool RunCore(database::Executor& main, const std::string& main_name, const std::string& reporting,
               std::vector<PatchResult>& results, const std::function<bool()>& cancelled);
  bool RunMaster(database::Executor& main, const std::string& main_name, std::vector<PatchResult>& results,
                 const std::function<bool()>& cancelled);
  std::vector<PatchResult> Stopped(std::vector<PatchResult>& results);

  std::shared_ptr<database::DBPool> pool_;
  std::shared_ptr<config::Manager> cfg_;
  progress::Store& store_;
  PatchPauses pauses_;
  std::atomic<bool> running_{false};
};

// The steps of a run, exposed for their own tests.
namespace patch {

// True when information_schema counts a table `table` in `schema`; false when it
// does not or the count fails.
bool TableExists(database::Executor& conn, const std::string& schema, const std::string& table);

// Text shown for a statement in the progress: white space runs made one blank,
// upper-cased.
std::string DisplayText(const std::string& stmt);

// True for a DROP of an OBOX table or an SCV reference table (matched on the
// display text), which the patch never runs so that their rows survive.
bool IsProtectedDrop(const std::string& display);

// The statement as it is run: a CREATE TABLE of an OBOX or SCV reference table
// without IF NOT EXISTS gets it; MyISAM becomes InnoDB, latin1 and utf8mb4
// default charsets become utf8.
std::string Rewrite(const std::string& stmt, const std::string& display);

// Makes every column of the lbi_2018% tables of `schema` whose default is '',
// '0' or '0.00' default NULL (and nullable), four columns per ALTER. Records a
// scan line, then one line per ALTER.
void RunDynamicAlterDefaultNull(database::Executor& conn, const std::string& schema, std::vector<PatchResult>& results,
                                const PatchPauses& pauses, const std::function<bool()>& cancelled = {});

// Converts every MyISAM table of `schema` to InnoDB, one recorded line per table.
void ConvertAllTablesToInnoDB(database::Executor& conn, const std::string& schema, std::vector<PatchResult>& results,
                              const PatchPauses& pauses, const std::function<bool()>& cancelled = {});

}  // namespace patch
}  // namespace tarvik::service
