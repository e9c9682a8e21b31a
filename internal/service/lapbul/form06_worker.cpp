/*
 * Fills the Form 06 detail table, one task per office and product, and registers the handlers that
 * start these tasks. A task fetches the settings shared by the run and the lookup maps, then reads
 * its loans packed into single strings, sorted by account. It takes a block of ids as large as the
 * number of loans, so tasks can compute side by side without sharing ids. HitungRow06 turns each
 * loan into a row, and full batches go to writers that insert over connections shared by the run.
 * Audit entries are logged after the writers have finished.
 */
#include "internal/service/lapbul/form06_worker.h"

#include <algorithm>

#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/ledger_workers.h"
#include "internal/service/lapbul/worker_helper.h"
#include "internal/service/lapbul/worker_service.h"
#include "internal/service/report/batch_writer.h"
#include "internal/service/report/insert_lanes.h"
#include "internal/service/report/job_writes.h"
#include "internal/service/report/lifecycle.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/column_probe.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"
#include "pkg/utils/pqa.h"
#include "pkg/database/table_names.h"

namespace tarvik::service::lapbul {
namespace {

using database::Param;
using database::Qualified;

// Rows per insert. The task also looks for cancellation and failed writes at each full batch, so a
// larger number makes it react later.
constexpr size_t kForm06BatchRows = 500;
// A task's batches are written on connections of their own while it computes
// on: a large office's task has a hundred batches and more.
constexpr int kForm06Writers = 3;
// Batches waiting per task: eight tasks at once hold these beside their loans.
constexpr size_t kForm06Queued = 3;
// The run's insert connections, shared by its tasks' writers: each keeps its
// insert prepared for the whole run, so the server parses no value text.
constexpr size_t kForm06Lanes = 6;
// Column name under which the query returns the sort weights; GetKreditRows06 looks for it by this
// exact spelling.
constexpr const char* kUrutan = "urutan_rekening";

// Settings are switched on by "YA" in any letter case; an empty or different value means off.
bool On(const std::string& v) { return text::EqualFold(v, "YA"); }

// The loan query of one office and product, second generation (daily history at
// the month end) or first (the month-end snapshot table).
std::string LoanQuery(bool gen2, const std::string& main, const std::string& source, const std::string& loan_key,
                      bool flagLunas, bool hasPemegangUsaha, bool hasKelompokKredit) {
  // Builds text with placeholders that the caller must fill in order: date, office and product for
  // the second generation, only office and product for the first.
  std::string sql =
      "SELECT c.no_cif_slik, b.nasabah_id, a.no_rekening, b.no_rekening_slik, b.norek_tabungan, d.sandi_cabang, "
      "REPLACE(REPLACE(REPLACE(REPLACE(CASE WHEN c.jenis_debitur = '1' THEN c.npwp ELSE c.no_id END, '.', ''), ',', "
      "''), '-', ''), '/', '') AS no_id, c.jenis_debitur AS jenis_debitur_raw, ";
  // These two columns do not exist in every database, and naming a missing one would make the
  // whole query fail. When left out, their fields arrive empty.
  if (hasPemegangUsaha) sql += "c.no_id_pemegang_usaha, ";
  if (hasKelompokKredit) sql += "b.kode_kelompok_kredit, ";
  sql +=
      "b.kode_group3, b.jml_pinjaman, b.tgl_jatuh_tempo, b.type_kredit, b.kode_produk, b.tgl_realisasi, b.status, "
      "b.suku_bunga_per_tahun, b.eir, b.type_kolek, f.sandi_ojk AS suku_bunga_cara, a.reschedulling, "
      "a.kolektibilitas AS kolek, b.bi_sifat, b.bi_jenis_penggunaan, b.slik_kode_jenis_penggunaan, "
      "b.kode_keterkaitan, b.kode_sumber_pelunasan, b.periode_pembayaran, b.periode_bayar_bunga, b.gol_kredit, "
      "b.kode_jenis_usaha, b.slik_kode_kab_penggunaan, b.kota_kab, b.slik_kode_sektor_ekonomi, e.kode_slik, "
      "c.slik_kode_bidang_usaha, b.slik_kode_sifat_kredit, b.bi_gol_penjamin, b.persen_penjamin, b.bi_gol_debitur, "
      "b.sandi_bank_debitur, c.gol_debitur AS gol_debitur_nasabah, a.baki_debet AS saldo_nomin, b.status AS status_rek, "
      "a.nilai_ckpn, a.tunggakan_pokok, a.tunggakan_bunga, a.tgl_mulai_macet, ";
  // The two sources name their day counts differently, and the aliases bring them under the same
  // labels. Only the first generation selects saldo_bank, which is how PackedLoan later knows
  // whether that balance exists.
  sql += gen2 ? "a.hari_menunggak_pokok AS hari_pokok, a.hari_menunggak_bunga AS hari_bunga, a.jaminan_diperhitungkan"
              : "a.jml_hari_pokok AS hari_pokok, a.jml_hari_bunga AS hari_bunga, a.saldo_bank";
  // The account's sort weights in its own collation: the rows are put in the
  // account order here, as a wide join sorted by the server fills a temporary
  // table (on disk for a large office).
  sql += ", WEIGHT_STRING(RTRIM(a.no_rekening)) AS " + std::string(kUrutan);
  // A loan needs its customer and office to appear at all, hence the inner joins. Sector and
  // credit type are left joins, so a loan without a matching reference row stays in the result
  // with empty codes.
  sql += " FROM " + source + " a JOIN " + Qualified(main, "kredit") + " b ON b.no_rekening = " + loan_key + " JOIN " +
         Qualified(main, "nasabah") + " c ON b.nasabah_id = c.nasabah_id JOIN " + Qualified(main, "app_kode_kantor") +
         " d ON b.kode_kantor = d.kode_kantor LEFT JOIN " + Qualified(main, "sid_ref_sektor_ekonomi") +
         " e ON b.sektor_ekonomi = e.desc1 LEFT JOIN " + Qualified(main, "kre_kode_type") +
         " f ON b.type_kredit = f.kode_type_kredit WHERE ";
  if (gen2) {
    sql += "a.baki_debet > 0 AND a.tanggal = ? AND d.sandi_cabang = ? AND b.kode_produk = ?";
  } else {
    sql += "d.sandi_cabang = ? AND b.kode_produk = ?";
    if (flagLunas) sql += " AND b.flag_lunas = 0";
    // HAVING is used because the condition names select aliases, which WHERE cannot see. A loan
    // without balance is kept while its status is 1; the second generation demands a balance above
    // zero.
    sql += " HAVING saldo_nomin > 0 OR status_rek = 1";
  }
  return sql;
}

}  // namespace

// A field runs from its own offset to the next one. Assigning into the existing strings lets the
// caller use one LoanRow for the whole loop and reuse its memory, and since each field is
// overwritten, nothing of the previous loan remains.
void PackedLoan::Unpack(LoanRow& row) const {
  for (int f = 0; f < kLoanFieldCount; ++f) row.f[f].assign(text, at[f], at[f + 1] - at[f]);
  row.hasSaldoBank = hasSaldoBank;
}

Status FlushBatchOnLanes(report::InsertLanes& lanes, std::string_view layout, const std::string& target,
                         const std::vector<std::string>& columns, std::vector<std::vector<Param>>& rows,
                         int64_t& next) {
  if (rows.empty()) return {};
  // Must come before the ids are added: it is set up from the column list, which has no id, so a
  // leading id would shift the positions by one.
  DateColumns(layout, columns).NullMissing(rows);
  std::string head = "INSERT INTO " + target + " (id";
  for (const auto& c : columns) head += ", " + c;
  head += ") VALUES ";
  // The id goes to the front to match the insert head. The counter moves on by the number of rows,
  // also when the insert fails afterwards.
  for (auto& row : rows) row.insert(row.begin(), Param(next++));
  Status st = lanes.Insert(head, rows);
  // Emptied on success and on failure alike, so a failed batch is not sent again by a caller that
  // reuses the vector.
  rows.clear();
  return st;
}

Status FlushBatchForm06(report::InsertLanes& lanes, const std::string& target, std::vector<std::vector<Param>>& rows,
                        int64_t& next) {
  return FlushBatchOnLanes(lanes, "lbi_2018_06", target, Form06Columns(), rows, next);
}

// The expression becomes the right side of the join in LoanQuery, so its alias "a" must stay the
// one given to the source table there. The source is chosen by the same rule as in
// GetKreditRows06.
std::string LoanKey06(database::Executor& db, const std::string& main, bool gen2, const report::TableRef& snapshot) {
  const report::TableRef source = gen2 ? report::TableRef{main, "kredit_history"} : snapshot;
  return report::InKeySetOf(db, {main, "kredit"}, "no_rekening", source, "no_rekening", "a.no_rekening");
}

Result<std::deque<PackedLoan>> GetKreditRows06(database::Executor& db, const std::string& main, bool gen2,
                                               const report::TableRef& snapshot, const std::string& loan_key,
                                               bool flagLunas, const std::string& office, const std::string& product,
                                               const std::string& tanggal, bool hasPemegangUsaha,
                                               bool hasKelompokKredit) {
  const report::TableRef source = gen2 ? report::TableRef{main, "kredit_history"} : snapshot;
  std::string sql = LoanQuery(gen2, main, source.Qualified(), loan_key, flagLunas, hasPemegangUsaha, hasKelompokKredit);
  std::vector<Param> args;
  if (gen2) args.push_back(tanggal);
  args.push_back(office);
  args.push_back(product);
  std::deque<PackedLoan> loans;
  std::vector<int> index;  // result column of each field and of the weights, -1 when not selected
  bool hasSaldoBank = false;
  auto st = db.QueryEachV(sql, args, [&](const database::Row& r) {
    // Column positions are looked up on the first row only and reused for the rest, which saves
    // comparing names per loan. A label that is not found keeps -1 and reads as an empty text.
    if (index.empty()) {
      const auto& labels = LoanFieldLabels();
      index.assign(kLoanFieldCount + 1, -1);
      const auto& names = r.ColumnNames();
      for (int f = 0; f < kLoanFieldCount; ++f)
        for (size_t i = 0; i < names.size(); ++i)
          if (text::EqualFold(names[i], labels[f])) index[f] = static_cast<int>(i);
      for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == kUrutan) index[kLoanFieldCount] = static_cast<int>(i);
      hasSaldoBank = index[kSaldoBank] >= 0;
    }
    auto field = [&](int f) -> std::string_view {
      return index[f] >= 0 ? std::string_view(r[static_cast<size_t>(index[f])].Text()) : std::string_view();
    };
    PackedLoan& loan = loans.emplace_back();
    loan.hasSaldoBank = hasSaldoBank;
    // The total length is added up first so that the text is allocated once at its final size
    // instead of growing with each field.
    size_t size = 0;
    for (int f = 0; f <= kLoanFieldCount; ++f) size += field(f).size();
    loan.text.reserve(size);
    for (int f = 0; f <= kLoanFieldCount; ++f) {
      // Offsets mark where a field starts, and one more after the loop marks the end. Fields "A1",
      // "" and "77" give 0, 2, 2 and 4, so an empty field is simply two equal offsets.
      loan.at[f] = static_cast<uint32_t>(loan.text.size());
      loan.text += field(f);
    }
    loan.at[kLoanFieldCount + 1] = static_cast<uint32_t>(loan.text.size());
    return true;
  });
  if (!st) return Fail(st.error());
  // In account order as the collation sorts; of the second generation's rows
  // one per account, the first that came, as the server's grouping keeps. The
  // rows move in place: a second list of them would double a large office's
  // memory.
  const size_t n = loans.size();
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  // Only positions are sorted, not the loans. Stability matters: rows with equal weights stay in
  // arrival order, on which keeping the first of them depends.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return loans[x].Weights() < loans[y].Weights(); });
  std::vector<char> drop(n, 0);
  // Equal accounts are neighbours after the sort, so one comparison with the previous position
  // finds duplicates. The marks belong to sorted positions and must be made before the loans move,
  // as the weights are read from their old places.
  for (size_t k = 1; gen2 && k < n; ++k) drop[k] = loans[order[k]].Weights() == loans[order[k - 1]].Weights();
  std::vector<char> placed(n, 0);
  // Follows each cycle of the permutation, holding one loan aside and pulling the others into
  // place. With order {2, 0, 1}, place 0 receives loan 2, place 2 receives loan 1, and place 1
  // gets the loan held aside. The placed marks stop a finished cycle from being turned again.
  for (size_t k = 0; k < n; ++k) {
    if (placed[k]) continue;
    PackedLoan first = std::move(loans[k]);
    size_t at = k;
    while (order[at] != k) {
      loans[at] = std::move(loans[order[at]]);
      placed[at] = 1;
      at = order[at];
    }
    loans[at] = std::move(first);
    placed[at] = 1;
  }
  size_t kept = 0;
  for (size_t k = 0; k < n; ++k)
    if (!drop[k]) {
      // Kept loans close the gaps towards the front in order. The test avoids moving a loan onto
      // itself, and the resize then cuts off the leftovers.
      if (kept != k) loans[kept] = std::move(loans[k]);
      ++kept;
    }
  loans.resize(kept);
  return loans;
}

