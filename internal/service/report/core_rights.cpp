/*
 * Compares a fixed list of writes to core tables with the rights the signed-in account holds.
 * CheckCoreWrites reads the grant lines, Grants::Parse reduces them to entries of schema, table
 * and rights, and Grants::Allows answers for each write in the list. LogCoreWriteRights turns the
 * verdicts into log lines and stops nothing. The parser drops what it cannot tie to a whole table,
 * so an unfamiliar line leads to a warning rather than to a right wrongly assumed.
 */
#include "internal/service/report/core_rights.h"

#include "pkg/database/column_probe.h"
#include "pkg/database/server_errors.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"
#include "pkg/database/table_names.h"

namespace tarvik::service::report {

const std::vector<CoreWrite>& CoreWrites() {
  // clang-format off
  static const std::vector<CoreWrite> writes = {
      {"LAPBUL Form 05", "ALTER", "aba", false, "tgl_register"},
      {"LAPBUL Form 05", "UPDATE", "aba", false},  // fills tgl_register from tgl_mulai
      {"LAPBUL Form 13 (mode daftar antarbank)", "UPDATE", "lbi_antarbank", false},
      {"SLIK Update Data Default", "UPDATE", "nasabah", false},
      {"SLIK Update Data Default", "UPDATE", "kredit", false},
      {"SLIK Update Data Default", "UPDATE", "kre_agunan", false},
      {"Start-up (indeks nasabah.no_cif_slik untuk nama di grid)", "ALTER", "nasabah", true},
      {"SLIK Perhitungan (indeks pembantu)", "ALTER", "kredit", true},
      {"SLIK Perhitungan (indeks pembantu)", "ALTER", "kretrans", true},
      {"SLIK Perhitungan (indeks pembantu)", "ALTER", "kre_agunan", true},
      {"SLIK Perhitungan (indeks pembantu)", "ALTER", "kre_agunan_relasi", true},
  };
  // clang-format on
  return writes;
}

namespace {

// Reads one name at `pos`: `quoted` (doubled backticks inside), or bare up to
// '.', blank or end; "*" stays "*".
std::string ReadName(std::string_view s, size_t& pos) {
  // Leaves `pos` just behind the name, closing backtick included, so that Parse can look for the
  // dot there. From `a``b`.`t` it reads a`b and stops at the dot.
  std::string out;
  if (pos < s.size() && s[pos] == '`') {
    for (++pos; pos < s.size(); ++pos) {
      if (s[pos] == '`') {
        if (pos + 1 < s.size() && s[pos + 1] == '`') {
          out += '`';
          ++pos;
          continue;
        }
        ++pos;
        break;
      }
      out += s[pos];
    }
    return out;
  }
  while (pos < s.size() && s[pos] != '.' && s[pos] != ' ') out += s[pos++];
  return out;
}

// MariaDB's database-level grants take LIKE patterns: '%', '_' and '\' escapes.
bool LikeMatch(std::string_view pattern, std::string_view name) {
  auto same = [](char a, char b) { return text::EqualFold(std::string_view(&a, 1), std::string_view(&b, 1)); };
  // An empty pattern matches only an empty name, which makes the match cover the whole name and
  // not just its start.
  if (pattern.empty()) return name.empty();
  if (pattern[0] == '%') {
    // Every tail is tried, the empty one included, so "bank%" matches "bank" as well as
    // "bank_core".
    for (size_t i = 0; i <= name.size(); ++i)
      if (LikeMatch(pattern.substr(1), name.substr(i))) return true;
    return false;
  }
  if (name.empty()) return false;
  // An escaped character stands for itself: "core\_db" matches core_db alone, while "core_db" also
  // matches coreXdb. A lone backslash at the end is compared literally.
  if (pattern[0] == '\\' && pattern.size() > 1)
    return same(pattern[1], name[0]) && LikeMatch(pattern.substr(2), name.substr(1));
  return (pattern[0] == '_' || same(pattern[0], name[0])) && LikeMatch(pattern.substr(1), name.substr(1));
}

}  // namespace

Grants Grants::Parse(const std::vector<std::string>& lines) {
  Grants g;
  for (const std::string& line : lines) {
    std::string_view s = line;
    // Lines that do not begin with GRANT carry no right and are passed over.
    if (s.substr(0, 6) != "GRANT ") continue;
    // The rights end at " ON " outside a column list; a role grant has none.
    size_t depth = 0, on = std::string_view::npos;
    for (size_t i = 6; i + 4 <= s.size(); ++i) {
      // The depth keeps names inside a column list from being taken for a role: in "GRANT SELECT
      // (`a`) ON" the backtick is at depth 1 and the search goes on.
      if (s[i] == '(') ++depth;
      if (s[i] == ')' && depth > 0) --depth;
      if (depth == 0 && s[i] == '`') break;  // a role's name: no ON before it
      if (depth == 0 && s.substr(i, 4) == " ON ") {
        on = i;
        break;
      }
    }
    if (on == std::string_view::npos) continue;
    Entry e;
    std::string_view rights = s.substr(6, on - 6);
    depth = 0;
    std::string cur;
    bool columns = false;  // a right on some columns only is no right on the table
    // Closes the right collected so far. "SELECT, UPDATE (`x`)" stores SELECT and drops UPDATE,
    // because its parenthesis set `columns`; the reset lets the next right start afresh.
    auto flush = [&] {
      std::string r = text::ToUpper(text::Trim(cur));
      if (!r.empty() && !columns) e.rights.push_back(r == "ALL PRIVILEGES" ? "ALL" : r);
      cur.clear();
      columns = false;
    };
    for (char c : rights) {
      if (c == '(')
        ++depth, columns = true;
      else if (c == ')' && depth > 0)
        --depth;
      else if (c == ',' && depth == 0)
        flush();
      else if (depth == 0)
        cur += c;
    }
    // The last right has no comma behind it, so it is stored here.
    flush();
    size_t pos = on + 4;
    bool routine = false;
    for (std::string_view kind : {"FUNCTION ", "PROCEDURE ", "PACKAGE "})
      routine = routine || s.substr(pos, kind.size()) == kind;
    // Rights on a stored routine say nothing about a table, so the whole line is dropped.
    if (routine) continue;
    // From "`bank`.`nasabah` TO ..." this takes bank and nasabah; "*.*" gives two stars. The
    // account and the options that follow are not read.
    e.schema = ReadName(s, pos);
    if (pos < s.size() && s[pos] == '.') {
      ++pos;
      e.table = ReadName(s, pos);
    } else {
      continue;  // PROXY ON ''@'%' and the like
    }
    g.entries_.push_back(std::move(e));
  }
  return g;
}

// One entry that grants the right is enough, and an entry that does not fit never denies it.
// `right` is compared exactly, so it must be in upper case like the stored ones.
bool Grants::Allows(std::string_view right, std::string_view schema, std::string_view table) const {
  for (const auto& e : entries_) {
    bool holds = false;
    for (const auto& r : e.rights) holds = holds || r == "ALL" || r == right;
    if (!holds) continue;
    if (e.schema == "*") return true;
    // The schema is a pattern only in a grant on a whole database. In a grant on one table it is a
    // plain name, so the comparison further down gives '_' and '%' no special meaning.
    if (e.table == "*") {
      if (LikeMatch(e.schema, schema)) return true;
      continue;
    }
    if (text::EqualFold(e.schema, schema) && text::EqualFold(e.table, table)) return true;
  }
  return false;
}

Result<std::vector<WriteVerdict>> CheckCoreWrites(database::Executor& db, const std::string& main_schema) {
  auto rows = db.Query("SHOW GRANTS");
  // Without the grants no verdict is possible, so the failure goes to the caller instead of
  // reading as "no rights".
  if (!rows) return Fail(fmt::Errorf("hak akses akun tidak terbaca: %w", rows.error()));
  std::vector<std::string> lines;
  for (const auto& r : *rows) lines.push_back(r[0].Text());
  const Grants grants = Grants::Parse(lines);
  std::vector<WriteVerdict> out;
  for (const auto& w : CoreWrites()) {
    // Needed until shown otherwise: only a row with an added column can turn this to false. The
    // copied pointers refer to string literals, so a verdict may outlive this call.
    WriteVerdict v{w, true, grants.Allows(w.right, main_schema, w.table)};
    if (w.added_column) {
      // The job adds the column itself: a kept answer could be stale.
      auto has = database::ColumnExistsNow(db, main_schema, w.table, w.added_column);
      // A single unreadable column ends the whole check, so the caller gets either all verdicts or
      // none.
      if (!has) return Fail(fmt::Errorf("kolom %s.%s tidak terbaca: %w", w.table, w.added_column, has.error()));
      v.needed = !*has;
    }
    out.push_back(v);
  }
  return out;
}

void LogCoreWriteRights(database::Executor& db, const std::string& main_schema) {
  auto verdicts = CheckCoreWrites(db, main_schema);
  if (!verdicts) {
    // A failed check is only a log line here; the caller cannot tell, and start-up goes on.
    logger::Printf("⚠️ %v", verdicts.error());
    return;
  }
  for (const auto& v : *verdicts) {
    const std::string table = database::Qualified(main_schema, v.write.table);
    // Comes first because a missing right does not matter once the column is there. It is also the
    // one branch that prints added_column, which is set whenever `needed` is false.
    if (!v.needed) {
      logger::Printf("✅ Hak akses: %s tidak perlu %s pada %s (kolom %s sudah ada)", v.write.job, v.write.right, table,
                     v.write.added_column);
    } else if (v.allowed) {
      logger::Printf("✅ Hak akses: %s dapat berjalan (%s pada %s)", v.write.job, v.write.right, table);
    } else if (v.write.optional) {
      // An optional write the account may not make costs only that step, so the line does not
      // announce a failed job as the last branch does.
      logger::Printf("⚠️ Hak akses: %s berjalan tanpa langkah ini: akun tidak punya hak %s pada %s", v.write.job,
                     v.write.right, table);
    } else {
      logger::Printf("⚠️ Hak akses: %s akan berakhir error: akun tidak punya hak %s pada %s", v.write.job,
                     v.write.right, table);
    }
  }
}

Error CoreWriteFailed(std::string_view step, std::string_view right, const std::string& table, const Error& cause) {
  return fmt::Errorf("%s: perlu hak %s pada %s di database inti: %w", step, right, table, cause);
}

}  // namespace tarvik::service::report
