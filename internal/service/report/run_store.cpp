/*
 * Keeps three kinds of history in the reporting database: the last run of each code, the last run
 * of several codes, and the last restore of a report. Each method takes the current DbContext
 * once, and returns without touching the database when it has no connection or no reporting
 * database name. Writes go through WriteMaking, which creates a table on first use, and log a
 * failure instead of returning it. Reads treat a missing table as an empty history but report
 * other failures as unknown. CloseCut ends a run left open, provided its report's lock is free.
 */
#include "internal/service/report/run_store.h"

#include <atomic>
#include <chrono>

#include "internal/service/report/database_hold.h"
#include "pkg/database/server_errors.h"
#include "pkg/logger/logger.h"

namespace tarvik::service::report {
namespace {

constexpr const char* kTable = "riwayat_hitung";
// Each report's last run of several codes, one row a report.
constexpr const char* kRunTable = "riwayat_proses";

// Each report's last restore, until a code of it runs again.
constexpr const char* kRestoreTable = "riwayat_restore";

// The primary key allows one row for a code of a report, so REPLACE overwrites the earlier run. A
// NULL in selesai_ms marks a run with no recorded end, which is what CloseCut looks for.
constexpr const char* kColumns =
    "modul VARCHAR(16) NOT NULL, laporan VARCHAR(64) NOT NULL, kode VARCHAR(64) NOT NULL, "
    "pengguna VARCHAR(128) NOT NULL DEFAULT '', mulai_ms BIGINT NOT NULL, selesai_ms BIGINT NULL, "
    "status VARCHAR(16) NOT NULL, persen INT NOT NULL DEFAULT 0, pesan TEXT, "
    "dihitung TINYINT NOT NULL DEFAULT 1, PRIMARY KEY (modul, laporan, kode)";
// Keyed by report without the id, so a new run replaces the previous one. kode and dimulai hold
// comma-separated lists written by Joined and read by Split.
constexpr const char* kRunColumns =
    "modul VARCHAR(16) NOT NULL, laporan VARCHAR(64) NOT NULL, id VARCHAR(32) NOT NULL, "
    "pengguna VARCHAR(128) NOT NULL DEFAULT '', kode TEXT, dimulai TEXT, mulai_ms BIGINT NOT NULL, "
    "selesai_ms BIGINT NULL, status VARCHAR(16) NOT NULL, pesan TEXT, "
    "dihentikan_oleh VARCHAR(128) NOT NULL DEFAULT '', PRIMARY KEY (modul, laporan)";

// One row a report: a second restore replaces the first.
constexpr const char* kRestoreColumns =
    "modul VARCHAR(16) NOT NULL, laporan VARCHAR(64) NOT NULL, berkas VARCHAR(255) NOT NULL DEFAULT '', "
    "periode VARCHAR(16) NOT NULL DEFAULT '', pengguna VARCHAR(128) NOT NULL DEFAULT '', waktu_ms BIGINT NOT NULL, "
    "PRIMARY KEY (modul, laporan)";

// Runs `write`; when its table is missing (nothing was kept there yet), makes
// the table with `columns` and runs it again.
template <class Write>
Status WriteMaking(database::Executor& db, const std::string& table, const char* columns, const Write& write) {
  // `write` may run twice, so it must be repeatable; the callers pass a REPLACE, which is.
  auto r = write();
  if (!r && database::IsMissingTable(r.error())) {
    // IF NOT EXISTS lets two writers that both found the table missing go on without one of them
    // failing.
    auto made = db.Exec("CREATE TABLE IF NOT EXISTS " + table + " (" + columns + ") CHARACTER SET utf8mb4");
    if (!made) return Fail(made.error());
    r = write();
  }
  if (!r) return Fail(r.error());
  return {};
}

// Fractions of a millisecond are cut off. A time that came from FromMillis converts back to the
// same number, so CloseCut can match a loaded run by its start.
int64_t Millis(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}
std::chrono::system_clock::time_point FromMillis(int64_t ms) {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

// A code must not contain a comma, or Split would return it as two.
std::string Joined(const std::vector<std::string>& codes) {
  std::string out;
  for (const auto& c : codes) out += (out.empty() ? "" : ",") + c;
  return out;
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  size_t at = 0;
  // Empty pieces are skipped: "A,,B" gives A and B, and an empty column gives an empty list. With
  // "A,B" the first comma is at 1, the second search starts at 2, finds none and takes the rest.
  while (at < list.size()) {
    auto comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    if (comma > at) out.push_back(list.substr(at, comma - at));
    at = comma + 1;
  }
  return out;
}

// A store either follows a ContextHolder, asking it anew on each call, or stays with one fixed
// context; Context() hides the difference from the other methods.
class TableRunStore : public RunStore {
 public:
  TableRunStore(std::shared_ptr<ContextHolder> ctx, std::string module)
      : ctx_(std::move(ctx)), module_(std::move(module)) {}
  // Bound to one context: the databases of a run's start.
  TableRunStore(std::shared_ptr<const DbContext> fixed, std::string module)
      : fixed_(std::move(fixed)), module_(std::move(module)) {}

  // Resolves the context now, so the returned store keeps writing to the same databases even if
  // the holder later moves to others.
  std::shared_ptr<RunStore> Pinned() override { return std::make_shared<TableRunStore>(Context(), module_); }

  void Save(const std::string& report, const RunRecord& run) override {
    auto c = Context();
    if (!c || !c->db || c->pelaporan_name.empty()) return;
    // Not a statement of the job: its failure must not fail the run it records.
    database::ExpectFailures quiet;
    const std::string table = database::Qualified(c->pelaporan_name, kTable);
    // WriteMaking calls this again after creating the table, so the values are computed from `run`
    // on each attempt. An unset end is written as NULL, not as zero, which would read back as a
    // time in 1970.
    auto write = [&] {
      return c->db->Exec("REPLACE INTO " + table +
                             " (modul, laporan, kode, pengguna, mulai_ms, selesai_ms, status, persen, pesan, dihitung) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                         module_, report, run.code, run.user, Millis(run.started),
                         run.ended ? database::Param(Millis(*run.ended)) : database::Param(nullptr), run.state.status,
                         static_cast<int64_t>(run.state.progress), run.state.message, run.computed ? 1 : 0);
    };
    if (auto r = WriteMaking(*c->db, table, kColumns, write); !r)
      logger::Printf("⚠️ [RIWAYAT] Gagal menyimpan riwayat %s %s %s: %v", module_, report, run.code, r.error());
  }

  void Forget(const std::string& report) override {
    auto c = Context();
    if (!c || !c->db || c->pelaporan_name.empty()) return;
    database::ExpectFailures quiet;
    // Each table is cleared on its own, so a failure in one does not keep the rows of the next. A
    // missing table has no rows to delete and is not logged.
    for (const char* t : {kTable, kRunTable, kRestoreTable}) {
      auto r =
          c->db->Exec("DELETE FROM " + database::Qualified(c->pelaporan_name, t) + " WHERE modul = ? AND laporan = ?",
                      module_, report);
      if (!r && !database::IsMissingTable(r.error()))
        logger::Printf("⚠️ [RIWAYAT] Gagal menghapus riwayat %s %s: %v", module_, report, r.error());
    }
  }

  void SaveRun(const std::string& report, const ReportRun& run) override {
    auto c = Context();
    if (!c || !c->db || c->pelaporan_name.empty()) return;
    // A view of the run, never part of a report's figures: its failure fails nothing.
    database::ExpectFailures quiet;
    const std::string table = database::Qualified(c->pelaporan_name, kRunTable);
    // The primary key leaves out the id, so this overwrites the report's row whichever run wrote
    // it.
    auto write = [&] {
      return c->db->Exec("REPLACE INTO " + table +
                             " (modul, laporan, id, pengguna, kode, dimulai, mulai_ms, selesai_ms, status, pesan, "
                             "dihentikan_oleh) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                         module_, report, run.id, run.user, Joined(run.codes), Joined(run.started),
                         Millis(run.started_at),
                         run.ended ? database::Param(Millis(*run.ended)) : database::Param(nullptr), run.status,
                         run.message, run.stopped_by);
    };
    if (auto r = WriteMaking(*c->db, table, kRunColumns, write); !r)
      logger::Printf("⚠️ [RIWAYAT] Gagal menyimpan proses %s %s: %v", module_, report, r.error());
  }

  // The two optionals carry three answers: an outer nullopt means the history could not be read,
  // an inner empty one means no run is recorded, and otherwise the run is inside. A caller must
  // test the outer one first.
  std::optional<std::optional<ReportRun>> LoadRun(const std::string& report) override {
    auto c = Context();
    if (!c || !c->db || c->pelaporan_name.empty()) return std::nullopt;
    database::ExpectFailures probe;
    auto rows = c->db->Query(
        "SELECT r.id, r.pengguna, r.kode, r.dimulai, r.mulai_ms, r.selesai_ms, r.status, r.pesan, "
        "r.dihentikan_oleh FROM " +
            database::Qualified(c->pelaporan_name, kRunTable) + " r WHERE r.modul = ? AND r.laporan = ?",
        module_, report);
    if (!rows) {
      // Naming the inner type here fills the outer optional with an empty inner one; a bare
      // nullopt would say "could not be read".
      if (database::IsMissingTable(rows.error())) return std::optional<ReportRun>();
      return std::nullopt;
    }
    if (rows->empty()) return std::optional<ReportRun>();
    // The query fixes both columns of the primary key, so there is at most one row.
    const auto& r = *rows->begin();
    ReportRun run;
    run.id = r[0].Text();
    run.user = r[1].Text();
    run.codes = Split(r[2].Text());
    run.started = Split(r[3].Text());
    run.started_at = FromMillis(r[4].AsInt());
    // A NULL end stays unset, so an open run is not mistaken for a finished one.
    if (!r[5].IsNull()) run.ended = FromMillis(r[5].AsInt());
    run.status = r[6].Text();
    run.message = r[7].Text();
    run.stopped_by = r[8].Text();
    return std::optional<ReportRun>(std::move(run));
  }

  void SaveRestored(const std::string& report, const RestoredFrom& from) override {
    auto c = Context();
    if (!c || !c->db || c->pelaporan_name.empty()) return;
    database::ExpectFailures quiet;
    const std::string table = database::Qualified(c->pelaporan_name, kRestoreTable);
    // Keyed by module and report, the row records the latest restore only.
    auto write = [&] {
      return c->db->Exec("REPLACE INTO " + table +
                             " (modul, laporan, berkas, periode, pengguna, waktu_ms) VALUES (?, ?, ?, ?, ?, ?)",
                         module_, report, from.file, from.periode, from.user, Millis(from.at));
    };
    if (auto r = WriteMaking(*c->db, table, kRestoreColumns, write); !r)
      logger::Printf("⚠️ [RIWAYAT] Gagal menyimpan catatan restore %s %s: %v", module_, report, r.error());
  }

  // Answers in the same three ways as LoadRun: unreadable, no restore recorded, or the restore.
  std::optional<std::optional<RestoredFrom>> LoadRestored(const std::string& report) override {
    auto c = Context();
    if (!c || !c->db || c->pelaporan_name.empty()) return std::nullopt;
    database::ExpectFailures probe;
    auto rows = c->db->Query("SELECT r.berkas, r.periode, r.pengguna, r.waktu_ms FROM " +
                                 database::Qualified(c->pelaporan_name, kRestoreTable) +
                                 " r WHERE r.modul = ? AND r.laporan = ?",
                             module_, report);
    if (!rows) {
      if (database::IsMissingTable(rows.error())) return std::optional<RestoredFrom>();
      return std::nullopt;
    }
    if (rows->empty()) return std::optional<RestoredFrom>();
    const auto& r = *rows->begin();
    return std::optional<RestoredFrom>(RestoredFrom{r[0].Text(), r[1].Text(), r[2].Text(), FromMillis(r[3].AsInt())});
  }

  // Removes only the restore note and leaves the report's rows in the two run tables, unlike
  // Forget.
  void ForgetRestored(const std::string& report) override {
    auto c = Context();
    if (!c || !c->db || c->pelaporan_name.empty()) return;
    database::ExpectFailures quiet;
    auto r = c->db->Exec("DELETE FROM " + database::Qualified(c->pelaporan_name, kRestoreTable) +
                             " WHERE modul = ? AND laporan = ?",
                         module_, report);
    if (!r && !database::IsMissingTable(r.error()))
      logger::Printf("⚠️ [RIWAYAT] Gagal menghapus catatan restore %s %s: %v", module_, report, r.error());
  }

  std::string Module() const override { return module_; }

  // Writes an end into a run whose row still has none. The caller supplies the end time and final
  // state in `run`; without an end there is nothing to write.
  void CloseCut(const std::string& report, const RunRecord& run) override {
    auto c = Context();
    if (!c || !c->db || c->pelaporan_name.empty() || !run.ended) return;
    // A view of the run: a failure here fails nothing and is read again next start.
    database::ExpectFailures quiet;
    // A run of another installation holds its report's lock while it goes on.
    auto free = c->db->QueryRow("SELECT IS_FREE_LOCK(?)", HoldLockName(c->main_name, module_, report));
    // IS_FREE_LOCK gives 1 for a free lock, 0 for one in use and NULL on an error. Anything but 1,
    // a failed query included, leaves the row open, since the run may still be going.
    if (!free || !*free || (**free)[0].IsNull() || (**free)[0].AsInt() != 1) return;
    // The start time and the NULL end guard against a change since `run` was loaded. If the code
    // was started again, its row has a new mulai_ms, no row matches and the newer run is
    // untouched; a run that has ended meanwhile keeps its own result.
    auto r = c->db->Exec("UPDATE " + database::Qualified(c->pelaporan_name, kTable) +
                             " SET selesai_ms = ?, status = ?, persen = ?, pesan = ? "
                             "WHERE modul = ? AND laporan = ? AND kode = ? AND mulai_ms = ? AND selesai_ms IS NULL",
                         Millis(*run.ended), run.state.status, static_cast<int64_t>(run.state.progress),
                         run.state.message, module_, report, run.code, Millis(run.started));
    if (!r) logger::Printf("⚠️ [RIWAYAT] Gagal menutup riwayat %s %s %s: %v", module_, report, run.code, r.error());
  }

  // Returns the report's runs with the oldest start first. An empty list means no runs are
  // recorded, while nullopt means they could not be read, so a caller should not treat the two
  // alike.
  std::optional<std::vector<RunRecord>> Load(const std::string& report) override {
    auto c = Context();
    if (!c || !c->db || c->pelaporan_name.empty()) return std::nullopt;
    database::ExpectFailures probe;
    auto rows = c->db->Query(
        "SELECT r.kode, r.pengguna, r.mulai_ms, r.selesai_ms, r.status, r.persen, r.pesan, "
        "r.dihitung FROM " +
            database::Qualified(c->pelaporan_name, kTable) +
            " r WHERE r.modul = ? AND r.laporan = ? ORDER BY r.mulai_ms",
        module_, report);
    // No table yet: nothing ran since the program keeps its runs.
    if (!rows) {
      if (database::IsMissingTable(rows.error())) return std::vector<RunRecord>{};
      return std::nullopt;
    }
    std::vector<RunRecord> out;
    for (const auto& r : *rows) {
      RunRecord run;
      run.code = r[0].Text();
      run.user = r[1].Text();
      run.started = FromMillis(r[2].AsInt());
      if (!r[3].IsNull()) run.ended = FromMillis(r[3].AsInt());
      // The last two fields of the state are not stored in the table and come back empty.
      run.state = progress::ProgressState{r[4].Text(), r[5].AsInt(), r[6].Text(), "", ""};
      run.computed = r[7].AsInt() != 0;
      out.push_back(std::move(run));
    }
    return out;
  }

 private:
  // Methods keep the returned pointer in a local, so the connection and database names they use
  // come from one context, and it stays alive until they return.
  std::shared_ptr<const DbContext> Context() const { return fixed_ ? fixed_ : ctx_->Get(); }

  std::shared_ptr<ContextHolder> ctx_;
  std::shared_ptr<const DbContext> fixed_;
  std::string module_;
};

}  // namespace

std::shared_ptr<RunStore> NewTableRunStore(std::shared_ptr<ContextHolder> ctx, std::string module) {
  // The store follows `ctx`; a caller that needs fixed databases for a whole run takes Pinned()
  // from it.
  return std::make_shared<TableRunStore>(std::move(ctx), std::move(module));
}

}  // namespace tarvik::service::report