// What the tasks of one run share.
struct Form06Setup {
  Form06Settings settings;
  bool gen2 = false;
  bool hasPemegangUsaha = false;
  bool hasKelompokKredit = false;
  report::TableRef snapshot;   // the month-end snapshot (first generation)
  std::string loanKey;         // LoanKey06
  std::vector<size_t> widths;  // of Form06Columns(), 0 where not text
  // Members are destroyed in reverse order of declaration, so this must stay above the lanes,
  // which are built on the connection it holds.
  database::Handle handle;     // outlives the lanes
  std::shared_ptr<report::InsertLanes> lanes;
};

Form06Settings ReadForm06Settings(SysParamService* params) {
  // Without a parameter service the defaults of the struct apply. Otherwise the settings are read
  // here in one go, so the row rules need no lookups of their own.
  Form06Settings s;
  if (!params) return s;
  auto get = [&](const char* key) { return params->GetVal(key); };
  s.zelvana = get("SYS_KODE_VARIAN_PQA") == "BPR_ZELVANA_MAKMUR";
  s.flagLunas = On(get("APP_MEMBACA_KOLOM_FLAG_LUNAS"));
  s.norekSlik = On(get("APP_SETTING_NO_REKENING_MENGACU_SLIK"));
  s.cifSlik = On(get("APP_SETTING_ID_PIHAK_LAWAN_DARI_NO_CIF_SLIK"));
  s.sifat6Jadi03 = On(get("APP_SETTING_BI_SIFAT_6_MENJADI_03"));
  s.kelompokDariGroup3 = On(get("APP_SETTING_KODE_KELOMPOK_DARI_KODE_GROUP3"));
  s.kelompok9999 = On(get("APP_SETTING_KODE_KELOMPOK_9999_SESUAI_DATA_MASTER"));
  // This one is true for "TIDAK", unlike the switches around it, and it lifts the 99.99 cap on the
  // interest rate.
  s.bungaMasterTidak = text::EqualFold(get("APP_SUKU_BUNGA_KREDIT_SESUAI_DATA_MASTER"), "TIDAK");
  s.bungaDariEir = On(get("APP_FORM_06_SUKU_BUNGA_KREDIT_DARI_EIR"));
  s.sektorDariSlik = On(get("APP_SEKTOR_EKONOMI_DARI_FIELD_SLIK"));
  s.produkSektorNasabah = get("APP_PRODUK_KRE_SEKTOR_EKONOMI_MENGACU_KE_NASABAH");
  s.restrukTglRealisasi = On(get("APP_SETTING_REK_RESTRUK_TGL_MULAI_TGL_REALISASI"));
  s.kategoriDariGolKredit = On(get("APP_KATEGORI_USAHA_DARI_GOL_KREDIT"));
  s.lokasiDariSlik = On(get("APP_LOKASI_PENGGUNAAN_DARI_FIELD_SLIK"));
  s.penggunaanPelengkap = On(get("LBI_SETTING_JENIS_PENGGUNAAN_DARI_DATA_PELENGKAP"));
  s.topUpTidakRestruk = On(get("KRE_SETTING_SLIK_TOP_UP_TIDAK_MASUK_RESTRUK"));
  s.manipulasi = On(get("LBI_MANIPULASI_JENIS_PENGGUNAAN_DAN_SEKTOR_EKONOMI"));
  s.golDebiturNasabah = On(text::Trim(get("LBI_SETTING_GOL_DEBITUR_DARI_NASABAH")));
  s.varianPqa = get("LBI_VARIAN_PQA");
  s.reFolder = text::EqualFold(get("LBI_METODE_PERHITUNGAN"), "RE Folder");
  return s;
}

