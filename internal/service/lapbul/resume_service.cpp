#include "internal/service/lapbul/resume_service.h"

#include <cctype>
#include <cmath>

#include "internal/service/acc_service.h"
#include "internal/service/lapbul/lapbul_service.h"
#include "internal/service/lapbul/line_codes.h"
#include "internal/service/lapbul/worker_helper.h"
#include "internal/service/report/table_access.h"
#include "internal/service/sys_param_service.h"
#include "pkg/utils/rounding.h"
#include "pkg/errors/format.h"
#include "pkg/text/text.h"

namespace tarvik::service::lapbul {

using database::Param;

namespace {

// The first n characters of a UTF-8 text, or "" when it has fewer.
std::string FirstChars(const std::string& s, size_t n) {
  size_t count = 0, i = 0;
  while (i < s.size() && count < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    i += c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
    ++count;
  }
  return count == n ? s.substr(0, std::min(i, s.size())) : std::string();
}

std::string Digits(std::string_view s) {
  std::string d;
  for (char c : s)
    if (std::isdigit(static_cast<unsigned char>(c))) d.push_back(c);
  return d;
}

// A period (six digits) stands for its month end; any other text is passed on
// as it came. The balances are kept per day, so a period would load none.
std::string ReportDate(std::string_view tanggal) {
  const std::string digits = Digits(tanggal);
  if (digits.size() == 6) {
    if (auto eom = ParseEndOfMonth(digits)) return eom->date;
  }
  return std::string(tanggal);
}

}  // namespace

LapbulResumeService::LapbulResumeService(std::shared_ptr<report::ContextHolder> ctx,
                                         std::shared_ptr<SysParamService> sys_param, std::shared_ptr<AccService> acc)
    : ctx_(std::move(ctx)), sys_param_(std::move(sys_param)), acc_(std::move(acc)) {}

std::string LapbulResumeService::ParamValue(std::string_view key) const {
  return sys_param_ ? sys_param_->GetVal(key) : std::string();
}

Result<ResumeFigures> LapbulResumeService::GetResume(std::string_view prefix, std::string_view kode_kantor) {
  std::string k(text::Trim(kode_kantor));
  if (k.empty()) k = "000";
  for (char c : prefix) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
      return Fail(fmt::Sprintf("prefix tabel tidak valid: %s", prefix), ErrorKind::Invalid);
  }
  auto ctx = ctx_->Get();
  // Only a registered report's tables are read; any other prefix shows zeros.
  const bool usable = ctx->db && (prefix.empty() || LapbulLifecycle().CheckPrefix(*ctx->db, prefix).has_value());

  auto ledger = [&](const char* base, const char* sandi_pos) -> double {
    if (!usable) return 0;
    std::string name = prefix.empty() ? std::string(base) : std::string(prefix) + "_" + base;
    auto row =
        ctx->db->QueryRow("SELECT COALESCE(SUM(jumlah), 0) FROM " + database::Qualified(ctx->pelaporan_name, name) +
                              " WHERE sandi_pos = ? AND sandi_kantor = ?",
                          sandi_pos, k);
    return row && *row ? (**row)[0].AsDouble() : 0;
  };
  // The detail forms hold every office's rows: "000" sums them all.
  auto detail = [&](const char* base, const char* column) -> double {
    if (!usable) return 0;
    std::string name = prefix.empty() ? std::string(base) : std::string(prefix) + "_" + base;
    std::string sql = "SELECT COALESCE(SUM(" + database::Quote(column) + "), 0) FROM " +
                      database::Qualified(ctx->pelaporan_name, name);
    std::vector<Param> args;
    if (k != "000") {
      sql += " WHERE sandi_kantor = ?";
      args.emplace_back(k);
    }
    auto row = ctx->db->QueryRowV(sql, args);
    return row && *row ? (**row)[0].AsDouble() : 0;
  };

  return ResumeFigures{
      {"total_aset", ledger("lbi_2018_01", kPosAset)},
      {"total_liabilitas", ledger("lbi_2018_01", kPosLiabilitas)},
      {"total_ekuitas", ledger("lbi_2018_01", kPosEkuitas)},
      {"laba_rugi", ledger("lbi_2018_01", kPosLabaTahunBerjalan)},
      {"total_pendapatan", ledger("lbi_2018_02", kPosLabaBersih)},
      {"kredit", detail("lbi_2018_06", "baki_debet")},
      {"ckpn", detail("lbi_2018_06", "cad_kerugian_penurunan")},
      {"pyad", detail("lbi_2018_06", "pbyad")},
      {"tabungan", detail("lbi_2018_11", "nominal")},
      {"deposito", detail("lbi_2018_12", "nominal")},
  };
}

