/*
 * Decides whether an output may be made from a report's last runs. LatestRuns gathers the newest
 * run of each code the rule names, FinalStateOf turns those runs and any restore record into a
 * list of what is due, and RefuseUnlessFinal lets the output through when nothing is due or the
 * request confirms that list. The state is worked out afresh on each call, so a confirmation stops
 * matching as soon as the set of due codes changes.
 */
#include "internal/service/report/final_results.h"

#include <algorithm>
#include <map>
#include <set>

#include "internal/service/report/job_runner.h"
#include "internal/service/report/period.h"
#include "internal/service/report/sent_report.h"
#include "pkg/errors/format.h"
#include "pkg/logger/logger.h"
#include "pkg/progress/progress.h"
#include "pkg/text/text.h"

namespace tarvik::service::report {
namespace {

// The confirmation's code of a restore of another period: "backup202402".
constexpr const char* kRestoredCode = "backup";

std::string JoinedBy(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

std::set<std::string> CodeSet(std::string_view list) {
  std::set<std::string> out;
  size_t from = 0;
  // The bound includes size() so that the piece after the last comma is read too. For "06,07" the
  // second piece sets comma to 5 and from to 6, which ends the loop; empty pieces are dropped.
  while (from <= list.size()) {
    size_t comma = list.find(',', from);
    if (comma == std::string_view::npos) comma = list.size();
    std::string c = progress::NormalizeKey(list.substr(from, comma - from));
    if (!c.empty()) out.insert(c);
    from = comma + 1;
  }
  return out;
}

// Each code's latest run among its aliases, over every runner of the module.
struct Latest {
  std::map<std::string, RunRecord> runs;  // by the rule's code
};

Latest LatestRuns(const FinalRule& rule, const std::string& report) {
  std::vector<std::string> codes = rule.forms;
  if (!rule.update_code.empty()) codes.push_back(rule.update_code);
  codes.insert(codes.end(), rule.update_after.begin(), rule.update_after.end());
  Latest out;
  ForEachRunnerOf(rule.module, [&](const JobRunner& runner) {
    const auto records = runner.RunsOf(report);
    for (const auto& code : codes) {
      const std::string key = progress::NormalizeKey(code);
      // Runs are matched by the runner's group, not by spelling, so a run recorded under an alias
      // counts for the rule's code. The result is keyed by the normalized code of the rule, which
      // is what FinalStateOf looks up.
      const std::string group = runner.GroupOf(key);
      for (const auto& r : records) {
        if (runner.GroupOf(progress::NormalizeKey(r.code)) != group) continue;
        auto it = out.runs.find(key);
        // The latest start wins whatever its outcome: a rerun that failed or is still going hides
        // an earlier one that ended "done".
        if (it == out.runs.end() || it->second.started < r.started) out.runs[key] = r;
      }
    }
  });
  return out;
}

}  // namespace

FinalRule RuleOfJobs(std::string module, std::vector<std::string> forms, std::string update_code,
                     const std::vector<JobReads>& deps, std::function<std::string(std::string_view)> label) {
  FinalRule r;
  r.module = std::move(module);
  r.forms = std::move(forms);
  r.update_code = std::move(update_code);
  r.label = std::move(label);
  // Only the entry whose first code is the update phase gives sources. The comparison uses
  // r.update_code because the parameter has already been moved from.
  for (const auto& reads : deps)
    if (!reads.codes.empty() && progress::NormalizeKey(reads.codes.front()) == progress::NormalizeKey(r.update_code))
      for (const auto& src : reads.sources) r.update_after.push_back(src.code);
  return r;
}

FinalRule OneFormRule(const FinalRule& rule, std::string_view code) {
  const std::string key = progress::NormalizeKey(code);
  auto named = [&](const std::vector<std::string>& codes) {
    return std::any_of(codes.begin(), codes.end(), [&](const std::string& c) { return progress::NormalizeKey(c) == key; });
  };
  FinalRule one = rule;
  one.forms.clear();
  // A code that is not among the rule's forms leaves the list empty, so no form is reported as
  // due. The copied not_computed list still applies.
  if (named(rule.forms)) one.forms.push_back(std::string(code));
  // A form the phase writes holds what the phase read of the others: their
  // later runs make it due again for this form too.
  if (!named(rule.update_writes)) {
    one.update_code.clear();
    one.update_after.clear();
  }
  one.update_writes.clear();
  return one;
}

std::vector<std::string> FinalState::Due() const {
  std::vector<std::string> parts;
  if (!restored_periode.empty())
    parts.push_back(fmt::Sprintf("tabel laporan ini dipulihkan dari backup periode %s%s, bukan periode laporan %s",
                                 PeriodName(restored_periode), restored_file.empty() ? "" : " (" + restored_file + ")",
                                 PeriodName(periode)));
  for (const auto& f : forms) parts.push_back(f.label + " " + f.why);
  // With update_after empty, the phase can only be due because its own last run did not end
  // "done"; otherwise the text names the forms that make it due.
  if (update_due) {
    if (update_after.empty())
      parts.push_back(update_label + " belum dijalankan");
    else
      parts.push_back(update_label + " belum dijalankan setelah perhitungan " + JoinedBy(update_after, ", "));
  }
  return parts;
}

std::string FinalState::Text() const { return JoinedBy(Due(), "; "); }

std::string FinalState::Confirmation() const {
  std::vector<std::string> codes;
  if (!restored_periode.empty()) codes.push_back(kRestoredCode + restored_periode);
  for (const auto& f : forms) codes.push_back(f.code);
  if (update_due) codes.push_back(update_code);
  return JoinedBy(codes, ",");
}

bool FinalState::ConfirmedBy(std::string_view confirm) const {
  // Compared as sets, so order and repeats do not matter. The Final test comes first because a
  // final state has an empty confirmation, which an empty confirm would otherwise match.
  return !Final() && CodeSet(confirm) == CodeSet(Confirmation());
}

FinalState FinalStateOf(const FinalRule& rule, const std::string& report, std::string_view periode) {
  const Latest latest = LatestRuns(rule, report);
  auto label = [&](const std::string& key) { return rule.label ? rule.label(key) : "Form " + text::ToUpper(key); };
  auto run_of = [&](const std::string& key) -> const RunRecord* {
    auto it = latest.runs.find(key);
    return it == latest.runs.end() ? nullptr : &it->second;
  };
  std::set<std::string> not_computed;
  for (const auto& c : rule.not_computed) not_computed.insert(progress::NormalizeKey(c));

  FinalState st;
  // A restore from the report's own period is not due. The three restore fields are set together,
  // as Due prints both periods and restored_periode alone marks the state as not final.
  if (!periode.empty())
    if (auto from = RestoredReportOf(rule.module, report); from && !from->periode.empty() && from->periode != periode) {
      st.restored_periode = from->periode;
      st.restored_file = from->file;
      st.periode = std::string(periode);
    }
  for (const auto& code : rule.forms) {
    const std::string key = progress::NormalizeKey(code);
    if (not_computed.count(key)) continue;
    const RunRecord* r = run_of(key);
    std::string why;
    // The end is tested before the status, so a run without an end time reads as running whatever
    // its status says. An unknown status on an ended run counts as unfinished, and only "done"
    // leaves why empty.
    if (!r)
      why = "belum dijalankan";
    else if (!r->ended)
      why = "sedang berjalan";
    else if (r->state.status == "error")
      why = "gagal";
    else if (r->state.status == "stopped")
      why = "dihentikan";
    else if (r->state.status != "done")
      why = "belum selesai";
    if (!why.empty()) st.forms.push_back({key, label(key), why});
  }
  if (!rule.update_code.empty()) {
    const std::string key = progress::NormalizeKey(rule.update_code);
    st.update_code = key;
    st.update_label = label(key);
    const RunRecord* u = run_of(key);
    const bool update_done = u && u->ended && u->state.status == "done";
    if (update_done) st.update_ran = u->ended;
    for (const auto& code : rule.update_after) {
      const std::string fkey = progress::NormalizeKey(code);
      if (not_computed.count(fkey)) continue;
      const RunRecord* r = run_of(fkey);
      // A run that failed or was stopped left the form's previous rows.
      if (!r || !r->ended || r->state.status != "done") continue;
      // The form's end is compared with the start of the update, not its end, since a form
      // finishing while the phase runs may have been read too early. With an update from 10:00 to
      // 10:10, a form that ended at 10:05 makes it due again, one that ended at 09:59 does not.
      // Without a finished update, each form that ended "done" is listed.
      if (!update_done || *r->ended > u->started) st.update_after.push_back(label(fkey));
    }
    st.update_due = !update_done || !st.update_after.empty();
  }
  return st;
}

std::optional<FinalState> RefuseUnlessFinal(const FinalRule& rule, const std::string& report, std::string_view periode,
                                            std::string_view output, std::string_view confirm, std::string_view user) {
  FinalState st = FinalStateOf(rule, report, periode);
  if (st.Final()) return std::nullopt;
  // A confirmation that names too little, too much or an outdated set is refused, and the returned
  // state carries the codes that would match now.
  if (!st.ConfirmedBy(confirm)) return st;
  logger::Printf("⚠️ [%s] %s laporan %s dibuat atas konfirmasi %s dari hasil yang belum final: %s", rule.module,
                 output, report, user.empty() ? "pengguna" : user, st.Text());
  return std::nullopt;
}

std::string RefusalText(const FinalState& state, const FinalRule& rule, std::string_view output,
                        const std::string& report) {
  // Meant for a state that is not final: for a final one both the reasons and the confirmation
  // value would be empty.
  return fmt::Sprintf("%s laporan %s belum dapat dibuat dari hasil akhir: %s. Konfirmasi dengan %s=%s", output,
                      ReportTitleOfPrefix(rule.module, report), state.Text(), kConfirmNotFinal, state.Confirmation());
}

}  // namespace tarvik::service::report
