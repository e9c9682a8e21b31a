/*
 * Guards changes to reports marked as sent. CheckSentChange looks for a sent registry row matching
 * the target and lets the change through when there is none or when the request names that row's
 * prefix. Otherwise it returns a message for the user with a marked cause beneath it, which
 * IsSentRefusal later finds to recover the prefix.
 */
#include "internal/service/report/sent_report.h"

#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"

namespace tarvik::service::report {
namespace {

// The cause a refusal carries: the marker and the prefix to confirm.
constexpr std::string_view kSentMarker = "laporan-sudah-lapor:";

}  // namespace

Status CheckSentChange(database::Executor& db, const SentTarget& target, std::string_view confirmed,
                       std::string_view action, std::string_view user) {
  // A target that names no row passes without a query.
  if (target.codes.empty() || (target.id == 0 && target.prefix.empty())) return {};
  std::vector<database::Param> args;
  std::string in;
  for (const auto& c : target.codes) {
    in += in.empty() ? "?" : ",?";
    args.emplace_back(c);
  }
  std::string where;
  // A set id wins over the prefix, which is then ignored.
  if (target.id != 0) {
    where = "s.id = ?";
    args.emplace_back(target.id);
  } else {
    where = "s.prefix_table = ?";
    args.emplace_back(target.prefix);
  }
  args.emplace_back(std::string(kStatusSent));
  // Placeholders in the order of `args`: the codes, the row, the status.
  auto row = db.QueryRowV(
      "SELECT s.kode_laporan, s.periode, s.prefix_table FROM status_pelaporan s WHERE "
      "s.kode_laporan IN (" +
          in + ") AND " + where + " AND s.status_lapor = ? LIMIT 1",
      args);
  // A failed lookup stops the change, since the report may be a sent one.
  if (!row) return Fail(row.error());
  if (!*row) return {};
  const std::string kode = (**row)[0].Text(), periode = (**row)[1].Text(), prefix = (**row)[2].Text();
  const std::string title = ReportTitle(kode, periode);
  // A row without a prefix cannot be confirmed; otherwise an empty confirmation would equal it and
  // pass.
  if (!prefix.empty() && confirmed == prefix) {
    logger::Printf("⚠️ [LAPOR] %s laporan %s yang sudah dilaporkan (Sudah Lapor), dikonfirmasi oleh %s", action,
                   title, user.empty() ? "pengguna" : user);
    return {};
  }
  const std::string message = fmt::Sprintf(
      "Laporan %s sudah dilaporkan (Sudah Lapor): %s mengubah laporan yang sudah dikirim. Konfirmasi "
      "untuk melanjutkan",
      title, action);
  logger::Printf("❌ [LAPOR] %s laporan %s ditolak: laporan sudah dilaporkan dan tidak dikonfirmasi", action, title);
  // The cause reads, for example, "laporan-sudah-lapor:202401_0".
  return Fail(Error(message, Error(std::string(kSentMarker) + prefix, ErrorKind::Conflict)));
}

Status CheckSentDelete(database::Executor& db, std::vector<std::string> codes, int64_t id, const SentConfirm& confirm) {
  return CheckSentChange(db, {std::move(codes), "", id}, confirm.prefix, "Hapus", confirm.user);
}

bool IsSentRefusal(const Error& e, std::string* prefix) {
  // The marker may sit below wrapping errors, so the whole chain is walked. `*prefix` is left
  // untouched when none carries it.
  for (const Error* at = &e; at; at = at->Cause()) {
    if (!at->Message().starts_with(kSentMarker)) continue;
    if (prefix) *prefix = at->Message().substr(kSentMarker.size());
    return true;
  }
  return false;
}

}  // namespace tarvik::service::report
