#include "internal/service/report/sent_report.h"

#include <array>

#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"

namespace tarvik::service::report {
namespace {

// The cause a refusal carries: the marker and the prefix to confirm.
constexpr std::string_view kSentMarker = "laporan-sudah-lapor:";

}  // namespace

std::string ReportTitle(std::string_view kode_laporan, std::string_view periode) {
  static constexpr std::array<const char*, 12> kMonths = {"Januari",   "Februari", "Maret",    "April",
                                                          "Mei",       "Juni",     "Juli",     "Agustus",
                                                          "September", "Oktober",  "November", "Desember"};
  std::string module(kode_laporan);
  for (char& c : module)
    if (c == '_') c = ' ';
  auto digits = [&](size_t from, size_t n) {
    if (periode.size() < from + n) return -1;
    int v = 0;
    for (size_t i = from; i < from + n; ++i) {
      if (periode[i] < '0' || periode[i] > '9') return -1;
      v = v * 10 + (periode[i] - '0');
    }
    return v;
  };
  const int month = digits(4, 2);
  if ((periode.size() != 6 && periode.size() != 8) || digits(0, 4) < 0 || month < 1 || month > 12)
    return module + " periode " + std::string(periode);
  std::string when = std::string(kMonths[month - 1]) + " " + std::string(periode.substr(0, 4));
  if (periode.size() == 8 && digits(6, 2) > 0) when = std::to_string(digits(6, 2)) + " " + when;
  return module + " " + when;
}

std::string ReportTitleOfPrefix(std::string_view kode_laporan, std::string_view prefix) {
  size_t n = 0;
  while (n < prefix.size() && prefix[n] >= '0' && prefix[n] <= '9') ++n;
  const bool dated = (n == 6 || n == 8) && (n == prefix.size() || prefix[n] == '_');
  return ReportTitle(kode_laporan, dated ? prefix.substr(0, n) : prefix);
}

Status CheckSentChange(database::Executor& db, const SentTarget& target, std::string_view confirmed,
                       std::string_view action, std::string_view user) {
  if (target.codes.empty() || (target.id == 0 && target.prefix.empty())) return {};
  std::vector<database::Param> args;
  std::string in;
  for (const auto& c : target.codes) {
    in += in.empty() ? "?" : ",?";
    args.emplace_back(c);
  }
  std::string where;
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
  if (!row) return Fail(row.error());
  if (!*row) return {};
  const std::string kode = (**row)[0].Text(), periode = (**row)[1].Text(), prefix = (**row)[2].Text();
  const std::string title = ReportTitle(kode, periode);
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
  return Fail(Error(message, Error(std::string(kSentMarker) + prefix, ErrorKind::Conflict)));
}

Status CheckSentDelete(database::Executor& db, std::vector<std::string> codes, int64_t id, const SentConfirm& confirm) {
  return CheckSentChange(db, {std::move(codes), "", id}, confirm.prefix, "Hapus", confirm.user);
}

bool IsSentRefusal(const Error& e, std::string* prefix) {
  for (const Error* at = &e; at; at = at->Cause()) {
    if (!at->Message().starts_with(kSentMarker)) continue;
    if (prefix) *prefix = at->Message().substr(kSentMarker.size());
    return true;
  }
  return false;
}

}  // namespace tarvik::service::report
