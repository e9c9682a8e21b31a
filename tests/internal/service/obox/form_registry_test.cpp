// The OBOX form registry: its rules refuse a broken entry, and every list of the
// module (job codes, report tables, text layouts, backup group, grid codes, the
// patch's templates) follows it.
#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/service/obox/form_registry.h"
#include "internal/service/obox/obox_tables.h"
#include "internal/service/obox/worker_service.h"
#include "internal/service/patch/statements.h"
#include "pkg/text/text.h"

namespace tarvik::service::obox {
namespace {

// A non-null factory that makes no task: the check of an entry asks only that a worker is set, so
// "as built" is accepted with this one.
std::unique_ptr<StoppableTask> NoTask(const TaskContext&) { return nullptr; }

// The columns come only with a layout, since the registry refuses either without the other. With
// an empty table and layout the entry is still accepted, as zz003 is below.
FormSpec Form(std::string code, std::string table, std::string layout) {
  FormSpec f{.code = std::move(code), .table = std::move(table), .layout = std::move(layout), .worker = NoTask};
  if (!f.layout.empty()) f.columns = {{"flag_detail", "string"}, {"nominal", "number"}};
  return f;
}

TEST(FormRegistry, TheProgramsRegistryKeepsItsRules) {
  auto st = CheckForms(Forms());
  EXPECT_TRUE(st) << st.error().Message();
}

// Each case makes one change to a list that is otherwise accepted, so the refusal can only come
// from the rule that change breaks.
TEST(FormRegistry, RefusesABrokenEntryNamingIt) {
  struct Case {
    std::string name;
    std::function<void(std::vector<FormSpec>&)> breakIt;
    // Looked for as a part of the error's text, so a case may give just the words that matter and
    // leave out the form's code.
    std::string message;  // empty: accepted
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"as built", [](auto&) {}, ""},
      {"no worker", [](auto& l) { l[1].worker = nullptr; }, "form 'zz002' tidak memiliki worker"},
      {"code twice", [](auto& l) { l[1].code = "zz001"; }, "form 'zz001' terdaftar dua kali"},
      {"code in capitals", [](auto& l) { l[1].code = "ZZ002"; }, "form 'ZZ002' harus berkode huruf kecil dan angka"},
      {"empty code", [](auto& l) { l[1].code = ""; }, "form '' harus berkode"},
      {"table of another module", [](auto& l) { l[1].table = "lbi_2018_06"; }, "bukan nama tabel OBOX: lbi_2018_06"},
      {"table with a quote", [](auto& l) { l[1].table = "obx_zz`x"; }, "bukan nama tabel OBOX"},
      {"table twice", [](auto& l) { l[1].table = "obx_zz_001"; }, "form 'zz002' memakai tabel form lain: obx_zz_001"},
      {"layout twice", [](auto& l) { l[1].layout = "ZZ001-A"; }, "form 'zz002' memakai layout form lain: ZZ001-A"},
      {"layout without columns", [](auto& l) { l[1].columns.clear(); }, "kode layout dan kolom teks bersama-sama"},
      {"columns without layout", [](auto& l) { l[2].columns = {{"flag_detail", "string"}}; },
       "kode layout dan kolom teks bersama-sama"},
      {"layout without table", [](auto& l) { l[1].table.clear(); }, "form 'zz002' memiliki layout tanpa tabel"},
      {"type word the writer lacks", [](auto& l) { l[0].columns[1].Type = "decimal2"; },
       "kolom teks tidak valid: nominal decimal2"},
      {"reads an unknown form", [](auto& l) { l[2].reads = {"zz009"}; }, "membaca form yang tidak terdaftar: zz009"},
      {"reads itself", [](auto& l) { l[2].reads = {"zz003"}; }, "membaca form yang tidak terdaftar: zz003"},
      {"reads registered forms", [](auto& l) { l[2].reads = {"zz001", "zz002"}; }, ""},
      {"backed up without a table", [](auto& l) { l[2].backup_group = "obox"; }, "masuk grup backup tanpa tabel"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so no change carries over to the next. The first two entries have
    // a table and a layout; the third has neither, which lets a case give it columns or a backup
    // group alone.
    std::vector<FormSpec> list = {Form("zz001", "obx_zz_001", "ZZ001-A"), Form("zz002", "obx_zz_002", "ZZ002-A"),
                                  Form("zz003", "", "")};
    c.breakIt(list);
    auto st = CheckForms(list);
    if (c.message.empty()) {
      EXPECT_TRUE(st) << st.error().Message();
    } else {
      // Stops before the error of an accepted list is read; the cases after it do not run then.
      ASSERT_FALSE(st);
      EXPECT_NE(st.error().Message().find(c.message), std::string::npos) << st.error().Message();
      EXPECT_EQ(st.error().Kind(), ErrorKind::Internal);
    }
  }
}

TEST(FormRegistry, EveryListOfTheModuleFollowsIt) {
  // Gathered in the registry's order and compared as vectors below, so a list with the same names
  // in another order fails too.
  std::vector<std::string> tables, layouts;
  for (const auto& f : Forms()) {
    SCOPED_TRACE(f.code);
    // Compares addresses: the lookup must return the registry's own entry, not a copy, and Forms()
    // must give the same list at each call.
    EXPECT_EQ(FindForm(f.code), &f);
    EXPECT_EQ(FindForm(text::ToUpper(f.code)), &f);
    // A form without a table gives the empty string here.
    EXPECT_EQ(MapFormCodeToTable(f.code), f.table);
    if (!f.table.empty()) tables.push_back(f.table);
    if (!f.layout.empty()) {
      layouts.push_back(f.layout);
      EXPECT_TRUE(IsLayoutCode(f.layout));
      ASSERT_NE(TextLayouts().Find(f.layout), nullptr);
      EXPECT_EQ(TextLayouts().Find(f.layout)->Table, f.table);
      EXPECT_EQ(TextLayouts().Find(f.layout)->Columns, f.columns);
    }
  }
  EXPECT_EQ(FindForm("xx999"), nullptr);
  EXPECT_EQ(MapFormCodeToTable("updatedata"), "");
  EXPECT_EQ(MapFormCodeToTable("entry-buku"), "obx_entry_buku");
  EXPECT_EQ(MapFormCodeToTable("UNS"), "obx_unstructured");

  // The unstructured table belongs to no form with a table, yet the report set and the lifecycle
  // carry it, after the forms' tables. The "obox" backup group below is compared without it, so
  // each form that has a table must also be in that group.
  auto set = tables;
  set.push_back("obx_unstructured");
  EXPECT_EQ(ReportTableSet(), set);
  EXPECT_EQ(OboxLifecycle().Spec().table_set, set);
  EXPECT_EQ(BackupTables("obox"), tables);
  EXPECT_TRUE(BackupTables("full").empty());
  // The loop above found each registered layout; equal counts add that no layout exists without a
  // form.
  EXPECT_EQ(TextLayouts().size(), layouts.size());
  for (const auto& t : set) EXPECT_TRUE(IsOboxTable(t)) << t;

  // The runner starts exactly the registered codes.
  WorkerService worker(std::make_shared<report::ContextHolder>(nullptr, "bpr"), nullptr, nullptr, FormTasks());
  for (const auto& f : Forms()) EXPECT_TRUE(worker.Runner().Admit(f.code, {.admin = !f.admin_only})) << f.code;
  auto unknown = worker.Runner().Admit("xx999", {.admin = true});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Message(), "Form code 'xx999' tidak dikenali");
}

// The patch makes every registered table's template: a form added to the
// registry without its statement fails here, not at a bank.
TEST(FormRegistry, ThePatchCreatesEveryTemplate) {
  // One text of all statements, so a template is found whichever statement creates it.
  std::string all;
  for (auto s : patch::OboxStatements()) all.append(s).append("\n");
  for (const auto& t : ReportTableSet()) {
    SCOPED_TRACE(t);
    // The closing backtick keeps a longer name that begins the same from matching.
    const std::string create = "CREATE TABLE IF NOT EXISTS `" + t + "`";
    ASSERT_NE(all.find(create), std::string::npos);
    // Each text field is a column of the template.
    const FormSpec* form = nullptr;
    for (const auto& f : Forms())
      if (f.table == t) form = &f;
    // The unstructured table has no entry to compare with; that its template is created is all
    // that is asked of it.
    if (!form) continue;
    // The text from this table's CREATE to its own ") ENGINE". The second search starts at the
    // CREATE, or it would stop at an earlier table's end; without the cut, the columns of later
    // tables would be counted here.
    const std::string def = all.substr(all.find(create), all.find(") ENGINE", all.find(create)) - all.find(create));
    for (const auto& c : form->columns) EXPECT_NE(def.find("`" + c.Name + "`"), std::string::npos) << c.Name;
    // Exactly those, in the entry's order, between `id` and `status_uns`: a
    // template column the entry lacks would stay empty in every row the insert
    // writes, and the run's copies move rows between tables column by column.
    std::vector<std::string> template_columns, entry_columns{"id"};
    std::istringstream lines(def);
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("  `")) template_columns.push_back(line.substr(3, line.find('`', 3) - 3));
    for (const auto& c : form->columns) entry_columns.push_back(c.Name);
    entry_columns.push_back("status_uns");
    EXPECT_EQ(template_columns, entry_columns);
  }
}

