// updateData: adds the customers of joint owners that DN did not write, then
// removes the rows that no longer belong together, with audit entries.
#include <algorithm>
#include <iterator>
#include <thread>
#include <unordered_set>

#include "internal/service/audit_service.h"
#include "internal/service/report/job_writes.h"
#include "internal/service/scv/batch_writer.h"
#include "internal/service/scv/query_generator.h"
#include "internal/service/scv/ref_mapping_manager.h"
#include "internal/service/scv/scv_task.h"
#include "internal/service/scv/task_rows.h"
#include "pkg/database/watched_threads.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"

namespace tarvik::service::scv {
namespace {

constexpr const char* kStoppedMsg = "Dihentikan oleh pengguna";

// The task's own wording ends a stopped run.
Status Stopped(report::Job& job) {
  job.Update("stopped", 100, kStoppedMsg);
  return {};
}

class UpdateDataTask : public StoppableTask {
 public:
  explicit UpdateDataTask(TaskEnv env) : env_(std::move(env)) {}

  Status Run(report::Job& job) override {
    auto& db = *env_.db.db;
    Prepare(job, db);
    if (job.Cancelled()) return Stopped(job);
    job.Update("processing", 8, "🚀 Memulai pembaruan data SCV...");
    job.Update("processing", 12, "📊 Mencari CIF rekening gabungan yang belum ada di data nasabah...");
    auto rows = MissingOwners(db);
    if (!rows) return Fail("Error query missing CIF: " + rows.error().Message());
    if (job.Cancelled()) return Stopped(job);
    const int64_t total = static_cast<int64_t>(rows->size());
    job.Update("processing", 20, fmt::Sprintf("📦 %d CIF rekening gabungan belum ada di data nasabah", total));
    // A step that sees the stop returns at once; the stop is reported here.
    OwnerRows owners;
    if (auto st = BuildOwnerRows(job, db, *rows, owners); !st) return st;
    if (job.Cancelled()) return Stopped(job);
    if (auto st = InsertOwnerRows(job, db, owners, total); !st) return st;
    if (job.Cancelled()) return Stopped(job);

    job.Update("processing", 55, "🗑️ Menghapus data tanpa nasabah...");
    Unmatched found = ReadUnmatched(db);
    if (job.Cancelled()) return Stopped(job);
    Removed removed = RemoveUnmatched(job, db, found);
    if (auto st = writes_.Result(); !st) return st;
    job.Update("done", 100,
               fmt::Sprintf("✅ Pembaruan data selesai: %d CIF rekening gabungan ditambahkan ke data nasabah; dihapus "
                            "%d simpanan gabungan, %d kewajiban dan %d simpanan tanpa nasabah, %d nasabah dan %d "
                            "kewajiban tanpa simpanan.",
                            total, removed.joint, removed.kew, removed.sim, removed.nas, removed.kew2));
    return {};
  }

 private:
  // The rows a clean-up step removes: their ids, and up to 200 of their
  // customer numbers for the audit.
  struct Found {
    Status read;
    std::vector<int64_t> ids;
    std::vector<std::string> cifs;
  };

  static constexpr size_t kAudited = 200;

  // The rows of the missing joint owners, bound and ready to insert, and
  // their audit entries.
  struct OwnerRows {
    std::vector<std::vector<database::Param>> rows;
    std::vector<AuditAdjustmentEntry> entries;
  };

  // The rows each clean-up step removes.
  struct Unmatched {
    Found joint_orphans, kew_orphans, sim_orphans, nas_without, kew_without;
  };

  // What each clean-up step removed.
  struct Removed {
    int64_t joint = 0, kew = 0, sim = 0, nas = 0, kew2 = 0;
  };

  void Prepare(report::Job& job, database::DB& db) {
    job.Update("processing", 3, "⚡ Menyiapkan indeks tabel laporan...");
    EnsureIndexes(db);
    if (env_.audit) {
      database::ExpectFailures tolerated;  // the old entries only go stale
      if (auto st = env_.audit->ClearByPeriode("SCV", env_.period.text, env_.prefix); !st)
        logger::Printf("⚠️ [AUDIT] Gagal membersihkan audit SCV: %v", st.error());
    }
  }