std::string CutToChars(std::string_view s, size_t max_chars) { return std::string(text::CutToChars(s, max_chars)); }

std::vector<size_t> TextColumnWidths(database::Executor& db, const std::string& schema, const std::string& table,
                                     const std::vector<std::string>& columns) {
  std::vector<size_t> widths(columns.size(), 0);
  auto rows = db.Query(
      "SELECT COLUMN_NAME AS c, CHARACTER_MAXIMUM_LENGTH AS n FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? "
      "AND TABLE_NAME = ? AND DATA_TYPE IN ('char', 'varchar')",
      schema, database::TableName(schema, table));
  // A failed query is not passed on as an error: the widths stay 0, and FitTexts then leaves the
  // texts uncut.
  if (!rows) return widths;
  for (const auto& r : *rows) {
    for (size_t i = 0; i < columns.size(); ++i)
      if (text::EqualFold(columns[i], r["c"].Text())) widths[i] = static_cast<size_t>(r["n"].AsInt());
  }
  return widths;
}

// The widths line up with the values from position first onwards, so a caller whose rows carry
// leading extra values can skip them. Numbers and NULL are passed over because only a string
// alternative is cut.
void FitTexts(std::vector<Param>& values, size_t first, const std::vector<size_t>& widths) {
  for (size_t i = 0; i < widths.size() && first + i < values.size(); ++i) {
    if (widths[i] == 0) continue;
    // size() counts bytes and the width counts characters. Bytes are never fewer than characters,
    // so a text that passes this cheap test surely fits; one that fails it is cut by characters,
    // which does not split a multibyte letter.
    if (auto* s = std::get_if<std::string>(&values[first + i].v); s && s->size() > widths[i])
      *s = CutToChars(*s, widths[i]);
  }
}