// Positions and type words as the regulator's layouts list them.
TEST(FormRegistry, LayoutColumnsSitAtTheirListedPositionWithTheirTypeWord) {
  struct Case {
    std::string layout;
    std::size_t position;  // 1-based
    std::string name, type;
    // Set where the field ends its layout, so the number of columns must equal its position:
    // CR006-A has exactly 20.
    bool last = false;
  };
  const std::vector<Case> cases = {
      {"CR006-A", 14, "persen_suku_bunga", "decimal"},   {"CR006-A", 18, "baki_debet", "number"},
      {"CR006-A", 20, "nilai_agunan", "number", true},   {"CR009-A", 12, "suku_bunga", "decimal"},
      {"CR009-A", 16, "tgl_perubahan_kualitas", "date"}, {"LQ004-A", 6, "nominal", "number", true},
      {"LQ005-A", 14, "cash_ratio", "decimal", true},    {"LQ006-A", 14, "ldr", "decimal", true},
      {"OP002-A", 10, "saldo_akhir", "number", true},    {"OP003-A", 4, "tanggal", "date"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout + " " + c.name);
    const auto* def = TextLayouts().Find(c.layout);
    ASSERT_NE(def, nullptr);
    // Keeps the index in range: position 14 reads element 13.
    ASSERT_GE(def->Columns.size(), c.position);
    EXPECT_EQ(def->Columns[c.position - 1], (tablemap::ColumnDef{c.name, c.type}));
    if (c.last) {
      EXPECT_EQ(def->Columns.size(), c.position);
    }
  }
  // These two forms share one list of fields, so a column changed in one must be changed in the
  // other.
  EXPECT_EQ(TextLayouts().Find("LQ003-A")->Columns, TextLayouts().Find("LQ004-A")->Columns);
  // Unlike form codes, layout codes are matched with their case, and a table's name does not stand
  // in for one.
  EXPECT_EQ(TextLayouts().Find("cr006-a"), nullptr);
  EXPECT_EQ(TextLayouts().Find("obx_cr_006"), nullptr);

  std::set<std::string> decimals;
  for (const auto& [key, def] : TextLayouts()) {
    SCOPED_TRACE(key);
    // "CR006-A" goes with obx_cr_006.
    EXPECT_EQ(def.Table, "obx_" + text::ToLower(key.substr(0, 2)) + "_" + key.substr(2, 3));
    ASSERT_FALSE(def.Columns.empty());
    EXPECT_EQ(def.Columns.front(), (tablemap::ColumnDef{"flag_detail", "string"}));
    std::set<std::string> names;
    for (const auto& c : def.Columns) {
      // Compared in lower case because the database takes column names that differ only in case as
      // the same column.
      EXPECT_TRUE(names.insert(text::ToLower(c.Name)).second) << "duplicate " << c.Name;
      if (c.Type == "decimal") decimals.insert(key + "." + c.Name);
    }
  }
  // A lower bound, so that further forms can be registered without touching this test.
  EXPECT_GE(TextLayouts().size(), 11u);
  // Of the regulator's first eleven layouts only these fields are decimals.
  std::erase_if(decimals, [](const std::string& d) {
    static const std::set<std::string> first = {"CR006", "CR007", "CR008", "CR009", "LQ003", "LQ004",
                                                "LQ005", "LQ006", "OP001", "OP002", "OP003"};
    // The first five characters name the form: "CR006-A.persen_suku_bunga" gives "CR006". Decimals
    // of later layouts are dropped, so they may have their own.
    return !first.contains(d.substr(0, 5));
  });
  // An exact match of sets: a decimal turned into another type fails, and so does a new decimal
  // among these eleven.
  EXPECT_EQ(decimals, (std::set<std::string>{"CR006-A.persen_suku_bunga", "CR009-A.suku_bunga", "LQ005-A.cash_ratio",
                                             "LQ006-A.ldr"}));
}

}  // namespace
}  // namespace tarvik::service::obox
