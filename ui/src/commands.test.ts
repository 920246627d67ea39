import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { COMMAND_CONTRACT, type CommandName, type Keys, type ReplyShape } from "./commands";

// The same fixtures the back end's contract tests read: one file per command
// with an argument object the back end accepts and a reply it writes.
const fixtureDir = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "tests", "fixtures", "commands");
const fixtures = new Map<string, { args: Record<string, unknown>; reply: unknown }>(
  readdirSync(fixtureDir)
    .filter((f) => f.endsWith(".json"))
    .map((f) => [f.slice(0, -".json".length), JSON.parse(readFileSync(join(fixtureDir, f), "utf8"))]),
);

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** Where an object's keys differ from a key table: unknown keys and missing required ones. */
function keyFaults(where: string, value: unknown, keys: Keys, exact: boolean): string[] {
  if (!isRecord(value)) return [`${where}: not an object`];
  const faults: string[] = [];
  for (const key of Object.keys(value)) if (!(key in keys)) faults.push(`${where}: unknown key \`${key}\``);
  for (const [key, mark] of Object.entries(keys)) {
    if (!(key in value) && (exact || mark === "required")) faults.push(`${where}: missing key \`${key}\``);
  }
  return faults;
}

function nestedFaults(where: string, value: Record<string, unknown>, nested: Record<string, ReplyShape> | undefined): string[] {
  if (!nested) return [];
  return Object.entries(nested).flatMap(([key, shape]) =>
    key in value && value[key] !== null ? shapeFaults(`${where}.${key}`, value[key], shape) : [],
  );
}

/** Where a value differs from a reply shape. Records the back end writes carry every key. */
function shapeFaults(where: string, value: unknown, shape: ReplyShape): string[] {
  switch (shape.kind) {
    case "null":
      return value === null ? [] : [`${where}: expected null`];
    case "text":
      return typeof value === "string" || (shape.orNull && value === null) ? [] : [`${where}: expected a text`];
    case "boolean":
      return typeof value === "boolean" ? [] : [`${where}: expected a boolean`];
    case "paths":
      return value === null || typeof value === "string" || Array.isArray(value) ? [] : [`${where}: expected paths`];
    case "json":
      return [];
    case "record": {
      const faults = keyFaults(where, value, shape.keys, true);
      return isRecord(value) ? [...faults, ...nestedFaults(where, value, shape.nested)] : faults;
    }
    case "list":
      if (!Array.isArray(value)) return [`${where}: expected a list`];
      return value.flatMap((item, i) => shapeFaults(`${where}[${i}]`, item, { ...shape, kind: "record" }));
  }
}

/** Every difference between a command's fixture and the typed map. */
function contractFaults(name: string, fixture: { args: unknown; reply: unknown }): string[] {
  const contract = COMMAND_CONTRACT[name as CommandName];
  if (!contract) return [`${name}: not in the typed map`];
  const argFaults = keyFaults(`${name} args`, fixture.args, contract.args, false);
  const nested = isRecord(fixture.args) ? nestedFaults(`${name} args`, fixture.args, contract.nestedArgs) : [];
  return [...argFaults, ...nested, ...shapeFaults(`${name} reply`, fixture.reply, contract.reply)];
}

describe("the typed command map", () => {
  it("has a fixture for every command of the dispatcher, and every fixture names a command", () => {
    const dispatcherCommands = Object.keys(COMMAND_CONTRACT).filter((n) => !n.startsWith("shell.")).sort();
    expect([...fixtures.keys()].sort()).toEqual(dispatcherCommands);
  });

  it.each([...fixtures.keys()])("agrees with the fixture of %s", (name) => {
    expect(contractFaults(name, fixtures.get(name)!)).toEqual([]);
  });

  it("catches a renamed key in a reply, an argument and a nested record", () => {
    const cases: { name: string; edit: (f: any) => void; fault: string }[] = [
      {
        name: "fetch_emails",
        edit: (f) => {
          f.reply[0].sender = f.reply[0].from;
          delete f.reply[0].from;
        },
        fault: "fetch_emails reply[0]: unknown key `sender`",
      },
      {
        name: "login_imap",
        edit: (f) => {
          f.args.use_ssl = f.args.useSsl;
          delete f.args.useSsl;
        },
        fault: "login_imap args: missing key `useSsl`",
      },
      {
        name: "fetch_email_details",
        edit: (f) => {
          f.reply.attachments[0].mimeType = f.reply.attachments[0].mime_type;
          delete f.reply.attachments[0].mime_type;
        },
        fault: "fetch_email_details reply.attachments[0]: missing key `mime_type`",
      },
      {
        name: "get_scheduled_jobs",
        edit: (f) => {
          f.reply[0].filters.delta_migration = f.reply[0].filters.deltaMigration;
          delete f.reply[0].filters.deltaMigration;
        },
        fault: "get_scheduled_jobs reply[0].filters: unknown key `delta_migration`",
      },
      {
        name: "get_current_progress",
        edit: (f) => {
          f.reply = null;
        },
        fault: "get_current_progress reply: not an object",
      },
    ];
    for (const { name, edit, fault } of cases) {
      const changed = structuredClone(fixtures.get(name)!);
      edit(changed);
      expect(contractFaults(name, changed), name).toContain(fault);
    }
  });

  it("lets optional arguments be left out but not required ones", () => {
    const login = structuredClone(fixtures.get("login_imap")!);
    delete login.args.tenantId;
    delete login.args.clientId;
    delete login.args.clientSecret;
    expect(contractFaults("login_imap", login)).toEqual([]);
    delete login.args.pass;
    expect(contractFaults("login_imap", login)).toEqual(["login_imap args: missing key `pass`"]);
  });
});