Result<DetailTaskStart> StartDetailTask(const report::DbContext& ctx, const std::string& prefix,
                                        const std::string& form_table) {
  auto conn = report::Connection(ctx);
  if (!conn) return Fail(conn.error());
  // The connection is moved into the result and so lives as long as the caller keeps it. The plain
  // table name is passed on for the width lookup, and the report table's name for the inserts.
  return DetailTaskStart{std::move(*conn), prefix + "_" + form_table,
                         LapbulLifecycle().ReportTable(ctx, prefix, form_table)};
}

Status HitungForm06PerKantorProduk(WorkerService& ws, Form06Cache& cache, report::Job& job,
                                   const report::DbContext& ctx, const report::Period& period,
                                   const std::string& prefix, const std::string& office, const std::string& product,
                                   report::TaskTurn& turn) {
  auto start = StartDetailTask(ctx, prefix, "lbi_2018_06");
  if (!start) return Fail(start.error());
  database::Executor& db = *start->conn;
  const std::string& target = start->target;

  // Read once per run, not per office and product.
  auto setup = cache.RunSetup<Form06Setup>("form06", [&] {
    Form06Setup r;
    r.settings = ReadForm06Settings(ws.SysParam().get());
    r.gen2 = utils::IsPQAGen2(&db, ctx.main_name, {r.settings.varianPqa});
    r.hasPemegangUsaha = database::ColumnExists(db, ctx.main_name, "nasabah", "no_id_pemegang_usaha");
    r.hasKelompokKredit = database::ColumnExists(db, ctx.main_name, "kredit", "kode_kelompok_kredit");
    // The folder method reads the snapshot from the schema with the suffix "_re"; the table name
    // ends in the period's date digits.
    r.snapshot = {r.settings.reFolder ? ctx.main_name + "_re" : ctx.main_name, "kredit_" + period.yymmdd};
    r.loanKey = LoanKey06(db, ctx.main_name, r.gen2, r.snapshot);
    r.widths = TextColumnWidths(db, ctx.pelaporan_name, start->table, Form06Columns());
    // The lanes serve tasks beyond this one, so the setup keeps its own hold on the connection
    // they were created from.
    r.handle = start->conn;
    r.lanes = std::make_shared<report::InsertLanes>(*r.handle, kForm06Lanes);
    return r;
  });
  const Form06Settings& s = setup->settings;
  const bool gen2 = setup->gen2;
  std::string varian = gen2 ? "PQA Gen 2" : s.varianPqa;
  const report::TableRef& snapshot = setup->snapshot;
  const bool hasPemegangUsaha = setup->hasPemegangUsaha;
  const bool hasKelompokKredit = setup->hasKelompokKredit;

  Form06Lookups lk;
  // The maps are filled before any row is computed, since HitungRow06 follows these pointers
  // without testing them. Most are asked for by office, and the group and impairment maps for the
  // whole bank.
  lk.accrual = cache.getAccrualMap(ctx, period.iso, office);
  lk.restruk = cache.getRestrukMap(ctx, varian, period.iso, office);
  lk.pyad = cache.getPyadMap(ctx, varian, period.iso, office);
  lk.kretrans = cache.getKretransMap(ctx, period.iso, office);
  lk.kelompok = cache.getKelompokMap(ctx);
  lk.ckpn = cache.getCkpnDetailMap(ctx, period.iso);
  if (job.Cancelled()) return ledger::Stopped();

  // The loans, all read before any value is computed.
  auto loans = GetKreditRows06(db, ctx.main_name, gen2, snapshot, setup->loanKey, s.flagLunas, office, product,
                               period.iso, hasPemegangUsaha, hasKelompokKredit);
  if (!loans) return Fail(loans.error());
  // A product without loans at this office is an ordinary result: it ends in success without
  // taking ids.
  if (loans->empty()) return {};
  // One row per loan: the task takes its ids now and computes its rows beside
  // the other tasks.
  auto next = turn.Take(db, target, static_cast<int64_t>(loans->size()));
  if (!next) return Fail(fmt::Errorf("nomor baris Form 06: %w", next.error()));

  Form06RowContext rc;
  rc.settings = &s;
  rc.lookups = &lk;
  rc.period = period;
  rc.prefix = prefix;
  rc.office = office;
  rc.hasNoIdPemegangUsaha = hasPemegangUsaha;
  rc.hasKodeKelompokKredit = hasKelompokKredit;
  auto& akad = ws.TanggalAkadCache();
  rc.tanggalAkadAkhir = [&akad, &prefix](const std::string& account) { return akad.Get(prefix, account); };

  const auto& widths = setup->widths;
  report::JobWrites writes;
  auto audit = ws.Audit();
  std::vector<AuditAdjustmentEntry> audits;
  // Each batch carries its ids, so the writers may finish in any order.
  report::BatchWriter writer(job, kForm06Writers, kForm06Queued);
  auto put = [&](std::vector<std::vector<Param>>& rows) {
    // The start id is saved before the counter moves on. With a first id of 1001 and batches of
    // 500, 500 and 200 rows, they start at 1001, 1501 and 2001.
    const int64_t first = *next;
    *next += static_cast<int64_t>(rows.size());
    // The batch and the lanes are owned by the closure, since it may run after put has returned.
    // The target is held by reference and belongs to start, which outlives the writer.
    writer.Put([lanes = setup->lanes, &target, first, batch = std::move(rows)]() mutable {
      int64_t id = first;
      return FlushBatchForm06(*lanes, target, batch, id);
    });
    // A moved-from vector has no guaranteed content, so a fresh one is assigned before the loop
    // adds rows again.
    rows = {};
  };
  std::vector<std::vector<Param>> batch;
  // Each loan goes once its row is made, so the rows take its memory instead
  // of more from the system.
  LoanRow loan;
  for (; !loans->empty(); loans->pop_front()) {
    loans->front().Unpack(loan);
    auto row = HitungRow06(loan, rc);
    if (audit) audits.insert(audits.end(), row.audits.begin(), row.audits.end());
    // The texts are cut while the row has no id yet, hence offset 0. The id is added only when the
    // batch is written.
    FitTexts(row.values, 0, widths);
    batch.push_back(std::move(row.values));
    if (batch.size() == kForm06BatchRows) {
      if (job.Cancelled() || writer.Failed()) break;
      put(batch);
    }
  }
  // Writes what is left after the last full batch, usually fewer than 500 rows; a cancelled job
  // drops it.
  if (!batch.empty() && !job.Cancelled()) put(batch);
  // The outcome of the inserts is collected here, before the audit log is written and before the
  // final status is formed.
  writes.Check("flushBatchForm06 error", writer.Finish());
  if (audit) writes.Check("audit Form 06", audit->LogBatch(audits));
  // Asked once more after the writers are done, so a job cancelled on the way reports as stopped
  // instead of returning the write result.
  if (job.Cancelled()) return ledger::Stopped();
  return writes.Result();
}