  // The joint owners without a customer row, in key order whatever order the
  // join gave them in: they are numbered in that order.
  Result<database::Rows> MissingOwners(database::DB& db) {
    auto rows = db.Query(env_.query->BuildQueryCheckJoint(env_.db.main_name, env_.db.pelaporan_name, env_.prefix));
    if (!rows) return rows;
    std::stable_sort(rows->rows.begin(), rows->rows.end(), [](const database::Row& a, const database::Row& b) {
      return Cell(a, "nasabah_id") < Cell(b, "nasabah_id");
    });
    return rows;
  }

  // Every row is built and checked before the first is written: the table is
  // the report's own, so a row that cannot be bound leaves it as it was.
  Status BuildOwnerRows(report::Job& job, database::DB& db, const database::Rows& rows, OwnerRows& out) {
    // Codes are looked up for the missing owners only: their rows of the
    // maps' source tables, read by their keys.
    std::vector<std::string> keys;
    for (const auto& row : rows) keys.push_back(std::string(text::Trim(CleanText(Cell(row, "nasabah_id")))));
    RefMaps refs;
    if (!keys.empty())
      refs = LoadRefs(*env_.ref, {.by_value = {"scv_ref_kotakab", "scv_ref_jenis_identitas"},
                                  .by_key = {"scv_ref_hub_dgn_bank", "scv_ref_hub_pihak_terkait", "scv_ref_gol_nasabah",
                                             "scv_ref_jenis_identitas"},
                                  .keys = &keys});
    RefLookup ref = RefLookup::Of(refs);
    // Numbered here, after DN's rows: a bulk insert may leave gaps in what the
    // table would number.
    auto last = rows.empty() ? Result<int64_t>(0) : LastId(db, env_.Target("scv_nasabah"));
    if (!last) return Fail("Error insert missing CIF: " + last.error().Message());
    int64_t next = *last;
    for (const auto& row : rows) {
      if (job.Cancelled()) return {};
      auto values = ProcessMissingNasabahRow(row, ref);
      if (auto bound = AppendRow(++next, values, out.rows); !bound)
        return Fail("Error insert missing CIF: " + bound.error().Message());
      std::string cif = CleanText(Cell(row, "nasabah_id"));
      std::string nama = CleanText(Cell(row, "nama_nasabah"));
      if (env_.audit && !cif.empty())
        out.entries.push_back(Entry(env_.prefix + "_scv_nasabah", cif, "INSERT_MISSING_CIF", "", cif,
                                    fmt::Sprintf("Auto-insert CIF %s (%s) dari joint account", cif, nama)));
    }
    return {};
  }

  // Inserts the owners' rows in batches, then audits them all.
  Status InsertOwnerRows(report::Job& job, database::DB& db, OwnerRows& owners, int64_t total) {
    const std::string head = InsertHead("scv_nasabah", env_.Target("scv_nasabah"));
    auto& all = owners.rows;
    InsertLanes lanes(db);
    int64_t inserted = 0;
    for (size_t at = 0; at < all.size(); at += kBatchRows) {
      if (job.Cancelled()) return {};
      const bool rest = at + kBatchRows > all.size();  // the last, shorter batch
      std::vector<std::vector<database::Param>> batch(
          std::make_move_iterator(all.begin() + at),
          std::make_move_iterator(all.begin() + std::min(all.size(), at + kBatchRows)));
      if (auto st = InsertBatch(lanes, head, batch); !st)
        return Fail((rest ? "Error insert sisa missing CIF: " : "Error insert missing CIF: ") + st.error().Message());
      inserted += static_cast<int64_t>(batch.size());
      int64_t pct = std::min<int64_t>(50, 20 + (total ? inserted * 30 / total : 0));
      job.Update("processing", pct, fmt::Sprintf("💾 Menambahkan CIF ke data nasabah: %d dari %d", inserted, total));
    }
    if (!owners.entries.empty()) LogBatch(owners.entries);
    return {};
  }

