// Form 00.16: counterparties of one office. Persons who hold a savings account, a
// deposit or a loan (placed by the customer's own office), then the banks of the
// placements and borrowings, written with an upsert on id_pihak_lawan.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/service/lapbul/worker_helper.h"
#include "internal/service/lapbul/interbank_common.h"
#include "internal/service/lapbul/interbank_rules.h"
#include "internal/service/lapbul/interbank_workers.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/ledger_workers.h"
#include "internal/service/lapbul/packed_rows.h"
#include "internal/service/lapbul/worker_service.h"
#include "internal/service/report/batch_writer.h"
#include "internal/service/report/table_access.h"
#include "pkg/database/column_probe.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::lapbul {
namespace {

using database::Param;
using database::Qualified;

// Persons to a batch and to an insert: a few hundred kilobytes of values.
constexpr size_t kPersonBatch = 2000;
// A wide month is read in this many id ranges per source, on kReaders
// connections at once, and the persons written on kWriters.
constexpr int kReadParts = 16;
constexpr int kReaders = 4;
constexpr size_t kReadsAhead = 2;
constexpr int kWriters = 4;
constexpr const char* kTable = "lbi_2018_00_16";

const std::vector<std::string>& Columns0016() {
  static const std::vector<std::string> cols = {"flag_detail",
                                                "id_pihak_lawan",
                                                "alamat",
                                                "jenis_identitas",
                                                "no_identitas",
                                                "jenis_kelamin",
                                                "nama",
                                                "npwp",
                                                "kewarganegaraan",
                                                "negara",
                                                "jenis_kegiatan_usaha",
                                                "hub_dengan_pelapor",
                                                "gol_pihak_lawan",
                                                "lembaga_pemeringkat",
                                                "peringkat",
                                                "tgl_pemeringkatan",
                                                "tgl_lahir",
                                                "kab_kota",
                                                "id_group",
                                                "nama_group",
                                                "no_telp"};
  return cols;
}

// The run's claim register: which office owns each identity (as the unique key
// compares them), and the row its person was written as. The persons of every
// office are written first, numbered as read; a lower office that meets an
// identity later replaces the row's values, and a higher office's later meeting
// of it is dropped. The offices' bank rows follow, numbered in the offices'
// turns (code order), so an identity's bank row is always its lowest office's.
class Claims {
 public:
  explicit Claims(const std::vector<std::string>& offices) {
    for (const auto& office : offices) office_of_.try_emplace(CollationKey(office), office);
  }
  // The office of the run whose code is `part` as the database compares it, or null.
  const std::string* OfficeOf(const std::string& part) const {
    auto it = office_of_.find(part);
    return it == office_of_.end() ? nullptr : &it->second;
  }
  // An identity the table holds already: no office of this run writes it.
  void Hold(const std::string& id) { owner_.try_emplace(CollationKey(id), Owner{"", 0, true}); }

  enum class Meet { kNew, kReplace, kSkip };
  // A person row of the office, by its identity's CollationKey, in the order the
  // persons are read: a new identity takes `*row` as its row; a replacing one
  // gives the row it replaces.
  Meet Person(const std::string& key, const std::string& office, int64_t* row) {
    std::lock_guard lock(mu_);
    auto [it, inserted] = owner_.try_emplace(key, Owner{office, *row, false});
    if (inserted) return Meet::kNew;
    if (!it->second.held && office < it->second.office) {
      it->second.office = office;
      *row = it->second.row;
      return Meet::kReplace;
    }
    return Meet::kSkip;
  }
  // A bank row of the office, in the office's turn: a new identity (its row to
  // be numbered), the person row of a higher office that it replaces (`*row`),
  // or nothing to write (held, or met by a lower office or by the office itself).
  Meet Bank(const std::string& id, const std::string& office, int64_t* row) {
    std::lock_guard lock(mu_);
    auto [it, inserted] = owner_.try_emplace(CollationKey(id), Owner{office, 0, false});
    if (inserted) return Meet::kNew;
    if (it->second.held || !(office < it->second.office)) return Meet::kSkip;
    it->second.office = office;
    *row = it->second.row;
    return Meet::kReplace;
  }