void RegisterForm06Workers(WorkerService& ws) {
  // One cache is shared by the handlers of both forms and by the reset below. Each closure holds a
  // share of it, so it lives on after this function returns, while the service is held by plain
  // pointer and must outlive the handlers.
  auto cache = std::make_shared<Form06Cache>();
  WorkerService* self = &ws;
  ws.RegisterParallel("06", [self, cache](report::Job& job, const report::DbContext& ctx, const report::Period& period,
                                          const std::string& prefix, const std::string& office,
                                          const std::string& product, report::TaskTurn& turn) {
    return HitungForm06PerKantorProduk(*self, *cache, job, ctx, period, prefix, office, product, turn);
  });
  auto w061 = [self, cache](report::Job& job, const report::DbContext& ctx, const report::Period& period,
                            const std::string& prefix, const std::string& office, const std::string& product,
                            report::TaskTurn& turn) {
    return HitungForm061PerKantorProduk(*self, *cache, job, ctx, period, prefix, office, product, turn);
  };
  // The same handler answers to both spellings of the form code.
  ws.RegisterParallel("061", w061);
  ws.RegisterParallel("06_1", w061);
  // Clears the cache the handlers above read from, so lookups and run setup of one run are not
  // carried into the next once it is called.
  ws.SetForm06CacheReset([cache] { cache->Reset(); });
}

}  // namespace tarvik::service::lapbul
