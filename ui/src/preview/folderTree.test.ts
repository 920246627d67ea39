import { describe, expect, it } from "vitest";
import type { FolderEntry } from "../accounts/folderSelection";
import { buildFolderTree, firstFolderId, folderLabel, idsWithTickBelow, toggleSelection, visibleRows, type FolderTreeNode } from "./folderTree";

const f = (id: string, delimiter: string | null = "/", count = 1, isSelected?: boolean): FolderEntry => ({
  id,
  name: id,
  count,
  delimiter,
  isSelected,
});

/** The tree as nested [label, children] pairs. */
const shape = (nodes: FolderTreeNode[]): unknown[] => nodes.map((n) => [folderLabel(n), shape(n.subFolders)]);

describe("buildFolderTree", () => {
  const cases: [string, FolderEntry[], unknown[]][] = [
    [
      "nested by the delimiter, roots and children in list order",
      [f("INBOX"), f("INBOX/Work"), f("INBOX/Work/2024"), f("Archive")],
      [["INBOX", [["Work", [["2024", []]]]]], ["Archive", []]],
    ],
    ["a folder whose parent is not listed is a root", [f("Projects/Old")], [["Old", []]]],
    ["a dot delimiter makes INBOX.Sent a child", [f("INBOX", "."), f("INBOX.Sent", ".")], [["INBOX", [["Sent", []]]]]],
    ["with a slash delimiter INBOX.Sent stays a root", [f("INBOX"), f("INBOX.Sent")], [["INBOX", []], ["INBOX.Sent", []]]],
    [
      "virtual folders have no delimiter and are roots",
      [f("INBOX"), { id: "virtual_calendar", name: "Calendar", count: 0, delimiter: null }],
      [["INBOX", []], ["Calendar", []]],
    ],
    ["a child listed before its parent still hangs under it", [f("A/B"), f("A")], [["A", [["B", []]]]]],
    ["a folder whose id ends in its delimiter does not hang under itself", [f("A/")], [["", []]]],
  ];
  it.each(cases)("%s", (_name, list, expected) => expect(shape(buildFolderTree(list))).toEqual(expected));

  it("builds and flattens 2 000 folders quickly", () => {
    const list: FolderEntry[] = [];
    for (let i = 0; i < 200; i++) {
      list.push(f(`Top${i}`));
      for (let j = 0; j < 9; j++) list.push(f(`Top${i}/Sub${j}`));
    }
    const roots = buildFolderTree(list);
    expect(roots).toHaveLength(200);
    expect(visibleRows(roots, new Set())).toHaveLength(200);
    expect(visibleRows(roots, new Set(list.map((x) => x.id)))).toHaveLength(2000);
  });
});

describe("visibleRows", () => {
  it("shows children only under expanded nodes, with their depth", () => {
    const roots = buildFolderTree([f("INBOX"), f("INBOX/Work"), f("INBOX/Work/2024"), f("Archive")]);
    const rows = (expanded: string[]) => visibleRows(roots, new Set(expanded)).map((r) => `${r.depth}:${folderLabel(r.node)}`);
    expect(rows(["INBOX"])).toEqual(["0:INBOX", "1:Work", "0:Archive"]);
    expect(rows(["INBOX", "INBOX/Work"])).toEqual(["0:INBOX", "1:Work", "2:2024", "0:Archive"]);
    expect(rows(["INBOX/Work"])).toEqual(["0:INBOX", "0:Archive"]);
  });
});

describe("toggleSelection", () => {
  const list = [f("INBOX"), f("INBOX/Work"), f("INBOX/Work/2024"), f("INBOXES"), f("Archive")];
  const ticked = (l: FolderEntry[]) => l.filter((x) => x.isSelected).map((x) => x.id);

  it("ticks a folder with everything below it, but not a name that merely starts alike", () => {
    expect(ticked(toggleSelection(list, "INBOX"))).toEqual(["INBOX", "INBOX/Work", "INBOX/Work/2024"]);
  });
  it("unticks an expanded folder alone, a collapsed one with every tick below it", () => {
    const all = toggleSelection(list, "INBOX");
    for (const [expanded, left] of [
      [["INBOX"], ["INBOX/Work", "INBOX/Work/2024"]],
      [[], []],
      [["INBOX/Work"], []],
    ] as [string[], string[]][]) {
      expect(ticked(toggleSelection(all, "INBOX", new Set(expanded))), expanded.join()).toEqual(left);
    }
    // Only what was ticked changes: an unticked folder elsewhere stays as it is.
    expect(ticked(toggleSelection(toggleSelection(list, "INBOX/Work/2024"), "INBOX/Work/2024"))).toEqual([]);
  });
  it("marks the folders with a tick somewhere below them", () => {
    const some = toggleSelection(list, "INBOX/Work/2024");
    expect([...idsWithTickBelow(some)].sort()).toEqual(["INBOX", "INBOX/Work"]);
    expect([...idsWithTickBelow([f("A", null), { ...f("A/b", null), isSelected: true }])]).toEqual([]);
  });
  it("ticking a child leaves the parent alone", () => {
    expect(ticked(toggleSelection(list, "INBOX/Work"))).toEqual(["INBOX/Work", "INBOX/Work/2024"]);
  });
  it("a folder without delimiter takes a slash for its children", () => {
    expect(ticked(toggleSelection([f("A", null), f("A/b"), f("A.c")], "A"))).toEqual(["A", "A/b"]);
  });
  it("an unknown id changes nothing", () => {
    expect(toggleSelection(list, "Nope")).toBe(list);
  });
});

describe("labels and the first folder", () => {
  it.each([
    [f("INBOX/Work/2024"), "2024"],
    [{ ...f("x"), name: "Projects.Old", delimiter: "." }, "Old"],
    [{ id: "virtual_tasks", name: "Tasks", count: 0, delimiter: null }, "Tasks"],
  ])("%o is labelled %s", (folder, label) => expect(folderLabel(folder)).toBe(label));

  it("opens the first folder as received, else INBOX", () => {
    expect(firstFolderId([f("Sent"), f("INBOX")])).toBe("Sent");
    expect(firstFolderId([])).toBe("INBOX");
  });
});
