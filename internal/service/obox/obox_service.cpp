/*
 * Checks a report request, turns it into a period and prefix, and leaves making, deleting and
 * re-marking reports to the shared OboxLifecycle(). The account mapping is handled here directly,
 * with SQL on obx_mapping. MappingGroups ties both mapping operations together: a tab's kode_group
 * values decide which rows are listed and which an update may touch. Request values pass through
 * BodyText first, and the date parts then through Atoi, so later checks see plain text and whole
 * numbers.
 */
#include "internal/service/obox/obox_service.h"

#include <charconv>
#include <cmath>

#include "internal/service/obox/obox_tables.h"
#include "internal/service/report/period.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"
#include "pkg/utils/value.h"

namespace tarvik::service::obox {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// A body value as text: absent or null "", a string as sent, anything else in
// its plain printed form.
std::string BodyText(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  return utils::PlainText(*it);
}

// A whole number; anything else counts as 0.
int Atoi(std::string_view s) {
  // from_chars accepts a minus but no plus, so a leading plus is dropped: "+7" reads as 7, and a
  // lone "+" becomes empty and gives 0.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be used up: "07" gives 7, while "12a" stops at the letter and gives 0, as
  // does a number too large for int.
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return 0;
  return v;
}

// Placeholders for a bound IN list: 3 gives "?,?,?". Zero gives an empty text, which IN () would
// not accept, so callers need at least one group.
std::string InList(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += i ? ",?" : "?";
  return out;
}

}  // namespace

std::string MonthName(int month) { return report::MonthName(month); }

const std::vector<std::string>& MappingGroups(std::string_view tab) {
  // Static, so the returned references stay valid after the call. Tab lq006 has two groups because
  // its worker reads accounts from LQ00601 and the core capital weights from LQ00602.
  static const std::vector<std::string> op001 = {"OP001"}, op002 = {"OP002"}, lq005 = {"LQ005"},
                                        lq006 = {"LQ00601", "LQ00602"}, none;
  if (tab == "op001") return op001;
  if (tab == "op002") return op002;
  if (tab == "lq005") return lq005;
  if (tab == "lq006") return lq006;
  return none;
}

OboxService::OboxService(std::shared_ptr<report::ContextHolder> ctx, std::shared_ptr<SysParamService> sys_param)
    : ctx_(std::move(ctx)), sys_param_(std::move(sys_param)) {}

Result<ordered_json> OboxService::CreateLaporan(const json& body) {
  if (!body.is_object()) return Fail("Payload JSON tidak valid", ErrorKind::Invalid);
  std::string tahun_s = BodyText(body, "tahun"), bulan_s = BodyText(body, "bulan"),
              tanggal_s = BodyText(body, "tanggal");
  if (tahun_s.empty() || bulan_s.empty() || tanggal_s.empty())
    return Fail("Tahun, bulan, dan tanggal wajib diisi", ErrorKind::Invalid);
  int tahun = Atoi(tahun_s), bulan = Atoi(bulan_s), tanggal = Atoi(tanggal_s);
  // Text that is no number arrives as 0 from Atoi and is refused by this range, while the message
  // shows the text as it was sent.
  if (bulan < 1 || bulan > 12) return Fail(fmt::Sprintf("Bulan tidak valid: %s", bulan_s), ErrorKind::Invalid);
  // The date names the report's tables and files: it must be a real day.
  if (!ValidDate(tahun, bulan, tanggal) || tahun < 1000)
    return Fail(fmt::Sprintf("Tanggal laporan tidak valid: %s-%s-%s", tahun_s, bulan_s, tanggal_s), ErrorKind::Invalid);
  std::string jenis = BodyText(body, "jenis_pelaporan");
  if (jenis.empty()) jenis = "0";
  // One digit from 0 to 3, because it ends the prefix and must fit the pattern given to
  // OboxLifecycle().
  if (jenis.size() != 1 || jenis[0] < '0' || jenis[0] > '3')
    return Fail(fmt::Sprintf("Jenis pelaporan tidak valid: %s", jenis), ErrorKind::Invalid);
  std::string dibuat_oleh = BodyText(body, "dibuat_oleh");
  if (dibuat_oleh.empty()) dibuat_oleh = "System";
  std::string nomor_surat = BodyText(body, "nomor_surat");
  // This route makes OBOX reports only, whatever kode_laporan the body names.
  const std::string kode = kKodeObox;

  // Zero padding keeps the period at eight digits: 2024, 3 and 5 give "20240305", and with the
  // default jenis the prefix becomes "20240305_0".
  std::string periode = fmt::Sprintf("%04d%02d%02d", tahun, bulan, tanggal);
  std::string nama = fmt::Sprintf("Pelaporan %d %s %d", tanggal, MonthName(bulan), tahun);
  std::string prefix = periode + "_" + jenis;

  report::Lifecycle::TemplateReport created{
      .periode = periode,
      .jenis = jenis,
      .prefix = prefix,
      .row = {{"nama_laporan", nama},
              {"tahun", std::to_string(tahun)},
              {"bulan", std::to_string(bulan)},
              {"dibuat_oleh", dibuat_oleh},
              {"no_surat", nomor_surat}},
      .make_failed_log = "⚠️ [OBOX] Gagal CREATE TABLE %s LIKE %s: %v",
  };
  auto id = OboxLifecycle().CreateFromTemplates(*ctx_->Get(), created);
  if (!id) return Fail(id.error());
  ordered_json out;
  out["id"] = *id;
  out["kode_laporan"] = kode;
  out["nama_laporan"] = nama;
  out["periode"] = periode;
  out["jenis_pelaporan"] = jenis;
  out["nomor_surat"] = nomor_surat;
  return out;
}

