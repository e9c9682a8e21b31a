/*
 * Holds the single table of OBOX forms and derives from it what the rest of the service asks about
 * them: the tasks to run, the text layouts, the tables to back up, the rule over a run's output
 * and which form reads which. Forms builds the list on its first call and passes it through
 * CheckForms before anyone sees it; a list that fails ends the process. The other lookups go
 * through Forms and rely on what was checked there, such as unique codes and registered reads,
 * without testing it again. The shared state is function-local statics, each built once on first
 * use and not changed afterwards, so a form is added by one entry in the table.
 */
#include "internal/service/obox/form_registry.h"
#include "internal/service/obox/obox_tables.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "internal/service/obox/form_workers.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/text/text.h"

namespace tarvik::service::obox {
namespace {

// Builds a fresh list at each call; Forms calls it once and keeps the result. C++ wants designated
// initializers in the order the fields are declared, and a field left out keeps its default, which
// is how an entry without reads, layout or table is written.
std::vector<FormSpec> Entries() {
  // The order here carries through: Forms, BackupTables, OutputRule and FormDependencies list
  // forms as they stand here, and TextLayouts hands on each form's columns in the order written.
  return {
      {.code = "cr006",
       .label = "Penyaluran Kredit Baru",
       .table = "obx_cr_006",
       .layout = "CR006-A",
       // clang-format off
       .columns = {
           {"flag_detail", "string"},
           {"sandi_kantor", "string"},
           {"nama_debitur", "string"},
           {"no_cif", "string"},
           {"no_id", "string"},
           {"kode_kelompok_kredit", "string"},
           {"no_rekening", "string"},
           {"jenis", "string"},
           {"tgl_mulai", "date"},
           {"tgl_jt", "date"},
           {"jenis_debitur", "string"},
           {"sektor_ekonomi", "string"},
           {"kategori_usaha", "string"},
           {"persen_suku_bunga", "decimal"},
           {"perhitungan_suku_bunga", "string"},
           {"plafon_awal", "number"},
           {"plafon_efektif", "number"},
           {"baki_debet", "number"},
           {"jenis_agunan", "string"},
           {"nilai_agunan", "number"},
       },
       // clang-format on
       .worker = NewCr006Worker,
       .backup_group = "obox"},
      {.code = "cr007",
       .label = "Penambahan Kredit (Top Up)",
       .table = "obx_cr_007",
       .layout = "CR007-A",
       // clang-format off
       .columns = {
           {"flag_detail", "string"},
           {"sandi_kantor", "string"},
           {"nama_debitur", "string"},
           {"no_cif", "string"},
           {"no_id", "string"},
           {"kode_kelompok_kredit", "string"},
           {"no_rekening", "string"},
           {"jenis_debitur", "string"},
           {"tgl_topup", "date"},
           {"plafon_sebelum", "number"},
           {"plafon_sesudah", "number"},
           {"selisih_plafon", "number"},
           {"baki_debet_sebelum", "number"},
           {"baki_debet_sesudah", "number"},
           {"selisih_baki_debet", "number"},
           {"jml_rek_sebelum", "number"},
           {"jml_rek", "number"},
       },
       // clang-format on
       .worker = NewCr007Worker,
       .backup_group = "obox"},
      {.code = "cr008",
       .label = "Penurunan Kredit",
       .table = "obx_cr_008",
       .layout = "CR008-A",
       // clang-format off
       .columns = {
           {"flag_detail", "string"},
           {"sandi_kantor", "string"},
           {"nama_debitur", "string"},
           {"no_cif", "string"},
           {"no_id", "string"},
           {"kode_kelompok_kredit", "string"},
           {"no_rekening", "string"},
           {"jenis_debitur", "string"},
           {"plafon_sebelum", "number"},
           {"plafon_sesudah", "number"},
           {"selisih_plafon", "number"},
           {"baki_debet_sebelum", "number"},
           {"baki_debet_sesudah", "number"},
           {"selisih_baki_debet", "number"},
           {"jml_rek_sebelum", "number"},
           {"jml_rek", "number"},
           {"penyebab_penurunan", "string"},
       },
       // clang-format on
       .worker = NewCr008Worker,
       .backup_group = "obox"},
      {.code = "cr009",
       .label = "Perubahan Kualitas Kredit",
       .table = "obx_cr_009",
       .layout = "CR009-A",
       // clang-format off
       .columns = {
           {"flag_detail", "string"},
           {"sandi_kantor", "string"},
           {"nama_debitur", "string"},
           {"no_cif", "string"},
           {"no_id", "string"},
           {"kode_kelompok_kredit", "string"},
           {"no_rekening", "string"},
           {"jenis_penggunaan", "string"},
           {"jenis_debitur", "string"},
           {"sektor_ekonomi", "string"},
           {"kategori_usaha", "string"},
           {"suku_bunga", "decimal"},
           {"perhitungan_suku_bunga", "string"},
           {"jml_rekening", "number"},
           {"perubahan_kualitas", "string"},
           {"tgl_perubahan_kualitas", "date"},
           {"kualitas_lama", "string"},
           {"kualitas_baru", "string"},
           {"penyebab_perubahan_kualitas", "string"},
           {"plafon", "number"},
           {"baki_debet", "number"},
           {"jenis_agunan", "string"},
           {"nilai_agunan", "number"},
       },
       // clang-format on
       .worker = NewCr009Worker,
       .backup_group = "obox"},
      {.code = "lq003",
       .label = "Dana Masuk Terbesar",
       .table = "obx_lq_003",
       .layout = "LQ003-A",
       // clang-format off
       .columns = {
           {"flag_detail", "string"},
           {"no_cif", "string"},
           {"nama_nasabah", "string"},
           {"no_id", "string"},
           {"jenis_dpk", "string"},
           {"nominal", "number"},
       },
       // clang-format on
       .worker = NewLq003Worker,
       .backup_group = "obox"},
      {.code = "lq004",
       .label = "Dana Keluar Terbesar",
       .table = "obx_lq_004",
       .layout = "LQ004-A",
       // clang-format off
       .columns = {
           {"flag_detail", "string"},
           {"no_cif", "string"},
           {"nama_nasabah", "string"},
           {"no_id", "string"},
           {"jenis_dpk", "string"},
           {"nominal", "number"},
       },
       // clang-format on
       .worker = NewLq004Worker,
       .backup_group = "obox"},
      {.code = "lq005",
       .label = "Cash Ratio",
       .table = "obx_lq_005",
       .layout = "LQ005-A",
       // clang-format off
       .columns = {
           {"flag_detail", "string"},
           {"periode_data", "date"},
           {"kas", "number"},
           {"giro", "number"},
           {"selisih_lebih_tab_antar_bank", "number"},
           {"tab_pada_bank_lain", "number"},
           {"tab_bank_umum", "number"},
           {"tab_bpr", "number"},
           {"jml_alat_liquid", "number"},
           {"kewajiban_segera", "number"},
           {"tabungan", "number"},
           {"deposito_berjangka", "number"},
           {"jml_kewajiban_lancar", "number"},
           {"cash_ratio", "decimal"},
       },
       // clang-format on
       .worker = NewLq005Worker,
       .backup_group = "obox"},
      {.code = "lq006",
       .label = "Loan to Deposit Ratio",
       .table = "obx_lq_006",
       .layout = "LQ006-A",
       // clang-format off
       .columns = {
           {"flag_detail", "string"},
           {"periode_data", "date"},
           {"kredit_kpd_bank_lain", "number"},
           {"kredit_kpd_pihak_ketiga", "number"},
           {"jml_kredit_yg_diberikan", "number"},
           {"simp_pihak_ketiga", "number"},
           {"pinjaman_dr_bi", "number"},
           {"dep_dr_bank_lain", "number"},
           {"pinjaman_dr_bank_lain", "number"},
           {"pinjaman_yg_diterima", "number"},
           {"pinjaman_yg_diperhitungkan", "number"},
           {"modal_inti", "number"},
           {"jml_komponen_dana", "number"},
           {"ldr", "decimal"},
       },
       // clang-format on
       .worker = NewLq006Worker,
       .backup_group = "obox"},
      {.code = "op001",
       .label = "Posisi Kas Harian",
       .table = "obx_op_001",
       .layout = "OP001-A",
       // clang-format off
       .columns = {
           {"flag_detail", "string"},
           {"sandi_kantor", "string"},
           {"tanggal", "date"},
           {"saldo_awal_hari", "number"},
           {"debit", "number"},
           {"kredit", "number"},
           {"saldo_akhir_hari", "number"},
       },
       // clang-format on
       .worker = NewOp001Worker,
       .backup_group = "obox"},
      {.code = "op002",
       .label = "Penempatan Antar Bank",
       .table = "obx_op_002",
       .layout = "OP002-A",
       // clang-format off
       .columns = {
           {"flag_detail", "string"},
           {"no_cif", "string"},
           {"sandi_bank", "string"},
           {"lokasi_bank", "string"},
           {"no_rekening", "string"},
           {"jenis", "string"},
           {"saldo_awal", "number"},
           {"debit", "number"},
           {"kredit", "number"},
           {"saldo_akhir", "number"},
       },
       // clang-format on
       .worker = NewOp002Worker,
       .backup_group = "obox"},
      {.code = "op003",
       .label = "Stok Blanko",
       .table = "obx_op_003",
       .layout = "OP003-A",
       // clang-format off
       .columns = {
           {"flag_detail", "string"},
           {"sandi_kantor", "string"},
           {"jenis", "string"},
           {"tanggal", "date"},
           {"jml_stok_awal", "number"},
           {"tambahan_stok", "number"},
           {"jml_digunakan", "number"},
           {"jml_rusak", "number"},
           {"jml_hilang", "number"},
           {"jml_stok_akhir", "number"},
       },
       // clang-format on
       .worker = NewOp003Worker,
       .backup_group = "obox"},
      // Closes a run; the browser sends "updateData".
      {.code = "updatedata", .label = "Update Data", .worker = NewUpdateDataWorker},
  };
}

// Only lower-case ASCII letters and digits pass. FindForm lowers the code it is asked for but not
// the registered one, so an entry "CR009" could never be found, while "cr009" answers to both
// spellings.
bool CodeChars(std::string_view s) {
  // all_of is true over an empty range, so the empty code has to be refused on its own.
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// The match is exact and case-sensitive: "number" passes only as tablemap spells it, and "Number"
// would not.
bool KnownType(std::string_view t) {
  for (std::string_view w : {tablemap::kTypeString, tablemap::kTypeNumber, tablemap::kTypeDecimal, tablemap::kTypeDate})
    if (t == w) return true;
  return false;
}

}  // namespace

// Stops at the first fault and returns it as an Internal error naming the form, so a list with
// several faults shows them one at a time. It works on the list it is given and must not call
// Forms or FindForm: it runs while the static in Forms is still being initialized, and entering
// that again is undefined behaviour.
Status CheckForms(std::span<const FormSpec> forms) {
  std::set<std::string> codes, tables, layouts;
  // All codes are gathered before the checks, so a form may read one that stands later in the
  // list. A set swallows duplicates, which is why `seen` finds those separately.
  for (const auto& f : forms) codes.insert(f.code);
  std::set<std::string> seen;
  for (const auto& f : forms) {
    auto bad = [&](const std::string& why) {
      return Fail(fmt::Sprintf("registri form OBOX: form '%s' %s", f.code, why), ErrorKind::Internal);
    };
    if (!CodeChars(f.code)) return bad("harus berkode huruf kecil dan angka");
    if (!seen.insert(f.code).second) return bad("terdaftar dua kali");
    if (!f.worker) return bad("tidak memiliki worker");
    // A form may have no table, as "updatedata" does; the name and uniqueness checks then do not
    // apply, so several such forms would not clash over the empty name.
    if (!f.table.empty()) {
      // rfind with position 0 can match only at the start, so this tests a prefix: "obx_cr_009"
      // gives 0 and goes on, "my_obx_1" gives npos and is refused. The remaining characters are
      // limited to lower-case letters, digits and underscores.
      if (f.table.rfind("obx_", 0) != 0 || !std::all_of(f.table.begin(), f.table.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
          }))
        return bad("bertabel yang bukan nama tabel OBOX: " + f.table);
      // insert reports false for a name already in the set, so two forms can't share one output
      // table.
      if (!tables.insert(f.table).second) return bad("memakai tabel form lain: " + f.table);
    }
    // The two sides differ when just one of the pair is filled in: a layout code without columns,
    // or columns without a code. Both empty is allowed and means the form has no text layout.
    if (f.layout.empty() != f.columns.empty()) return bad("harus memiliki kode layout dan kolom teks bersama-sama");
    if (!f.layout.empty()) {
      if (f.table.empty()) return bad("memiliki layout tanpa tabel");
      // TextLayouts makes one entry per layout code, so a code shared by two forms would leave two
      // tables under the same key.
      if (!layouts.insert(f.layout).second) return bad("memakai layout form lain: " + f.layout);
      for (const auto& c : f.columns)
        if (c.Name.empty() || !KnownType(c.Type))
          return bad("memiliki kolom teks tidak valid: " + c.Name + " " + c.Type);
    }
    // A form can't read itself, and each code it reads must be registered in exactly the
    // registry's spelling. FormDependencies uses the looked-up source without a null test on the
    // strength of this.
    for (const auto& r : f.reads)
      if (r == f.code || !codes.count(r)) return bad("membaca form yang tidak terdaftar: " + r);
    // BackupTables adds the table name of every form in the group without looking at it; this
    // keeps an empty name out of its list.
    if (!f.backup_group.empty() && f.table.empty()) return bad("masuk grup backup tanpa tabel");
  }
  return {};
}

// The vector is const and lives in a static, so references to it and the pointers FindForm returns
// into it stay valid while the program runs. Concurrent first calls wait for one initialization.
const std::vector<FormSpec>& Forms() {
  static const std::vector<FormSpec> forms = [] {
    auto list = Entries();
    // A broken entry is a fault of the program itself: no run may start on it.
    if (auto st = CheckForms(list); !st) {
      // Logged before the abort, since abort ends the process without returning an error to any
      // caller.
      logger::Printf("❌ %s", st.error().Message());
      std::abort();
    }
    return list;
  }();
  return forms;
}

// Ignores case: "CR009" finds "cr009", and the browser's "updateData" finds "updatedata". An
// unknown code gives nullptr, which callers have to test unless CheckForms has already vouched for
// the code.
const FormSpec* FindForm(std::string_view code) {
  const std::string key = text::ToLower(code);
  for (const auto& f : Forms())
    if (f.code == key) return &f;
  return nullptr;
}

// Keys are the lower-case registry codes. They are unique and each worker is set, both by
// CheckForms, so no form is dropped for a key already taken. "updatedata" is included, being run
// as a task like the forms.
TaskTable FormTasks() {
  TaskTable out;
  for (const auto& f : Forms()) out.emplace(f.code, f.worker);
  return out;
}

// Maps a layout code to the form's table and columns: "CR009-A" leads to obx_cr_009 with its 23
// columns. Forms without a layout are left out.
const tablemap::TableDefMap& TextLayouts() {
  static const tablemap::TableDefMap layouts([] {
    std::vector<tablemap::TableDefMap::Entry> entries;
    for (const auto& f : Forms())
      if (!f.layout.empty()) entries.push_back({f.layout, tablemap::TableDef{f.table, f.columns}});
    return entries;
  }());
  return layouts;
}

// The group is compared exactly, without folding case, and an unknown group gives an empty list.
// The test for an empty backup_group matters when `group` is empty too: without it "updatedata"
// would match and add an empty table name.
std::vector<std::string> BackupTables(std::string_view group) {
  std::vector<std::string> out;
  for (const auto& f : Forms())
    if (!f.backup_group.empty() && f.backup_group == group) out.push_back(f.table);
  return out;
}

const report::FinalRule& OutputRule() {
  static const report::FinalRule rule = [] {
    report::FinalRule r;
    r.module = OboxLifecycle().RunsModule();
    for (const auto& f : Forms()) r.forms.push_back(f.code);
    // "updatedata" stands in r.forms as well, since the loop takes every entry. This literal and
    // the one in the label below must be changed together with the code in the registry.
    r.not_computed = {"updatedata"};
    // Called with a code in any case: "cr009" gives "Form CR009 Perubahan Kualitas Kredit",
    // "updateData" gives just "Update Data", and an unregistered "xx1" falls back to "Form XX1".
    // The lambda captures nothing, so it can be kept and called later.
    r.label = [](std::string_view code) -> std::string {
      const FormSpec* f = FindForm(code);
      if (f && f->code == "updatedata") return f->label;
      return "Form " + text::ToUpper(code) + (f && !f->label.empty() ? " " + f->label : "");
    };
    return r;
  }();
  return rule;
}

// One record per form that reads others, in registry order; a form with no reads gets none, so an
// absent form means no dependency.
const std::vector<report::JobReads>& FormDependencies() {
  static const std::vector<report::JobReads> deps = [] {
    std::vector<report::JobReads> out;
    for (const auto& f : Forms()) {
      if (f.reads.empty()) continue;
      // The sources start empty and are filled from f.reads below, in the order the form names
      // them.
      report::JobReads r{{f.code}, "Form " + text::ToUpper(f.code), {}};
      for (const auto& code : f.reads) {
        const FormSpec* src = FindForm(code);
        // src is not null here: CheckForms refused any read that is not a registered code, and
        // those codes are already lower case, as FindForm looks them up.
        r.sources.push_back({src->code, "Form " + text::ToUpper(src->code), src->table});
      }
      out.push_back(std::move(r));
    }
    return out;
  }();
  return deps;
}

}  // namespace tarvik::service::obox
