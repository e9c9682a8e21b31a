#include "internal/service/obox/obox_service.h"

#include <charconv>
#include <cmath>

#include "internal/service/obox/obox_tables.h"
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
std::string StrVal(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  return utils::PlainText(*it);
}

// A whole number; anything else counts as 0.
int Atoi(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return 0;
  return v;
}

std::string InList(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += i ? ",?" : "?";
  return out;
}

}  // namespace

std::string MonthName(int month) {
  static const char* names[] = {"Januari", "Februari", "Maret",     "April",   "Mei",      "Juni",
                                "Juli",    "Agustus",  "September", "Oktober", "November", "Desember"};
  if (month < 1 || month > 12) return "";
  return names[month - 1];
}

const std::vector<std::string>& MappingGroups(std::string_view tab) {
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
  std::string tahun_s = StrVal(body, "tahun"), bulan_s = StrVal(body, "bulan"), tanggal_s = StrVal(body, "tanggal");
  if (tahun_s.empty() || bulan_s.empty() || tanggal_s.empty())
    return Fail("Tahun, bulan, dan tanggal wajib diisi", ErrorKind::Invalid);
  int tahun = Atoi(tahun_s), bulan = Atoi(bulan_s), tanggal = Atoi(tanggal_s);
  if (bulan < 1 || bulan > 12) return Fail(fmt::Sprintf("Bulan tidak valid: %s", bulan_s), ErrorKind::Invalid);
  // The date names the report's tables and files: it must be a real day.
  if (!ValidDate(tahun, bulan, tanggal) || tahun < 1000)
    return Fail(fmt::Sprintf("Tanggal laporan tidak valid: %s-%s-%s", tahun_s, bulan_s, tanggal_s),
                ErrorKind::Invalid);
  std::string jenis = StrVal(body, "jenis_pelaporan");
  if (jenis.empty()) jenis = "0";
  if (jenis.size() != 1 || jenis[0] < '0' || jenis[0] > '3')
    return Fail(fmt::Sprintf("Jenis pelaporan tidak valid: %s", jenis), ErrorKind::Invalid);
  std::string dibuat_oleh = StrVal(body, "dibuat_oleh");
  if (dibuat_oleh.empty()) dibuat_oleh = "System";
  std::string nomor_surat = StrVal(body, "nomor_surat");
  // This route makes OBOX reports only, whatever kode_laporan the body names.
  const std::string kode = kKodeObox;

  std::string periode = fmt::Sprintf("%04d%02d%02d", tahun, bulan, tanggal);
  std::string nama = fmt::Sprintf("Pelaporan %d %s %d", tanggal, MonthName(bulan), tahun);
  std::string prefix = periode + "_" + jenis;

  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  const auto& lc = OboxLifecycle();
  std::string exists = fmt::Sprintf("Laporan dengan periode %s dan jenis pelaporan %s sudah ada.", periode, jenis);
  if (auto n = lc.CountReports(db, periode, jenis); n && *n > 0) return Fail(exists, ErrorKind::Conflict);

  auto insert = [&](database::Executor& ex) -> Result<int64_t> {
    auto id = lc.InsertReport(ex, {
                                      {"nama_laporan", nama},
                                      {"periode", periode},
                                      {"tahun", std::to_string(tahun)},
                                      {"bulan", std::to_string(bulan)},
                                      {"status_lapor", "Draft"},
                                      {"dibuat_oleh", dibuat_oleh},
                                      {"jenis_pelaporan", jenis},
                                      {"no_surat", nomor_surat},
                                      {"prefix_table", prefix},
                                  });
    if (!id) {
      logger::Printf("❌ [OBOX] Gagal insert status_pelaporan: %v", id.error());
      return Fail(id.error());
    }
    logger::Printf("✅ [OBOX] Laporan baru berhasil dibuat (ID: %d, Prefix: %s)", *id, prefix);
    return *id;
  };
  auto make = [&](const std::string& tmpl, const std::string& target) -> Status {
    auto r = db.Exec("CREATE TABLE " + target + " LIKE " + lc.TemplateTable(*ctx, tmpl));
    if (!r) {
      logger::Printf("⚠️ [OBOX] Gagal CREATE TABLE %s LIKE %s: %v", target, tmpl, r.error());
      return Fail(fmt::Errorf("gagal membuat tabel %s: %w", target, r.error()));
    }
    return {};
  };
  auto id = lc.Create(*ctx, prefix, exists, insert, make, nullptr);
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

Status OboxService::DeleteLaporan(int64_t id) {
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  auto& db = **conn;
  const auto& lc = OboxLifecycle();
  auto row = lc.FindReport(db, id, "prefix_table");
  if (!row || !*row || (**row)["prefix_table"].IsNull()) return Fail("Laporan tidak ditemukan", ErrorKind::NotFound);
  std::string prefix = (**row)["prefix_table"].Text();
  logger::Printf("🗑️ [OBOX] Menghapus laporan ID=%d (prefix: %s)...", id, prefix);
  if (lc.PrefixWellFormed(prefix)) {
    // The report's tables and the work tables its jobs made, all named by the prefix.
    std::string head = prefix + "_obx_";
    auto tables = db.Query(
        "SELECT TABLE_NAME AS t FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND LEFT(TABLE_NAME, ?) = ?",
        ctx->pelaporan_name, static_cast<int64_t>(head.size()), head);
    if (tables) {
      for (const auto& t : *tables) {
        std::string name = t["t"].Text();
        if (name.rfind(head, 0) != 0) continue;
        if (auto r = db.Exec("DROP TABLE IF EXISTS " + database::Qualified(ctx->pelaporan_name, name)); !r)
          logger::Printf("⚠️ [OBOX] Gagal menghapus tabel %s: %v", name, r.error());
      }
    }
  } else {
    logger::Printf("⚠️ [OBOX] Prefix laporan ID=%d tidak valid (%s): tabel tidak dihapus", id, prefix);
  }
  auto del = lc.DeleteReport(db, id);
  if (!del) {
    logger::Printf("❌ [OBOX] Gagal menghapus status_pelaporan ID=%d: %v", id, del.error());
    return Fail(del.error());
  }
  if (*del == 0) return Fail("Laporan tidak ditemukan", ErrorKind::NotFound);
  logger::Printf("✅ [OBOX] Berhasil menghapus laporan ID=%d dan seluruh tabel pelaporan terkait", id);
  return {};
}

Status OboxService::UpdateStatusLaporan(int64_t id, const std::string& status_lapor) {
  // The registry column takes these three; another text would be stored empty.
  if (status_lapor != "Draft" && status_lapor != "Belum Lapor" && status_lapor != "Sudah Lapor")
    return Fail(fmt::Sprintf("Status lapor tidak valid: %s", status_lapor), ErrorKind::Invalid);
  auto ctx = ctx_->Get();
  auto conn = report::Connection(*ctx);
  if (!conn) return Fail(conn.error());
  auto r = OboxLifecycle().UpdateReport(**conn, id, {{"status_lapor", status_lapor}});
  if (!r) return Fail(r.error());
  if (*r == 0) return Fail("Laporan tidak ditemukan", ErrorKind::NotFound);
  return {};
}

ordered_json OboxService::GetMapping() {
  ordered_json out = ordered_json::object();
  auto ctx = ctx_->Get();
  for (const char* tab : {"lq005", "lq006", "op001", "op002"}) {
    ordered_json list = ordered_json::array();
    const auto& groups = MappingGroups(tab);
    if (ctx->db) {
      std::vector<database::Param> args(groups.begin(), groups.end());
      auto rows = ctx->db->QueryV(
          "SELECT `id`, `kode_group` AS form, `kode_sandi` AS sandi_pos, COALESCE(`deskripsi`, '') AS deskripsi, "
          "COALESCE(`kode_perk`, '') AS kode_perk FROM " +
              database::Qualified(ctx->main_name, "obx_mapping") + " WHERE `kode_group` IN (" +
              InList(groups.size()) + ") ORDER BY `id`",
          args);
      if (rows) {
        for (const auto& r : *rows) {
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
  if (!rows.is_array()) return n;
  const std::string sql = "UPDATE " + database::Qualified(ctx->main_name, "obx_mapping") +
                          " SET `kode_perk` = ?, `deskripsi` = ? WHERE `id` = ? AND `kode_group` IN (" +
                          InList(groups.size()) + ")";
  for (const auto& row : rows) {
    if (!row.is_object()) continue;
    auto it = row.find("id");
    if (it == row.end() || it->is_null()) continue;
    double idf = std::trunc(utils::ToFloat64(*it));
    int64_t id = std::fabs(idf) < 9.2e18 ? static_cast<int64_t>(idf) : 0;
    std::vector<database::Param> args{StrVal(row, "kode_perk"), StrVal(row, "deskripsi"), id};
    args.insert(args.end(), groups.begin(), groups.end());
    if (auto r = (*conn)->ExecV(sql, args); r) {
      ++n;
    } else {
      logger::Printf("⚠️ [OBOX] Gagal update mapping id=%d: %v", id, r.error());
    }
  }
  return n;
}

}  // namespace tarvik::service::obox
