/*
 * Holds what a SLIK run looks up again and again: fingerprints of last month's debtors, and caches
 * of collateral, financial statements and owners. Account and customer numbers pass through one
 * cleaning rule, which exists in C++ and as SQL and must give the same key in both. The cache
 * loaders read the database before taking the lock and publish the result under it; cached entries
 * are filed under the cleaned number and under the number as written. BeginRun resets the buffers,
 * counters and queues of a run, and EndRun lets them go. Separate mutexes guard the connection and
 * fingerprints, the caches, the schema findings and the run's buffers.
 */
#include "internal/service/slik/function_slik.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include "internal/service/slik/keuangan_source.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/tablemap/tablemap.h"
#include "pkg/text/text.h"
#include "pkg/utils/value.h"
#include "pkg/database/column_probe.h"
#include "pkg/database/table_names.h"

namespace tarvik::service::slik {
namespace {

// The columns whose change marks a debtor changed, and those of them that
// compare by value, as the definition marks them.
struct FingerprintColumns {
  // Values are joined in this order, so two fingerprints compare only when made from the same
  // list.
  std::vector<std::string> all;
  std::set<std::string> by_value;
};

FingerprintColumns ColumnsOf(const char* segment) {
  const auto* seg = tablemap::FindSlikSegment(segment);
  // Kept in a variable so that begin and end below come from the same container.
  const auto by_value = seg->TrackedByValue();
  return {seg->TrackedColumns(), {by_value.begin(), by_value.end()}};
}

const FingerprintColumns& D01FingerprintColumns() {
  static const FingerprintColumns cols = ColumnsOf("D01");
  return cols;
}

const FingerprintColumns& D02FingerprintColumns() {
  static const FingerprintColumns cols = ColumnsOf("D02");
  return cols;
}

// Amounts compare by value: the table may give "1500000.00" for what was bound as 1500000.
std::string CanonNumber(const std::string& s) {
  double d = 0;
  // "1500000.00" and "1500000" both become "1500000". A text that does not parse stays as it is,
  // and an empty one stays empty, so it still differs from "0".
  if (!s.empty() && utils::ParseFloat(s, &d)) return AmountText(d);
  return s;
}

// `find` gives a column's text, or null where the record lacks the column.
template <class Find>
std::string Fingerprint(const FingerprintColumns& cols, const Find& find) {
  std::string out;
  bool first = true;
  for (const auto& c : cols.all) {
    // The NUL between values keeps "ab","c" apart from "a","bc". It is written for a missing
    // column too, so a missing column and an empty one give the same fingerprint.
    if (!first) out.push_back('\0');
    first = false;
    const std::string* v = find(c);
    if (!v) continue;
    if (cols.by_value.count(c)) {
      out += CanonNumber(*v);
    } else {
      out += *v;
    }
  }
  return out;
}

std::string Fingerprint(const FingerprintColumns& cols, const std::map<std::string, std::string>& rec) {
  return Fingerprint(cols, [&rec](const std::string& c) -> const std::string* {
    auto it = rec.find(c);
    return it == rec.end() ? nullptr : &it->second;
  });
}

// A builder's few dozen pairs are searched in place: cheaper than a map made of them for each record.
std::string Fingerprint(const FingerprintColumns& cols, FieldList rec) {
  return Fingerprint(cols, [&rec](const std::string& c) -> const std::string* {
    // Searched from the end, so a name given twice yields its last value, as assigning into a map
    // would. Comparing the first character first skips most full comparisons.
    for (auto it = rec.rbegin(); it != rec.rend(); ++it)
      if (c[0] == it->first[0] && c == it->first) return &it->second;
    return nullptr;
  });
}

std::map<std::string, std::string> RowMap(const database::Row& r) {
  std::map<std::string, std::string> m;
  const auto& names = r.ColumnNames();
  // Names go to lower case and values through NormVal, so a row read from last month's table can
  // be compared with a record built now.
  for (size_t i = 0; i < names.size(); ++i) m[text::ToLower(names[i])] = NormVal(r[i]);
  return m;
}

// The A01 columns as both collateral reads select them.
const std::string& A01SelectList() {
  // Both reads share this text, so A01Reader finds the same columns in either result.
  static const std::string list = SelectList(kA01Texts, "ka") + ", " + SelectList(kA01Amounts, "ka");
  return list;
}

// COALESCE makes NULL count as empty. The outer parentheses let the callers put this after WHERE
// or AND without its ORs spreading into the rest.
const char* kA01Kind =
    "(COALESCE(ka.slik_kode_jenis_agunan, '') <> '' OR COALESCE(ka.kode_jenis_agunan, '') <> '' OR "
    "COALESCE(ka.jenis_agunan_detail, '') <> '' OR ka.agunan_id IS NOT NULL)";

}  // namespace

const std::vector<std::string>& K01Columns() {
  // The K01 definition's columns between cif and operasi_data.
  static const std::vector<std::string> cols = [] {
    std::vector<std::string> out;
    for (const auto& c : tablemap::FindSlikSegment("K01")->Layout->Columns)
      if (c.Name != "flag_detail" && c.Name != "cif" && c.Name != "operasi_data") out.push_back(c.Name);
    return out;
  }();
  return cols;
}

std::string AmountText(double v) {
  if (!std::isfinite(v)) return "0";
  // The 1e15 bound keeps the cast within int64_t. Thus 1500000.0 gives "1500000"; 0.5 goes on to
  // the six-decimal form "0.500000" and ends as "0.5".
  if (v == std::trunc(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<int64_t>(v));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  std::string out = buf;
  while (!out.empty() && out.back() == '0') out.pop_back();
  // Zeros stop being cut at the point, so the zeros of a whole number are kept:
  // "1000000000000000.000000" loses its decimals and then the point.
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

// "01.234-5/6 7" becomes "01234567". Other blanks, such as a tab, are dropped at the ends only.
// CleanCodeSql has to change together with this, or keys made in SQL stop matching keys made here.
std::string CleanCode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '.' && c != '-' && c != '/' && c != ' ') out.push_back(c);
  return std::string(utils::TrimSpace(out));
}

std::string CleanCodeSql(std::string_view expr) {
  // [[:space:]] is the set text::Trim drops.
  return "REGEXP_REPLACE(REPLACE(REPLACE(REPLACE(REPLACE(" + std::string(expr) +
         ", '.', ''), '-', ''), '/', ''), ' ', ''), '^[[:space:]]+|[[:space:]]+$', '')";
}

std::string CustomerKeySql(std::string_view n) {
  const std::string a(n);
  // COALESCE passes over NULL only, so NULLIF turns an emptied number into NULL first: a
  // no_cif_slik of "--" falls back to nasabah_id.
  return "COALESCE(NULLIF(" + CleanCodeSql(a + ".`no_cif_slik`") + ", ''), " + CleanCodeSql(a + ".`nasabah_id`") + ")";
}

std::string CleanedDiffersSql(std::string_view n) {
  const std::string a(n);
  // A number whose bytes hold no . - / or blank and neither begin nor end
  // outside printable ASCII (where every other blank of [[:space:]] lies)
  // cleans into itself.
  auto drops = [](const std::string& column) {
    const std::string bytes = "CAST(" + column + " AS BINARY)";
    std::string out = "(";
    for (const char* c : {".", "-", "/", " "}) out += "INSTR(" + bytes + ", '" + c + "') > 0 OR ";
    // An empty text has no first byte and would fall outside the range, so the test for <> ''
    // keeps it from counting as a number to clean.
    return out + "(" + column + " <> '' AND (LEFT(" + bytes + ", 1) NOT BETWEEN X'21' AND X'7E' OR RIGHT(" + bytes +
           ", 1) NOT BETWEEN X'21' AND X'7E')))";
  };
  // The byte tests only pick candidates; the comparison decides. "12-3" passes both, as "123"
  // differs from "12-3". A dash in nasabah_id passes the first but not the second when a clean
  // no_cif_slik is the number in use. The right side falls back in the same way, without cleaning.
  return "(" + drops(a + ".`no_cif_slik`") + " OR " + drops(a + ".`nasabah_id`") + ") AND " + CustomerKeySql(a) +
         " <> COALESCE(NULLIF(" + a + ".`no_cif_slik`, ''), " + a + ".`nasabah_id`)";
}

std::string Sanitize(std::string_view s) {
  std::string out(s);
  // Both kinds of quote become a backtick, so the text keeps its length until the trim.
  for (char& c : out)
    if (c == '\'' || c == '"') c = '`';
  return std::string(utils::TrimSpace(out));
}

// NULL and an empty text come out alike, and a DateTime is cut to its first ten characters, the
// day, so a time of day does not make two values differ.
std::string NormVal(const database::Value& v) {
  using T = database::Value::Type;
  switch (v.type()) {
    case T::Null:
      return "";
    case T::Date:
    case T::DateTime:
      return v.Text().substr(0, 10);
    default:
      return std::string(utils::TrimSpace(v.Text()));
  }
}

std::string D01Fingerprint(const std::map<std::string, std::string>& rec) {
  return Fingerprint(D01FingerprintColumns(), rec);
}
std::string D02Fingerprint(const std::map<std::string, std::string>& rec) {
  return Fingerprint(D02FingerprintColumns(), rec);
}
// The overloads for a map and for a field list must give the same text for the same values: the
// fingerprints of last month come from the map form.
std::string D01Fingerprint(FieldList rec) { return Fingerprint(D01FingerprintColumns(), rec); }
std::string D02Fingerprint(FieldList rec) { return Fingerprint(D02FingerprintColumns(), rec); }

FunctionSlik::FunctionSlik(database::Handle db, std::string db_utama)
    : db_(std::move(db)), db_utama_(std::move(db_utama)) {}

void FunctionSlik::SetDB(database::Handle db) {
  std::unique_lock lock(mu_);
  db_ = std::move(db);
}

void FunctionSlik::SetDBName(std::string_view name) {
  // An empty name leaves the current one in place.
  if (name.empty()) return;
  std::unique_lock lock(mu_);
  db_utama_ = std::string(name);
}

// Both are copied under one lock, and callers query with the copies, so no query holds mu_ while
// it runs.
FunctionSlik::Names FunctionSlik::names() const {
  std::shared_lock lock(mu_);
  return {db_, db_utama_};
}

std::string FunctionSlik::DBUtama() const { return names().utama; }

// `writes` is kept as a bare pointer and must live until EndRun. The queue and limit locks are
// taken while buf_mu_ is held, so code that needs two of them must take buf_mu_ first, or it can
// deadlock.
void FunctionSlik::BeginRun(report::JobWrites* writes, std::shared_ptr<const WorkTables> work) {
  {
    std::lock_guard l(work_mu_);
    work_ = std::move(work);
  }
  std::lock_guard lock(buf_mu_);
  for (auto& b : buf_) b.clear();
  pref_buf_.clear();
  // Ids start at 1, while the row counter below starts at 0.
  for (auto& id : next_id_) id = 1;
  next_row_ = 0;
  waiting_.clear();
  {
    std::lock_guard l(queue_mu_);
    for (auto& q : queues_) q = SegQueue{};
  }
  {
    std::lock_guard l(limits_mu_);
    limits_.clear();
  }
  writes_ = writes;
  corrections_ = 0;
  buf_wait_ns_ = 0;
}

void FunctionSlik::EndRun() {
  std::lock_guard lock(buf_mu_);
  for (auto& b : buf_) b.clear();
  waiting_.clear();
  // What the run kept for its next records goes back with the rest of its memory.
  for (auto& spare : spare_) {
    std::lock_guard l(spare.mu);
    spare.values = {};
  }
  {
    std::lock_guard l(lanes_mu_);
    // The lanes' connections go back to the pool once no batch is writing on them.
    write_lanes_.reset();
  }
  // From here on countFailure finds no target and records nothing.
  writes_ = nullptr;
  std::lock_guard l(work_mu_);
  // Gives up only this object's share; a holder of another copy of the pointer keeps the work
  // tables alive.
  work_.reset();
}

namespace {

// Last month's debtors of one segment, cleaned customer number -> fingerprint,
// read outside `mu` so the run's other loads go on meanwhile, and put in `into`
// under it.
void LoadPrevFingerprints(const database::Handle& db, std::shared_mutex& mu, const std::string& table,
                          const char* segment, std::string (*fingerprint)(const std::map<std::string, std::string>&),
                          std::map<std::string, std::string>& into, bool& loaded) {
  std::map<std::string, std::string> prev;
  Status st;
  if (db)
    st = db->QueryEach("SELECT * FROM " + table, [&](const database::Row& r) {
      // Rows whose number cleans to nothing are left out, as they could match no debtor. Of two
      // rows with the same key the later one stays.
      std::string key = CleanCode(utils::GetString(r["cif"]));
      if (!key.empty()) prev[key] = fingerprint(RowMap(r));
      return true;
    });
  std::unique_lock lock(mu);
  // Last month's map is emptied before the result is looked at, so a failed read leaves no
  // fingerprints of an earlier load behind. What was read up to the failure stays in `prev` and is
  // dropped.
  into.clear();
  // Set even without a connection or after a failed read: it says that loading was tried, not that
  // there are entries.
  loaded = true;
  if (!db) return;
  if (!st) {
    logger::Printf("⚠️ [SLIK] LoadPrev%sCache gagal membaca tabel %s: %v", segment, table, st.error());
    return;
  }
  into.swap(prev);
  logger::Printf("📦 [SLIK] LoadPrev%sCache selesai: %d fingerprint %s dimuat dari %s", segment, into.size(), segment,
                 table);
}

}  // namespace

void FunctionSlik::LoadPrevD01Cache(const std::string& table) {
  // The copy from names() lives until the call returns, so a SetDB in the meantime does not change
  // the handle this read uses.
  LoadPrevFingerprints(names().db, mu_, table, "D01", D01Fingerprint, prev_d01_, prev_d01_loaded_);
}

void FunctionSlik::LoadPrevD02Cache(const std::string& table) {
  LoadPrevFingerprints(names().db, mu_, table, "D02", D02Fingerprint, prev_d02_, prev_d02_loaded_);
}

void FunctionSlik::initSchemaMetadata() {
  auto n = names();
  // Held during the probing, so a second caller waits and then finds schema_done_ set instead of
  // asking the database again.
  std::unique_lock lock(schema_mu_);
  if (schema_done_) return;
  col_rek_agunan_ = "ka.no_rekening_agunan";
  has_relasi_ = false;
  if (n.db) {
    if (!database::ColumnExists(*n.db, n.utama, "kre_agunan", "no_rekening_agunan")) col_rek_agunan_ = "ka.no_rekening";
    auto t =
        n.db->QueryRow("SELECT COUNT(*) AS n FROM information_schema.tables WHERE table_schema = ? AND table_name = ?",
                       n.utama, database::TableName(n.utama, "kre_agunan_relasi"));
    // A failed query counts as no relation table, and the collateral reads then go by the
    // collateral's own account alone.
    has_relasi_ = t && *t && (**t)["n"].AsInt() > 0;
  } else {
    col_rek_agunan_ = "ka.no_rekening";
  }
  schema_done_ = true;
}

// Names are turned into positions once per result, so Read does no lookup by name for each row.
Result<A01Reader> A01Reader::Of(const std::vector<std::string>& names) {
  A01Reader r;
  if (auto st = FindColumns(names, kA01Texts, r.texts_, "agunan"); !st) return Fail(st.error());
  if (auto st = FindColumns(names, kA01Amounts, r.amounts_, "agunan"); !st) return Fail(st.error());
  return r;
}

PreloadA01Item A01Reader::Read(const database::Row& r) const {
  PreloadA01Item g;
  for (size_t i = 0; i < amounts_.size(); ++i) g.amounts[i] = utils::ToFloat64(r[amounts_[i]]);
  std::string block;
  block.reserve(256);
  for (size_t i = 0; i < texts_.size(); ++i) {
    block += utils::ToString(r[texts_[i]]);
    // ends[i] is where text i stops and the next one begins: "AB", "" and "XYZ" are stored as
    // "ABXYZ" with ends 2, 2 and 5.
    g.ends[i] = static_cast<uint32_t>(block.size());
  }
  // One exact allocation holds all the texts of an item. make_unique zeroes the array, so the
  // extra byte ends the block with a NUL.
  g.text = std::make_unique<char[]>(block.size() + 1);
  std::memcpy(g.text.get(), block.data(), block.size());
  return g;
}

void FunctionSlik::countFailure(const Error& err) {
  std::lock_guard lock(buf_mu_);
  // Between runs there is no JobWrites, and the error is not recorded.
  if (writes_) writes_->Record("", err);
}

FunctionSlik::AgunanSchema FunctionSlik::agunanSchema() {
  // Must come before the lock below: it takes schema_mu_ exclusively itself and has released it on
  // return.
  initSchemaMetadata();
  std::shared_lock lock(schema_mu_);
  return {col_rek_agunan_, has_relasi_};
}

std::vector<PreloadA01Item> FunctionSlik::readCollateral(const std::string& R, const std::string& C,
                                                         const std::string& acct) {
  auto [col, relasi] = agunanSchema();
  auto n = names();
  if (!n.db) return {};
  std::string c2;
  for (char ch : C)
    if (ch != '.' && ch != '-') c2.push_back(ch);
  // The account is matched in three spellings: R, C without "." and "-", and acct.
  std::string own = "(" + col + " = ? OR " + col + " = ? OR " + col + " = ?)";
  std::string sql = "SELECT " + A01SelectList() + " FROM " + database::Qualified(n.utama, "kre_agunan") + " ka";
  std::string kind = std::string(" AND ") + kA01Kind;
  Result<database::Rows> rows;
  if (relasi) {
    // A LEFT JOIN, so a collateral without a relation row can still match by its own account. The
    // parentheses around both account tests make the kind condition apply to either.
    sql += " LEFT JOIN " + database::Qualified(n.utama, "kre_agunan_relasi") +
           " kar ON kar.agunan_id = ka.agunan_id WHERE ((kar.no_rekening = ? OR kar.no_rekening = ? OR "
           "kar.no_rekening = ?) OR " +
           own + ")" + kind + " ORDER BY ka.agunan_id, kar.no_rekening";
    // The three spellings are bound twice, first for the related account and then for the
    // collateral's own, in the order of the placeholders.
    rows = n.db->Query(sql, R, c2, acct, R, c2, acct);
  } else {
    sql += " WHERE " + own + kind + " ORDER BY ka.agunan_id";
    rows = n.db->Query(sql, R, c2, acct);
  }
  std::vector<PreloadA01Item> items;
  // A failed read leaves the account without collateral; the job's statement
  // watch counts the failure, so the run does not end "done".
  if (!rows) return items;
  auto reader = A01Reader::Of(rows->ColumnNames());
  if (!reader) {
    // Here the statement itself succeeded and only its columns do not fit, so the failure has to
    // be counted by hand.
    countFailure(reader.error());
    return items;
  }
  for (const auto& r : *rows) items.push_back(reader->Read(r));
  return items;
}

Status FunctionSlik::LoadAgunanCache() {
  auto [col, relasi] = agunanSchema();
  auto n = names();
  if (!n.db) return Fail("koneksi database utama belum aktif");
  // Without the relation table rek_rel is a constant '', so the result has the same columns either
  // way and the loop below needs no second form.
  std::string sql = "SELECT COALESCE(" + col + ", '') AS rek_own, " +
                    (relasi ? std::string("COALESCE(kar.no_rekening, '')") : std::string("''")) + " AS rek_rel, " +
                    A01SelectList() + " FROM " + database::Qualified(n.utama, "kre_agunan") + " ka" +
                    (relasi ? " LEFT JOIN " + database::Qualified(n.utama, "kre_agunan_relasi") +
                                  " kar ON kar.agunan_id = ka.agunan_id"
                            : std::string()) +
                    " WHERE " + kA01Kind +
                    // A loan's collaterals in one order whatever the join's plan (it changes
                    // with the optional indexes the account may not be allowed to add).
                    // One collateral's rows differ only in the related account, and each
                    // goes to its own account's list: the collateral alone orders every
                    // list, and the read needs no temporary table of whole rows.
                    " ORDER BY ka.agunan_id";
  // Streamed into a cache of its own: the rows are never held twice.
  auto cache = std::make_shared<AgunanCache>();
  // An account lists a collateral once: the first of its rows with that
  // registration (or, without one, collateral id).
  auto ident = [](const PreloadA01Item& g) {
    std::string_view id = utils::TrimSpace(g.Text("slik_agunan_id"));
    return id.empty() ? utils::TrimSpace(g.Text("agunan_id")) : id;
  };
  // The related account, then the collateral's own.
  static constexpr std::string_view kAccounts[] = {"rek_rel", "rek_own"};
  // Made at the first row, where the column names are first at hand.
  std::optional<A01Reader> reader;
  std::array<uint32_t, std::size(kAccounts)> account{};
  Status unread;
  int64_t count = 0;
  auto st = n.db->QueryEach(sql, [&](const database::Row& r) {
    if (!reader) {
      auto found = A01Reader::Of(r.ColumnNames());
      if (!found) {
        // Returning false stops the read; the reason is kept in `unread` and returned after the
        // query's own status.
        unread = Fail(found.error());
        return false;
      }
      if (unread = FindColumns(r.ColumnNames(), kAccounts, account, "agunan"); !unread) return false;
      reader = std::move(*found);
    }
    ++count;
    PreloadA01Item g = reader->Read(r);
    // This view points into the text block that `g` owns. Moving `g` into the cache moves the
    // pointer and not the block, so `id` stays valid for the second account.
    const std::string_view id = ident(g);
    const PreloadA01Item* item = nullptr;
    for (const std::string& acct : {utils::ToString(r[account[0]]), utils::ToString(r[account[1]])}) {
      if (acct.empty()) continue;
      std::string key = CleanCode(acct);
      if (key.empty()) continue;
      auto& list = cache->by_account[key];
      // When the related and the own account clean to the same key, as "01-23" and "0123" do, the
      // second pass ends here and the collateral is listed once.
      if (std::any_of(list.begin(), list.end(), [&](const PreloadA01Item* p) { return ident(*p) == id; })) continue;
      // Stored once, however many accounts list it. The lists hold pointers to it, so `items` must
      // be a container whose elements stay in place as it grows.
      if (!item) item = &cache->items.emplace_back(std::move(g));
      // Also listed under the number as written, so a lookup needs no cleaning to find it.
      if (acct != key) cache->by_account[acct].push_back(item);
      list.push_back(item);
    }
    return true;
  });
  if (!st) return st;
  if (!unread) return unread;
  std::unique_lock lock(cache_mu_);
  // The new cache replaces the old one only after a complete read, so an error above leaves the
  // previous cache in use.
  agunan_cache_ = std::move(cache);
  agunan_loaded_ = true;
  logger::Printf("📦 [SLIK] LoadAgunanCache selesai: %d agunan dimuat, %d unik rekening terpetakan", count,
                 agunan_cache_->by_account.size());
  return {};
}

// A failed probe or a table of unknown shape is an error. A missing table is not: the run goes on
// without K01. When the probe offers no form to load, nothing is cached here.
Status FunctionSlik::LoadKeuanganCache() {
  auto n = names();
  if (!n.db) return {};
  auto forms = ProbeKeuangan(*n.db, n.utama);
  if (!forms) return Fail(fmt::Errorf("gagal membaca kolom tabel slik_keuangan: %w", forms.error()));
  {
    std::unique_lock lock(cache_mu_);
    // Stored before the cases below are told apart, so the way to read per customer is known even
    // when nothing gets loaded.
    k01_per_customer_ = forms->per_customer;
    k01_probed_ = true;
  }
  if (!forms->table) {
    logger::Printf("⚠️ [SLIK] LoadKeuanganCache: tabel %s.slik_keuangan tidak ada, K01 tidak dibentuk", n.utama);
    return {};
  }
  // A table of another shape would leave every entity without its statement.
  if (!forms->per_customer) return Fail(KeuanganUnknownMessage(n.utama));
  if (!forms->load) return {};  // read per customer by the builder
  std::map<std::string, PreloadK01Item> cache;
  auto st = n.db->QueryEach(KeuanganSelect(*forms->load, n.utama), [&](const database::Row& r) {
    std::string id = utils::ToString(r[0]);
    if (id.empty()) return true;
    PreloadK01Item item;
    item.values = KeuanganValues(r);
    std::string key = CleanCode(id);
    // The copy under the written number comes first, because the line after it moves the item
    // away. A later row of the same customer replaces the earlier one.
    if (key != id) cache[id] = item;
    cache[key] = std::move(item);
    return true;
  });
  // A failed read is logged but not returned. The partly filled map is dropped, and k01_loaded_
  // keeps its value.
  if (!st) {
    logger::Printf("⚠️ [SLIK] LoadKeuanganCache query notice: %v", st.error());
    return {};
  }
  std::unique_lock lock(cache_mu_);
  // `cache` was declared before the lock, so the old entries it now holds are freed after the lock
  // is released.
  k01_cache_.swap(cache);
  k01_loaded_ = true;
  logger::Printf("📦 [SLIK] LoadKeuanganCache selesai: %d laporan keuangan (%s) dimuat", k01_cache_.size(),
                 forms->load->name);
  return {};
}

const std::string& M01Select() {
  // Ends in " FROM ", so the caller adds the table name.
  static const std::string sql = "SELECT COALESCE(nasabah_id, '') AS nasabah_id, " + SelectList(kM01Texts) + ", " +
                                 SelectList(kM01Amounts) + " FROM ";
  return sql;
}

Result<M01Reader> M01Reader::Of(const std::vector<std::string>& names) {
  static constexpr std::string_view kCustomer[] = {"nasabah_id"};
  M01Reader r;
  // The braces make a span of one position out of the single member customer_.
  if (auto st = FindColumns(names, kCustomer, {&r.customer_, 1}, "pemilik"); !st) return Fail(st.error());
  if (auto st = FindColumns(names, kM01Texts, r.texts_, "pemilik"); !st) return Fail(st.error());
  if (auto st = FindColumns(names, kM01Amounts, r.amounts_, "pemilik"); !st) return Fail(st.error());
  return r;
}

std::string M01Reader::Customer(const database::Row& r) const { return utils::ToString(r[customer_]); }

PreloadM01Item M01Reader::Read(const database::Row& r) const {
  PreloadM01Item o;
  for (size_t i = 0; i < texts_.size(); ++i) o.texts[i] = utils::ToString(r[texts_[i]]);
  for (size_t i = 0; i < amounts_.size(); ++i) o.amounts[i] = utils::ToFloat64(r[amounts_[i]]);
  return o;
}

Status FunctionSlik::LoadPemilikCache() {
  auto n = names();
  if (!n.db) return Fail("koneksi database utama belum aktif");
  auto rows = n.db->Query(M01Select() + database::Qualified(n.utama, "slik_pemilik"));
  if (!rows) {
    logger::Printf("⚠️ [SLIK] LoadPemilikCache gagal query slik_pemilik: %v", rows.error());
    return Fail(rows.error());
  }
  auto reader = M01Reader::Of(rows->ColumnNames());
  if (!reader) {
    logger::Printf("⚠️ [SLIK] LoadPemilikCache: %v", reader.error());
    return Fail(reader.error());
  }
  std::unique_lock lock(cache_mu_);
  // Reached only once the rows and their columns are in order, so a failure above leaves the
  // earlier owners in place.
  m01_cache_.clear();
  for (const auto& r : *rows) {
    std::string id = reader->Customer(r);
    if (id.empty()) continue;
    auto o = reader->Read(r);
    std::string key = CleanCode(id);
    // A customer can have several owners, so rows are appended, not replaced. With rows for "1-2"
    // and "12", the list of "12" holds the owners of both, and that of "1-2" only its own.
    m01_cache_[key].push_back(o);
    if (key != id) m01_cache_[id].push_back(o);
  }
  m01_loaded_ = true;
  logger::Printf("📦 [SLIK] LoadPemilikCache selesai: %d nasabah memiliki data pengurus/pemilik M01", m01_cache_.size());
  return {};
}

void FunctionSlik::ClearCaches() {
  // One lock covers caches and flags, so no reader sees a flag still set over an emptied cache.
  // The fingerprints of last month belong to mu_ and stay.
  std::unique_lock lock(cache_mu_);
  agunan_cache_.reset();
  k01_cache_.clear();
  m01_cache_.clear();
  agunan_loaded_ = k01_loaded_ = m01_loaded_ = false;
  k01_per_customer_ = nullptr;
  // Makes the K01 table count as not yet probed, in step with the form dropped above.
  k01_probed_ = false;
}

bool FunctionSlik::PrevD01Loaded() const {
  std::shared_lock lock(mu_);
  return prev_d01_loaded_;
}
// Zero while PrevD01Loaded is true means the load found no usable rows, had no connection or
// failed.
size_t FunctionSlik::PrevD01Size() const {
  std::shared_lock lock(mu_);
  return prev_d01_.size();
}
// True only after a complete load; an empty collateral table counts as loaded.
bool FunctionSlik::AgunanLoaded() const {
  std::shared_lock lock(cache_mu_);
  return agunan_loaded_;
}
bool FunctionSlik::K01Loaded() const {
  std::shared_lock lock(cache_mu_);
  return k01_loaded_;
}
bool FunctionSlik::M01Loaded() const {
  std::shared_lock lock(cache_mu_);
  return m01_loaded_;
}

}  // namespace tarvik::service::slik
