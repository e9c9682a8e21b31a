// Form 00.08 (ratios from the core banking's ratio history), Form 00.18 (cash
// flow at the month end and the previous year end), Form 06.2 (flags only) and
// the forms that have no computation yet.
#include <cctype>
#include <chrono>
#include <thread>

#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/ledger_workers.h"
#include "internal/service/lapbul/worker_helper.h"
#include "internal/service/lapbul/worker_service.h"
#include "internal/service/sys_param_service.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::lapbul {
namespace {

struct Target {
  database::DB* db = nullptr;
  std::string table;
};

Result<Target> Open(const report::DbContext& ctx, const std::string& prefix, const std::string& tmpl) {
  const auto& lc = LapbulLifecycle();
  if (!lc.PrefixWellFormed(prefix)) return Fail(fmt::Sprintf("prefix laporan tidak valid: %s", prefix));
  auto conn = report::Connection(ctx);
  if (!conn) return Fail(conn.error());
  return Target{conn->get(), lc.ReportTable(ctx, prefix, tmpl)};
}

// The whole bank's balance of an account list: "000_" first, the sum over every
// row ("_") when that is missing or 0.
double SaldoList(const SaldoMap& m, std::string_view list) {
  double total = 0;
  for (const auto& t : AccountTerms(list)) {
    double v = 0;
    if (auto it = m.find("000_" + t.kode); it != m.end()) v = it->second;
    if (v == 0) {
      if (auto it = m.find("_" + t.kode); it != m.end()) v = it->second;
    }
    total += t.minus ? -v : v;
  }
  return total;
}

// Sleeps up to the duration in short steps; false when the job was stopped.
bool Wait(report::Job& job, std::chrono::milliseconds d) {
  auto until = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < until) {
    if (job.Cancelled()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !job.Cancelled();
}

// Forms this version does not compute: the job touches no table, and its
// words say so rather than claim a check or a green end.
struct Placeholder {
  const char* code;
  const char* name;  // "Form 03 (Kas Valas)"
};

const Placeholder kPlaceholders[] = {
    {"03", "Form 03 (Kas Valas)"},
    {"04", "Form 04 (Surat Berharga)"},
    {"16", "Form 16 (Penyertaan Modal)"},
    {"0017", "Form 00.17 (Laporan Perubahan Ekuitas)"},
    {"18", "Form 18 (Aset Keuangan Lainnya)"},
    {"19", "Form 19 (Perbedaan Kualitas Aset Produktif)"},
};

}  // namespace

Status HitungForm0008Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx,
                          const report::Period& period, const std::string& prefix) {
  const std::string key = "0008";
  auto t = Open(ctx, prefix, "lbi_2018_00_8");
  if (!t) return Fail(t.error());
  database::DB& db = *t->db;

  job.Update(key, "processing", 10, "Reset nilai rasio Form 0008...");
  std::string versi = ws.SysParam() ? text::Trim(ws.SysParam()->GetVal("LBI_SETTING_VERSI_NILAI_RATIO_TKS")) : "";
  job.Update(key, "processing", 40, "Menghitung rasio keuangan TKS...");

  // Read first, then reset and set in one transaction: a failed step leaves the
  // previous ratios rather than zeros.
  database::Rows ratios;
  if (CheckTableHasData(db, ctx.main_name, "ratio_history")) {
    auto rows = db.Query("SELECT kode_ratio, nilai_ratio FROM " + database::Qualified(ctx.main_name, "ratio_history") +
                             " WHERE tanggal = ?",
                         period.iso);
    if (!rows) return Fail(fmt::Errorf("Gagal membaca ratio_history: %w", rows.error()));
    ratios = std::move(*rows);
  }
  auto tx = db.Begin();
  if (!tx) return Fail(tx.error());
  if (auto r = (*tx)->Exec("UPDATE " + t->table + " SET nilai_rasio = 0"); !r) return Fail(r.error());
  for (const auto& r : ratios) {
    std::string kode = text::Trim(r["kode_ratio"].Text());
    if (kode.empty()) continue;
    double nilai = r["nilai_ratio"].IsNull() ? 0 : r["nilai_ratio"].AsDouble();
    if (auto u = (*tx)->Exec("UPDATE " + t->table + " SET nilai_rasio = ? WHERE sandi_pos = ?", nilai, kode); !u)
      return Fail(u.error());
  }
  if (auto st = (*tx)->Commit(); !st) return Fail(st.error());
  job.Update(key, "done", 100,
             versi.empty()
                 ? std::string("✅ Form 00.08 (Rasio Keuangan) selesai dihitung.")
                 : fmt::Sprintf("✅ Form 00.08 (Rasio Keuangan, rasio TKS versi %s) selesai dihitung.", versi));
  return {};
}

