/*
 * Streams the reference tables to a caller's callback, one record at a time. Each public method
 * hands Stream a function that writes the SELECT and a reader that fills a record from a row.
 * Stream takes the main handle, asks the connection for its database name, runs the statement
 * against that name and passes each filled record on until the callback returns false. A failure
 * of the handle, the statement or a required column comes back as the Status.
 */
#include "internal/repository/mysql/reference_repository.h"

#include "internal/repository/mysql/main_handle.h"
#include "pkg/database/column_probe.h"
#include "pkg/database/pool.h"
#include "pkg/database/table_names.h"
#include "pkg/errors/format.h"

namespace tarvik::repository {
namespace {

// The main connection's database, whose tables are named as the core spells them.
Result<std::string> CoreName(database::Executor& db) {
  // DATABASE() answers NULL when the connection has no default database, so the value is tested as
  // well as the row before its text is used.
  auto row = db.QueryRow("SELECT DATABASE()");
  if (!row) return std::unexpected(row.error());
  if (!*row || (**row)[0].IsNull()) return Fail("database utama belum dipilih");
  return (**row)[0].Text();
}

// Streams the rows of the statement `sql` writes for the core database to
// `read`, which fills the record or names the failure.
template <class Item>
Status Stream(const std::shared_ptr<database::DBPool>& pool, const std::function<std::string(const std::string&)>& sql,
              const std::function<Status(const database::Row&, Item&)>& read,
              const std::function<bool(const Item&)>& each, const std::vector<database::Param>& args = {}) {
  auto db = MainHandle(pool);
  if (!db) return Fail(db.error());
  auto core = CoreName(**db);
  if (!core) return Fail(core.error());
  // The row callback can only answer go on or stop, so a reader's failure is carried out through
  // this variable; it stays a success when `each` stops the stream.
  Status row_err;
  // One record serves all the rows: a reader has to assign every field, or a value of the previous
  // row would show through, and a callback that keeps a record has to copy it.
  Item item;
  auto st = (*db)->QueryEachV(sql(*core), args, [&](const database::Row& r) {
    if (auto ok = read(r, item); !ok) {
      row_err = ok;
      return false;
    }
    return each(item);
  });
  if (!st) return st;
  // The statement's own failure is answered first.
  return row_err;
}

// `i` has to be the column's position in the SELECT list, since `name` goes only into the message.
// On NULL, `out` is left untouched.
Status Required(const database::Row& r, size_t i, const char* name, std::string& out) {
  if (r[i].IsNull()) {
    return Fail(
        fmt::Sprintf("Scan error on column index %d, name \"%s\": converting NULL to string is unsupported", i, name));
  }
  out = r[i].Text();
  return {};
}

}  // namespace

ReferenceRepository::ReferenceRepository(std::shared_ptr<database::DBPool> pool) : pool_(std::move(pool)) {}

Status ReferenceRepository::GetPerkiraan(const std::function<bool(const domain::PerkiraanItem&)>& each) {
  return Stream<domain::PerkiraanItem>(
      pool_,
      [](const std::string& core) {
        // The reader below takes columns by position, 0 to 4 in this order, so a change to the
        // list has to be made in both places.
        return "SELECT kode_perk, kode_induk, nama_perk, type_perk, g_or_d FROM " +
               database::Qualified(core, "perkiraan") + " ORDER BY kode_perk";
      },
      [](const database::Row& r, domain::PerkiraanItem& it) -> Status {
        if (auto s = Required(r, 0, "kode_perk", it.kode_perk); !s) return s;
        if (auto s = Required(r, 2, "nama_perk", it.nama_perk); !s) return s;
        it.kode_induk = r[1].OptionalText();
        it.type_perk = r[3].OptionalText();
        it.g_or_d = r[4].OptionalText();
        return {};
      },
      each);
}

Status ReferenceRepository::GetNasabah(const domain::NasabahQuery& q,
                                       const std::function<bool(const domain::NasabahItem&)>& each) {
  std::vector<database::Param> args;
  std::string where;
  if (!q.search.empty()) {
    // The search is a value, never a pattern: its own wildcards match themselves.
    std::string escaped;
    // The backslash is LIKE's default escape character, so it is escaped too: 50%_a becomes
    // 50\%\_a and finds that very text.
    for (char ch : q.search) {
      if (ch == '%' || ch == '_' || ch == '\\') escaped += '\\';
      escaped += ch;
    }
    where = " WHERE nasabah_id LIKE ? OR nama_nasabah LIKE ?";
    // The id matches from its start, the name anywhere. The order is that of the two placeholders
    // in `where`.
    args = {database::Param(escaped + "%"), database::Param("%" + escaped + "%")};
  }
  // These come last because LIMIT ? OFFSET ? follows the WHERE clause: two arguments without a
  // search, four with one.
  args.emplace_back(q.limit);
  args.emplace_back(q.offset);
  return Stream<domain::NasabahItem>(
      pool_,
      [&](const std::string& core) {
        return "SELECT nasabah_id, nama_nasabah, alamat, jenis_debitur FROM " + database::Qualified(core, "nasabah") +
               where + " ORDER BY nasabah_id LIMIT ? OFFSET ?";
      },
      [](const database::Row& r, domain::NasabahItem& it) -> Status {
        if (auto s = Required(r, 0, "nasabah_id", it.nasabah_id); !s) return s;
        if (auto s = Required(r, 1, "nama_nasabah", it.nama_nasabah); !s) return s;
        it.alamat = r[2].OptionalText();
        it.jenis_debitur = r[3].OptionalText();
        return {};
      },
      each, args);
}

Status ReferenceRepository::GetAba(const std::function<bool(const domain::AbaItem&)>& each) {
  auto db = MainHandle(pool_);
  if (!db) return Fail(db.error());
  auto core = CoreName(**db);
  if (!core) return Fail(core.error());
  // A probe that fails counts the same as a missing column.
  std::string fourth = "no_alternatif";
  // The picker follows the table as it is now: a column added since is shown at once.
  if (auto has = database::ColumnExistsNow(**db, *core, "aba", "no_rekening_bank"); has && *has)
    fourth = "no_rekening_bank";
  return Stream<domain::AbaItem>(
      pool_,
      [&](const std::string& name) {
        // A placeholder cannot stand for a column name, so one of the two literals above is joined
        // in. The reader finds it at index 3 either way.
        return "SELECT no_rekening, nama_bank, no_alternatif, " + fourth + " AS no_rekening_bank FROM " +
               database::Qualified(name, "aba") + " ORDER BY no_rekening";
      },
      [](const database::Row& r, domain::AbaItem& it) -> Status {
        if (auto s = Required(r, 0, "no_rekening", it.no_rekening); !s) return s;
        it.nama_bank = r[1].OptionalText();
        it.no_alternatif = r[2].OptionalText();
        it.no_rekening_bank = r[3].OptionalText();
        return {};
      },
      each);
}

}  // namespace tarvik::repository
