import { describe, expect, it } from "vitest";
import { addExportError, exportErrorsSummary, noExportErrors, sameCause, SHOWN_ERROR_LINES } from "./exportErrors";

const gather = (texts: string[]) => texts.reduce(addExportError, noExportErrors);

describe("export errors of a run", () => {
  it("counts every report and keeps the first causes, each once", () => {
    const texts = Array.from({ length: 500 }, (_, i) => `Item ${i + 1} of folder Sent was not converted: no room`);
    const e = gather(texts);
    expect(e.count).toBe(500);
    expect(e.lines).toEqual(texts.slice(0, SHOWN_ERROR_LINES));
    expect(e.more).toBe(500 - SHOWN_ERROR_LINES);
    expect(exportErrorsSummary(e)).toBe("500 errors were reported during the run.");
  });

  it("one cause told by the converter and by the scheduled run is one line", () => {
    const cause = "Folder Sent cannot be written: Cannot write a file in /out: No space left on device";
    const e = gather([cause, `Scheduled Export Failed: ${cause}`, cause]);
    expect(e).toEqual({ count: 3, lines: [cause], more: 0 });
    expect(gather([`Scheduled Export Failed: ${cause}`, cause]).lines).toEqual([`Scheduled Export Failed: ${cause}`]);
    expect(exportErrorsSummary(gather([cause]))).toBe("1 error was reported during the run.");
  });

  it("texts that merely share an ending are different causes", () => {
    expect(sameCause("disk full", "a disk full")).toBe(false);
    expect(sameCause("Warning: low disk", "low disk")).toBe(true);
  });
});