Status HitungForm0018Task(WorkerService& ws, report::Job& job, const report::DbContext& ctx,
                          const report::Period& period, const std::string& prefix) {
  const std::string key = "0018";
  auto t = Open(ctx, prefix, "lbi_2018_00_18");
  if (!t) return Fail(t.error());
  database::DB& db = *t->db;

  job.Update(key, "processing", 10, "Reset saldo Form 0018...");
  job.Update(key, "processing", 25, "Memuat saldo GL berjalan dan tahun lalu...");
  const std::string now_date = period.ymd;
  const std::string last_date = fmt::Sprintf("%04d1231", period.year - 1);
  // Each snapshot names its own date, so another job's load cannot swap them.
  auto now = ledger::LoadSaldo(job, key, ws.Acc().get(), now_date);
  if (!now) return Fail(now.error());
  // A bank in its first year has no previous year end.
  auto last = ledger::LoadSaldo(job, key, ws.Acc().get(), last_date, true);
  if (!last) return Fail(last.error());

  job.Update(key, "processing", 60, "Menghitung agregasi arus kas...");
  auto rows = db.Query("SELECT id, kode_perk FROM " + t->table + " WHERE kode_perk IS NOT NULL AND kode_perk <> ''");
  if (!rows) {
    job.Update(key, "error", 100, rows.error().Message());
    return Fail(rows.error());
  }
  struct RowUpdate {
    int64_t id;
    double sNow, sLalu;
  };
  std::vector<RowUpdate> updates;
  for (const auto& r : *rows) {
    std::string list = r["kode_perk"].Text();
    if (text::Trim(list).empty()) continue;
    updates.push_back({r["id"].AsInt(), RoundHalfAway(SaldoList((*now)->Map(), list)),
                       RoundHalfAway(SaldoList((*last)->Map(), list))});
  }

  job.Update(key, "processing", 85, "Menyimpan hasil ke database...");
  // This year's amount is the line of the regulator's file, so it is held under
  // the layout's name. The reset and the amounts in one transaction: a failed
  // write keeps the old figures.
  auto tx = db.Begin();
  if (!tx) return Fail(tx.error());
  if (auto r = (*tx)->Exec("UPDATE " + t->table + " SET saldo_tahun_berjalan = 0, jumlah_tahun_sebelumnya = 0"); !r)
    return Fail(r.error());
  for (const auto& u : updates) {
    if (auto r = (*tx)->Exec(
            "UPDATE " + t->table + " SET saldo_tahun_berjalan = ?, jumlah_tahun_sebelumnya = ? WHERE id = ?", u.sNow,
            u.sLalu, u.id);
        !r)
      return Fail(r.error());
  }
  if (auto st = (*tx)->Commit(); !st) return Fail(st.error());
  job.Update(key, "done", 100, "✅ Form 00.18 (Arus Kas) selesai dihitung.");
  return {};
}

Status HitungForm062Task(WorkerService&, report::Job& job, const report::DbContext& ctx, const report::Period&,
                         const std::string& prefix) {
  const std::string key = "062";
  auto t = Open(ctx, prefix, "lbi_2018_06_2");
  if (!t) return Fail(t.error());
  job.Update(key, "processing", 20, "Menyiapkan Form 06.2 (Kredit Sindikasi)...");
  if (auto r =
          t->db->Exec("UPDATE " + t->table + " SET flag_detail = 'D01' WHERE flag_detail IS NULL OR flag_detail = ''");
      !r)
    return Fail(r.error());
  job.Update(key, "processing", 70, "Sinkronisasi kredit sindikasi selesai...");
  job.Update(key, "done", 100, "✅ Form 06.2 selesai");
  return {};
}

void RegisterPlaceholderWorkers(WorkerService& ws) {
  for (const auto& p : kPlaceholders) {
    ws.RegisterSingle(
        {p.code}, [p](report::Job& job, const report::DbContext&, const report::Period&, const std::string&) -> Status {
          job.Update(p.code, "processing", 10, fmt::Sprintf("%s tidak dihitung pada versi ini...", p.name));
          if (!Wait(job, std::chrono::milliseconds(300))) return ledger::Stopped();
          job.MarkNotComputed();
          job.Update(p.code, "done", 100,
                     fmt::Sprintf("%s tidak dihitung pada versi ini; tabelnya tidak diubah.", p.name));
          return {};
        });
  }
}

std::vector<std::string> NotComputedCodes() {
  std::vector<std::string> codes;
  for (const auto& p : kPlaceholders) codes.emplace_back(p.code);
  return codes;
}

}  // namespace tarvik::service::lapbul