 private:
  struct Owner {
    std::string office;
    int64_t row = 0;    // the person's row; 0 for a bank
    bool held = false;  // in the table before the run
  };
  std::unordered_map<std::string, std::string> office_of_;
  std::mutex mu_;
  std::unordered_map<std::string, Owner> owner_;
};

// The open registers by qualified table name: one per running computation.
class RunRegisters {
 public:
  void Open(const std::string& table, const std::vector<std::string>& offices) {
    std::lock_guard lock(mu_);
    open_[table] = std::make_shared<Claims>(offices);
  }
  void Close(const std::string& table) {
    std::lock_guard lock(mu_);
    open_.erase(table);
  }
  std::shared_ptr<Claims> Find(const std::string& table) {
    std::lock_guard lock(mu_);
    auto it = open_.find(table);
    return it == open_.end() ? nullptr : it->second;
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Claims>> open_;
};

RunRegisters& Registers() {
  static RunRegisters r;
  return r;
}

struct Settings {
  bool slik_number = false, six_to_four = false, slik_type = true, customer_group = false, slik_regency = false,
       fill = false, group_code = false, re_folder = false;
};

Settings ReadSettings(WorkerService& ws) {
  Settings s;
  if (!ws.SysParam()) return s;
  auto p = [&](const char* k) { return antarbank::Param(ws, k); };
  s.slik_number = antarbank::FlagOn(p("APP_SETTING_ID_PIHAK_LAWAN_DARI_NO_CIF_SLIK"));
  s.six_to_four = antarbank::FlagOn(p("APP_FORM_16_JENIS_ID_KONVERSI_6_KE_4"));
  s.slik_type = !text::EqualFold(text::Trim(p("APP_SETTING_FORM_16_JENIS_ID_DARI_SLIK")), "TIDAK");
  s.customer_group = antarbank::FlagOn(p("LBI_SETTING_GOL_DEBITUR_DARI_NASABAH"));
  s.slik_regency = antarbank::FlagOn(p("APP_SETTING_KAB_KOTA_FORM_00_16_DARI_FIELD_SLIK"));
  std::string fill = p("LBI_MANIPULASI_FORM_00_16");
  if (fill.empty()) fill = p("LBI_MANIPULASI_FORM_0016");
  s.fill = antarbank::FlagOn(fill);
  s.group_code = text::EqualFold(p("APP_SETTING_NAMA_GROUP_FORM_00_16_DARI_KODE_KELOMPOK"), "YA");
  s.re_folder = text::EqualFold(p("LBI_METODE_PERHITUNGAN"), "RE Folder");
  return s;
}

std::string CustomerSelectList(database::Executor& db, const std::string& m) {
  auto has = [&](const char* col) { return database::ColumnExists(db, m, "nasabah", col); };
  auto opt = [&](const char* col, const std::string& as, const std::string& otherwise) {
    return (has(col) ? "a." + std::string(col) : otherwise) + " AS " + as;
  };
  std::string gol = has("gol_debitur")             ? "a.gol_debitur"
                    : has("slik_kode_gol_debitur") ? "a.slik_kode_gol_debitur"
                                                   : "''";
  return "a.nasabah_id AS nasabah_id, " + opt("no_cif_slik", "no_cif_slik", "''") + ", " +
         opt("slik_jenis_id", "slik_jenis_id", "''") + ", a.no_id AS no_id, a.jenis_kelamin AS jenis_kelamin, " +
         "LEFT(a.nama_nasabah, 50) AS nama_nasabah, " + opt("npwp", "slik_npwp", "''") + ", " +
         opt("tanggal_pemeringkat", "tanggal_pemeringkat", "NULL") + ", " + opt("tgllahir", "tgllahir", "''") + ", " +
         opt("slik_kode_kota_kab", "slik_kode_kota_kab", "''") + ", " +
         opt("nama_group_debitur", "nama_group_debitur", "''") + ", LEFT(a.alamat, 150) AS alamat, " +
         opt("no_id_pemegang_usaha", "no_id_pemegang_usaha", "''") + ", " + gol + " AS gol_debitur_nasabah, " +
         "a.telpon AS telpon, " + (has("jenis_debitur") ? "IFNULL(a.jenis_debitur, '0')" : "'0'") +
         " AS jenis_debitur, a.hp AS hp, IFNULL(a.jenis_id, '1') AS jenis_id, a.kota_kab AS kota_kab";
}

struct Source {
  const char* history;
  const char* account;
  const char* alias;
  const char* balance;
};

const Source kSources[] = {
    {"tabung_history", "tabung", "t", "saldo_akhir"},
    {"deposito_history", "deposito", "d", "saldo_akhir"},
    {"kredit_history", "kredit", "k", "saldo_bank"},
};

std::string OfficeTest(const std::string& m, const std::string& col) {
  return "(" + col + " = ? OR EXISTS (SELECT 1 FROM " + Qualified(m, "app_kode_kantor") +
         " o WHERE o.kode_kantor = " + col + " AND o.sandi_cabang = ?))";
}

std::string AccountQuery(database::Executor& db, const std::string& m, const std::string& customer_cols,
                         const Source& s, bool gen2, const std::string& snapshot_schema, const std::string& yymmdd) {
  std::string a = s.alias;
  std::string group;
  if (std::string(s.account) == "kredit") {
    group = database::ColumnExists(db, m, "kredit", "bi_gol_debitur") ? "k.bi_gol_debitur"
            : database::ColumnExists(db, m, "kredit", "gol_debitur")  ? "k.gol_debitur"
                                                                      : "''";
  } else {
    group = database::ColumnExists(db, m, s.account, "kode_bi_pemilik") ? a + ".kode_bi_pemilik" : "''";
  }
  const report::TableRef balances =
      gen2 ? report::TableRef{m, s.history} : report::TableRef{snapshot_schema, std::string(s.account) + "_" + yymmdd};
  // The snapshot may lie in a database of another collation than the core's.
  const std::string key =
      report::InKeySetOf(db, {m, s.account}, "no_rekening", balances, "no_rekening", "h.no_rekening");
  std::string sql = "SELECT " + customer_cols + ", IFNULL(" + a + ".kode_keterkaitan, '20') AS kode_keterkaitan, " +
                    group + " AS kode_bi_pemilik, a.kode_kantor AS part_kantor FROM " + balances.Qualified() +
                    " h JOIN " + Qualified(m, s.account) + " " + a + " ON " + a + ".no_rekening = " + key + " JOIN " +
                    Qualified(m, "nasabah") + " a ON " + a + ".nasabah_id = a.nasabah_id WHERE h." + s.balance + " > 0";
  if (gen2) sql += " AND h.tanggal = ?";
  return sql;
}

std::string IdentityType(const Settings& s, const std::string& jenis_id, const std::string& slik_jenis_id) {
  std::string t;
  if (s.six_to_four && jenis_id == "6") {
    t = "4";
  } else if (s.slik_type) {
    t = slik_jenis_id.empty() ? "1" : slik_jenis_id;
  } else if (jenis_id == "4") {
    t = "2";
  } else {
    t = jenis_id.empty() ? "1" : jenis_id;
  }
  return t == "1" || t == "2" || t == "3" || t == "4" ? t : "1";
}

std::string BirthDate(const std::string& v) {
  if (v.empty()) return "19000101";
  return DigitsDate(v);
}

// Where the person query's columns stand in its rows, found once per result:
// a lookup by name would compare the column names for every value of every row.
class PersonColumns {
 public:
  enum Name {
    kAlamat,
    kGolDebiturNasabah,
    kHp,
    kJenisDebitur,
    kJenisId,
    kJenisKelamin,
    kKodeBiPemilik,
    kKodeKeterkaitan,
    kKotaKab,
    kNamaGroupDebitur,
    kNamaNasabah,
    kNasabahId,
    kNoCifSlik,
    kNoId,
    kNoIdPemegangUsaha,
    kSlikJenisId,
    kSlikKodeKotaKab,
    kSlikNpwp,
    kTanggalPemeringkat,
    kTelpon,
    kTgllahir,
    kPartKantor,
    kCount
  };
  explicit PersonColumns(const database::Row& r) {
    // clang-format off
    static constexpr const char* kNames[kCount] = {
        "alamat",        "gol_debitur_nasabah", "hp",          "jenis_debitur",      "jenis_id",
        "jenis_kelamin", "kode_bi_pemilik",     "kode_keterkaitan", "kota_kab",      "nama_group_debitur",
        "nama_nasabah",  "nasabah_id",          "no_cif_slik", "no_id",              "no_id_pemegang_usaha",
        "slik_jenis_id", "slik_kode_kota_kab",  "slik_npwp",   "tanggal_pemeringkat", "telpon",
        "tgllahir",      "part_kantor"};
    const auto& cols = r.ColumnNames();
    for (size_t n = 0; n < kCount; ++n) {
      at_[n] = cols.size();  // past the end: read as NULL
      for (size_t i = 0; i < cols.size(); ++i)
        if (text::EqualFold(cols[i], kNames[n])) {
          at_[n] = i;
          break;
        }
    }
    // clang-format on
  }
  size_t Of(Name n) const { return at_[n]; }

