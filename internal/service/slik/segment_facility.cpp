// The facility-side builders: F01 (credit), F06 (other facility), P01
// (guarantor) and A01 (collaterals).
#include <cmath>
#include <tuple>

#include "internal/service/slik/function_slik.h"
#include "internal/service/slik/segment_common.h"
#include "pkg/text/text.h"
#include "pkg/utils/value.h"

namespace tarvik::service::slik {

using database::Param;
using namespace seg;

namespace {

std::string Kolek(const std::string& raw) {
  std::string k = text::ToUpper(std::string(utils::TrimSpace(raw)));
  if (k == "1" || k == "L") return "1";
  if (k == "2" || k == "DP" || k == "DPK") return "2";
  if (k == "3" || k == "KL") return "3";
  if (k == "4" || k == "D") return "4";
  if (k == "5" || k == "M") return "5";
  return "1";
}

double Limit(const LoanRow& r) {
  double p = Num(r, "plafond");
  return p == 0 ? Num(r, "jml_pinjaman") : p;
}

// Date part of a collateral date text; "" for empty or zero dates.
std::string DatePart(std::string_view raw) {
  std::string s(utils::TrimSpace(raw));
  if (s.empty() || s.starts_with("0000")) return "";
  if (s.size() < 10) return s;
  return s.substr(0, 10);
}

std::string First(std::initializer_list<std::string> xs) {
  for (const auto& x : xs)
    if (!x.empty()) return x;
  return "";
}

}  // namespace

void FunctionSlik::InsertDataF01(const LoanRow& row, const std::string& status, const std::string& prefix, bool,
                                 double, const std::string&, const utils::DateTime& end) {
  std::string acct = AccountKey(row), cif = CustomerKey(row);
  std::string kolek = Kolek(Str(row, "kolektibilitas"));
  double baki = Num(row, "baki_debet");
  double tp = Num(row, "tunggakan_pokok"), tb = Num(row, "tunggakan_bunga");
  if (auto jt = utils::ParseFlexibleDate(Str(row, "tgl_jatuh_tempo")); jt) {
    bool due = std::tie(end.year, end.month, end.day) >= std::tie(jt->year, jt->month, jt->day);
    if (due) tp = baki;
  }
  int64_t hari = (tp == 0 && tb == 0) ? 0 : Trunc(Num(row, "lama_tunggakan"));
  double limit = Limit(row);
  std::string kondisi = Str(row, "slik_kode_kondisi");
  if (kondisi.empty()) {
    std::string st = text::ToUpper(status);
    kondisi = st == "HAPUSTAGIH" ? "04" : st == "LUNAS" ? "02" : "00";
  }
  std::string tgl_kondisi = kondisi == "00" ? "" : Norm(row, "tanggal_kondisi");
  std::string realisasi = Norm(row, "tgl_realisasi");
  std::string spk = Str(row, "no_spk");
  std::vector<Param> rec = {
      Param(acct), Param(cif), Param(Or(Str(row, "slik_kode_sifat_kredit"), "9")),
      Param(Or(Str(row, "slik_kode_jenis_kredit"), "01")), Param(Or(Str(row, "slik_kode_akad_pembiayaan"), "01")),
      Param(spk), Param(realisasi), Param(spk), Param(realisasi), Param(realisasi), Param(realisasi),
      Param(Norm(row, "tgl_jatuh_tempo")), Param(Or(Str(row, "slik_kode_kategori_debitur"), "10")),
      Param(Str(row, "slik_kode_jenis_penggunaan")), Param(Str(row, "slik_kode_orientasi_penggunaan")),
      Param(Str(row, "slik_kode_sektor_ekonomi")), Param(Str(row, "slik_kode_kab_penggunaan")),
      Param(Or(Str(row, "slik_kode_valuta"), "IDR")), Param(Num(row, "suku_bunga_per_tahun")),
      Param(Or(Str(row, "slik_kode_jenis_suku_bunga"), "1")),
      Param(Or(Str(row, "slik_kode_program_pemerintah"), "00")), Param(Str(row, "take_over_dari")), Param("01"),
      Param(limit), Param(limit), Param(limit), Param(baki), Param(baki), Param(kolek),
      Param(Norm(row, "tgl_mulai_macet")), Param(Str(row, "slik_kode_sebab_macet")), Param(tp), Param(tb),
      Param(hari), Param(int64_t{text::ToUpper(Str(row, "reschedulling")) == "Y" ? 1 : 0}),
      Param(Str(row, "slik_kode_cara_restrukturisasi")), Param(kondisi), Param(tgl_kondisi),
      Param(sanitize(Str(row, "slik_keterangan"))), Param(Str(row, "kode_kantor_kredit")),
      Param(baki == 0 ? "U" : "C")};
  append(F01, prefix, std::move(rec));
}

void FunctionSlik::InsertDataF06(const LoanRow& row, const std::string&, const std::string& prefix, bool, double,
                                 const std::string&, const utils::DateTime&) {
  std::string k = text::ToUpper(std::string(utils::TrimSpace(Str(row, "kolektibilitas"))));
  double baki = Num(row, "baki_debet");
  std::vector<Param> rec = {Param(AccountKey(row)), Param(CustomerKey(row)), Param(Norm(row, "tgl_realisasi")),
                            Param(Norm(row, "tgl_jatuh_tempo")), Param(Num(row, "suku_bunga_per_tahun")),
                            Param(Limit(row)), Param(baki), Param(baki), Param((k == "M" || k == "5") ? "5" : "1"),
                            Param(Norm(row, "tgl_mulai_macet")), Param(Str(row, "slik_kode_sebab_macet")),
                            Param(Num(row, "tunggakan_pokok")), Param(Trunc(Num(row, "lama_tunggakan"))),
                            Param(sanitize(Str(row, "slik_keterangan"))), Param(Str(row, "kode_kantor_kredit"))};
  append(F06, prefix, std::move(rec));
}

void FunctionSlik::InsertDataP01(const LoanRow& row, const std::string& prefix, const utils::DateTime& end,
                                 double balance) {
  if (Str(row, "penjamin").empty()) return;
  std::string op = balance == 0 ? "D" : RealisasiCode(row, end);
  double share = Num(row, "slik_persentasi_penjamin");
  if (share < 0) share = 0;
  if (share > 100) share = 100;
  std::vector<Param> rec = {Param("D"), Param(CustomerKey(row)), Param(AccountKey(row)),
                            Param(Cut(Str(row, "identitas_penjamin"), 25)),
                            Param(Str(row, "slik_kode_identitas_penjamin")), Param(sanitize(Str(row, "penjamin"))),
                            Param(Str(row, "nama_lengkap_penjamin")), Param(Str(row, "slik_kode_gol_penjamin")),
                            Param(Str(row, "alamat_penjamin")),
                            Param(std::to_string(static_cast<int64_t>(std::nearbyint(share)))),
                            Param(Str(row, "slik_keterangan_penjamin")), Param(Str(row, "kode_kantor_kredit")),
                            Param(op)};
  append(P01, prefix, std::move(rec));
}

void FunctionSlik::appendA01Record(const LoanRow& row, const std::string& acct, const std::string& cif,
                                   double balance, const PreloadA01Item& g, const std::string& facility,
                                   const std::string& prefix, int pos) {
  auto t = [](const std::string& s) { return std::string(utils::TrimSpace(s)); };
  std::string reg = cleanCode(g.SlikAgunanID);
  if (reg.empty()) reg = cleanCode(g.AgId);
  if (reg.empty()) reg = "AG" + acct + std::to_string(pos);
  reg = Cut(reg, 30);
  std::string tgl_ikat = First({DatePart(g.TglIkat), DatePart(Str(row, "tgl_realisasi")), DatePart(g.TglReg)});
  double ljk = 0;
  for (double x : {g.AgPel, g.AgBank, g.AgNilai, g.Taks, g.Njop})
    if (x != 0) {
      ljk = x;
      break;
    }
  if (ljk == 0) ljk = balance;
  std::vector<Param> rec = {
      Param(reg), Param(acct), Param(cif.empty() ? acct : cif), Param(facility), Param(Or(t(g.StAg), "1")),
      Param(Or(First({t(g.JnsAg), t(g.KdJnsAg), t(g.IkatDet)}), "99")), Param(g.Prk), Param(Cut(t(g.Lmb), 2)),
      Param(Cut(Or(t(g.JnsIkat), "06"), 2)), Param(tgl_ikat),
      Param(sanitize(First({t(g.NmPmlk), t(g.Pmlk), Str(row, "nama_nasabah")}))),
      Param(sanitize(Or(First({t(g.BktMlk), t(g.Bkt)}), "-"))),
      Param(sanitize(Or(First({t(g.AlmAg), t(g.Alm), Str(row, "alamat")}), "-"))),
      Param(Cut(Or(First({t(g.Kab), Str(row, "kode_kab")}), "0100"), 4)), Param(g.Njop), Param(ljk),
      Param(First({DatePart(g.TglNilaiLjk), DatePart(g.TglPenilaian), tgl_ikat})), Param(g.AgInd), Param(g.NmInd),
      Param(DatePart(g.TglNilaiInd)), Param(Or(t(g.StPari), "T")), Param(g.PrsPari),
      Param(Cut(Or(t(g.StJt), "T"), 1)), Param(Cut(Or(First({t(g.Dia), t(g.Asur)}), "T"), 1)),
      Param(sanitize(g.Ket)), Param(Cut(Or(First({t(g.KdKtr), Str(row, "kode_kantor")}), "001"), 3))};
  append(A01, prefix, std::move(rec));
}

int FunctionSlik::InsertDataA01(const LoanRow& row, const std::string&, const std::string& facility, bool,
                                double balance, const std::string& prefix, const utils::DateTime&) {
  std::string acct = AccountKey(row), cif = CustomerKey(row);
  std::string R = Str(row, "no_rekening"), C = cleanCode(R);
  std::vector<PreloadA01Item> items;
  bool loaded;
  {
    std::shared_lock lock(cache_mu_);
    loaded = agunan_loaded_;
    if (loaded) {
      std::string slik = Str(row, "no_rekening_slik");
      for (const std::string& k : {C, acct, R, slik.empty() ? std::string() : cleanCode(slik), slik}) {
        if (k.empty()) continue;
        auto it = agunan_cache_.find(k);
        if (it != agunan_cache_.end() && !it->second.empty()) {
          items = it->second;
          break;
        }
      }
    }
  }
  if (!loaded) {
    initSchemaMetadata();
    std::string col;
    bool relasi;
    {
      std::shared_lock lock(schema_mu_);
      col = col_rek_agunan_;
      relasi = has_relasi_;
    }
    auto n = names();
    if (!n.db) return 0;
    std::string c2;
    for (char ch : C)
      if (ch != '.' && ch != '-') c2.push_back(ch);
    std::string own = "(" + col + " = ? OR " + col + " = ? OR " + col + " = ?)";
    std::string sql = std::string("SELECT ") +
                      "ka.tgl_register, ka.slik_agunan_id, ka.slik_status_agunan, ka.slik_kode_jenis_agunan, "
                      "ka.slik_peringkat, ka.slik_kode_lembaga_pemeringkat, ka.slik_kode_jenis_pengikatan, "
                      "ka.slik_tgl_pengikatan, ka.pemilik_agunan, ka.bukti_milik, ka.alamat_agunan, "
                      "ka.slik_kode_kab_lokasi, ka.nilai_njop_detail, ka.nilai_taksasi_detail, ka.nilai_agunan_bank, "
                      "ka.nilai_agunan, ka.nilai_agunan_penilai, ka.slik_tgl_penilian_ljk, ka.penilai_independen, "
                      "ka.tgl_penilaian, ka.slik_status_paripasu, ka.paripasu, ka.slik_status_joint, ka.asuransi, "
                      "ka.slik_keterangan, ka.slik_nama_pemilik, ka.slik_alamat_agunan, ka.slik_bukti_kepemilikan, "
                      "ka.slik_nilai_agunan_pelapor, ka.slik_nilai_agunan_independen, "
                      "ka.slik_tgl_penilaian_independen, ka.slik_nama_penilai_independen, ka.kode_kantor, "
                      "ka.agunan_id, ka.kode_jenis_agunan, ka.ikatan_agunan_detail, ka.slik_persentase_paripasu, "
                      "ka.slik_diasuransikan FROM " +
                      database::Qualified(n.utama, "kre_agunan") + " ka";
    Result<database::Rows> rows;
    std::string kind =
        " AND (COALESCE(ka.slik_kode_jenis_agunan, '') <> '' OR COALESCE(ka.kode_jenis_agunan, '') <> '' OR "
        "COALESCE(ka.jenis_agunan_detail, '') <> '' OR ka.agunan_id IS NOT NULL)";
    if (relasi) {
      sql += " LEFT JOIN " + database::Qualified(n.utama, "kre_agunan_relasi") +
             " kar ON kar.agunan_id = ka.agunan_id WHERE ((kar.no_rekening = ? OR kar.no_rekening = ? OR "
             "kar.no_rekening = ?) OR " +
             own + ")" + kind + " ORDER BY ka.agunan_id, kar.no_rekening";
      rows = n.db->Query(sql, R, c2, acct, R, c2, acct);
    } else {
      sql += " WHERE " + own + kind + " ORDER BY ka.agunan_id";
      rows = n.db->Query(sql, R, c2, acct);
    }
    if (!rows) return 0;
    int pos = 0;
    for (const auto& r : *rows) {
      PreloadA01Item g;
      auto s = [&](size_t i) { return utils::ToString(r[i]); };
      auto d = [&](size_t i) { return utils::ToFloat64(r[i]); };
      g.TglReg = s(0); g.SlikAgunanID = s(1); g.StAg = s(2); g.JnsAg = s(3); g.Prk = s(4); g.Lmb = s(5);
      g.JnsIkat = s(6); g.TglIkat = s(7); g.Pmlk = s(8); g.Bkt = s(9); g.Alm = s(10); g.Kab = s(11);
      g.Njop = d(12); g.Taks = d(13); g.AgBank = d(14); g.AgNilai = d(15); g.AgPnl = d(16);
      g.TglNilaiLjk = s(17); g.PnlInd = s(18); g.TglPenilaian = s(19); g.StPari = s(20); g.Pari = d(21);
      g.StJt = s(22); g.Asur = s(23); g.Ket = s(24); g.NmPmlk = s(25); g.AlmAg = s(26); g.BktMlk = s(27);
      g.AgPel = d(28); g.AgInd = d(29); g.TglNilaiInd = s(30); g.NmInd = s(31); g.KdKtr = s(32); g.AgId = s(33);
      g.KdJnsAg = s(34); g.IkatDet = s(35); g.PrsPari = d(36); g.Dia = s(37);
      appendA01Record(row, acct, cif, balance, g, facility, prefix, ++pos);
    }
    return pos;
  }
  int pos = 0;
  for (const auto& g : items) appendA01Record(row, acct, cif, balance, g, facility, prefix, ++pos);
  return pos;
}

}  // namespace tarvik::service::slik
