/*
 * Fills empty or placeholder columns of the main database's customer, loan and collateral tables
 * with copies of other columns, reference codes and fixed fallbacks. Run first loads the existing
 * columns into columns_, then takes six groups of rules in a fixed order, since some rules read
 * what an earlier one wrote. A plain rule is one statement sent by exec. A fallback that must
 * leave an audit trail goes through fillDefault or statusPerkawinan, which change the keyed rows
 * in fillAudited and leave the keyless ones to exec. The rules share refused_, which ends the
 * remaining work once the server denies a right, while other failures are collected in writes_ and
 * the next rule still runs.
 */
#include "internal/service/slik/update_default_worker.h"

#include <sstream>

#include "internal/service/audit_service.h"
#include "internal/service/report/core_rights.h"
#include "internal/service/slik/audited_chunks.h"
#include "internal/service/slik/function_slik.h"
#include "internal/service/sys_param_service.h"
#include "pkg/database/server_errors.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"
#include "pkg/utils/value.h"

namespace tarvik::service::slik {
namespace {

// The outer parentheses matter: callers join this with AND, which binds tighter than the OR
// inside.
std::string Empty(const std::string& x) { return "(" + x + " = '' OR " + x + " IS NULL)"; }
// The SQL complement of Empty, used on source columns so that a blank source does not take the
// place of a later, better one.
std::string Filled(const std::string& x) { return "(" + x + " <> '' AND " + x + " IS NOT NULL)"; }

// The ten audited fallbacks.
const char* kA1Where = "(jenis_kelamin = '' OR jenis_kelamin IS NULL)";
// Like its neighbours, this condition stops matching once the row is filled, so a second run
// leaves the row alone. The column names carry no alias because the same text serves both a plain
// UPDATE and the aliased single-table statements of fillAudited.
const char* kA2Where = "(tempat_bekerja = '' OR tempat_bekerja IS NULL)";
// The code 4599 counts as not filled here, so rows carrying it are replaced along with the blank
// ones. The fallback S14 is not in the list, so a replaced row is not matched again.
const char* kA3Where =
    "(slik_kode_gol_penjamin = '4599' OR slik_kode_gol_penjamin = '' OR slik_kode_gol_penjamin IS NULL)";
const char* kA4Where = "(slik_kode_bidang_usaha = '' OR slik_kode_bidang_usaha IS NULL)";
const char* kA5Where = "(slik_kode_sektor_ekonomi = '' OR slik_kode_sektor_ekonomi IS NULL)";
// 9000 is treated as a blank in the same way: a customer with that code ends up with S14, while
// one with another code keeps it.
const char* kA6Where =
    "(slik_kode_gol_debitur = '' OR slik_kode_gol_debitur IS NULL OR slik_kode_gol_debitur = '9000')";
const char* kA7Where = "(slik_kode_status_perkawinan = '' OR slik_kode_status_perkawinan IS NULL)";
const char* kA8Where = "(slik_kode_sifat_kredit = '' OR slik_kode_sifat_kredit IS NULL)";
const char* kA9Where = "(slik_kode_jenis_kredit = '' OR slik_kode_jenis_kredit IS NULL)";
const char* kA10Where = "(slik_kode_kondisi = '' OR slik_kode_kondisi IS NULL)";

// The marital code each empty one gets, in the order the statements give it.
const char* kMaritalValue =
    "CASE WHEN status_marital = 'Menikah' THEN '1' WHEN status_marital = 'Single' THEN '2' WHEN status_marital IN "
    "('Janda/Duda', 'Janda', 'Duda', 'Cerai Hidup/Cerai Mati', 'Cerai Hidup', 'Cerai Mati') THEN '3' ELSE '2' END";

}  // namespace

UpdateDefaultWorker::UpdateDefaultWorker(const report::DbContext& ctx, report::Period period, std::string prefix,
                                         std::shared_ptr<tarvik::slik::SysParamGetter> sys_param,
                                         std::shared_ptr<AuditService> audit, report::Job& job)
    : UpdateWorkerBase(ctx, std::move(period), std::move(prefix), std::move(sys_param), std::move(audit), job,
                       "UpdateDefault") {}

// Splits `needs` at white space into "table.column" words and looks each one up in columns_, so
// "nasabah.slik_npwp nasabah.npwp" is true only when both columns exist. Names must be written in
// lower case, as bacaKolom stores them. A table that bacaKolom does not ask for is never found, so
// a rule on a new table also needs that table added to its list.
bool UpdateDefaultWorker::has(const std::string& needs) {
  std::stringstream ss(needs);
  for (std::string tc; ss >> tc;) {
    auto dot = tc.find('.');
    // Without a dot, substr(0, npos) yields the whole word, so a bare table name asks only whether
    // the table exists.
    auto it = columns_.find(tc.substr(0, dot));
    if (it == columns_.end()) return false;
    if (dot != std::string::npos && !it->second.count(tc.substr(dot + 1))) return false;
  }
  return true;
}

// Runs one unaudited rule. `needs` decides whether the rule is skipped; a column that `sql` uses
// but `needs` does not name is not checked beforehand, and its absence shows up as a failed
// statement. Values from parameters belong in `args`, where they are bound to the placeholders and
// not pasted into the text.
void UpdateDefaultWorker::exec(const std::string& rule, const std::string& needs, const std::string& sql,
                               const std::vector<database::Param>& args) {
  // After a stop nothing is noted for the remaining rules: they appear neither as skipped nor as
  // failed.
  if (job_.Cancelled() || refused_) return;
  // A bank schema without the table or column leaves that rule's column unfilled.
  if (!has(needs)) {
    skipped_.push_back(rule);
    return;
  }
  auto r = db_->ExecV(sql, args);
  if (!r) {
    writes_.Record("", r.error());
    // Once set, the flag stays set. A refused right would meet the following updates as well, so
    // they are not attempted; any other error affects this rule alone.
    refused_ = refused_ || database::IsRightRefused(r.error());
    logger::Printf("⚠️ [SLIK UpdateDefault] %s gagal: %v", rule, r.error());
    return;
  }
  // Rules that matched no row are kept too, with 0; logRingkasan leaves them out of its text.
  changed_.emplace_back(rule, r->affected);
  logger::Printf("[SLIK UpdateDefault] %s: %d baris diubah", rule, r->affected);
}

// Changes the rows that have a key, with an audit entry for each. An empty `value_sql` means the
// constant d.new_value; otherwise it is an SQL expression worked out per row. The caller must have
// checked audit_ and the columns first, since neither is tested here. True means that the run
// finished without error or cancellation, so the caller may go on to the rows without a key.
bool UpdateDefaultWorker::fillAudited(const Default& d, const std::string& value_sql) {
  if (job_.Cancelled() || refused_) return false;
  const std::string table = database::Qualified(db_utama_, d.table), key = "x." + database::Quote(d.key);
  // A constant is bound through a placeholder, an expression has to stand in the statement itself.
  // The argument list further down follows the same test, so that placeholders and arguments agree
  // in number.
  const std::string value = value_sql.empty() ? "?" : value_sql;
  KeyedChange c;
  c.key = key;
  c.from_where = " FROM " + table + " x WHERE " + d.where;
  // The row read for the entry carries the key as k and the new value as v. For a constant, v is
  // just an empty text, because the entry then takes d.new_value.
  c.columns = key + " AS k, " + (value_sql.empty() ? "''" : value_sql) + " AS v";
  c.change = "UPDATE " + table + " x SET x." + database::Quote(d.field) + " = " + value + " WHERE " + d.where;
  if (value_sql.empty()) c.change_args.emplace_back(std::string(d.new_value));
  // Captures d, value_sql and this by reference, so the change must be run before this method
  // returns and must not be stored for later.
  c.entry = [&](const database::Row& r) -> std::optional<AuditAdjustmentEntry> {
    const std::string k = r["k"].Text();
    // A row without a key cannot be named in the audit and gets no entry; the callers handle such
    // rows with a statement of their own.
    if (k.empty()) return std::nullopt;
    AuditAdjustmentEntry e;
    e.Modul = "SLIK";
    e.Periode = period_.text;
    e.PrefixTable = prefix_;
    e.TipePenyesuaian = "KODE_DEFAULT";
    e.FormCode = d.form;
    e.TableName = d.table;
    e.FieldName = d.field;
    e.RecordID = k;
    // A fixed label and not the value read from the row: "4599 / Kosong" covers a row that held
    // 4599 as well as a blank one.
    e.NilaiAwal = d.old_value;
    // The value also picks the note. With the default '2' for marital status, a 'Menikah' row has
    // v = '1' and gets the sentence naming the marital status, while a 'Single' row has v = '2'
    // and gets d.note. That sentence speaks of marital status alone, so another rule passing an
    // expression with differing results would need its own text.
    e.NilaiBaru = value_sql.empty() ? d.new_value : r["v"].Text();
    // Each entry names the value the record really gets.
    e.Keterangan = e.NilaiBaru == d.new_value
                       ? fmt::Sprintf(d.note, k)
                       : fmt::Sprintf("Status perkawinan '%s' dari status marital nasabah CIF %s", e.NilaiBaru, k);
    return e;
  };
  if (auto st = RunKeyedChange(*db_, *audit_, job_, c, chunk_); !st) {
    // The failed chunk was rolled back; the records after it keep their value.
    writes_.Record("", st.error());
    refused_ = refused_ || database::IsRightRefused(st.error());
    logger::Printf("⚠️ [SLIK UpdateDefault] %s.%s gagal: %v", d.table, d.field, st.error());
    return false;
  }
  // A cancelled run counts as unfinished even when no statement failed, which keeps the caller
  // from starting the follow-up statement.
  return !job_.Cancelled();
}

// Applies one constant fallback. With an audit service the keyed rows go first through fillAudited
// and the statement at the end is narrowed to rows without a key; without one, that same statement
// covers the whole condition. When a column is missing the audited part is passed over and exec
// lists the rule as skipped.
void UpdateDefaultWorker::fillDefault(const Default& d) {
  const std::string rule = std::string(d.table) + "." + d.field + " default";
  const std::string needs = std::string(d.table) + "." + d.key + " " + d.table + "." + d.field;
  // Starts as the shared condition, which is wrapped in parentheses so that the key test appended
  // below applies to the whole of its OR chain.
  std::string where = d.where;
  if (audit_ && has(needs)) {
    // Stops here on failure or cancellation, so the keyless rows are not changed after a keyed
    // part that was left incomplete.
    if (!fillAudited(d)) return;
    // Records without a key get the default unaudited, as the audit lists none.
    where += " AND (" + database::Quote(d.key) + " IS NULL OR " + database::Quote(d.key) + " <= '')";
  }
  exec(rule, needs,
       "UPDATE " + database::Qualified(db_utama_, d.table) + " SET " + database::Quote(d.field) + " = ? WHERE " + where,
       {std::string(d.new_value)});
}

std::string UpdateDefaultWorker::tabel(const char* name) const { return database::Qualified(db_utama_, name); }

// Loads table and column names in lower case, so the lookups in has do not depend on how the
// server stores them. Tables absent from the schema simply give no rows, and the rules that need
// them are skipped; false is returned only when the query itself fails.
bool UpdateDefaultWorker::bacaKolom() {
  auto rows = db_->Query(
      "SELECT LOWER(table_name) AS t, LOWER(column_name) AS c FROM information_schema.columns WHERE table_schema = ? "
      "AND table_name IN ('nasabah', 'kredit', 'kre_agunan', 'css_kode_jenis_identitas', 'sid_ref_sektor_ekonomi', "
      "'sid_ref_pekerjaan', 'kre_agunan_relasi', 'kre_kode_jenis_agunan')",
      db_utama_);
  if (!rows) return false;
  for (const auto& r : *rows) columns_[r["t"].Text()].insert(r["c"].Text());
  return true;
}

// The columns must be loaded before the first rule, because has would otherwise find nothing and
// each rule would be skipped. A cancelled run ends as "dihentikan" whatever was recorded before;
// otherwise the result comes from the collected write errors.
Status UpdateDefaultWorker::Run() {
  if (!db_) return Fail("koneksi database utama belum aktif");
  if (!bacaKolom()) return writes_.Result();
  logger::Printf("🚀 [SLIK UpdateDefault] mulai pada %s (periode %s, prefix %s)", db_utama_, period_.text, prefix_);
  // The entries are written inside the changes' transactions, where the table
  // cannot be made.
  if (audit_) writes_.Check("tabel audit", audit_->EnsureTable());
  // Steers three places after trimming and upper-casing. "TIDAK" turns off the reference lookups
  // for business field and occupation, "YA" turns on the binding-type block of dataAgunan, and any
  // other value, including none, keeps the lookups but leaves that block out.
  const std::string init = text::ToUpper(std::string(utils::TrimSpace(param("SLK_SETTING_INISIALISASI_UPDATE_DATA"))));

  identitasNasabah();
  penjaminDanSektor(init);
  statusPerkawinan();
  kodeNasabahDanKredit();
  dataAgunan(init);
  // Must follow dataAgunan: it copies pemilik_agunan, alamat_agunan and nilai_agunan_bank into
  // their slik_ columns, and dataAgunan is what fills the gaps in those sources.
  agunanLanjutan(init);

  progress(100, "✅ Normalisasi data default selesai diproses.");
  logRingkasan();
  if (job_.Cancelled()) return Fail("dihentikan");
  return writes_.Result();
}

// Prepares the customer's identity columns and takes spouse data over from the loans. The spouse's
// identity number is cleaned on the loan before it is copied, so those two statements must keep
// their order.
void UpdateDefaultWorker::identitasNasabah() {
  const std::string N = tabel("nasabah"), K = tabel("kredit");
  progress(5, "🔄 Memulai normalisasi data nasabah...");
  exec("nasabah.no_cif_slik", "nasabah.no_cif_slik nasabah.nasabah_id",
       "UPDATE " + N + " SET no_cif_slik = " + CleanCodeSql("nasabah_id") + " WHERE " + Empty("no_cif_slik"));
  exec(
      "kredit.no_rekening_slik", "kredit.no_rekening_slik",
      "UPDATE " + K + " SET no_rekening_slik = " + CleanCodeSql("no_rekening") + " WHERE " + Empty("no_rekening_slik"));
  // Rewrites the column in place, but only where cleaning changes it. COALESCE lets a NULL compare
  // as an empty text; a bare NULL would make the comparison neither true nor false.
  exec("kredit.identitas_penjamin", "kredit.identitas_penjamin",
       "UPDATE " + K + " SET identitas_penjamin = " + CleanCodeSql("identitas_penjamin") +
           " WHERE COALESCE(identitas_penjamin, '') <> " + CleanCodeSql("COALESCE(identitas_penjamin, '')"));
  // The cut to 15 characters comes after the cleaning, so characters that cleaning removes do not
  // use up the length.
  exec("nasabah.slik_telpon", "nasabah.slik_telpon nasabah.telpon",
       "UPDATE " + N + " SET slik_telpon = LEFT(" + CleanCodeSql("telpon") + ", 15) WHERE " + Empty("slik_telpon"));

  progress(10, "🔄 Memproses data pasangan...");
  // A customer with several loans matches more than once, yet MySQL updates the row once, and the
  // statement does not fix which loan supplies the date. Loans without a date are filtered out so
  // that they cannot be the one chosen.
  exec("nasabah.tgl_lahir_suami_atau_istri", "nasabah.tgl_lahir_suami_atau_istri kredit.tgl_lahir_pasangan",
       "UPDATE " + N + " n JOIN " + K +
           " k ON k.nasabah_id = n.nasabah_id SET n.tgl_lahir_suami_atau_istri = "
           "k.tgl_lahir_pasangan WHERE n.tgl_lahir_suami_atau_istri IS NULL AND k.tgl_lahir_pasangan IS NOT NULL");

  progress(15, "🔄 Memproses jenis identitas KTP...");
  {
    // Stays empty when the reference table is missing or has no KTP row; the statement below then
    // compares with 2.
    std::string ktp;
    if (has("css_kode_jenis_identitas.jenis_id css_kode_jenis_identitas.nama_identitas")) {
      auto r = db_->QueryRow("SELECT jenis_id FROM " + tabel("css_kode_jenis_identitas") +
                             " WHERE nama_identitas = 'KTP' LIMIT 1");
      if (r && *r) ktp = std::string(utils::TrimSpace((**r)["jenis_id"].Text()));
    }
    // The bound value is the jenis_id that counts as KTP: 1 if the reference says 1, otherwise 2.
    // With a reference id of 1, a customer with jenis_id 1 gets '1' and one with jenis_id 3 gets
    // '2'. A NULL jenis_id falls to the ELSE branch and also gets '2'.
    exec("nasabah.slik_jenis_id", "nasabah.slik_jenis_id nasabah.jenis_id",
         "UPDATE " + N + " SET slik_jenis_id = CASE WHEN jenis_id = ? THEN '1' ELSE '2' END WHERE " +
             Empty("slik_jenis_id"),
         {std::string(ktp == "1" ? "1" : "2")});
  }

  progress(20, "🔄 Memproses data nasabah default & jumlah tanggungan...");
  progress(20, "🔄 Memproses data nasabah default & jumlah tanggungan...");
  exec("nasabah.nama_nasabah_sid", "nasabah.nama_nasabah_sid",
       "UPDATE " + N + " SET nama_nasabah_sid = nama_nasabah WHERE " + Empty("nama_nasabah_sid"));
  // The values are positional: form, table, key column, field, condition, old-value label, new
  // value and note. The %s in the note receives the record's key.
  fillDefault({"D01", "nasabah", "nasabah_id", "jenis_kelamin", kA1Where, "", "L",
               "Fallback default jenis kelamin 'L' (Laki-laki) nasabah CIF %s"});
  exec("nasabah.jumlah_tanggungan", "nasabah.jumlah_tanggungan",
       "UPDATE " + N + " SET jumlah_tanggungan = 0 WHERE " + Empty("jumlah_tanggungan"));

  progress(25, "🔄 Memproses data pekerjaan, NPWP, dan pasangan...");
  fillDefault({"D01", "nasabah", "nasabah_id", "tempat_bekerja", kA2Where, "", "NA",
               "Fallback default tempat bekerja 'NA' nasabah CIF %s"});
  // Follows npwp on each run and does not merely fill blanks, so a differing value in slik_npwp is
  // overwritten. Both sides are cut to 15 characters: compared uncut, a cleaned number of 16 would
  // differ from its stored 15 every time and be written again.
  exec("nasabah.slik_npwp", "nasabah.slik_npwp nasabah.npwp",
       "UPDATE " + N + " SET slik_npwp = LEFT(" + CleanCodeSql("npwp") +
           ", 15) WHERE COALESCE(slik_npwp, '') <> COALESCE(LEFT(" + CleanCodeSql("npwp") + ", 15), '')");
  exec(
      "kredit.no_id_pasangan", "kredit.no_id_pasangan",
      "UPDATE " + K + " SET no_id_pasangan = " + CleanCodeSql("no_id_pasangan") + " WHERE " + Filled("no_id_pasangan"));
  // Reads the loan column cleaned by the statement before it, so the 16 characters kept are
  // counted on the cleaned number.
  exec("nasabah.no_id_pasangan", "nasabah.no_id_pasangan kredit.no_id_pasangan",
       "UPDATE " + N + " n JOIN " + K +
           " k ON k.nasabah_id = n.nasabah_id SET n.no_id_pasangan = "
           "LEFT(k.no_id_pasangan, 16) WHERE " +
           Empty("n.no_id_pasangan"));
  exec("nasabah.nama_suami_atau_istri", "nasabah.nama_suami_atau_istri kredit.nama_pasangan",
       "UPDATE " + N + " n JOIN " + K +
           " k ON k.nasabah_id = n.nasabah_id SET n.nama_suami_atau_istri = "
           "k.nama_pasangan WHERE " +
           Empty("n.nama_suami_atau_istri"));
}

void UpdateDefaultWorker::penjaminDanSektor(const std::string& init) {
  const std::string N = tabel("nasabah"), K = tabel("kredit");
  progress(30, "🔄 Memproses data penjamin...");
  exec("kredit.slik_kode_identitas_penjamin", "kredit.slik_kode_identitas_penjamin",
       "UPDATE " + K + " SET slik_kode_identitas_penjamin = ? WHERE " + Empty("slik_kode_identitas_penjamin"),
       {param("CSS_KODE_IDENTITAS_PENJAMIN_DEFAULT")});
  exec("kredit.nama_lengkap_penjamin", "kredit.nama_lengkap_penjamin kredit.penjamin",
       "UPDATE " + K + " SET nama_lengkap_penjamin = LEFT(penjamin, 150) WHERE " + Empty("nama_lengkap_penjamin"));
  fillDefault({"K01", "kredit", "no_rekening", "slik_kode_gol_penjamin", kA3Where, "4599 / Kosong", "S14",
               "Fallback default golongan penjamin 'S14' rekening %s"});

  progress(35, "🔄 Memproses kode bidang usaha dan sektor ekonomi...");
  // Reference mappings first: the fixed fallback only for what the reference does not know.
  if (init != "TIDAK")
    exec("nasabah.slik_kode_bidang_usaha (referensi)",
         "nasabah.slik_kode_bidang_usaha nasabah.bidang_usaha sid_ref_sektor_ekonomi.desc1 "
         "sid_ref_sektor_ekonomi.kode_slik",
         "UPDATE " + N + " n JOIN " + tabel("sid_ref_sektor_ekonomi") +
             " r ON r.desc1 = n.bidang_usaha SET "
             "n.slik_kode_bidang_usaha = r.kode_slik WHERE " +
             Empty("n.slik_kode_bidang_usaha"));
  // Takes what the reference left blank: names it does not know, rows whose reference code is
  // itself empty, or every blank row when the lookup is turned off.
  fillDefault({"D01/D02", "nasabah", "nasabah_id", "slik_kode_bidang_usaha", kA4Where, "", "009000",
               "Fallback default bidang usaha '009000' nasabah CIF %s"});
  // Unlike the lookup for business field, this one runs whatever the initialisation setting says.
  // It has to precede the 009000 fallback, after which no blank would be left for it to match.
  exec("kredit.slik_kode_sektor_ekonomi (referensi)",
       "kredit.slik_kode_sektor_ekonomi kredit.sektor_ekonomi sid_ref_sektor_ekonomi.desc1 "
       "sid_ref_sektor_ekonomi.kode_slik",
       "UPDATE " + K + " k JOIN " + tabel("sid_ref_sektor_ekonomi") +
           " r ON r.desc1 = k.sektor_ekonomi SET "
           "k.slik_kode_sektor_ekonomi = r.kode_slik WHERE " +
           Empty("k.slik_kode_sektor_ekonomi"));
  fillDefault({"F01", "kredit", "no_rekening", "slik_kode_sektor_ekonomi", kA5Where, "", "009000",
               "Fallback default sektor ekonomi '009000' rekening %s"});
  exec("nasabah.slik_kode_sumber_penghasilan", "nasabah.slik_kode_sumber_penghasilan nasabah.kode_sumber_penghasilan",
       "UPDATE " + N + " SET slik_kode_sumber_penghasilan = kode_sumber_penghasilan WHERE " +
           Empty("slik_kode_sumber_penghasilan"));
  exec("nasabah.slik_kode_hubungan_ljk", "nasabah.slik_kode_hubungan_ljk",
       "UPDATE " + N + " SET slik_kode_hubungan_ljk = 'N' WHERE " + Empty("slik_kode_hubungan_ljk"));
  fillDefault({"D01", "nasabah", "nasabah_id", "slik_kode_gol_debitur", kA6Where, "9000 / Kosong", "S14",
               "Fallback default golongan debitur 'S14' nasabah CIF %s"});
  exec("nasabah.slik_kode_status_gelar", "nasabah.slik_kode_status_gelar",
       "UPDATE " + N + " SET slik_kode_status_gelar = '00' WHERE " + Empty("slik_kode_status_gelar"));
}

// Derives the marital code from status_marital where the code is blank. With an audit service one
// pass with a CASE expression does this for keyed rows, and the statements below then see only
// keyless ones; without it they do the whole job. The CASE and the statements hold the same
// mapping twice, so a change to one must be made in the other.
void UpdateDefaultWorker::statusPerkawinan() {
  const std::string N = tabel("nasabah");
  progress(40, "🔄 Memproses status perkawinan...");
  const Default a7{
      "D01",    "nasabah", "nasabah_id", "slik_kode_status_perkawinan",
      kA7Where, "",        "2",          "Fallback default status perkawinan '2' (Belum Menikah) nasabah CIF %s"};
  const bool marital = has("nasabah.status_marital");
  // Stays empty without an audit service, so the statements below then cover keyed rows as well.
  std::string only;
  bool rest = true;
  if (audit_ && has("nasabah.nasabah_id nasabah.slik_kode_status_perkawinan")) {
    // Audited whether or not the marital status is kept: without it every
    // empty code gets "2".
    rest = fillAudited(a7, marital ? kMaritalValue : "'2'");
    only = " AND (nasabah_id IS NULL OR nasabah_id <= '')";
  }
  if (!rest) return;
  // The three specific statements must run before the last one, which gives '2' to whatever is
  // still blank. 'Duda' gets '3' from the third and no longer matches the fourth; an unlisted
  // status reaches the fourth and gets '2'. If status_marital does not exist, the first three are
  // skipped and the fourth fills every blank alone.
  const std::string set = "UPDATE " + N + " SET slik_kode_status_perkawinan = ? WHERE ";
  const std::string needs = "nasabah.slik_kode_status_perkawinan nasabah.status_marital";
  const std::string where = std::string(kA7Where) + only;
  exec("nasabah.slik_kode_status_perkawinan (Menikah)", needs, set + "status_marital = 'Menikah' AND " + where,
       {std::string("1")});
  exec("nasabah.slik_kode_status_perkawinan (Single)", needs, set + "status_marital = 'Single' AND " + where,
       {std::string("2")});
  exec("nasabah.slik_kode_status_perkawinan (Janda/Duda)", needs,
       set +
           "status_marital IN ('Janda/Duda', 'Janda', 'Duda', 'Cerai Hidup/Cerai Mati', 'Cerai Hidup', 'Cerai "
           "Mati') AND " +
           where,
       {std::string("3")});
  exec("nasabah.slik_kode_status_perkawinan default", "nasabah.slik_kode_status_perkawinan", set + where,
       {std::string("2")});
}

void UpdateDefaultWorker::kodeNasabahDanKredit() {
  const std::string N = tabel("nasabah"), K = tabel("kredit");
  progress(45, "🔄 Memproses kode kota/kabupaten...");
  {
    const bool kota =
        text::ToUpper(std::string(utils::TrimSpace(param("SLIK_D01_KOTA_KAB_MENGACU_KE_KOTA_KAB_USAHA")))) == "YA";
    const std::string src = kota ? "kota_kab" : "kota_kab_usaha";
    exec("nasabah.slik_kode_kota_kab", "nasabah.slik_kode_kota_kab nasabah." + src,
         "UPDATE " + N + " SET slik_kode_kota_kab = " + database::Quote(src) + " WHERE " + Empty("slik_kode_kota_kab"));
  }

  progress(50, "🔄 Memproses pisah harta dan BMPK...");
  // One rule per column, so a schema lacking one of them still gets the other two filled.
  for (const char* c : {"pisah_harta", "langgar_bmpk", "lampaui_bmpk"})
    exec(std::string("nasabah.") + c, std::string("nasabah.") + c,
         "UPDATE " + N + " SET " + database::Quote(c) + " = 'T' WHERE " + Empty(database::Quote(c)));

  progress(55, "🔄 Memproses data kredit default...");
  fillDefault({"F01", "kredit", "no_rekening", "slik_kode_sifat_kredit", kA8Where, "", "9",
               "Fallback default sifat kredit '9' (Kredit Lainnya) rekening %s"});
  fillDefault({"F01", "kredit", "no_rekening", "slik_kode_jenis_kredit", kA9Where, "", "P99",
               "Fallback default jenis kredit 'P99' rekening %s"});
  // Not a fallback: any other value is overwritten with '000', filled or not. The condition merely
  // spares rows that already have it.
  exec("kredit.slik_kode_akad_pembiayaan", "kredit.slik_kode_akad_pembiayaan",
       "UPDATE " + K + " SET slik_kode_akad_pembiayaan = '000' WHERE COALESCE(slik_kode_akad_pembiayaan, '') <> '000'");
  // For one bank variant these three columns are left as they are, blanks included.
  if (param("SYS_KODE_VARIAN_PQA") != "BPR_ZELVANA_MAKMUR") {
    exec("kredit.slik_kode_kategori_debitur", "kredit.slik_kode_kategori_debitur",
         "UPDATE " + K + " SET slik_kode_kategori_debitur = 'NU' WHERE " + Empty("slik_kode_kategori_debitur"));
    exec("kredit.slik_kode_orientasi_penggunaan", "kredit.slik_kode_orientasi_penggunaan",
         "UPDATE " + K + " SET slik_kode_orientasi_penggunaan = '3' WHERE " + Empty("slik_kode_orientasi_penggunaan"));
    exec("kredit.slik_kode_kab_penggunaan", "kredit.slik_kode_kab_penggunaan nasabah.kota_kab",
         "UPDATE " + K + " k JOIN " + N +
             " n ON n.nasabah_id = k.nasabah_id SET k.slik_kode_kab_penggunaan = "
             "n.kota_kab WHERE " +
             Empty("k.slik_kode_kab_penggunaan"));
  }

  progress(60, "🔄 Memproses program pemerintah dan kondisi...");
  exec("kredit.slik_kode_program_pemerintah", "kredit.slik_kode_program_pemerintah",
       "UPDATE " + K + " SET slik_kode_program_pemerintah = '10' WHERE " + Empty("slik_kode_program_pemerintah"));
  exec("kredit.slik_kode_sebab_macet", "kredit.slik_kode_sebab_macet kredit.sebab_macet",
       "UPDATE " + K + " SET slik_kode_sebab_macet = sebab_macet WHERE " + Empty("slik_kode_sebab_macet"));
  fillDefault({"F01", "kredit", "no_rekening", "slik_kode_kondisi", kA10Where, "", "00",
               "Fallback default kondisi '00' (Normal) rekening %s"});
  exec("nasabah.slik_kode_negara", "nasabah.slik_kode_negara",
       "UPDATE " + N + " SET slik_kode_negara = 'ID' WHERE " + Empty("slik_kode_negara"));
  exec("kredit.slik_kode_jenis_penggunaan", "kredit.slik_kode_jenis_penggunaan",
       "UPDATE " + K + " SET slik_kode_jenis_penggunaan = '3' WHERE " + Empty("slik_kode_jenis_penggunaan"));
}

// Completes the collateral rows from their own detail columns, then from the loan and its
// customer. Several columns have a chain of sources in which the first filled one wins, because
// each statement touches only rows still blank; reordering the statements changes which source is
// used.
void UpdateDefaultWorker::dataAgunan(const std::string& init) {
  const std::string N = tabel("nasabah"), K = tabel("kredit"), A = tabel("kre_agunan");
  progress(65, "🔄 Memproses data agunan...");
  // An unfinished statement: callers append the assignment and the condition. The inner joins
  // reach the customer through the loan, so collateral whose account number matches no loan is
  // left untouched.
  const std::string AKN = "UPDATE " + A + " a JOIN " + K + " k ON k.no_rekening = a.no_rekening_agunan JOIN " + N +
                          " n ON n.nasabah_id = k.nasabah_id SET ";
  // First choice for the owner, before the land owner and the customer's name. A row with both a
  // gold and a land name keeps the gold one, cut to 50 characters.
  exec("kre_agunan.pemilik_agunan (emas)", "kre_agunan.pemilik_agunan kre_agunan.emas_rincian_nama",
       "UPDATE " + A + " SET pemilik_agunan = LEFT(emas_rincian_nama, 50) WHERE " + Empty("pemilik_agunan") + " AND " +
           Filled("emas_rincian_nama"));
  exec("kre_agunan.pemilik_agunan (tanah)", "kre_agunan.pemilik_agunan kre_agunan.tanah_nama_pemilik",
       "UPDATE " + A + " SET pemilik_agunan = LEFT(tanah_nama_pemilik, 50) WHERE " + Empty("pemilik_agunan") + " AND " +
           Filled("tanah_nama_pemilik"));
  exec("kre_agunan.pemilik_agunan (nasabah)", "kre_agunan.pemilik_agunan kre_agunan.no_rekening_agunan",
       AKN + "a.pemilik_agunan = n.nama_nasabah WHERE " + Empty("a.pemilik_agunan"));
  exec("kre_agunan.slik_agunan_id", "kre_agunan.slik_agunan_id",
       "UPDATE " + A + " SET slik_agunan_id = " + CleanCodeSql("agunan_id") + " WHERE " + Empty("slik_agunan_id"));
  // Caps the share, so 120 becomes 100. NULL is not greater than 100 and passes through; the loop
  // over the amount columns below sets it to 0.
  exec("kre_agunan.paripasu (maks 100)", "kre_agunan.paripasu",
       "UPDATE " + A + " SET paripasu = 100 WHERE paripasu > 100");
  exec("kre_agunan.alamat_agunan (kendaraan)", "kre_agunan.alamat_agunan kre_agunan.kend_alamat",
       "UPDATE " + A + " SET alamat_agunan = kend_alamat WHERE " + Empty("alamat_agunan") + " AND " +
           Filled("kend_alamat"));
  exec("kre_agunan.alamat_agunan (nasabah)", "kre_agunan.alamat_agunan kre_agunan.no_rekening_agunan",
       AKN + "a.alamat_agunan = n.alamat WHERE " + Empty("a.alamat_agunan"));

  progress(70, "🔄 Memproses nilai agunan...");
  for (const char* c : {"nilai_agunan_bank", "nilai_agunan_penilai", "nilai_njop_detail", "paripasu"})
    exec(std::string("kre_agunan.") + c, std::string("kre_agunan.") + c,
         "UPDATE " + A + " SET " + database::Quote(c) + " = 0 WHERE " + database::Quote(c) + " IS NULL");
  exec("kre_agunan.slik_status_paripasu", "kre_agunan.slik_status_paripasu",
       "UPDATE " + A + " SET slik_status_paripasu = 'T' WHERE " + Empty("slik_status_paripasu"));
  exec("kre_agunan.nilai_agunan", "kre_agunan.nilai_agunan",
       "UPDATE " + A + " SET nilai_agunan = 0 WHERE nilai_agunan IS NULL");
  // Code '06' is excluded on purpose of the condition, and a row whose code is NULL is left out
  // too, since NULL <> '06' is not true.
  exec("kre_agunan.slik_tgl_pengikatan", "kre_agunan.slik_tgl_pengikatan kre_agunan.slik_kode_jenis_pengikatan",
       "UPDATE " + A + " a JOIN " + K +
           " k ON k.no_rekening = a.no_rekening_agunan SET a.slik_tgl_pengikatan = "
           "k.tgl_realisasi WHERE a.slik_kode_jenis_pengikatan <> '06' AND a.slik_tgl_pengikatan IS NULL");
  exec("kre_agunan.slik_tgl_penilian_ljk", "kre_agunan.slik_tgl_penilian_ljk kre_agunan.tgl_penilaian",
       "UPDATE " + A + " SET slik_tgl_penilian_ljk = tgl_penilaian WHERE slik_tgl_penilian_ljk IS NULL");
  exec("kre_agunan.slik_status_agunan", "kre_agunan.slik_status_agunan",
       "UPDATE " + A + " SET slik_status_agunan = '1' WHERE " + Empty("slik_status_agunan"));

  progress(75, "🔄 Memproses jenis pengikatan default...");
  if (init == "YA") {
    exec("kre_agunan.slik_kode_jenis_pengikatan", "kre_agunan.slik_kode_jenis_pengikatan kre_agunan.jenis_pengikatan",
         "UPDATE " + A + " SET slik_kode_jenis_pengikatan = jenis_pengikatan WHERE " +
             Empty("slik_kode_jenis_pengikatan"));
    // Reached by rows that the direct copy above left blank: detail 'b' gives '02', 'c' gives
    // '01', and an unlisted or NULL detail gives '99', so no matched row stays blank.
    exec("kre_agunan.slik_kode_jenis_pengikatan (ikatan)",
         "kre_agunan.slik_kode_jenis_pengikatan kre_agunan.ikatan_agunan_detail",
         "UPDATE " + A +
             " SET slik_kode_jenis_pengikatan = CASE ikatan_agunan_detail WHEN 'b' THEN '02' WHEN 'c' THEN "
             "'01' WHEN 'e' THEN '04' WHEN 'f' THEN '05' WHEN 'h' THEN '03' ELSE '99' END WHERE " +
             Empty("slik_kode_jenis_pengikatan"));
    // With this setting on, the bank's value replaces an independent value that is already there:
    // 300 becomes 500 when the bank has 500. The two statements after it only fill blanks, first
    // from the appraiser's value and then with 0.
    if (text::ToUpper(
            std::string(utils::TrimSpace(param("SLIK_NILAI_AGUNAN_INDEPENDEN_SAMA_DENGAN_NILAI_AGUNAN_BANK")))) == "YA")
      exec("kre_agunan.slik_nilai_agunan_independen (bank)", "kre_agunan.slik_nilai_agunan_independen",
           "UPDATE " + A +
               " SET slik_nilai_agunan_independen = nilai_agunan_bank WHERE "
               "COALESCE(slik_nilai_agunan_independen, 0) <> COALESCE(nilai_agunan_bank, 0)");
    exec("kre_agunan.slik_nilai_agunan_independen", "kre_agunan.slik_nilai_agunan_independen",
         "UPDATE " + A + " SET slik_nilai_agunan_independen = nilai_agunan_penilai WHERE " +
             Empty("slik_nilai_agunan_independen"));
    exec("kre_agunan.slik_nilai_agunan_independen (0)", "kre_agunan.slik_nilai_agunan_independen",
         "UPDATE " + A + " SET slik_nilai_agunan_independen = 0 WHERE " + Empty("slik_nilai_agunan_independen"));
  }
}

void UpdateDefaultWorker::agunanLanjutan(const std::string& init) {
  const std::string N = tabel("nasabah"), A = tabel("kre_agunan");
  progress(85, "🔄 Memproses data agunan lanjutan...");
  // One fill rule per entry: the target column, the SQL put in as its value, and the source column
  // that must exist. The value goes into the statement as it stands, so a literal carries its own
  // quotes, as in "'-'". Entries run in array order, and a literal must come after the copy for
  // the same column: slik_alamat_agunan first takes alamat_agunan, then '-' where that was blank.
  struct Fill {
    const char *col, *value, *src;
    // clang-format off
  } fills[] = {
      {"slik_nama_pemilik", "pemilik_agunan", "pemilik_agunan"},
      {"slik_bukti_kepemilikan", "bukti_milik", "bukti_milik"},
      {"slik_alamat_agunan", "alamat_agunan", "alamat_agunan"},
      {"slik_alamat_agunan", "'-'", ""},
      {"slik_bukti_kepemilikan", "'-'", ""},
      {"slik_nilai_agunan_pelapor", "nilai_agunan_bank", "nilai_agunan_bank"},
      {"slik_nilai_agunan_pelapor", "0", ""},
      {"slik_diasuransikan", "asuransi", "asuransi"},
      {"slik_diasuransikan", "'T'", ""},
      {"slik_nama_penilai_independen", "penilai_independen", "penilai_independen"},
  };
  // clang-format on
  for (const auto& f : fills) {
    std::string needs = std::string("kre_agunan.") + f.col;
    // An empty source marks a literal value, which needs no column besides the target.
    if (*f.src) needs += std::string(" kre_agunan.") + f.src;
    exec(
        std::string("kre_agunan.") + f.col + " = " + f.value, needs,
        "UPDATE " + A + " SET " + database::Quote(f.col) + " = " + f.value + " WHERE " + Empty(database::Quote(f.col)));
  }

  progress(90, "🔄 Memproses lokasi agunan...");
  exec("kre_agunan.slik_kode_kab_lokasi", "kre_agunan.slik_kode_kab_lokasi kre_agunan.dati2_lokasi_agunan",
       "UPDATE " + A + " SET slik_kode_kab_lokasi = dati2_lokasi_agunan WHERE " + Empty("slik_kode_kab_lokasi"));
  // Without a configured default the rule is not run at all, and codes that the location copy
  // could not fill stay blank.
  if (const std::string kab = param("CSS_SETTING_KODE_KAB_DEFAULT"); !kab.empty())
    exec("kre_agunan.slik_kode_kab_lokasi (default)", "kre_agunan.slik_kode_kab_lokasi",
         "UPDATE " + A + " SET slik_kode_kab_lokasi = ? WHERE " + Empty("slik_kode_kab_lokasi"), {kab});
  exec("kre_agunan.slik_status_joint", "kre_agunan.slik_status_joint",
       "UPDATE " + A + " SET slik_status_joint = 'T' WHERE " + Empty("slik_status_joint"));
  // Second try for dates that dataAgunan could not take from tgl_penilaian: the register date
  // stands in when the appraisal date is NULL.
  exec("kre_agunan.slik_tgl_penilian_ljk (register)",
       "kre_agunan.slik_tgl_penilian_ljk kre_agunan.tgl_penilaian kre_agunan.tgl_register",
       "UPDATE " + A +
           " SET slik_tgl_penilian_ljk = COALESCE(tgl_penilaian, tgl_register) WHERE "
           "slik_tgl_penilian_ljk IS NULL");
  // Must come before the mapping to slik_kode_jenis_agunan below, which joins on this column.
  exec("kre_agunan.jenis_agunan_detail", "kre_agunan.jenis_agunan_detail kre_agunan.kode_jenis_agunan",
       "UPDATE " + A + " SET jenis_agunan_detail = kode_jenis_agunan WHERE " + Empty("jenis_agunan_detail"));

  progress(92, "🔄 Memproses relasi agunan...");
  // When a collateral is linked to several accounts, it still gets a single one, and the statement
  // does not determine which.
  exec("kre_agunan.no_rekening_agunan",
       "kre_agunan.no_rekening_agunan kre_agunan_relasi.agunan_id "
       "kre_agunan_relasi.no_rekening",
       "UPDATE " + A + " a JOIN " + tabel("kre_agunan_relasi") +
           " r ON r.agunan_id = a.agunan_id SET "
           "a.no_rekening_agunan = r.no_rekening WHERE " +
           Empty("a.no_rekening_agunan"));

  progress(95, "🔄 Memproses mapping kode SLIK jenis agunan & pekerjaan...");
  exec("kre_agunan.slik_kode_jenis_agunan",
       "kre_agunan.slik_kode_jenis_agunan kre_agunan.jenis_agunan_detail "
       "kre_kode_jenis_agunan.kode_jenis_agunan kre_kode_jenis_agunan.kode_slik",
       "UPDATE " + A + " a JOIN " + tabel("kre_kode_jenis_agunan") +
           " j ON a.jenis_agunan_detail = j.kode_jenis_agunan "
           "SET a.slik_kode_jenis_agunan = j.kode_slik WHERE " +
           Empty("a.slik_kode_jenis_agunan"));
  // No fallback follows, so an occupation that the reference does not know keeps a blank code.
  if (init != "TIDAK")
    exec("nasabah.slik_kode_pekerjaan",
         "nasabah.slik_kode_pekerjaan nasabah.sandi_pekerjaan sid_ref_pekerjaan.desc1 "
         "sid_ref_pekerjaan.kode_slik",
         "UPDATE " + N + " n JOIN " + tabel("sid_ref_pekerjaan") +
             " r ON n.sandi_pekerjaan = r.desc1 SET "
             "n.slik_kode_pekerjaan = r.kode_slik WHERE " +
             Empty("n.slik_kode_pekerjaan"));
}

// Sums the rows changed by the statements that exec ran; keyed rows changed by fillAudited are not
// part of this figure. Rules with counts 3, 0 and 5 give a total of 8 and a list naming just the
// first and the third.
void UpdateDefaultWorker::logRingkasan() {
  uint64_t total = 0;
  std::string summary;
  for (const auto& [rule, n] : changed_) {
    total += n;
    if (n > 0) summary += fmt::Sprintf("%s%s=%d", summary.empty() ? "" : ", ", rule, n);
  }
  logger::Printf("✅ [SLIK UpdateDefault] selesai pada %s: %d baris diubah (%s)", db_utama_, total,
                 summary.empty() ? "-" : summary);
  // Logs how many rules were skipped but not which ones; their names are held in skipped_.
  if (!skipped_.empty())
    logger::Printf("⚠️ [SLIK UpdateDefault] %d aturan dilewati, kolom atau tabel tidak ada", skipped_.size());
}

}  // namespace tarvik::service::slik
