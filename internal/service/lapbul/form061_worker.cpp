// Form 06.1: one row per pledge of every loan that the report's Form 06 holds,
// with the regulator's collateral code, values and the loss-class reduction.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "internal/service/lapbul/form06_worker.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/ledger_workers.h"
#include "internal/service/lapbul/packed_rows.h"
#include "internal/service/lapbul/worker_helper.h"
#include "internal/service/lapbul/worker_service.h"
#include "internal/service/report/batch_writer.h"
#include "internal/service/report/job_writes.h"
#include "internal/service/report/lifecycle.h"
#include "internal/service/report/table_access.h"
#include "internal/service/report/table_index.h"
#include "internal/service/sys_param_service.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/utils/pqa.h"

namespace tarvik::service::lapbul {
namespace {

using database::Param;
using database::Qualified;

// A full batch is 500 rows of 14 values, the id and the 13 form columns: 7,000 values, well under
// the 65,535 placeholders that one MySQL statement may have.
constexpr size_t kBatchRows = 500;
constexpr int kWriters061 = 3;
constexpr size_t kQueued = 3;
// The run's insert connections, shared by its tasks' writers, each keeping its
// insert prepared: the server parses no value text.
constexpr size_t kLanes061 = 3;

const std::string& AgunanField(const AgunanRow& r, const char* key) { return r.Get(key); }

double Num(const std::string& s) { return ParseAmountText(s); }

// Used for the amounts in audit entries: 1500000.4 gives "1500000".
std::string Whole(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

// The regulator's collateral code of a kind and binding.
std::string KodeAgunan(const std::string& kind, const std::string& binding, std::string code) {
  // Only a binding of exactly one letter is matched; a longer one gives 0 and fits no case. An
  // empty binding and "z" count as having none.
  char b = binding.size() == 1 ? binding[0] : 0;
  bool none = binding.empty() || b == 'z';
  // Kinds 5, 6 and 9 can replace the given code; a binding not named under the kind leaves it.
  // Kind "5" with "h" gives 212, with "z" 299, and with "c" the code that came in.
  if (kind == "5") {
    if (b == 'h')
      code = "212";
    else if (b == 'k')
      code = "213";
    else if (none)
      code = "299";
  } else if (kind == "6") {
    if (b == 'c')
      code = "202";
    else if (b == 'e')
      code = "203";
    else if (b == 'f')
      code = "204";
    else if (b == 'g')
      code = "210";
    else if (none)
      code = "205";
  } else if (kind == "9") {
    if (b == 'h' || b == 'k')
      code = "212";
    else if (none)
      code = "213";
  }
  // Other kinds keep their own code, and 213 stands in when there is none.
  return code.empty() ? "213" : code;
}

// YYYY-MM-DD at the start of a text, as a valid calendar day.
bool ParseIsoDate(const std::string& s, int& y, int& m, int& d) {
  // The length is tested first, so the two index reads stay inside the text. Text after the tenth
  // character is ignored: "2024-03-15 00:00:00" reads as 2024, 3, 15.
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return false;
  std::string ymd = s.substr(0, 4) + s.substr(5, 2) + s.substr(8, 2);
  // The outputs are set only after this check, so a caller may read them only when the result is
  // true.
  if (!ValidYmd(ymd)) return false;
  y = std::atoi(ymd.substr(0, 4).c_str());
  m = std::atoi(ymd.substr(4, 2).c_str());
  d = std::atoi(ymd.substr(6, 2).c_str());
  return true;
}

}  // namespace

// The order is shared: HitungRow061 lists its values in it and the text widths are read by it. A
// column added or moved here must move there too. The row id is not among them.
const std::vector<std::string>& Form061Columns() {
  static const std::vector<std::string> cols = {
      "flag_detail",
      "sandi_kantor",
      "kode_register_agunan",
      "no_rekening",
      "jenis_agunan",
      "alamat_agunan",
      "nilai_diagunkan",
      "nilai_agunan_nominal",
      "nilai_agunan_penilai",
      "nilai_agunan_tgl_penilaian",
      "nilai_yg_diperhtngkan_liq",
      "nilai_yg_dperhtngkan_non_liq",
      "ikatan_agunan_detail",
  };
  return cols;
}

Status FlushBatchForm061(report::InsertLanes& lanes, const std::string& target, std::vector<std::vector<Param>>& rows,
                         int64_t& next) {
  // Adds the form's layout name and columns to the shared flush. `next` holds the id for the first
  // row of the batch.
  return FlushBatchOnLanes(lanes, "lbi_2018_06_1", target, Form061Columns(), rows, next);
}

namespace {

// 5: the address: land by its village, vehicles by their owner's, else the pledge's own.
std::string AlamatAgunan061(const AgunanRow& ag, const std::string& kind, const Form061Settings& s) {
  std::string alamat;
  if (kind == "6") {
    // The inner trim keeps an empty middle part from leaving two spaces: "A", "" and "C" give "A
    // C".
    alamat =
        text::Trim(text::Trim(AgunanField(ag, "tanah_desa")) + " " + text::Trim(AgunanField(ag, "tanah_kelurahan")) +
                   " " + text::Trim(AgunanField(ag, "tanah_kabupaten")));
  } else if (kind == "5") {
    alamat = text::Trim(AgunanField(ag, "kend_alamat"));
  }
  if (alamat.empty()) alamat = text::Trim(AgunanField(ag, "alamat_agunan"));
  // With the setting on, this address replaces the one found above, even when that was not empty.
  if (s.alamatDariSlik && !AgunanField(ag, "slik_alamat_agunan").empty())
    alamat = text::Trim(AgunanField(ag, "slik_alamat_agunan"));
  // Last resort, when none of the address fields gave a text.
  if (alamat.empty()) alamat = text::Trim(AgunanField(ag, "deskripsi_ringkas"));
  return alamat;
}

// 6: the value the binding rests on, never below zero.
double NilaiDasar061(const AgunanRow& ag, char b, const KreItem& loan) {
  // The appraised value serves the bindings without a case of their own, and is the fallback of
  // "a".
  double taksasi = Num(AgunanField(ag, "nilai_taksasi_detail"));
  double base = taksasi;
  switch (b) {
    case 'a': {
      double dep = Num(AgunanField(ag, "saldo_blokir_dep_agunan")),
             tab = Num(AgunanField(ag, "saldo_blokir_tab_agunan"));
      // A blocked deposit goes before blocked savings, and both before the appraisal: deposit 0,
      // savings 5,000,000 and appraisal 8,000,000 give 5,000,000.
      base = dep > 0 ? dep : tab > 0 ? tab : taksasi;
      break;
    }
    case 'b':
    case 'g':
      base = Num(AgunanField(ag, "nilai_pasar_detail"));
      break;
    case 'c':
      base = Num(AgunanField(ag, "nilai_apht_detail"));
      break;
    case 'e':
    case 'f':
      base = Num(AgunanField(ag, "nilai_njop_detail"));
      break;
    case 'h': {
      double fid = Num(AgunanField(ag, "nilai_fidusia_detail"));
      // The fiduciary value when there is one, else the market value.
      base = fid > 0 ? fid : Num(AgunanField(ag, "nilai_pasar_detail"));
      break;
    }
    case 'j':
      // This binding rests on the loan, not on the pledge: its base is the outstanding balance.
      base = loan.bakiDebet;
      break;
    default:
      break;
  }
  // A negative amount, such as a credit balance under "j", becomes 0 before the percentage and the
  // rounding use it.
  return base < 0 ? 0 : base;
}

// 7: the share of the base value that counts.
double NilaiDiperhitungkan061(const std::string& binding, const std::string& kind, double base,
                              const Form061RowContext& ctx) {
  char b = binding.size() == 1 ? binding[0] : 0;
  double p = 0;
  // A binding without a percentage keeps 0, so under "a" to "i" it counts for nothing.
  if (auto it = ctx.persen->find(binding); it != ctx.persen->end()) p = it->second;
  // At 80 percent, a base of 100,000,000 counts for 80,000,000.
  if (b >= 'a' && b <= 'i') return p / 100 * base;
  if (b == 'j') return base;
  // Binding "k" counts only for kind "7"; "j" above counts in full, without a percentage.
  if (b == 'k') return kind == "7" ? p / 100 * base : 0;
  return 0;
}

// 8: loss-class loans count less the longer they stay in loss.
void PotongMacet061(const KreItem& loan, const AgunanRow& ag, const std::string& binding, const Form061RowContext& ctx,
                    double& counted, std::vector<AuditAdjustmentEntry>& audits) {
  char b = binding.size() == 1 ? binding[0] : 0;
  int ly, lm, ld;
  // The date is parsed last, so `ly`, `lm` and `ld` are set whenever the code goes on. A loan
  // outside the loss class, or without a readable start date, keeps its value.
  if (!((loan.kolek == "5" || text::EqualFold(loan.kolek, "M")) && !loan.tglMulaiMacet.empty() &&
        ParseIsoDate(loan.tglMulaiMacet, ly, lm, ld)))
    return;
  const report::Period& eom = ctx.period;
  // The month in progress counts once its day is reached: a start on 2022-01-15 and a report day
  // of 2024-01-31 give 24 + 0 + 1 = 25.
  int months = 12 * (eom.year - ly) + (eom.month - lm) + (ld <= eom.day ? 1 : 0);
  bool recent = false;
  std::string appraised = DigitsDate(AgunanField(ag, "slik_tgl_penilaian_independen"));
  // Recent means that the report day is at most one year after the independent appraisal. Without
  // a limit date `recent` stays false, and the halving below applies.
  if (auto limit = PlusOneYear(appraised)) recent = eom.ymd <= *limit;
  double reduced = counted;
  // These bindings count in full up to 24 months, by half from 25 to 48 and not at all after that.
  // A recent appraisal lifts the halving but not the drop to zero. At 25 months 80,000,000 becomes
  // 40,000,000, or stays with a recent appraisal.
  if (b == 'c' || b == 'e' || b == 'f' || b == 'g') {
    if (months > 48)
      reduced = 0;
    else if (months >= 25)
      reduced = recent ? counted : counted / 2;
  } else if (b == 'h') {
    if (months > 24)
      reduced = 0;
    else if (months >= 13)
      reduced = recent ? counted : counted / 2;
  }
  // An unchanged value, a counted value of 0 included, leaves no audit entry.
  if (reduced == counted) return;
  AuditAdjustmentEntry e;
  e.FieldName = "nilai_yg_diperhtngkan";
  e.TipePenyesuaian = "KOLEK_M";
  e.NilaiAwal = Whole(counted);
  e.NilaiBaru = Whole(reduced);
  e.Keterangan =
      fmt::Sprintf("Penyesuaian jaminan diperhitungkan Kolek M (macet %d bulan, ikatan %s)", months, binding);
  audits.push_back(std::move(e));
  // Set last, since the entry above needs the value from before the cut.
  counted = reduced;
}

struct Nominal061 {
  double nominal = 0;
  int64_t flag = 2;  // 1: an independent appraiser's value, 2: the reporting bank's
};

// 10-11: the nominal value and who appraised it.
Nominal061 NilaiNominal061(const AgunanRow& ag, const Form061Settings& s, double base, double pledged,
                           std::vector<AuditAdjustmentEntry>& audits) {
  Nominal061 n;
  // Rounded before the test, so an amount of 0.4 becomes 0 and is passed over like a missing one.
  double independen = std::round(Num(AgunanField(ag, "slik_nilai_agunan_independen")));
  double pelapor = std::round(Num(AgunanField(ag, "slik_nilai_agunan_pelapor")));
  if (independen > 0) {
    n.nominal = independen, n.flag = 1;
  } else if (pelapor > 0) {
    n.nominal = pelapor, n.flag = 2;
  } else {
    n.nominal = std::round(base);
    // The master data's appraiser value decides only the flag here; the amount stays the rounded
    // base.
    n.flag = s.penilaiDataMaster && Num(AgunanField(ag, "nilai_agunan_penilai")) > 0 ? 1 : 2;
  }
  // With the setting on, a nominal of 80 under a pledged value of 100 is raised to 100, and the
  // entry keeps both amounts.
  if (s.manipulasiNilai && pledged > n.nominal) {
    AuditAdjustmentEntry e;
    e.FieldName = "nilai_agunan_nominal";
    e.TipePenyesuaian = "MANIPULASI_NILAI";
    e.NilaiAwal = Whole(n.nominal);
    e.NilaiBaru = Whole(pledged);
    e.Keterangan = "Penyesuaian nilai agunan nominal dinaikkan menyamai nilai diagunkan (" + Whole(pledged) + ")";
    audits.push_back(std::move(e));
    n.nominal = pledged;
  }
  // Reached with 0 only when the setting is off, because `pledged` comes in as at least 1.
  if (n.nominal == 0) n.nominal = 1;
  return n;
}

// 12: the first date of appraisal that reads.
std::string TglPenilaian061(const AgunanRow& ag) {
  std::string tgl;
  // The order is the preference: the independent appraisal first, the master's own date last. When
  // none reads, the result is an empty text.
  for (const char* key : {"slik_tgl_penilaian_independen", "slik_tgl_penilian_ljk", "tgl_register", "tgl_penilaian"}) {
    tgl = DigitsDate(AgunanField(ag, key));
    if (!tgl.empty()) break;
  }
  return tgl;
}

}  // namespace

// Computes one pledge's row from its arguments alone, with no database access. The base value is
// found first; the counted value comes from it by percentage and then by the loss-class cut, while
// the pledged and nominal values start from the uncut base. Empty `values` tell the caller that
// the pledge is not reported.
Form06Computed HitungRow061(const KreItem& loan, const AgunanRow& ag, const Form061RowContext& ctx) {
  const Form061Settings& s = *ctx.settings;
  Form06Computed out;

  // 1-2: the binding; z bindings may stay unreported.
  std::string binding = text::ToLower(text::Trim(AgunanField(ag, "ikatan_agunan_detail")));
  char b = binding.size() == 1 ? binding[0] : 0;
  // Returns before any audit entry is made, so an unreported pledge leaves none.
  if (s.ikatanZTidak && b == 'z') return out;

  // 3-5: register code, regulator code, address.
  std::string registerCode = AgunanField(ag, "agunan_id");
  // The chosen code goes into the row and also into the audit entries' RecordID.
  if (s.agunanIdSlik && !AgunanField(ag, "agunan_id_slik").empty()) registerCode = AgunanField(ag, "agunan_id_slik");
  std::string kind = text::Trim(AgunanField(ag, "jenis_agunan_detail"));
  std::string code = KodeAgunan(kind, binding, text::Trim(AgunanField(ag, "sandi_ojk")));
  std::string alamat = AlamatAgunan061(ag, kind, s);

  double base = NilaiDasar061(ag, b, loan);
  double counted = NilaiDiperhitungkan061(binding, kind, base, ctx);
  PotongMacet061(loan, ag, binding, ctx, counted, out.audits);

  // 9: liquid or not, and the pledged value.
  bool liquid = code == "101" || code == "102" || code == "103";
  double countedR = std::round(counted);
  double pledged = std::round(base);
  // A zero base is reported as 1. This must come before the nominal value, which is compared with
  // it.
  if (pledged == 0) pledged = 1;
  Nominal061 nominal = NilaiNominal061(ag, s, base, pledged, out.audits);
  std::string tgl = TglPenilaian061(ag);

  // The helpers fill in only the field, the kind of change, the amounts and the note; what
  // identifies the row is added here, once all entries exist. RecordID reads like "rek:123,
  // ag:A1".
  for (auto& e : out.audits) {
    e.Modul = "LAPBUL";
    e.Periode = ctx.period.text;
    e.PrefixTable = ctx.prefix;
    e.FormCode = "0601";
    e.TableName = "lbi_2018_06_1";
    e.RecordID = "rek:" + loan.norekLapbul + ", ag:" + registerCode;
  }
  // Room for the row's id too, which goes first when its batch is written.
  out.values.reserve(Form061Columns().size() + 1);
  // Same order as Form061Columns(). The account is the one Form 06 reports, not the core account
  // that the pledges are looked up by.
  out.values = {Param("D01"),
                Param(ctx.office),
                Param(registerCode),
                Param(loan.norekLapbul),
                Param(code),
                Param(alamat),
                Param(pledged),
                Param(nominal.nominal),
                Param(nominal.flag),
                Param(tgl),
                Param(liquid ? countedR : 0.0),
                Param(liquid ? 0.0 : countedR),
                Param(binding)};
  return out;
}

namespace {

// Form 06's loans by office and product (CollationKey of each, as the report
// table and the core compare them), each in core account order as the
// collation sorts.
using KreditPerTugas = std::unordered_map<std::string, std::vector<KreItem>>;

std::string KunciTugas061(std::string_view office, std::string_view product) {
  // The separator keeps office "1" with product "23" apart from office "12" with product "3".
  return CollationKey(office) + '\0' + CollationKey(product);
}

// Form 06's loans with their balance, quality and start of loss, read once for
// every task of the run: the form's table has no index by office, so a read per
// task would read all of it each time.
Result<KreditPerTugas> BacaKredit061(database::Executor& db, const report::DbContext& ctx, const std::string& prefix,
                                     const report::Period& eom, bool gen2, bool reFolder) {
  // The "_re" database matters only to the first generation; the second reads kredit_history in
  // the main one. A `yymmdd` of 240131 gives the table kredit_240131.
  const std::string source_schema = gen2 || !reFolder ? ctx.main_name : ctx.main_name + "_re";
  const std::string source_table = gen2 ? "kredit_history" : "kredit_" + eom.yymmdd;
  std::string source = Qualified(source_schema, source_table);
  // Each of Form 06's loans is looked up in the month-end snapshot by account:
  // without an index the join reads the snapshot once per block of loans.
  if (!gen2) report::EnsureAccountIndex(db, {source_schema, source_table}, "LAPBUL", "Form 06.1");
  // Both joins are inner: a Form 06 loan missing from the snapshot or from `kredit` drops out. The
  // office comes from Form 06, the product from the core. WEIGHT_STRING returns the collation's
  // sort bytes, so the order can be rebuilt in memory.
  std::string sql =
      "SELECT c.no_rekening AS no_rek, a.no_rekening AS norek_lapbul, b.baki_debet, b.kolektibilitas, "
      "b.tgl_mulai_macet, a.sandi_kantor, c.kode_produk, WEIGHT_STRING(RTRIM(c.no_rekening)) AS urutan FROM " +
      database::Qualified(ctx.pelaporan_name, prefix + "_lbi_2018_06") + " a JOIN " + source +
      " b ON b.no_rekening = " +
      report::InKeySet(db, {source_schema, source_table}, "no_rekening", "a.no_rekening_cbs") + " JOIN " +
      Qualified(ctx.main_name, "kredit") +
      " c ON c.no_rekening = " + report::InKeySet(db, {ctx.main_name, "kredit"}, "no_rekening", "a.no_rekening_cbs");
  // The history is read for one date only, whereas a first-generation table carries its date in
  // its name. The marker and the one argument below must appear together.
  if (gen2) sql += " WHERE b.tanggal = ?";
  const std::vector<Param> args = gen2 ? std::vector<Param>{eom.iso} : std::vector<Param>{};
  std::unordered_map<std::string, std::vector<std::pair<std::string, KreItem>>> read;
  auto st = db.QueryEachV(sql, args, [&](const database::Row& r) {
    read[KunciTugas061(r["sandi_kantor"].Text(), r["kode_produk"].Text())].emplace_back(
        r["urutan"].Text(), KreItem{r["no_rek"].Text(), r["norek_lapbul"].Text(), r["baki_debet"].AsDouble(),
                                    r["kolektibilitas"].Text(), r["tgl_mulai_macet"].Text()});
    return true;
  });
  if (!st) return std::unexpected(st.error());
  KreditPerTugas out;
  for (auto& [key, loans] : read) {
    // The query has no ORDER BY, so the order is made here. std::string compares bytes as
    // unsigned, which suits the sort bytes; the stable sort leaves equal accounts as they were
    // read.
    std::stable_sort(loans.begin(), loans.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    auto& list = out[key];
    list.reserve(loans.size());
    for (auto& l : loans) list.push_back(std::move(l.second));
  }
  return out;
}

// What the tasks of one run share: the settings, the loans and the widths.
struct Setup061 {
  Form061Settings settings;
  // Kept with the setup, so a failed read is given to every task that gets this setup.
  Status read;  // the loans' read
  KreditPerTugas loans;
  std::vector<size_t> widths;  // of Form061Columns(), 0 where not text
  database::Handle handle;     // outlives the lanes
  // Members are destroyed in reverse order, so this hold on the lanes is released before `handle`.
  std::shared_ptr<report::InsertLanes> lanes;
};

Setup061 BacaSetup061(WorkerService& ws, database::Executor& db, const report::DbContext& ctx,
                      const report::Period& period, const std::string& prefix, const DetailTaskStart& start) {
  auto* params = ws.SysParam().get();
  // Without a parameter service each setting reads as an empty text, which leaves the five
  // switches off.
  auto get = [&](const char* key) { return params ? params->GetVal(key) : std::string(); };
  Setup061 r;
  Form061Settings& s = r.settings;
  s.agunanIdSlik = text::EqualFold(get("APP_SETTING_AGUNAN_ID_SAMA_DENGAN_SLIK"), "YA");
  s.ikatanZTidak = text::EqualFold(get("LBI_IKATAN_AGUNAN_Z"), "Tidak Dilaporkan");
  s.alamatDariSlik = text::EqualFold(get("APP_ALAMAT_AGUNAN_DARI_FIELD_SLIK"), "YA");
  s.manipulasiNilai = text::EqualFold(get("LBI_MANIPULASI_NILAI_AGUNAN"), "YA");
  s.penilaiDataMaster = text::EqualFold(get("APP_SETTING_NILAI_AGUNAN_PENILAI_DATA_MASTER"), "YA");
  const bool gen2 = utils::IsPQAGen2(&db, ctx.main_name, {get("LBI_VARIAN_PQA")});
  const bool reFolder = text::EqualFold(get("LBI_METODE_PERHITUNGAN"), "RE Folder");
  auto loans = BacaKredit061(db, ctx, prefix, period, gen2, reFolder);
  // A failed read does not end the setup: the error is stored, and the task tests it before it
  // uses the loans.
  if (loans)
    r.loans = std::move(*loans);
  else
    r.read = Fail(loans.error());
  r.widths = TextColumnWidths(db, ctx.pelaporan_name, start.table, Form061Columns());
  // Keeps the connection of the task that built the setup, because the lanes are made from it and
  // other tasks use them.
  r.handle = start.conn;
  r.lanes = std::make_shared<report::InsertLanes>(*r.handle, kLanes061);
  return r;
}

// Ids for the rows, then the rows in batches, written beside each other.
Status TulisBaris061(database::Executor& db, const std::shared_ptr<report::InsertLanes>& lanes, report::Job& job,
                     report::TaskTurn& turn, const std::string& target, std::vector<std::vector<Param>>& rows,
                     report::JobWrites& writes) {
  // A pledge may give no row: the task knows how many ids it needs once its
  // rows are computed, beside the other tasks'.
  auto next = turn.Take(db, target, static_cast<int64_t>(rows.size()));
  if (!next) return Fail(fmt::Errorf("nomor baris Form 06.1: %w", next.error()));
  report::BatchWriter writer(job, kWriters061, kQueued);
  // Ids follow the position in `rows`: with a first id of 101, 1,200 rows go out as 101 to 600,
  // 601 to 1100 and 1101 to 1300.
  for (size_t at = 0; at < rows.size(); at += kBatchRows) {
    // Leaves the loop rather than the function, so that Finish below is still called for the
    // batches already put.
    if (job.Cancelled() || writer.Failed()) break;
    const size_t end = std::min(rows.size(), at + kBatchRows);
    // Moves the values out, so `rows` must not be read after this loop.
    std::vector<std::vector<Param>> batch(std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(at)),
                                          std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(end)));
    // The batch and the lanes belong to the closure, but `target` is held by reference and must
    // outlive the writer's work. Each batch carries its own first id, so the batches may be
    // written in any order.
    writer.Put([lanes, &target, first = *next + static_cast<int64_t>(at), batch = std::move(batch)]() mutable {
      int64_t id = first;
      return FlushBatchForm061(*lanes, target, batch, id);
    });
  }
  writes.Check("flushBatchForm061 error", writer.Finish());
  // A stop goes before a write error: a cancelled job returns as stopped even when a batch has
  // failed.
  if (job.Cancelled()) return ledger::Stopped();
  return writes.Result();
}

}  // namespace

// Writes the rows of one office and product. The loans come from the run's shared setup and the
// pledges from the cache; each pair goes through HitungRow061, and the rows are numbered and
// written once all of them are known.
Status HitungForm061PerKantorProduk(WorkerService& ws, Form06Cache& cache, report::Job& job,
                                    const report::DbContext& ctx, const report::Period& period,
                                    const std::string& prefix, const std::string& office, const std::string& product,
                                    report::TaskTurn& turn) {
  auto start = StartDetailTask(ctx, prefix, "lbi_2018_06_1");
  if (!start) return Fail(start.error());
  database::Executor& db = *start->conn;
  const std::string& target = start->target;

  // Read once per run, not per office and product.
  auto setup = cache.RunSetup<Setup061>("form061", [&] { return BacaSetup061(ws, db, ctx, period, prefix, *start); });
  if (!setup->read) return setup->read;
  const Form061Settings& s = setup->settings;
  auto found = setup->loans.find(KunciTugas061(office, product));
  // An office and product without loans is a success with no rows, and returns before the
  // percentages and pledges are asked for.
  if (found == setup->loans.end() || found->second.empty()) return {};
  const std::vector<KreItem>& loans = found->second;

  auto persen = cache.getPersenAgunanMap(ctx);
  auto agunan = cache.getAgunanMap(ctx, office);
  if (job.Cancelled()) return ledger::Stopped();

  Form061RowContext rc;
  rc.settings = &s;
  // `rc` only borrows the settings and the percentages; `setup` and `persen` must stay in scope
  // while rows are computed.
  rc.persen = persen.get();
  rc.period = period;
  rc.prefix = prefix;
  rc.office = office;

  const auto& widths = setup->widths;
  report::JobWrites writes;
  auto audit = ws.Audit();
  std::vector<AuditAdjustmentEntry> audits;
  std::vector<std::vector<Param>> rows;
  for (const auto& loan : loans) {
    // Pledges are keyed by the core account; a loan without one gives no row.
    auto it = agunan->find(loan.noRek);
    if (it == agunan->end()) continue;
    for (const auto& ag : it->second) {
      auto row = HitungRow061(loan, ag, rc);
      // Empty values mark a pledge that is left out by the "z" setting.
      if (row.values.empty()) continue;
      if (audit) audits.insert(audits.end(), row.audits.begin(), row.audits.end());
      // Offset 0, because the row does not yet have its id in front and so lines up with the
      // widths.
      FitTexts(row.values, 0, widths);
      rows.push_back(std::move(row.values));
    }
  }
  // Logged before the rows are written. A failure here is noted in `writes` and does not hold the
  // rows back; it comes out in the task's result.
  if (audit) writes.Check("audit Form 06.1", audit->LogBatch(audits));
  if (job.Cancelled()) return ledger::Stopped();
  // Not a plain success: the result may carry the audit failure noted above.
  if (rows.empty()) return writes.Result();
  return TulisBaris061(db, setup->lanes, job, turn, target, rows, writes);
}

}  // namespace tarvik::service::lapbul
