import { describe, expect, it } from "vitest";
import { buildFilterSettings, defaultOptions } from "./filterSettings";
import { buildCronExpression, buildScheduledJob, defaultScheduleForm, ordinal, scheduleFormProblem, scheduleSummary, type JobContext, type ScheduleForm } from "./schedule";

const form = (patch: Partial<ScheduleForm>): ScheduleForm => ({ ...defaultScheduleForm(), ...patch });
const sentence = (f: ScheduleForm) => scheduleSummary(f).join("");

describe("schedule dialog", () => {
  it.each([
    [{ frequency: "Daily", time: "14:30" }, "0 30 14 * * *", "Task will run daily at 14:30."],
    [{ frequency: "Daily", time: "08:05" }, "0 5 8 * * *", "Task will run daily at 08:05."],
    [{ frequency: "Weekly", time: "09:00", weekday: "Monday" }, "0 0 9 * * 2", "Task will run weekly at 09:00 on Monday."],
    [{ frequency: "Weekly", time: "00:00", weekday: "Sunday" }, "0 0 0 * * 1", "Task will run weekly at 00:00 on Sunday."],
    [{ frequency: "Weekly", time: "18:45", weekday: "Saturday" }, "0 45 18 * * 7", "Task will run weekly at 18:45 on Saturday."],
    [{ frequency: "Monthly", time: "23:59", dayOfMonth: "15" }, "0 59 23 15 * *", "Task will run monthly at 23:59 on the 15th of the month."],
    [{ frequency: "Monthly", time: "08:00", dayOfMonth: "22" }, "0 0 8 22 * *", "Task will run monthly at 08:00 on the 22nd of the month."],
    [{ frequency: "Custom" }, "0 0 0 * * *", "Task will run custom based on cron: 0 0 0 * * *."],
    [{ frequency: "Custom", custom: "0 */5 * * * *" }, "0 */5 * * * *", "Task will run custom based on cron: 0 */5 * * * *."],
  ] as const)("%j gives %s", (patch, cron, summary) => {
    const f = form(patch as Partial<ScheduleForm>);
    expect(buildCronExpression(f)).toBe(cron);
    expect(sentence(f)).toBe(summary);
    expect(scheduleSummary(f)[1]).toBe(f.frequency.toLowerCase());
  });

  it("writes English ordinals", () => {
    const days = [1, 2, 3, 4, 11, 12, 13, 21, 22, 23, 24, 31];
    expect(days.map(ordinal)).toEqual(["1st", "2nd", "3rd", "4th", "11th", "12th", "13th", "21st", "22nd", "23rd", "24th", "31st"]);
  });

  it.each([
    [{ time: "" }, "Choose a time."],
    [{ frequency: "Monthly", dayOfMonth: "0" }, "Choose a day of the month from 1 to 31."],
    [{ frequency: "Monthly", dayOfMonth: "32" }, "Choose a day of the month from 1 to 31."],
    [{ frequency: "Monthly", dayOfMonth: "" }, "Choose a day of the month from 1 to 31."],
    [{ frequency: "Custom", custom: " " }, "Enter a cron expression."],
    [{ frequency: "Monthly", dayOfMonth: "31" }, null],
    [{ frequency: "Custom", custom: "nonsense" }, null],
  ] as const)("refuses a form the scheduler would reject: %j", (patch, problem) => {
    expect(scheduleFormProblem(form(patch as Partial<ScheduleForm>))).toBe(problem);
  });
});

describe("the scheduled job", () => {
  const source = { server: "imap.example.com", port: 993, user: "anna@example.com", pass: "pw", useSsl: true, tenantId: null, clientId: null, clientSecret: null };
  const base: JobContext = {
    choice: { frequency: "Daily", cron: "0 0 0 * * *" },
    source,
    folders: ["INBOX", "virtual_calendar"],
    filters: buildFilterSettings(defaultOptions(), { sourceUser: "anna@example.com", targetUser: null, targetPath: "/d/Zentaro_Backup" }),
    tab: "export",
    target: "gmail",
    targetLogin: null,
    thunderbirdPath: "",
    format: "pdf",
    outputPath: "/d/Zentaro_Backup",
    label: " Restored_Emails ",
    now: 1765894800123,
  };

  it("builds an export job, a migration job and a Thunderbird job", () => {
    const exportJob = buildScheduledJob(base);
    expect(exportJob).toEqual({
      id: "anna@example.com_1765894800123",
      cron_expression: "0 0 0 * * *",
      frequency: "Daily",
      source_config: source,
      target_config: null,
      folders: ["INBOX", "virtual_calendar"],
      filters: base.filters,
      format: "pdf",
      output_path: "/d/Zentaro_Backup",
      target_label: " Restored_Emails ",
      is_export: true,
    });
    expect(Object.keys(exportJob)).toEqual(["id", "cron_expression", "frequency", "source_config", "target_config", "folders", "filters", "format", "output_path", "target_label", "is_export"]);

    const login = { server: "imap.gmail.com", port: 993, user: "bob@gmail.com", pass: "tok", useSsl: true, tenantId: "google", clientId: "c", clientSecret: "s", refreshToken: "r" };
    const migration = buildScheduledJob({ ...base, tab: "migration", format: "pst", targetLogin: login });
    expect(migration).toMatchObject({ target_config: login, format: "pst", is_export: false, target_label: " Restored_Emails " });

    const tb = buildScheduledJob({ ...base, tab: "migration", target: "thunderbird", thunderbirdPath: "/home/a/.thunderbird/x/Mail/Local Folders" });
    expect(tb).toMatchObject({ target_config: null, format: "thunderbird", output_path: "/home/a/.thunderbird/x/Mail/Local Folders", is_export: true });
  });

  it("leaves out the connection keys a block lacks", () => {
    const job = buildScheduledJob({ ...base, source: { server: "h", port: 143, user: "u", pass: "p", useSsl: false } });
    expect(job.source_config).toEqual({ server: "h", port: 143, user: "u", pass: "p", useSsl: false });
  });
});
