// The batch writer of the segment builder: one multi-row INSERT … ON DUPLICATE
// KEY UPDATE per segment buffer, written at 1000 rows by the builders and at the
// end by FlushAll. Records are numbered as they enter a buffer, in the order of
// the computation's source; the batches of one segment are written in the
// order they were cut, those of different segments side by side.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>

#include "internal/service/report/batch_writer.h"
#include "internal/service/slik/function_slik.h"
#include "internal/service/slik/segment_common.h"
#include "pkg/database/server_errors.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"
#include "pkg/utils/calendar.h"
#include "pkg/utils/value.h"

namespace tarvik::service::slik {
namespace {

constexpr size_t kBatchRows = 1000;
// How far ahead of the earliest row still being built a row's records may wait
// to join the buffers.
constexpr int64_t kRowsAhead = 8 * kBatchRows;

enum class Kind { Bound, NullIf, Fixed };
struct Col {
  const char* name;
  Kind kind = Kind::Bound;
  const char* fixed = nullptr;  // SQL literal for Fixed
};
struct Segment {
  const char* code;
  const char* table;
  const char* op;
  std::vector<Col> cols;
  std::set<std::string> keep;    // not changed on a duplicate key
  std::set<std::string> update;  // when set: only these change
};

Col B(const char* n) { return {n, Kind::Bound, nullptr}; }
Col N(const char* n) { return {n, Kind::NullIf, nullptr}; }
Col F(const char* n, const char* v) { return {n, Kind::Fixed, v}; }

std::vector<Col> K01Cols() {
  std::vector<Col> c = {F("flag_detail", "'D'"), B("cif")};
  for (const auto& k : K01Columns()) c.push_back(k == "posisi_laporan_keuangan" ? N(k.c_str()) : B(k.c_str()));
  c.push_back(F("operasi_data", "'C'"));
  return c;
}

const std::vector<Segment>& Segments() {
  static const std::vector<Segment> segs = {
      {"D01", "slik_d01", "flushD01Locked",
       {F("flag_detail", "'D'"), B("cif"), B("jenis_identitas"), B("nik"), B("nama_identitas"), B("nama_lengkap"),
        B("kode_status_gelar"), B("jenis_kelamin"), B("tempat_lahir_ktp"), N("tanggal_lahir"), B("npwp"),
        B("alamat"), B("kelurahan"), B("kecamatan"), B("kode_kab"), B("kode_pos"), B("no_telepon"),
        B("no_telepon_genggam"), B("alamat_email"), B("kode_negara"), B("kode_pekerjaan"), B("tempat_bekerja"),
        B("kode_bidang_usaha"), B("alamat_tempat_bekerja"), B("penghasilan_kotor"), B("kode_sumber_penghasilan"),
        B("jumlah_tanggungan"), B("kode_hubungan_ljk"), B("kode_golongan_debitur"), B("status_perkawinan_debitur"),
        B("nik_pasangan"), B("nama_pasangan"), N("tanggal_lahir_pasangan"), B("perjanjian_pisah_harta"),
        F("melanggar_bmpk", "'T'"), F("melampaui_bmpk", "'T'"), B("nama_gadis_ibu_kandung"),
        B("kode_kantor_cabang"), B("operasi_data")},
       {"cif"},
       {}},
      {"D02", "slik_d02", "flushD02Locked",
       {F("flag_detail", "'D'"), B("cif"), B("no_identitas_badan_usaha"), B("nama_badan_usaha"),
        B("kode_jenis_badan_usaha"), B("tempat_pendirian"), B("no_akte_pendirian"), N("tanggal_akte_pendirian"),
        B("no_akte_perubahan_terakhir"), N("tanggal_akte_perubahan_terakhir"), B("no_telepon"),
        B("no_telepon_genggam"), B("alamat_email"), B("alamat"), B("kelurahan"), B("kecamatan"), B("kode_kab"),
        B("kode_pos"), B("kode_negara"), B("kode_bidang_usaha"), B("kode_hubungan_ljk"), F("melanggar_bmpk", "'T'"),
        F("melampaui_bmpk", "'T'"), B("go_public"), B("kode_golongan_debitur"), B("peringkat_debitur"),
        B("lembaga_pemeringkat"), N("tanggal_pemeringkat"), B("nama_group_debitur"), B("kode_kantor_cabang"),
        B("operasi_data")},
       {"cif"},
       {}},
      {"F01", "slik_f01", "flushF01Locked",
       {F("flag_detail", "'D'"), B("no_rekening"), B("cif"), B("kode_sifat_kredit"), B("kode_jenis_kredit"),
        B("kode_akad_pembiayaan"), B("no_akad_awal"), N("tanggal_akad_awal"), B("no_akad_akhir"),
        N("tanggal_akad_akhir"), F("baru_perpanjangan", "'0'"), N("tanggal_awal_kredit"), N("tanggal_mulai"),
        N("tanggal_jatuh_tempo"), B("kode_kategori_debitur"), B("kode_jenis_penggunaan"),
        B("kode_orientasi_penggunaan"), B("kode_sektor_ekonomi"), B("kode_kab"), F("nilai_proyek", "0"),
        B("kode_valuta"), B("suku_bunga"), B("jenis_suku_bunga"), B("kredit_program_pemerintah"),
        B("take_over_dari"), B("sumber_dana"), B("plafon_awal"), B("plafon"), B("realisasi"), F("denda", "0"),
        B("baki_debet"), B("nilai_dalam_mata_uang_asal"), B("kode_kolektibilitas"), N("tanggal_macet"),
        B("kode_sebab_macet"), B("tunggakan_pokok"), B("tunggakan_bunga"), B("jumlah_hari_tunggakan"),
        F("frekuensi_tunggakan", "0"), B("frekuensi_restrukturisasi"), F("tanggal_restrukturisasi_awal", "NULL"),
        F("tanggal_restrukturisasi_akhir", "NULL"), B("cara_restrukturisasi"), B("kode_kondisi"),
        N("tanggal_kondisi"), B("keterangan"), B("kode_kantor_cabang"), B("operasi_data")},
       {"no_rekening"},
       {}},
      {"F06", "slik_f06", "flushF06Locked",
       {F("flag_detail", "'D'"), B("no_rekening"), B("cif"), F("kode_jenis_fasilitas", "'P01'"), N("tanggal_mulai"),
        N("tanggal_jatuh_tempo"), B("suku_bunga"), F("kode_valuta", "'IDR'"), B("plafon"), B("baki_debet"),
        B("nilai_dalam_mata_uang_asal"), B("kode_kolektibilitas"), N("tanggal_macet"), B("kode_sebab_macet"),
        B("tunggakan"), B("jumlah_hari_tunggakan"), F("kode_kondisi", "'00'"), F("tanggal_kondisi", "NULL"),
        B("keterangan"), B("kode_kantor_cabang"), F("operasi_data", "'C'")},
       {"no_rekening"},
       {}},
      {"P01", "slik_p01", "flushP01Locked",
       {B("flag_detail"), B("cif"), F("kode_jenis_fasilitas", "'F01'"), B("no_rekening"), B("no_identitas_penjamin"),
        B("jenis_identitas"), B("nama_identitas"), B("nama_lengkap"), B("kode_golongan_penjamin"),
        B("alamat_penjamin"), B("prosentase_dijamin"), B("keterangan"), B("kode_kantor_cabang"), B("operasi_data")},
       {"cif", "kode_jenis_fasilitas", "no_rekening"},
       {}},
      {"A01", "slik_a01", "flushA01Locked",
       {F("flag_detail", "'D'"), B("kode_register_agunan"), B("no_rekening"), B("cif"), B("kode_jenis_fasilitas"),
        B("kode_status_agunan"), B("kode_jenis_agunan"), B("peringkat_agunan"), B("kode_lembaga_pemeringkat"),
        B("kode_jenis_pengikatan"), N("tanggal_pengikatan"), B("nama_pemilik_agunan"), B("bukti_kepemilikan"),
        B("alamat_agunan"), B("kode_kab"), B("nilai_agunan"), B("nilai_agunan_menurut_ljk"),
        N("tanggal_penilaian_ljk"), B("nilai_agunan_penilai_independen"), B("nama_penilai_independen"),
        N("tanggal_penilaian_independen"), B("status_paripasu"), B("prosentase_paripasu"), B("status_kredit_join"),
        B("diasuransikan"), B("keterangan"), B("kode_kantor_cabang"), F("operasi_data", "'C'")},
       {"kode_register_agunan"},
       {}},
      {"M01", "slik_m01", "flushM01Locked",
       {B("flag_detail"), B("cif"), B("no_identitas"), B("jenis_identitas"), B("nama_pemilik"), B("jenis_kelamin"),
        B("alamat"), B("kelurahan"), B("kecamatan"), B("kode_kab"), B("kode_jabatan"), B("pangsa_kepemilikan"),
        B("status_pemilik"), B("kode_kantor_cabang"), B("operasi_data")},
       {},
       {"nama_pemilik", "pangsa_kepemilikan", "status_pemilik", "operasi_data"}},
      {"K01", "slik_k01", "flushK01Locked", K01Cols(), {"flag_detail", "cif"}, {}},
  };
  return segs;
}

size_t BoundCount(const Segment& s) {
  return static_cast<size_t>(std::count_if(s.cols.begin(), s.cols.end(), [](const Col& c) { return c.kind != Kind::Fixed; }));
}

std::string StripTicks(std::string_view s) {
  while (!s.empty() && s.front() == '`') s.remove_prefix(1);
  while (!s.empty() && s.back() == '`') s.remove_suffix(1);
  return std::string(s);
}

bool ValidDate(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  int y = std::stoi(s.substr(0, 4)), m = std::stoi(s.substr(5, 2)), d = std::stoi(s.substr(8, 2));
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  return d <= utils::DaysInMonth(y, m);
}


}  // namespace

thread_local FunctionSlik::Pending* FunctionSlik::collecting_ = nullptr;
thread_local const FunctionSlik* FunctionSlik::collecting_for_ = nullptr;

std::string FunctionSlik::resolveSLIKTable(std::string_view prefix, std::string_view name) {
  std::string p = StripTicks(prefix);
  auto dot = p.find('.');
  if (dot == std::string::npos) return database::Quote(p + std::string(name));
  std::string db = StripTicks(p.substr(0, dot));
  std::string tbl = StripTicks(p.substr(dot + 1)) + std::string(name);
  return database::Quote(db) + "." + database::Quote(tbl);
}

size_t FunctionSlik::Buffered(std::string_view segment) const {
  std::lock_guard lock(buf_mu_);
  const auto& segs = Segments();
  for (size_t i = 0; i < segs.size(); ++i)
    if (segment == segs[i].code) return buf_[i].size();
  return 0;
}

// A value the column cannot hold would be cut or zeroed by the server without a
// word; cut it here on a character boundary (or make a bad date null) and count it.
void FunctionSlik::fixValues(Seg s, const std::string& table, std::vector<database::Param>& rec) {
  std::lock_guard limits_lock(limits_mu_);
  auto it = limits_.find(table);
  if (it == limits_.end()) {
    std::map<std::string, int64_t> lim;
    auto n = names();
    std::string p = table;
    auto dot = p.find("`.`");
    if (n.db && dot != std::string::npos) {
      std::string schema = p.substr(1, dot - 1), tbl = p.substr(dot + 3, p.size() - dot - 4);
      auto rows = n.db->Query(
          "SELECT COLUMN_NAME AS c, DATA_TYPE AS t, CHARACTER_MAXIMUM_LENGTH AS l FROM information_schema.COLUMNS "
          "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?",
          schema, tbl);
      if (rows)
        for (const auto& r : *rows) {
          std::string t = text::ToLower(r["t"].Text());
          int64_t l = (t == "date" || t == "datetime" || t == "timestamp") ? -1 : r["l"].AsInt();
          lim[text::ToLower(r["c"].Text())] = l;
        }
    }
    it = limits_.emplace(table, std::move(lim)).first;
  }
  const auto& seg = Segments()[s];
  size_t vi = 0;
  for (const auto& c : seg.cols) {
    if (c.kind == Kind::Fixed) continue;
    auto& p = rec[vi++];
    auto* str = std::get_if<std::string>(&p.v);
    if (!str) continue;
    auto l = it->second.find(c.name);
    if (l == it->second.end()) continue;
    if (l->second == -1) {
      if (str->empty()) continue;
      if (std::string d = seg::DateOnly(*str); ValidDate(d)) {
        *str = std::move(d);
      } else {
        str->clear();
        ++corrections_;
      }
    } else if (l->second > 0 && text::CharCount(*str) > static_cast<size_t>(l->second)) {
      *str = std::string(text::CutToChars(*str, static_cast<size_t>(l->second)));
      ++corrections_;
    }
  }
}

Status FunctionSlik::NumberAfterLast(const std::string& prefix, const std::vector<std::string>& tables) {
  const auto& segs = Segments();
  auto n = names();
  if (!n.db) return Fail("koneksi database utama belum aktif");
  for (const auto& t : tables)
    for (size_t i = 0; i < segs.size(); ++i) {
      if (t != segs[i].table) continue;
      auto last = report::LastId(*n.db, resolveSLIKTable(prefix, t));
      if (!last) return Fail(last.error());
      std::lock_guard lock(buf_mu_);
      next_id_[i] = *last + 1;
    }
  return {};
}

FunctionSlik::RowScope::RowScope(FunctionSlik& fs, int64_t seq) : fs_(fs), seq_(seq) {
  collecting_ = &pending_;
  collecting_for_ = &fs_;
}

FunctionSlik::RowScope::~RowScope() {
  collecting_ = nullptr;
  collecting_for_ = nullptr;
  fs_.commitRow(seq_, std::move(pending_));
}

void FunctionSlik::bufferLocked(Seg s, const std::string& prefix, Record rec, std::vector<Seg>& full) {
  pref_buf_ = prefix;
  buf_[s].push_back({next_id_[s]++, std::move(rec)});
  if (buf_[s].size() < kBatchRows) return;
  Batch b{prefix, {}, writes_};
  b.rows.swap(buf_[s]);
  {
    std::lock_guard lock(queue_mu_);
    queues_[s].batches.push_back(std::move(b));
  }
  full.push_back(s);
}

void FunctionSlik::commitRow(int64_t seq, Pending pending) {
  std::vector<Seg> full;
  {
    auto t0 = std::chrono::steady_clock::now();
    std::unique_lock lock(buf_mu_);
    buf_wait_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
    row_turn_.wait(lock, [&] { return seq < next_row_ + kRowsAhead; });
    waiting_.emplace(seq, std::move(pending));
    const int64_t from = next_row_;
    for (auto it = waiting_.begin(); it != waiting_.end() && it->first == next_row_; it = waiting_.erase(it)) {
      ++next_row_;
      for (int s = 0; s < kSegs; ++s)
        for (auto& rec : it->second.recs[s])
          bufferLocked(static_cast<Seg>(s), it->second.prefix, std::move(rec), full);
    }
    if (next_row_ != from) row_turn_.notify_all();
  }
  // Written after the lock is released: the other workers keep building meanwhile.
  for (Seg s : full) writeQueued(s);
}

void FunctionSlik::writeQueued(Seg s) {
  constexpr size_t kQueuedBatches = 4;
  std::unique_lock lock(queue_mu_);
  auto& q = queues_[s];
  queue_cv_.wait(lock, [&] { return !q.writing || q.batches.size() < kQueuedBatches; });
  if (q.writing) return;  // the writing worker takes it
  q.writing = true;
  while (!q.batches.empty()) {
    Batch b = std::move(q.batches.front());
    q.batches.pop_front();
    lock.unlock();
    queue_cv_.notify_all();
    (void)writeBatch(s, b.prefix, std::move(b.rows), b.writes);  // a failure is counted in the run's writes
    lock.lock();
  }
  q.writing = false;
  lock.unlock();
  queue_cv_.notify_all();
}

Status FunctionSlik::flushLocked(Seg s, const std::string& prefix) {
  if (buf_[s].empty()) return {};
  std::vector<Numbered> rows;
  rows.swap(buf_[s]);
  auto& q = queues_[s];
  {
    // After every batch cut before it.
    std::unique_lock lock(queue_mu_);
    queue_cv_.wait(lock, [&] { return !q.writing && q.batches.empty(); });
    q.writing = true;
  }
  Status st = writeBatch(s, prefix, std::move(rows), writes_);
  {
    std::lock_guard lock(queue_mu_);
    q.writing = false;
  }
  queue_cv_.notify_all();
  return st;
}

Status FunctionSlik::writeBatch(Seg s, const std::string& prefix, std::vector<Numbered> rows,
                                report::JobWrites* writes) {
  if (rows.empty()) return {};
  const auto& seg = Segments()[s];
  std::string table = resolveSLIKTable(prefix, seg.table);

  // The id the run gave each record leads every group.
  std::string cols = "`id`", group = "?", upd;
  for (const auto& c : seg.cols) {
    std::string q = database::Quote(c.name);
    cols += ", " + q;
    std::string v = c.kind == Kind::Fixed ? std::string(c.fixed) : c.kind == Kind::NullIf ? "NULLIF(?, '')" : "?";
    group += "," + v;
    bool changes = seg.update.empty() ? !seg.keep.count(c.name) : seg.update.count(c.name) > 0;
    if (changes) upd += (upd.empty() ? "" : ", ") + q + " = VALUES(" + q + ")";
  }
  const size_t per_row = BoundCount(seg);
  std::string sql = "INSERT INTO " + table + " (" + cols + ") VALUES ";
  std::vector<database::Param> args;
  args.reserve(rows.size() * (1 + per_row));
  bool first = true;
  bool bad_width = false;
  for (auto& r : rows) {
    if (r.values.size() != per_row) {
      bad_width = true;
      continue;
    }
    fixValues(s, table, r.values);
    sql += (first ? "(" : ",(") + group + ")";
    first = false;
    args.emplace_back(r.id);
    for (auto& v : r.values) args.push_back(std::move(v));
  }
  sql += " ON DUPLICATE KEY UPDATE " + upd;
  Status st;
  auto n = names();
  if (bad_width) {
    st = Fail(fmt::Sprintf("jumlah nilai baris %s tidak sesuai", seg.code));
  } else if (!n.db) {
    st = Fail("koneksi database utama belum aktif");
  } else {
    // A deadlock with another statement on the table is retried.
    for (int attempt = 0;; ++attempt) {
      auto r = n.db->ExecV(sql, args);
      if (r) {
        st = {};
        break;
      }
      st = Fail(r.error());
      if (attempt >= 4 || !database::IsDeadlock(r.error())) break;
    }
  }
  if (!st) {
    logger::Printf("❌ [SLIK] %s error (%s): %v", seg.op, table, st.error());
    if (writes) writes->Record(std::string("flush ") + seg.code, st.error());
    return st;
  }
  logger::Printf("📥 [SLIK] Flushed %d baris %s ke %s", rows.size(), seg.code, table);
  return {};
}

void FunctionSlik::append(Seg s, const std::string& prefix, Record rec) {
  std::vector<Record> one;
  one.push_back(std::move(rec));
  appendMany(s, prefix, std::move(one));
}

void FunctionSlik::appendMany(Seg s, const std::string& prefix, std::vector<Record> recs) {
  if (collecting_ && collecting_for_ == this) {
    collecting_->prefix = prefix;
    for (auto& r : recs) collecting_->recs[s].push_back(std::move(r));
    return;
  }
  std::vector<Seg> full;
  {
    auto t0 = std::chrono::steady_clock::now();
    std::lock_guard lock(buf_mu_);
    buf_wait_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
    for (auto& r : recs) bufferLocked(s, prefix, std::move(r), full);
  }
  for (Seg f : full) writeQueued(f);
}

Status FunctionSlik::FlushAll(const std::string& prefix_in) {
  std::lock_guard lock(buf_mu_);
  std::string prefix = prefix_in.empty() ? pref_buf_ : prefix_in;
  std::string notes;
  for (int s = 0; s < kSegs; ++s) {
    auto st = flushLocked(static_cast<Seg>(s), prefix);
    if (!st) notes += (notes.empty() ? "" : "; ") + std::string(Segments()[s].code) + ": " + st.error().Message();
  }
  if (!notes.empty()) {
    logger::Printf("⚠️ [SLIK] FlushAll selesai dengan catatan error: %s", notes);
    return Fail("kendala flush batch SLIK: " + notes);
  }
  logger::Printf("✅ [SLIK] FlushAll selesai: seluruh buffer batch berhasil disimpan ke database");
  return {};
}

}  // namespace tarvik::service::slik