Result<ResumeFigures> LapbulResumeService::GetResumeCore(std::string_view periode, std::string_view kode_kantor) {
  auto ctx = ctx_->Get();
  const std::string tanggal = ReportDate(periode);
  // Inter-office accounts: AKA and AKP by their three-character group only.
  std::string aka = FirstChars(text::Trim(ParamValue("ACC_KODE_PERK_AKA")), 3);
  std::string akp = FirstChars(text::Trim(ParamValue("ACC_KODE_PERK_AKP")), 3);
  std::string biaya = text::Trim(ParamValue("ACC_KODE_PERK_BIAYA_BUNGA_AK"));
  std::string pend = text::Trim(ParamValue("ACC_KODE_PERK_PEND_BUNGA_AK"));

  std::string lr;
  if (ctx->db) {
    auto row = ctx->db->QueryRow("SELECT kode_perk FROM " + database::Qualified(ctx->main_name, "perkiraan") +
                                 " WHERE type_perk = 'LABA RUGI' LIMIT 1");
    if (row && *row && !(**row)[0].IsNull()) lr = (**row)[0].Text();
  }

  const std::string k(text::Trim(kode_kantor));
  SaldoSnapshotPtr snap;
  if (acc_) {
    if (auto loaded = acc_->Load(tanggal)) snap = *loaded;
  }
  auto B = [&](const std::string& code) { return code.empty() || !snap ? 0.0 : snap->GetSaldo(code, k); };

  const double b1 = B("1"), b2 = B("2"), b3 = B("3"), b4 = B("4"), b5 = B("5"), b6 = B("6");
  const double b_aka = B(aka), b_akp = B(akp), b_lr = B(lr), b_biaya = B(biaya), b_pend = B(pend);
  const bool whole_bank = k.empty();

  return ResumeFigures{
      {"total_aset", whole_bank ? utils::RoundCents(b1 - b_aka) : utils::RoundCents(b1)},
      {"total_aka", utils::RoundCents(b_aka)},
      {"total_pend_aka", utils::RoundCents(b_pend)},
      {"total_biaya_aka", utils::RoundCents(b_biaya)},
      {"total_akp", utils::RoundCents(b_akp)},
      {"total_liabilitas", whole_bank ? utils::RoundCents(b2 - utils::RoundCents(b_akp)) : utils::RoundCents(b2)},
      {"total_ekuitas", utils::RoundCents(b3 - b_lr + (b4 - b5 - b6))},
      {"laba_rugi", utils::RoundCents(b4 - b5 - b6)},
      {"kredit", getSumFromRE(*ctx, "kre", "saldo_bank", k, tanggal)},
      {"ckpn", getSumFromRE(*ctx, "kre", "nilai_ckpn", k, tanggal)},
      {"pyad", getSumFromRE(*ctx, "kre", "saldo_pyad", k, tanggal)},
      {"tabungan", getSumFromRE(*ctx, "tab", "saldo_akhir", k, tanggal)},
      {"deposito", getSumFromRE(*ctx, "dep", "saldo_akhir", k, tanggal)},
  };
}

double LapbulResumeService::getSumFromRE(const report::DbContext& ctx, std::string_view kind, std::string_view column,
                                         std::string_view kode_kantor, std::string_view tanggal) {
  if (!ctx.db) return 0;
  std::string master;
  if (kind == "kre")
    master = "kredit";
  else if (kind == "tab")
    master = "tabung";
  else if (kind == "dep")
    master = "deposito";
  else
    return 0;

  // Unlike the shared variant test, an unset variant means the second generation here.
  std::string varian = ParamValue("LBI_VARIAN_PQA");
  if (varian.empty()) varian = "PQA Gen 2";
  const bool gen2 = text::EqualFold(varian, "PQA Gen 2");

  const std::string digits = Digits(ReportDate(tanggal));
  if (digits.size() < 8) return 0;
  const std::string yyyy = digits.substr(0, 4), mm = digits.substr(4, 2), dd = digits.substr(6, 2);

  std::vector<Param> args;
  report::TableRef data;
  std::string where;
  if (gen2) {
    data = {ctx.main_name, master + "_history"};
    where = " WHERE h.tanggal = ?";
    args.emplace_back(yyyy + "-" + mm + "-" + dd);
  } else {
    bool re_folder = text::EqualFold(text::Trim(ParamValue("LBI_METODE_PERHITUNGAN")), "RE Folder");
    std::string db = re_folder ? ctx.main_name + "_re" : ctx.main_name;
    data = {db, master + "_" + yyyy.substr(2) + mm + dd};
  }
  std::string k(kode_kantor);
  if (!k.empty() && k != "000") {
    where += where.empty() ? " WHERE " : " AND ";
    where += "kk.sandi_cabang = ?";
    args.emplace_back(k);
  }
  // The snapshot may lie in a database of another collation than the core's.
  const std::string key =
      report::InKeySetOf(*ctx.db, {ctx.main_name, master}, "no_rekening", data, "no_rekening", "h.no_rekening");
  std::string sql = "SELECT COALESCE(SUM(h." + database::Quote(column) + "), 0) FROM " + data.Qualified() + " h JOIN " +
                    database::Qualified(ctx.main_name, master) + " m ON m.no_rekening = " + key + " JOIN " +
                    database::Qualified(ctx.main_name, "app_kode_kantor") + " kk ON kk.kode_kantor = m.kode_kantor" +
                    where;
  auto row = ctx.db->QueryRowV(sql, args);
  return row && *row ? (**row)[0].AsDouble() : 0;
}

}  // namespace tarvik::service::lapbul