 private:
  std::array<size_t, kCount> at_{};
};

// The closing corrections as they apply to one row about to be written, so that
// the closing pass over the form finds nothing left to write. As in SQL, a group
// compares without trailing spaces, a gender text as the number it starts with,
// and a NULL group matches neither list.
void CorrectRow(std::vector<Param>& row) {
  auto text = [&](size_t i) -> const std::string* { return std::get_if<std::string>(&row[i].v); };
  const std::string* gol = text(12);
  const std::string g = gol ? CollationKey(*gol) : std::string();
  const bool other_group = gol && g != "874" && g != "875";
  if (const std::string* kelamin = text(5); kelamin && (other_group || std::strtod(kelamin->c_str(), nullptr) == 0))
    row[5] = nullptr;
  if (const std::string* lahir = text(16); other_group && lahir && (*lahir == "19000101" || *lahir == "1900-01-01"))
    row[16] = nullptr;
  if (const std::string* rating = text(15); rating && (*rating == "18991230" || *rating == "1899-12-30"))
    row[15] = nullptr;
}

Status InsertNumbered(database::Executor& db, const std::string& table, const std::vector<std::vector<Param>>& rows,
                      const std::string& tail);

// The update list of an upsert of the form's rows: every column after the identity.
std::string UpsertTail() {
  const auto& cols = Columns0016();
  std::string tail = " ON DUPLICATE KEY UPDATE ";
  for (size_t i = 2; i < cols.size(); ++i) tail += (i > 2 ? ", " : "") + cols[i] + " = VALUES(" + cols[i] + ")";
  return tail;
}

// One office task's state.
struct Task {
  WorkerService& ws;
  report::Job& job;
  database::Executor& db;
  const report::DbContext& ctx;
  std::string table, office;
  Settings settings;
  std::shared_ptr<Claims> claims;        // the run's register, or the task's own
  std::unordered_set<std::string> seen;  // bank identities met
  std::unordered_map<std::string, std::string> group_codes;
  std::string default_regency = "9999";
  std::vector<std::vector<Param>> batch;  // bank rows, each with its id to come first
  report::JobWrites& writes;

  // Whether the bank identity is this task's first meeting of it.
  bool FirstBank(const std::string& id) { return seen.insert(id).second; }

  // The bank rows this office still owns, numbered in its turn (offices in code
  // order) and upserted: a row that replaces a person keeps that person's id.
  void Flush(report::TaskTurn& turn) {
    if (batch.empty()) return;
    std::vector<int64_t> ids(batch.size(), 0);  // 0: not written; -1: numbered below
    auto first = turn.Take(db, table, [&] {
      int64_t fresh = 0;
      for (size_t i = 0; i < batch.size(); ++i) {
        int64_t row = 0;
        switch (claims->Bank(std::get<std::string>(batch[i][2].v), office, &row)) {
          case Claims::Meet::kNew:
            ids[i] = -1, ++fresh;
            break;
          case Claims::Meet::kReplace:
            ids[i] = row;
            break;
          case Claims::Meet::kSkip:
            break;
        }
      }
      return fresh;
    });
    if (!writes.Check("nomor baris bank Form 00.16", first)) return;
    std::vector<std::vector<Param>> rows;
    int64_t next = *first;
    for (size_t i = 0; i < batch.size(); ++i) {
      if (ids[i] == 0) continue;
      batch[i][0] = ids[i] < 0 ? next++ : ids[i];
      rows.push_back(std::move(batch[i]));
    }
    batch.clear();
    writes.Check("simpan baris Form 00.16", InsertNumbered(db, table, rows, UpsertTail()));
  }

