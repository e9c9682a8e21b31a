// Per-office figures of a whole-form scan carried from one step of the
// update-data phase to the next, so that a million-row loan form is read once
// for the sums of several steps rather than once per step. The figures live in
// the run's context. Only the loan form (Form 06, from the first step) and the
// savings form (Form 11, from the reconciliation) are carried: every statement
// of the phase that may change their rows drops the figures that read the
// columns it writes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/service/lapbul/update_data_runner.h"

namespace tarvik::service::lapbul::updstep {

using CarriedFigures = UpdateDataContext::CarriedFigures;

// `exprs` (each once) by `office` in one scan of the whole form; the rows hold
// the office, then one value per expression of the result's `exprs`. With
// `keep`, on a run that carries figures, they are kept for the later steps.
// nullopt when the read fails (counted, unless `expected`).
std::optional<CarriedFigures> ReadFigures(UpdateDataContext& ctx, const std::string& suffix, const std::string& office,
                                          const std::vector<std::string>& exprs, bool expected, bool keep = false);

// The columns of `exprs` in a row of `f`; false when one is not there.
bool Locate(const CarriedFigures& f, const std::vector<std::string>& exprs, std::vector<size_t>& at);

// The carried figures of the form when they hold every one of `exprs`; `at`
// then gives the column of each in a row. nullptr otherwise.
const CarriedFigures* Carried(const UpdateDataContext& ctx, const std::string& suffix,
                              const std::vector<std::string>& exprs, std::vector<size_t>& at);

// The figures of `exprs` of a form: those carried, and the others read in one
// scan with the carried ones alongside (a scan reads only what earlier writes
// dropped); without carried figures, all read. Kept as the form's carried
// figures where the read ones join them. nullopt when the read fails
// (counted, unless `expected`).
std::optional<CarriedFigures> Figures(UpdateDataContext& ctx, const std::string& suffix, const std::string& office,
                                      const std::vector<std::string>& exprs, bool expected);

// The carried value of `expr` summed over the offices; nullopt when not carried.
std::optional<double> CarriedTotal(const UpdateDataContext& ctx, const std::string& suffix, const std::string& expr);

// Drops the carried figures of the form whose expression names one of
// `columns` (all of them when `columns` is empty).
void Forget(UpdateDataContext& ctx, const std::string& suffix, const std::vector<std::string>& columns);

// Records that `expr` is now 0 for every office of the form (a statement just
// made it so), where the form's figures are carried.
void KnowZero(UpdateDataContext& ctx, const std::string& suffix, const std::string& expr);

// The figures later steps read from the loan form (Form 06), for the first
// step's scan to read along with its own: rows the clean-up rules would
// change, the reconciliations' per-office figures and the nominal sums.
std::vector<std::string> CleanupFigures(const std::string& suffix);
std::vector<std::string> LoanReconFigures(UpdateDataContext& ctx);
std::vector<std::string> NominalFigures(const std::string& suffix);
// What the nominal step reads of the savings form (Form 11), for the
// reconciliation's scan of it to read along: its sums and the rows whose
// amount is stale (StaleSavings).
std::vector<std::string> SavingsFigures();
std::string StaleSavings();
// The figures the reconciliations read of the savings form.
std::vector<std::string> SavingsReconFigures(UpdateDataContext& ctx);

}  // namespace tarvik::service::lapbul::updstep