  // The rows each step removes are read first, five reads side by side: the
  // orphans of the joint owners, obligations and savings (rows whose customer
  // is not in the customers), the customers without savings and the
  // obligations without savings. No step's deletions change another's rows:
  // an orphan removed from the savings or joint owners matches no customer,
  // so it never kept an obligation of a customer; the orphan obligations are
  // taken out of those without savings, which the step before removes.
  Unmatched ReadUnmatched(database::DB& db) {
    const std::string N = env_.Target("scv_nasabah"), K = env_.Target("scv_kewajiban"), S = env_.Target("scv_simpanan"),
                      J = env_.Target("scv_simpanan_joint");
    auto orphans = [&](const std::string& t) {
      return t + " x LEFT JOIN " + N + " n ON x.cif = n.cif WHERE n.cif IS NULL";
    };
    auto without = [&](const std::string& t) {
      return t + " x LEFT JOIN " + S + " s ON x.cif = s.cif LEFT JOIN " + J +
             " j ON x.cif = j.cif WHERE s.cif IS NULL AND j.cif IS NULL";
    };
    Found found[5];
    {
      const std::string froms[5] = {orphans(J), orphans(K), orphans(S), without(N), without(K)};
      database::WatchedThreads readers(5, [&](int i) { found[i] = Read(db, froms[i], /*every_cif=*/i == 4); });
    }
    Found kew_without = Less(std::move(found[4]), found[1]);
    return Unmatched{std::move(found[0]), std::move(found[1]), std::move(found[2]), std::move(found[3]),
                     std::move(kew_without)};
  }

  // Audits and deletes what ReadUnmatched found, step by step. The customers
  // and obligations without savings stay when no savings were written at all.
  Removed RemoveUnmatched(report::Job& job, database::DB& db, const Unmatched& found) {
    const std::string N = env_.Target("scv_nasabah"), K = env_.Target("scv_kewajiban"), S = env_.Target("scv_simpanan"),
                      J = env_.Target("scv_simpanan_joint");
    const std::string pn = env_.prefix + "_scv_nasabah", pk = env_.prefix + "_scv_kewajiban",
                      ps = env_.prefix + "_scv_simpanan", pj = env_.prefix + "_scv_simpanan_joint";
    Removed r;
    r.joint = Remove(job, db, J, found.joint_orphans, pj, "CLEANUP_ORPHAN_SIMPANAN_JOINT",
                     "Hapus data joint CIF %s (tidak terdaftar di nasabah)", 60,
                     "🗑️ Simpanan gabungan tanpa nasabah dihapus: %d");
    r.kew = Remove(job, db, K, found.kew_orphans, pk, "CLEANUP_ORPHAN_KEWAJIBAN",
                   "Hapus kewajiban CIF %s (tidak terdaftar di nasabah)", 70,
                   "🗑️ Kewajiban tanpa nasabah dihapus: %d");
    r.sim =
        Remove(job, db, S, found.sim_orphans, ps, "CLEANUP_ORPHAN_SIMPANAN",
               "Hapus simpanan CIF %s (tidak terdaftar di nasabah)", 80, "🗑️ Simpanan tanpa nasabah dihapus: %d");
    if (Any(db, S) || Any(db, J)) {
      r.nas = Remove(job, db, N, found.nas_without, pn, "CLEANUP_NASABAH_TANPA_SIMPANAN",
                     "Hapus nasabah CIF %s (tidak memiliki simpanan tunggal maupun joint)", 90,
                     "🗑️ Nasabah tanpa simpanan dihapus: %d");
      r.kew2 = Remove(job, db, K, found.kew_without, pk, "CLEANUP_KEWAJIBAN_TANPA_SIMPANAN",
                      "Hapus kewajiban CIF %s (tidak memiliki simpanan tunggal maupun joint)", 95,
                      "🗑️ Kewajiban tanpa simpanan dihapus: %d");
    } else {
      job.Update(
          "processing", 90,
          "⚠️ Melewati pembersihan nasabah/kewajiban tanpa simpanan: tabel simpanan kosong (proteksi data).");
    }
    return r;
  }

  AuditAdjustmentEntry Entry(const std::string& table, const std::string& cif, const char* tipe,
                             const std::string& awal, const std::string& baru, const std::string& note) const {
    AuditAdjustmentEntry e;
    e.Modul = "SCV";
    e.Periode = env_.period.text;
    e.PrefixTable = env_.prefix;
    e.FormCode = env_.form;
    e.TableName = table;
    e.RecordID = cif;
    e.FieldName = "cif";
    e.TipePenyesuaian = tipe;
    e.NilaiAwal = awal;
    e.NilaiBaru = baru;
    e.Keterangan = note;
    return e;
  }

  void LogBatch(const std::vector<AuditAdjustmentEntry>& entries) {
    database::ExpectFailures tolerated;  // the audit trail never stops the clean-up
    if (auto st = env_.audit->LogBatch(entries); !st)
      logger::Printf("⚠️ [AUDIT] Gagal menulis audit SCV: %v", st.error());
  }