  // The person's row (its identity second), or nothing without an identity.
  std::optional<std::vector<Param>> PersonRow(const database::Row& r, const PersonColumns& at) const {
    auto t = [&](PersonColumns::Name n) -> const std::string& { return r[at.Of(n)].Text(); };
    const std::string nasabah_id = t(PersonColumns::kNasabahId);
    if (nasabah_id.empty()) return std::nullopt;
    std::string id = CleanTextNum(nasabah_id);
    if (settings.slik_number && !t(PersonColumns::kNoCifSlik).empty()) id = CleanTextNum(t(PersonColumns::kNoCifSlik));
    if (id.empty()) return std::nullopt;

    std::string gol = settings.customer_group ? t(PersonColumns::kGolDebiturNasabah) : "";
    if (gol.empty()) gol = t(PersonColumns::kKodeBiPemilik);
    if (gol.empty() && settings.fill) gol = "875";
    const bool company = t(PersonColumns::kJenisDebitur) == "1";
    std::string jenis_identitas, no_identitas, tgl_lahir;
    Param kelamin;
    if (company) {
      jenis_identitas = "1";
      no_identitas = CleanTextNum(t(PersonColumns::kNoIdPemegangUsaha));
      if (no_identitas.empty()) no_identitas = CleanTextNum(t(PersonColumns::kNoId));
      tgl_lahir = "19000101";
    } else {
      jenis_identitas = IdentityType(settings, t(PersonColumns::kJenisId), t(PersonColumns::kSlikJenisId));
      no_identitas = CleanTextNum(t(PersonColumns::kNoId));
      if (no_identitas.empty() && settings.fill) no_identitas = "000000000000";
      kelamin = text::EqualFold(t(PersonColumns::kJenisKelamin), "P") ? "2" : "1";
      tgl_lahir = BirthDate(t(PersonColumns::kTgllahir));
    }
    std::string npwp = CleanTextNum(t(PersonColumns::kSlikNpwp));
    if (npwp.empty()) npwp = CleanTextNum(t(PersonColumns::kNoId));
    if (settings.fill && npwp.size() < 16) npwp = "00000000000000000";
    std::string alamat(text::Trim(t(PersonColumns::kAlamat)));
    if (alamat.empty()) alamat = "alamat";
    alamat = std::string(text::CutToBytes(alamat, 150));
    std::string rel = t(PersonColumns::kKodeKeterkaitan);
    Param rating;
    if (auto d = DigitsDate(t(PersonColumns::kTanggalPemeringkat)); !d.empty()) rating = d;
    std::string kab = settings.slik_regency ? t(PersonColumns::kSlikKodeKotaKab) : "";
    if (kab.empty()) kab = t(PersonColumns::kKotaKab);
    if (kab.empty()) kab = default_regency;
    std::string id_group, nama_group = t(PersonColumns::kNamaGroupDebitur);
    if (settings.group_code) {
      if (auto it = group_codes.find(nasabah_id); it != group_codes.end() && !it->second.empty())
        id_group = nama_group = it->second;
    }
    std::string telp = CleanTextNum(t(PersonColumns::kTelpon));
    if (telp.empty() || telp == "0") telp = CleanTextNum(t(PersonColumns::kHp));
    if (telp.empty() && settings.fill) telp = "081123123";
    telp = antarbank::FirstChars(telp, 15);
    static const std::unordered_set<std::string> kegiatan = {"600", "601", "700", "701", "901"};

    return std::vector<Param>{"D01",
                              id,
                              alamat,
                              jenis_identitas,
                              no_identitas,
                              kelamin,
                              std::string(text::Trim(t(PersonColumns::kNamaNasabah))),
                              npwp,
                              "ID",
                              "ID",
                              kegiatan.count(gol) ? "1" : "",
                              rel == "1" || rel == "12" ? "12" : "20",
                              gol,
                              "9",
                              "",
                              rating,
                              tgl_lahir,
                              kab,
                              id_group,
                              nama_group,
                              telp};
  }
};

std::string PreviousTable(const report::DbContext& ctx, const report::Period& period, const std::string& prefix) {
  int y = period.year, m = period.month - 1;
  if (m == 0) m = 12, --y;
  const std::string& p = period.text;
  std::string suffix = prefix.rfind(p, 0) == 0 ? prefix.substr(p.size()) : "_0";
  return LapbulLifecycle().ReportTable(ctx, fmt::Sprintf("%04d%02d", y, m) + suffix, kTable);
}

// Last month's npwp and telephone of the identities (exactly as written there),
// read by their keys rather than the whole form once per office. Last month's
// report may not exist: its numbers are then not carried.
std::map<std::string, std::pair<std::string, std::string>> PreviousNumbers(database::Executor& db,
                                                                           const std::string& table,
                                                                           std::vector<std::string> ids) {
  std::map<std::string, std::pair<std::string, std::string>> prev;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  ids.erase(std::remove(ids.begin(), ids.end(), std::string()), ids.end());
  constexpr size_t kChunk = 1000;
  database::ExpectFailures previous_may_be_missing;
  for (size_t i = 0; i < ids.size(); i += kChunk) {
    std::vector<Param> args(ids.begin() + i, ids.begin() + std::min(ids.size(), i + kChunk));
    const std::string in = database::Placeholders(args.size());
    auto rows = db.QueryV("SELECT id_pihak_lawan, IFNULL(npwp, ''), IFNULL(no_telp, '') FROM " + table +
                              " WHERE id_pihak_lawan IN (" + in + ")",
                          args);
    if (!rows) break;
    // The server's comparison may match more than the identity as written.
    for (const auto& r : *rows) {
      if (std::binary_search(ids.begin(), ids.end(), r[0].Text())) prev[r[0].Text()] = {r[1].Text(), r[2].Text()};
    }
  }
  return prev;
}

// The statements of the offices' placements (aba) and borrowings (abp), each
// bank's balances at the month's end; the office and date bound. Made once per
// run: they probe the bank's columns.
using BankStatements = std::array<std::string, 2>;
BankStatements MakeBankStatements(database::Executor& db, const std::string& m) {
  BankStatements out;
  size_t i = 0;
  for (const auto& [bank, trans, kredit] :
       {std::tuple<const char*, const char*, bool>{"aba", "abatrans", false}, {"abp", "abptrans", true}}) {
    auto has = [&](const char* col) { return database::ColumnExists(db, m, bank, col); };
    std::string telp = has("no_tlp") ? "MAX(a.no_tlp)" : has("no_telp") ? "MAX(a.no_telp)" : "''";
    auto bal = [](const char* col, const char* as) {
      return std::string("SUM(CASE WHEN FLOOR(t.my_kode_trans/100)=1 THEN t.") + col +
             " ELSE 0 END) - SUM(CASE WHEN FLOOR(t.my_kode_trans/100)=2 THEN t." + col + " ELSE 0 END) AS " + as;
    };
    out[i++] = "SELECT " + std::string(has("npwp") ? "MAX(IFNULL(a.npwp, ''))" : "''") + " AS npwp, " + telp +
               " AS telp, a.sandi_bank, LEFT(a.sandi_bpr, 6) AS sandi_bpr6, LEFT(a.nama_bank, 50) AS nama_bank, "
               "a.lokasi_bank, a.alamat, a.kode_kantor, IFNULL(a.keterkaitan, '20') AS keterkaitan, "
               "IFNULL(a.jenis_bank, '600') AS jenis_bank, " +
               bal("giro_pokok", "saldo_giro") + ", " + bal("tab_pokok", "saldo_tab") + ", " +
               bal("dep_pokok", "saldo_dep") + (kredit ? ", " + bal("kre_pokok", "saldo_kre") : "") + " FROM " +
               Qualified(m, bank) + " a JOIN " + Qualified(m, trans) +
               " t ON a.no_rekening = t.no_rekening WHERE t.tgl_trans <= ? AND " + OfficeTest(m, "a.kode_kantor") +
               " GROUP BY a.sandi_bank, a.sandi_bpr HAVING saldo_giro > 0 OR saldo_tab > 0 OR saldo_dep > 0" +
               (kredit ? " OR saldo_kre > 0" : "") + " ORDER BY a.sandi_bank, a.sandi_bpr";
  }
  return out;
}

void BankStage(Task& task, const BankStatements& statements, const report::Period& period, const std::string& prefix,
               report::TaskTurn& turn) {
  auto& db = task.db;
  // Both statements' rows first: last month's numbers are read for their banks only.
  std::vector<database::Rows> stages;
  for (const auto& sql : statements) {
    if (task.job.Cancelled()) return;
    auto rows = db.Query(sql, period.iso, task.office, task.office);
    if (rows) stages.push_back(std::move(*rows));
  }
  auto bank_id = [](const database::Row& r) {
    std::string id(text::Trim(r["sandi_bank"].Text()));
    if (id.empty()) id = text::Trim(r["sandi_bpr6"].Text());
    return id;
  };
  std::vector<std::string> wanted;
  for (const auto& rows : stages) {
    for (const auto& r : rows) {
      if (r["npwp"].Text().empty() || r["telp"].Text().empty()) wanted.push_back(bank_id(r));
    }
  }
  const auto prev = PreviousNumbers(db, PreviousTable(task.ctx, period, prefix), std::move(wanted));
  for (const auto& rows : stages) {
    if (task.job.Cancelled()) return;
    for (const auto& r : rows) {
      auto t = [&](const char* col) { return r[col].Text(); };
      const std::string id = bank_id(r);
      if (id.empty() || !task.FirstBank(id)) continue;
      auto p = prev.find(id);
      std::string npwp = CleanTextNum(t("npwp"));
      if (t("npwp").empty()) npwp = p != prev.end() && !p->second.first.empty() ? p->second.first : "00000000000000000";
      std::string tel = CleanTextNum(t("telp"));
      if (t("telp").empty()) tel = p != prev.end() && !p->second.second.empty() ? p->second.second : "081123123";
      std::string jenis = t("jenis_bank");
      if (jenis.empty()) jenis = "600";
      std::string alamat(text::Trim(t("alamat")));
      if (alamat.empty()) alamat = "alamat";
      std::string nama(text::CutToBytes(text::Trim(t("nama_bank")), 50));
      std::string rel = t("keterkaitan");
      task.batch.push_back({"D01",
                            id,
                            alamat,
                            "",
                            "",
                            nullptr,
                            nama,
                            npwp,
                            "ID",
                            "ID",
                            jenis == "600" || jenis == "700" ? "1" : "2",
                            rel == "1" || rel == "12" ? "12" : "20",
                            jenis,
                            "9",
                            "",
                            nullptr,
                            "19000101",
                            t("lokasi_bank"),
                            "",
                            "",
                            antarbank::FirstChars(tel, 15)});
      CorrectRow(task.batch.back());
      task.batch.back().insert(task.batch.back().begin(), Param());  // the id, given in the office's turn
    }
  }
  task.Flush(turn);
}

void ClosingCorrections(database::Executor& db, report::JobWrites& writes, const std::string& table) {
  // Three corrections of separate columns, each testing only columns the others
  // leave alone: one pass over the form, writing only rows that change.
  const std::string kelamin =
      "(jenis_kelamin IS NOT NULL AND (gol_pihak_lawan NOT IN ('874','875') OR jenis_kelamin=0))";
  const std::string lahir =
      "((tgl_lahir='1900-01-01' OR tgl_lahir='19000101') AND gol_pihak_lawan NOT IN ('874','875'))";
  const std::string peringkat = "(tgl_pemeringkatan='1899-12-30' OR tgl_pemeringkatan='18991230')";
  writes.Exec(db, "koreksi jenis_kelamin, tgl_lahir, tgl_pemeringkatan",
              "UPDATE " + table + " SET jenis_kelamin=IF(" + kelamin + ", NULL, jenis_kelamin), tgl_lahir=IF(" + lahir +
                  ", NULL, tgl_lahir), tgl_pemeringkatan=IF(" + peringkat + ", NULL, tgl_pemeringkatan) WHERE " +
                  kelamin + " OR " + lahir + " OR " + peringkat);
}

// Rows of the id, then the form's columns, followed by `tail` (an upsert's update list or nothing).
Status InsertNumbered(database::Executor& db, const std::string& table, const std::vector<std::vector<Param>>& rows,
                      const std::string& tail) {
  static const std::vector<std::string> cols = [] {
    std::vector<std::string> c = {"id"};
    c.insert(c.end(), Columns0016().begin(), Columns0016().end());
    return c;
  }();
  const std::string head = "INSERT INTO " + table + " (" + antarbank::JoinColumns(cols) + ") VALUES ";
  static const DateColumns dates("lbi_2018_00_16", cols);
  report::JobWrites writes;
  if (tail.empty()) {
    // Plain inserts go in binary where the server takes them so: it then
    // parses no value text, and the rows are not copied into one statement.
    if (rows.empty()) return {};
    std::vector<std::vector<Param>> dated = rows;
    dates.NullMissing(dated);
    if (auto r = db.InsertRows(head, dated); !r) writes.Record("simpan baris Form 00.16", r.error());
    return writes.Result();
  }
  antarbank::InsertRows(db, writes, "simpan baris Form 00.16", head, tail, cols.size(), rows,
                        antarbank::MaxRows(cols.size()), &dates);
  return writes.Result();
}

// A read's person rows in batches: each row (its id to come first) with its
// identity's CollationKey and its office of the run.
struct PersonBatch {
  PackedRows rows;
  std::vector<std::string> keys;
  std::vector<const std::string*> offices;
};
using PersonBatches = std::vector<PersonBatch>;

// What the run's single pass over the persons gives every office task.
struct PersonsOutcome {
  Status result;
  bool stopped = false;
};

// The persons of every office of the register from the month's balances, read
// once, each source (or id range of a wide month) in turn on a few connections:
// each row goes to the office of its customer's office code and to the branch
// codes that office code has, at most one row per identity, office and read (the
// first met). Met in the order of the sources and ranges, as one statement per
// office would meet them, each identity is numbered and written at its first
// meeting, while the later ranges are read; an office lower than the one that
// wrote it replaces the row's values once the writes end.
// A bank's kredit may lack kode_kelompok_debitur: no group codes then.
void LoadGroupCodes(Task& task) {
  database::ExpectFailures column_may_be_missing;
  if (auto rows =
          task.db.Query("SELECT nasabah_id, kode_kelompok_debitur FROM " + Qualified(task.ctx.main_name, "kredit") +
                        " WHERE kode_kelompok_debitur <> '' GROUP BY nasabah_id")) {
    for (const auto& r : *rows)
      if (!r[0].Text().empty()) task.group_codes[r[0].Text()] = r[1].Text();
  }
}

// The branch codes of each office code, both as the database compares them.
using OfficeBranchMap = std::unordered_map<std::string, std::vector<std::string>>;
Result<OfficeBranchMap> OfficeBranches(database::Executor& db, const std::string& m) {
  auto offices = db.Query("SELECT kode_kantor, sandi_cabang FROM " + Qualified(m, "app_kode_kantor"));
  if (!offices) return std::unexpected(offices.error());
  OfficeBranchMap branches;
  for (const auto& r : *offices)
    if (!r[0].IsNull() && !r[1].IsNull()) branches[CollationKey(r[0].Text())].push_back(CollationKey(r[1].Text()));
  return branches;
}

// One balance row's person, put in the batches of the run office of its
// customer's office code and of that code's branches, at most once per
// identity, office and read. `parts` is scratch space kept between rows.
void SpreadPerson(Task& task, const database::Row& r, const PersonColumns& at, const OfficeBranchMap& branches,
                  std::unordered_map<std::string, std::unordered_set<std::string>>& met,
                  std::vector<std::string>& parts, PersonBatches& into) {
  const auto& office = r[at.Of(PersonColumns::kPartKantor)];
  if (office.IsNull()) return;
  auto row = task.PersonRow(r, at);
  if (!row) return;
  const std::string id = std::get<std::string>((*row)[1].v);
  parts.assign(1, CollationKey(office.Text()));
  if (auto b = branches.find(parts[0]); b != branches.end())
    for (const auto& code : b->second)
      if (std::find(parts.begin(), parts.end(), code) == parts.end()) parts.push_back(code);
  bool corrected = false;
  for (const auto& part : parts) {
    const std::string* run_office = task.claims->OfficeOf(part);
    if (!run_office || !met[part].insert(id).second) continue;
    if (!corrected) {
      CorrectRow(*row);
      row->insert(row->begin(), Param());  // the id, given when the row is met in order
      corrected = true;
    }
    if (into.empty() || into.back().rows.size() >= kPersonBatch) into.emplace_back();
    into.back().rows.Add(*row);
    into.back().keys.push_back(CollationKey(id));
    into.back().offices.push_back(run_office);
  }
}

using PersonRead = std::function<Status(PersonBatches&, const std::atomic<bool>&)>;

// One read per source, or per id range of a wide month's history.
std::vector<PersonRead> PersonReads(Task& task, const report::Period& eom, const OfficeBranchMap& branches) {
  auto& db = task.db;
  const std::string& m = task.ctx.main_name;
  const bool gen2 = antarbank::Gen2(task.ws, db, task.ctx);
  const std::string customer_cols = CustomerSelectList(db, m);
  const std::string snapshot_schema = task.settings.re_folder ? m + "_re" : m;
  std::vector<PersonRead> reads;
  for (const auto& source : kSources) {
    const std::vector<IdRange> ranges =
        gen2 ? HistoryIdRanges(db, m, source.history, "h", eom.iso, kReadParts)
             : std::vector<IdRange>{
                   IdRange{"", {}, IdOrder(db, snapshot_schema, std::string(source.account) + "_" + eom.yymmdd, "h")}};
    if (ranges.empty()) continue;
    // Made once per source: it probes the bank's columns and collations.
    const std::string query = AccountQuery(db, m, customer_cols, source, gen2, snapshot_schema, eom.yymmdd);
    const std::string source_name = gen2 ? std::string(source.history) : std::string(source.account) + "_" + eom.yymmdd;
    for (const auto& range : ranges)
      reads.push_back([&task, &eom, &branches, range, gen2, query, source_name](
                          PersonBatches& into, const std::atomic<bool>& halt) -> Status {
            auto& db = task.db;
            const std::string sql = query + range.condition + range.order;
            std::unordered_map<std::string, std::unordered_set<std::string>> met;  // identities per office
            std::vector<std::string> parts;
            std::optional<PersonColumns> at;
            auto each = [&](const database::Row& r) {
              if (halt || task.job.Cancelled()) return false;
              if (!at) at.emplace(r);
              SpreadPerson(task, r, *at, branches, met, parts, into);
              return true;
            };
            std::vector<Param> args;
            if (gen2) args.emplace_back(eom.iso);
            args.insert(args.end(), range.bounds.begin(), range.bounds.end());
            // A source missing (a month without its snapshot, a history table
            // gone) fails the run, naming it, as every other failed read does:
            // the previous rows stay.
            Status st = db.QueryEachV(sql, args, each);
            if (!st) return Fail(fmt::Errorf("baca sumber %s: %w", source_name, st.error()));
            return {};
          });
  }
  return reads;
}

// Numbers a batch's persons in the order met: the row id of each person new to
// the run (0: not written from this batch). A person a lower office meets again
// goes to `replaced` under the row it replaces.
std::vector<int64_t> NumberPersons(Claims& claims, PersonBatch& batch, int64_t& next,
                                   std::map<int64_t, std::vector<Param>>& replaced) {
  std::vector<int64_t> ids(batch.keys.size(), 0);
  std::vector<std::pair<size_t, int64_t>> replacing;
  for (size_t i = 0; i < ids.size(); ++i) {
    int64_t at = next + 1;
    switch (claims.Person(batch.keys[i], *batch.offices[i], &at)) {
      case Claims::Meet::kNew:
        ids[i] = ++next;
        break;
      case Claims::Meet::kReplace:
        replacing.emplace_back(i, at);
        break;
      case Claims::Meet::kSkip:
        break;
    }
  }
  if (replacing.empty()) return ids;
  size_t i = 0, k = 0;
  batch.rows.ForEach([&](std::vector<Param>& row) {
    if (i++ == replacing[k].first) {
      row[0] = replacing[k].second;
      replaced[replacing[k].second] = row;
      if (++k == replacing.size()) return false;
    }
    return true;
  });
  return ids;
}

// The persons of every office of the register from the month's balances, read
// once, each source (or id range of a wide month) in turn on a few connections:
// each row goes to the office of its customer's office code and to the branch
// codes that office code has, at most one row per identity, office and read (the
// first met). Met in the order of the sources and ranges, as one statement per
// office would meet them, each identity is numbered and written at its first
// meeting, while the later ranges are read; an office lower than the one that
// wrote it replaces the row's values once the writes end.
PersonsOutcome WritePersons(Task& task, const report::Period& eom) {
  PersonsOutcome out;
  auto& db = task.db;
  auto& job = task.job;
  if (task.settings.group_code) LoadGroupCodes(task);
  auto branches = OfficeBranches(db, task.ctx.main_name);
  if (!branches) {
    out.result = Fail(branches.error());
    return out;
  }
  auto last = report::LastId(db, task.table);
  if (!last) {
    out.result = Fail(last.error());
    return out;
  }
  const std::vector<PersonRead> reads = PersonReads(task, eom, *branches);

  // Each person is numbered here, in the order met; a writer unpacks the batch
  // and writes the rows that met their identity first.
  report::BatchWriter writer(job, kWriters);
  int64_t next = *last;
  std::map<int64_t, std::vector<Param>> replaced;  // rows a lower office met later, by the row they replace
  Status read = ReadInOrder<PersonBatches>(reads, kReaders, kReadsAhead, [&](PersonBatches& batches) {
    for (auto& batch : batches) {
      if (job.Cancelled() || writer.Failed()) return false;
      std::vector<int64_t> ids = NumberPersons(*task.claims, batch, next, replaced);
      writer.Put([&db, &task, ids = std::move(ids), packed = std::move(batch.rows)]() -> Status {
        std::vector<std::vector<Param>> rows;
        size_t i = 0;
        packed.ForEach([&](std::vector<Param>& row) {
          if (const int64_t id = ids[i++]; id > 0) {
            row[0] = id;
            rows.push_back(std::move(row));
          }
          return true;
        });
        return InsertNumbered(db, task.table, rows, "");
      });
    }
    return !job.Cancelled() && !writer.Failed();
  });
  Status written = writer.Finish();
  out.stopped = job.Cancelled();
  if (!read || !written || out.stopped) {
    out.result = !read ? read : written;
    return out;
  }
  // Rows a lower office met after they were written.
  std::vector<std::vector<Param>> rows;
  for (auto& [id, row] : replaced) rows.push_back(std::move(row));
  out.result = InsertNumbered(db, task.table, rows, UpsertTail());
  return out;
}

}  // namespace

Status HitungForm0016PerKantor(WorkerService& ws, DetailRunCache& run, report::Job& job, const report::DbContext& ctx,
                               const report::Period& period, const std::string& prefix, const std::string& office,
                               report::TaskTurn& turn) {
  if (!LapbulLifecycle().PrefixWellFormed(prefix)) return Fail(fmt::Sprintf("prefix laporan tidak valid: %s", prefix));
  auto conn = report::Connection(ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  report::JobWrites writes;
  // The parameters are read once per run, not per office.
  const auto settings = run.Get<Settings>("form0016_settings", [&] { return ReadSettings(ws); });
  Task task{ws, job,    db, ctx,   LapbulLifecycle().ReportTable(ctx, prefix, kTable), office, *settings, nullptr, {},
            {}, "9999", {}, writes};
  task.claims = Registers().Find(task.table);

  // Rows of this run are the register's; only a task on its own meets rows
  // written before it, and writes its office alone.
  const bool alone = !task.claims;
  if (alone) {
    task.claims = std::make_shared<Claims>(std::vector<std::string>{office});
    Status held = db.QueryEach("SELECT id_pihak_lawan FROM " + task.table, [&](const database::Row& r) {
      if (!r[0].IsNull() && !r[0].Text().empty()) task.claims->Hold(r[0].Text());
      return true;
    });
    if (!held) return Fail(fmt::Errorf("baca pihak lawan Form 00.16: %w", held.error()));
  }
  // The bank's own regency, read once per run.
  task.default_regency = *run.Get<std::string>("form0016_regency:" + task.table, [&] {
    // Form 00 may not be computed yet: the default regency stays "9999".
    database::ExpectFailures form00_may_be_missing;
    if (auto row = db.QueryRow("SELECT dati_II_bpr FROM " + LapbulLifecycle().ReportTable(ctx, prefix, "lbi_2018_00") +
                               " LIMIT 1");
        row && *row) {
      std::string v(text::Trim((**row)[0].Text()));
      if (!v.empty()) return v;
    }
    return std::string("9999");
  });

  // The first task of a run writes the persons of every office; the others
  // share its outcome.
  auto persons = alone ? std::make_shared<const PersonsOutcome>(WritePersons(task, period))
                       : run.Get<PersonsOutcome>("form0016_persons:" + task.table + ":" + period.iso,
                                                 [&] { return WritePersons(task, period); });
  if (persons->stopped || job.Cancelled()) return ledger::Stopped();
  if (!persons->result) return persons->result;

  const auto statements = run.Get<BankStatements>("form0016_bank_statements:" + task.table,
                                                  [&] { return MakeBankStatements(db, ctx.main_name); });
  BankStage(task, *statements, period, prefix, turn);
  if (job.Cancelled()) return ledger::Stopped();
  if (alone) ClosingCorrections(db, writes, task.table);
  return writes.Result();
}

Status PrepareForm0016Run(const report::DbContext& ctx, const std::string& prefix,
                          const std::vector<std::string>& offices) {
  auto conn = report::Connection(ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  const std::string table = LapbulLifecycle().ReportTable(ctx, prefix, kTable);
  auto has = db.QueryRow(
      "SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND INDEX_NAME = "
      "'uk_id_pihak_lawan'",
      ctx.pelaporan_name, prefix + "_" + kTable);
  if (!has) return Fail(has.error());
  if (!*has || (**has)[0].AsInt() == 0) {
    if (auto r = db.Exec("ALTER TABLE " + table + " ADD UNIQUE KEY uk_id_pihak_lawan (id_pihak_lawan)"); !r)
      return Fail(fmt::Errorf("kunci unik uk_id_pihak_lawan gagal dibuat: %w", r.error()));
  }
  // Rows left from before would escape the register and stay in the form.
  auto left = db.QueryRow("SELECT COUNT(*) FROM " + table);
  if (!left) return Fail(left.error());
  if (*left && (**left)[0].AsInt() > 0) return Fail("tabel Form 00.16 gagal dikosongkan sebelum hitung");
  Registers().Open(table, offices);
  return {};
}

Status FinishForm0016Run(const report::DbContext& ctx, const std::string& prefix, bool stopped) {
  const std::string table = LapbulLifecycle().ReportTable(ctx, prefix, kTable);
  Registers().Close(table);
  if (stopped) return {};
  auto conn = report::Connection(ctx);
  if (!conn) return Fail(conn.error());
  report::JobWrites writes;
  ClosingCorrections(**conn, writes, table);
  return writes.Result();
}

void RegisterInterbankWorkers(WorkerService& ws) {
  using Fn =
      Status (*)(WorkerService&, report::Job&, const report::DbContext&, const report::Period&, const std::string&);
  WorkerService* self = &ws;
  auto bind = [self](Fn fn) {
    return [self, fn](report::Job& job, const report::DbContext& ctx, const report::Period& period,
                      const std::string& prefix) { return fn(*self, job, ctx, period, prefix); };
  };
  ws.RegisterSingle({"05"}, bind(&HitungForm05Task));
  ws.RegisterSingle({"13"}, bind(&HitungForm13Task));
  // In list mode Form 13 rewrites saldo_satuan of the bank's own lbi_antarbank.
  ws.AdminOnlyWhen(
      "13", [self] { return antarbank::FlagOn(antarbank::Param(*self, "LBI_SETTING_HITUNG_APP_ABA_NON_MODUL")); });
  ws.RegisterSingle({"0007"}, bind(&HitungForm0007Task));
  ws.RegisterSingle({"0015"}, bind(&HitungForm0015Task));
  // The persons of one run, read once for every office.
  auto run = std::make_shared<DetailRunCache>();
  ws.AddRunReset("0016", [run] { run->Reset(); });
  ws.RegisterParallel("0016", [self, run](report::Job& job, const report::DbContext& ctx, const report::Period& period,
                                          const std::string& prefix, const std::string& office, const std::string&,
                                          report::TaskTurn& turn) {
    return HitungForm0016PerKantor(*self, *run, job, ctx, period, prefix, office, turn);
  });
}

}  // namespace tarvik::service::lapbul
