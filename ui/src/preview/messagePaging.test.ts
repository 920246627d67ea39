import { describe, expect, it } from "vitest";
import type { EmailSummary } from "../commands";
import {
  initialPaging,
  nextRequest,
  openFolder,
  pageArrived,
  pageFailed,
  pageStarted,
  retry,
  summariesOf,
  type PagingState,
} from "./messagePaging";

const account = { user: "a@x" };
const mail = (id: number): EmailSummary => ({ id: String(id), from: "f", subject: "s", date: "", size: "1 KB" });
const page = (from: number, n: number) => Array.from({ length: n }, (_, i) => mail(from - i));

/** Opens a folder and answers every request from `serve` until no request follows. */
function pageThrough(folder: string, serve: (offset: number) => EmailSummary[]) {
  let s: PagingState = openFolder(initialPaging(), folder, account);
  const offsets: number[] = [];
  for (let r = nextRequest(s); r && offsets.length < 20; r = nextRequest(s)) {
    offsets.push(r.offset);
    s = pageArrived(pageStarted(s, r), r, serve(r.offset));
  }
  return { s, offsets };
}

describe("paging", () => {
  it("a folder of 120 loads 50, 50, 20 and ends", () => {
    const { s, offsets } = pageThrough("INBOX", (o) => page(120 - o, Math.min(50, 120 - o)));
    expect(offsets).toEqual([0, 50, 100]);
    expect(s.items).toHaveLength(120);
    expect(s.hasMore).toBe(false);
  });

  it("a reply of 49 ends the paging", () => {
    const { offsets, s } = pageThrough("INBOX", () => page(49, 49));
    expect(offsets).toEqual([0]);
    expect(s.hasMore).toBe(false);
  });

  it("repeated ids are added once and the offset advances by the full reply", () => {
    const { s, offsets } = pageThrough("INBOX", (o) => (o === 0 ? page(100, 50) : o === 50 ? page(60, 50) : []));
    expect(offsets).toEqual([0, 50, 100]);
    expect(s.items).toHaveLength(90);
    expect(new Set(s.items.map((e) => e.id)).size).toBe(90);
    expect(s.nextOffset).toBe(100);
  });

  it.each([
    ["a virtual folder answering exactly 50 items", "virtual_contacts", () => page(50, 50)],
    ["a folder answering the same full page again", "INBOX", () => page(50, 50)],
  ])("%s is asked at most twice, not for ever", (_name, folder, serve) => {
    const { offsets, s } = pageThrough(folder, serve);
    expect(offsets.length).toBeLessThanOrEqual(2);
    expect(s.hasMore).toBe(false);
  });

  it("a virtual folder of 7 items is done after one request", () => {
    const { offsets, s } = pageThrough("virtual_calendar", () => page(7, 7));
    expect([offsets, s.items.length, s.hasMore]).toEqual([[0], 7, false]);
  });

  it("an empty folder is asked once", () => {
    const { offsets, s } = pageThrough("INBOX", () => []);
    expect([offsets, s.items, s.hasMore]).toEqual([[0], [], false]);
  });
});

describe("late replies and failures", () => {
  it("drops a reply for an earlier folder, and one for another page", () => {
    let s = openFolder(initialPaging(), "INBOX", account);
    const first = nextRequest(s)!;
    s = pageStarted(s, first);
    s = openFolder(s, "Sent", account);
    const second = nextRequest(s)!;
    s = pageStarted(s, second);
    expect(pageArrived(s, first, page(5, 5))).toBe(s);
    expect(pageFailed(s, first, "late")).toBe(s);
    // The same folder opened again (another account, the same folder again) is a new opening too.
    const reopened = pageStarted(openFolder(s, "Sent", { user: "b@x" }), second);
    expect(pageArrived(reopened, second, page(5, 5)).items).toEqual([]);
    s = pageArrived(s, second, page(3, 3));
    expect(s.items.map((e) => e.id)).toEqual(["3", "2", "1"]);
    expect(pageArrived(s, { ...second, offset: 50 }, page(9, 1))).toBe(s);
  });

  it("after a failure nothing is asked until the user tries again", () => {
    let s = openFolder(initialPaging(), "INBOX", account);
    let r = nextRequest(s)!;
    s = pageArrived(pageStarted(s, r), r, page(100, 50));
    r = nextRequest(s)!;
    s = pageFailed(pageStarted(s, r), r, "No Response: gone");
    expect(s.error).toBe("No Response: gone");
    expect(s.items).toHaveLength(50);
    expect(nextRequest(s)).toBeNull();
    expect(nextRequest(retry(s))).toEqual({ key: s.key, offset: 50, append: true });
  });

  it("a failed first page leaves the list empty and is retried from offset 0", () => {
    let s = openFolder(initialPaging(), "INBOX", account);
    const r = nextRequest(s)!;
    s = pageFailed(pageStarted(s, r), r, "Login failed: no");
    expect([s.items, nextRequest(s)]).toEqual([[], null]);
    expect(nextRequest(retry(s))?.offset).toBe(0);
  });

  it("nothing is asked while a page is under way or without a folder and account", () => {
    const s = openFolder(initialPaging(), "INBOX", account);
    expect(nextRequest(pageStarted(s, nextRequest(s)!))).toBeNull();
    expect(nextRequest(initialPaging())).toBeNull();
    expect(nextRequest(openFolder(initialPaging(), "INBOX", null))).toBeNull();
  });
});

describe("summariesOf", () => {
  it.each([
    [[mail(1)], true],
    [[], true],
    [null, false],
    [{ id: "1" }, false],
    [[{ ...mail(1), subject: 5 }], false],
    [[null], false],
  ])("%j is a page: %s", (reply, ok) => expect(summariesOf(reply) !== null).toBe(ok));
});