  void EnsureIndexes(database::DB& db) {
    for (const char* t : {"scv_nasabah", "scv_simpanan", "scv_simpanan_joint", "scv_kewajiban"}) {
      std::string name = env_.prefix + "_" + t;
      database::ExpectFailures optional;  // an index only speeds the joins up
      auto r = db.QueryRow(
          "SELECT COUNT(*) FROM information_schema.statistics WHERE table_schema = ? AND table_name = ? AND "
          "column_name = 'cif'",
          env_.db.pelaporan_name, name);
      if (r && *r && (**r)[0].AsInt() == 0)
        Tolerated(db, "ALTER TABLE " + env_.Target(t) + " ADD INDEX `idx_cif` (`cif`)");
    }
  }

  // Whether the table holds a row; a failed read counts as none.
  bool Any(database::DB& db, const std::string& table) {
    auto r = db.QueryRow("SELECT 1 FROM " + table + " LIMIT 1");
    if (!r) {
      writes_.Record("hitung " + table, r.error());
      return false;
    }
    return r->has_value();
  }

  // Reads the rows `from` selects once (the anti-join runs once). With
  // `every_cif`, each row's customer number beside its id, for Less.
  Found Read(database::DB& db, const std::string& from, bool every_cif = false) {
    Found f;
    std::unordered_set<std::string> seen;
    f.read = db.QueryEach("SELECT x.id, x.cif FROM " + from, [&](const database::Row& r) {
      f.ids.push_back(r[0].AsInt());
      if (every_cif) {
        f.cifs.push_back(Cell(r, "cif"));
      } else if (env_.audit && seen.size() < kAudited) {
        std::string cif = Cell(r, "cif");
        if (!cif.empty() && seen.insert(cif).second) f.cifs.push_back(std::move(cif));
      }
      return true;
    });
    return f;
  }

  // The rows of `all` (read with every customer number) that `gone` does not
  // name, with their first customer numbers for the audit, as Read gives them.
  // A failed read of `gone` takes nothing out: the job ends in error anyway.
  Found Less(Found all, const Found& gone) const {
    Found f;
    f.read = std::move(all.read);
    std::unordered_set<int64_t> removed;
    if (gone.read) removed.insert(gone.ids.begin(), gone.ids.end());
    std::unordered_set<std::string> seen;
    for (size_t i = 0; i < all.ids.size(); ++i) {
      if (removed.contains(all.ids[i])) continue;
      f.ids.push_back(all.ids[i]);
      std::string& cif = all.cifs[i];
      if (env_.audit && seen.size() < kAudited && !cif.empty() && seen.insert(cif).second)
        f.cifs.push_back(std::move(cif));
    }
    return f;
  }

  // Audits the rows `found` names and deletes them by id.
  int64_t Remove(report::Job& job, database::DB& db, const std::string& table, const Found& found,
                 const std::string& logical, const char* tipe, const char* note, int pct, const char* msg) {
    constexpr size_t kChunk = 1000;
    const auto& ids = found.ids;
    const auto& cifs = found.cifs;
    // A failed read counts 0 and the next step still runs; the job then ends "error".
    if (!found.read) {
      writes_.Record(tipe, found.read.error());
      job.Update("processing", pct, fmt::Sprintf(msg, 0));
      return 0;
    }
    if (env_.audit && !cifs.empty()) {
      std::vector<AuditAdjustmentEntry> entries;
      for (const auto& cif : cifs) entries.push_back(Entry(logical, cif, tipe, cif, "", fmt::Sprintf(note, cif)));
      LogBatch(entries);
    }
    int64_t removed = 0;
    for (size_t at = 0; at < ids.size(); at += kChunk) {
      const size_t n = std::min(kChunk, ids.size() - at);
      std::string sql = "DELETE FROM " + table + " WHERE id IN (";
      std::vector<database::Param> args;
      args.reserve(n);
      sql += database::Placeholders(n);
      for (size_t i = 0; i < n; ++i) args.emplace_back(ids[at + i]);
      sql += ")";
      auto res = db.ExecV(sql, args);
      if (!res) {
        writes_.Record(tipe, res.error());
        break;
      }
      removed += static_cast<int64_t>(res->affected);
    }
    job.Update("processing", pct, fmt::Sprintf(msg, removed));
    return removed;
  }

  TaskEnv env_;
  report::JobWrites writes_;
};

}  // namespace

std::unique_ptr<StoppableTask> NewUpdateDataTask(TaskEnv env) {
  return std::make_unique<UpdateDataTask>(std::move(env));
}

}  // namespace tarvik::service::scv