Status OboxService::DeleteLaporan(int64_t id, const report::SentConfirm& confirm) {
  return OboxLifecycle().DeleteWithTables(
      *ctx_->Get(), id,
      {.table_head = "obx_",
       .done_log = "✅ [OBOX] Berhasil menghapus laporan ID=%d dan seluruh tabel pelaporan terkait",
       .read_error_is_missing = true},
      confirm);
}

Status OboxService::UpdateStatusLaporan(int64_t id, const std::string& status_lapor) {
  return OboxLifecycle().UpdateStatus(*ctx_->Get(), id, status_lapor);
}

ordered_json OboxService::GetMapping() {
  ordered_json out = ordered_json::object();
  auto ctx = ctx_->Get();
  for (const char* tab : {"lq005", "lq006", "op001", "op002"}) {
    ordered_json list = ordered_json::array();
    const auto& groups = MappingGroups(tab);
    // Without a connection the tab still gets its key with an empty list, so the reply has the
    // same four keys either way.
    if (ctx->db) {
      std::vector<database::Param> args(groups.begin(), groups.end());
      auto rows = ctx->db->QueryV(
          "SELECT `id`, `kode_group` AS form, `kode_sandi` AS sandi_pos, COALESCE(`deskripsi`, '') AS deskripsi, "
          "COALESCE(`kode_perk`, '') AS kode_perk FROM " +
              database::Qualified(ctx->main_name, "obx_mapping") + " WHERE `kode_group` IN (" + InList(groups.size()) +
              ") ORDER BY `id`",
          args);
      if (rows) {
        for (const auto& r : *rows) {
          // A row without kode_sandi is left out; a null deskripsi or kode_perk was already turned
          // into "" by the query.
          if (r["sandi_pos"].IsNull()) continue;
          ordered_json o;
          o["id"] = r["id"].AsInt();
          o["form"] = r["form"].Text();
          o["sandi_pos"] = r["sandi_pos"].Text();
          o["deskripsi"] = r["deskripsi"].Text();
          o["kode_perk"] = r["kode_perk"].Text();
          list.push_back(std::move(o));
        }
      }
    }
    out[tab] = std::move(list);
  }
  return out;
}

Result<int64_t> OboxService::UpdateMapping(std::string_view tab, const json& rows) {
  const auto& groups = MappingGroups(tab);
  if (groups.empty()) return Fail(fmt::Sprintf("Tab '%s' tidak dikenali", tab), ErrorKind::Invalid);
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  int64_t n = 0;
  // Anything but an array updates nothing and gives 0 rather than an error, though an unknown tab
  // or a missing connection has been refused by then.
  if (!rows.is_array()) return n;
  const std::string sql = "UPDATE " + database::Qualified(ctx->main_name, "obx_mapping") +
                          " SET `kode_perk` = ?, `deskripsi` = ? WHERE `id` = ? AND `kode_group` IN (" +
                          InList(groups.size()) + ")";
  for (const auto& row : rows) {
    if (!row.is_object()) continue;
    auto it = row.find("id");
    if (it == row.end() || it->is_null()) continue;
    double idf = std::trunc(utils::ToFloat64(*it));
    // Fractions were cut, so 7.9 means id 7. The bound lies just under the int64_t limit, since
    // casting a larger double is undefined; NaN fails the comparison too and becomes 0.
    int64_t id = std::fabs(idf) < 9.2e18 ? static_cast<int64_t>(idf) : 0;
    // The order must follow the placeholders: kode_perk, deskripsi, id, then the groups. A field
    // the row leaves out is written as "", clearing what was stored.
    std::vector<database::Param> args{BodyText(row, "kode_perk"), BodyText(row, "deskripsi"), id};
    args.insert(args.end(), groups.begin(), groups.end());
    if (auto r = (*conn)->ExecV(sql, args); r) {
      // Counts statements that ran, even when no row matched. A failed one is logged and the loop
      // goes on, so the updates before it are not undone here.
      ++n;
    } else {
      logger::Printf("⚠️ [OBOX] Gagal update mapping id=%d: %v", id, r.error());
    }
  }
  return n;
}

}  // namespace tarvik::service::obox
