// An output of a report (a regulator file or ZIP, a workbook, a summary, a
// cross-validation, a comparison) is made from final results only: every
// form's last run ended "done" and, where the module has an update-data phase,
// that phase ran after the last run of every form it reads. Otherwise the
// output names what is due and is made only when the request confirms naming
// exactly that. One rule for every module; a module gives its forms.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/service/report/source_check.h"

namespace tarvik::service::report {

// The request value that confirms an output of results that are not final:
// the confirmation FinalState::Confirmation names.
inline constexpr const char* kConfirmNotFinal = "konfirmasiBelumFinal";

// What a module's outputs need.
struct FinalRule {
  std::string module;              // whose runner keeps the runs ("LAPBUL", Lifecycle::RunsModule)
  std::vector<std::string> forms;  // one code per form, in the module's order (any alias of it)
  // Codes this version does not compute: they count as final.
  std::vector<std::string> not_computed;
  // The update-data phase's code; empty when the module has none.
  std::string update_code;
  // The forms whose later run makes the update-data phase due again.
  std::vector<std::string> update_after;
  // The forms the update-data phase writes: one of them alone is final only after it.
  std::vector<std::string> update_writes;
  // How the clerk reads a code ("Form 01.1", "Update Data").
  std::function<std::string(std::string_view code)> label;
};

// The rule of a module whose runner keeps `forms` and whose update-data phase
// `update_code` reads the forms `deps` names for it.
FinalRule RuleOfJobs(std::string module, std::vector<std::string> forms, std::string update_code,
                     const std::vector<JobReads>& deps, std::function<std::string(std::string_view)> label);

// The rule of one form's own output (its workbook): that form alone, and the
// update-data phase only when it writes that form. A code the rule does not
// compute leaves nothing due.
FinalRule OneFormRule(const FinalRule& rule, std::string_view code);

// A form whose result is not final.
struct DueForm {
  std::string code;   // lower case, as the rule names it
  std::string label;  // "Form 06"
  std::string why;    // "gagal", "dihentikan", "sedang berjalan", "belum dijalankan"
};

// A report's results as an output sees them.
struct FinalState {
  std::vector<DueForm> forms;
  bool update_due = false;
  std::string update_code;                // lower case
  std::string update_label;               // "Update Data"
  std::vector<std::string> update_after;  // labels of the forms run since the last update
  // End of the last update-data run that ended "done".
  std::optional<std::chrono::system_clock::time_point> update_ran;
  // The report's tables came from a backup of another period and no form of it
  // ran since: the backup's period and file, and the report's own period. Empty
  // otherwise.
  std::string restored_periode, restored_file, periode;

  bool Final() const { return forms.empty() && !update_due && restored_periode.empty(); }
  // What is due, one text each: "tabel laporan ini dipulihkan dari backup
  // periode Februari 2024 (lapbul-202402.kx9backup), bukan periode laporan
  // Januari 2024", "Form 06 gagal", "Update Data belum dijalankan setelah
  // perhitungan Form 01, Form 06".
  std::vector<std::string> Due() const;
  // Due joined: "Form 06 gagal; Form 00.16 belum dijalankan; Update Data belum dijalankan
  // setelah perhitungan Form 01, Form 06"; empty when final.
  std::string Text() const;
  // What kConfirmNotFinal names: the due codes joined by commas
  // ("backup202402,06,0016,updatedata"; a restore of another period is
  // "backup" and the backup's period).
  std::string Confirmation() const;
  // Whether `confirm` names exactly what is due (in any order and letter case).
  bool ConfirmedBy(std::string_view confirm) const;
};

// The report's state by the runs its module's runner keeps; a module whose
// runner is not running in this process reads as every form never run.
// `periode` is the report's registered period: a restore record naming another
// one is due until a form runs again. Empty: the restore is not looked at.
FinalState FinalStateOf(const FinalRule& rule, const std::string& report, std::string_view periode);

// Nullopt when `output` ("TXT", "Excel") of the report of `periode` may be
// made: its results are final, or `confirm` names what is due, which the log
// then says with the user. Otherwise the state to refuse with (HTTP 409).
std::optional<FinalState> RefuseUnlessFinal(const FinalRule& rule, const std::string& report, std::string_view periode,
                                            std::string_view output, std::string_view confirm, std::string_view user);

// "<output> laporan LAPBUL Januari 2024 belum dapat dibuat dari hasil akhir:
// <Text>. Konfirmasi dengan konfirmasiBelumFinal=<Confirmation>", the report
// named by the rule's module and the period of its prefix.
std::string RefusalText(const FinalState& state, const FinalRule& rule, std::string_view output,
                        const std::string& report);

}  // namespace tarvik::service::report
