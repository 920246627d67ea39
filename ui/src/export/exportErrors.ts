/**
 * The "export-error" events of a run, gathered for one dialog: how many came,
 * and the first few causes, each once. A report that only leads an earlier one
 * with the words of its step ("Scheduled Export Failed: " and the same text),
 * or that an earlier one leads so, is the same cause.
 */
export interface ExportErrors {
  count: number;
  lines: string[];
  /** Reports whose cause is not among the shown lines. */
  more: number;
}

export const SHOWN_ERROR_LINES = 5;

export const noExportErrors: ExportErrors = { count: 0, lines: [], more: 0 };

export function sameCause(a: string, b: string): boolean {
  return a === b || a.endsWith(`: ${b}`) || b.endsWith(`: ${a}`);
}

export function addExportError(errors: ExportErrors, text: string): ExportErrors {
  const count = errors.count + 1;
  if (errors.lines.some((line) => sameCause(line, text))) return { ...errors, count };
  if (errors.lines.length < SHOWN_ERROR_LINES) return { count, lines: [...errors.lines, text], more: errors.more };
  return { count, lines: errors.lines, more: errors.more + 1 };
}

/** The line under the dialog's title. */
export function exportErrorsSummary(errors: ExportErrors): string {
  return errors.count === 1 ? "1 error was reported during the run." : `${errors.count} errors were reported during the run.`;
}
