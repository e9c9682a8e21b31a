// Which codes a form-by-form run starts. A module whose update-data phase reads
// the forms' results (LAPBUL) offers it beside the forms: "Pilih semua" takes it
// too, and the run starts it after every form, as the module's list of codes has it.

export interface RunChoice {
  forms: { code: string }[];
  updateCode: string;
  // The update-data phase is chosen with the forms and run after them.
  updateWithForms: boolean;
}

// Every code "Pilih semua" selects.
export function selectAll(c: RunChoice): string[] {
  const codes = c.forms.map((f) => f.code);
  return c.updateWithForms ? [...codes, c.updateCode] : codes;
}

// The selected codes in run order: the forms in the module's order, then the update-data phase.
export function runOrder(c: RunChoice, selected: string[]): string[] {
  const codes = c.forms.map((f) => f.code).filter((code) => selected.includes(code));
  return c.updateWithForms && selected.includes(c.updateCode) ? [...codes, c.updateCode] : codes;
}
