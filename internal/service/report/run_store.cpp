#include "internal/service/report/run_store.h"

#include <atomic>
#include <chrono>

#include "pkg/database/server_errors.h"
#include "pkg/logger/logger.h"

namespace tarvik::service::report {
namespace {

constexpr const char* kTable = "riwayat_hitung";

int64_t Millis(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}
std::chrono::system_clock::time_point FromMillis(int64_t ms) {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

class TableRunStore : public RunStore {
 public:
  TableRunStore(std::shared_ptr<ContextHolder> ctx, std::string module)
      : ctx_(std::move(ctx)), module_(std::move(module)) {}
  // Bound to one context: the databases of a run's start.
  TableRunStore(std::shared_ptr<const DbContext> fixed, std::string module)
      : fixed_(std::move(fixed)), module_(std::move(module)) {}

  std::shared_ptr<RunStore> Pinned() override { return std::make_shared<TableRunStore>(Context(), module_); }

  void Save(const std::string& report, const RunRecord& run) override {
    auto c = Context();
    if (!c || !c->db || c->pelaporan_name.empty()) return;
    // Not a statement of the job: its failure must not fail the run it records.
    database::ExpectFailures quiet;
    const std::string table = database::Qualified(c->pelaporan_name, kTable);
    auto write = [&] {
      return c->db->Exec("REPLACE INTO " + table +
                             " (modul, laporan, kode, pengguna, mulai_ms, selesai_ms, status, persen, pesan, dihitung) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                         module_, report, run.code, run.user, Millis(run.started),
                         run.ended ? database::Param(Millis(*run.ended)) : database::Param(nullptr), run.state.status,
                         static_cast<int64_t>(run.state.progress), run.state.message, run.computed ? 1 : 0);
    };
    auto r = write();
    if (!r && database::IsMissingTable(r.error())) {
      if (auto made = Create(*c->db, table); !made)
        r = Fail(made.error());
      else
        r = write();
    }
    if (!r)
      logger::Printf("⚠️ [RIWAYAT] Gagal menyimpan riwayat %s %s %s: %v", module_, report, run.code, r.error());
  }

  void Forget(const std::string& report) override {
    auto c = Context();
    if (!c || !c->db || c->pelaporan_name.empty()) return;
    database::ExpectFailures quiet;
    auto r = c->db->Exec(
        "DELETE FROM " + database::Qualified(c->pelaporan_name, kTable) + " WHERE modul = ? AND laporan = ?", module_,
        report);
    if (!r && !database::IsMissingTable(r.error()))
      logger::Printf("⚠️ [RIWAYAT] Gagal menghapus riwayat %s %s: %v", module_, report, r.error());
  }

  std::string Module() const override { return module_; }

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
      run.state = progress::ProgressState{r[4].Text(), r[5].AsInt(), r[6].Text(), "", ""};
      run.computed = r[7].AsInt() != 0;
      out.push_back(std::move(run));
    }
    return out;
  }

 private:
  std::shared_ptr<const DbContext> Context() const { return fixed_ ? fixed_ : ctx_->Get(); }

  static Status Create(database::Executor& db, const std::string& table) {
    auto r = db.Exec("CREATE TABLE IF NOT EXISTS " + table +
                     " (modul VARCHAR(16) NOT NULL, laporan VARCHAR(64) NOT NULL, kode VARCHAR(64) NOT NULL, "
                     "pengguna VARCHAR(128) NOT NULL DEFAULT '', mulai_ms BIGINT NOT NULL, selesai_ms BIGINT NULL, "
                     "status VARCHAR(16) NOT NULL, persen INT NOT NULL DEFAULT 0, pesan TEXT, "
                     "dihitung TINYINT NOT NULL DEFAULT 1, PRIMARY KEY (modul, laporan, kode)) "
                     "CHARACTER SET utf8mb4");
    if (!r) return Fail(r.error());
    return {};
  }

  std::shared_ptr<ContextHolder> ctx_;
  std::shared_ptr<const DbContext> fixed_;
  std::string module_;
};

}  // namespace

std::shared_ptr<RunStore> NewTableRunStore(std::shared_ptr<ContextHolder> ctx, std::string module) {
  return std::make_shared<TableRunStore>(std::move(ctx), std::move(module));
}

}  // namespace tarvik::service::report
