import { describe, expect, it } from "vitest";
import { countSelected, hasSelectedFolder, selectedFolderIds, type FolderEntry } from "./folderSelection";

const folder = (id: string, isSelected?: boolean): FolderEntry => ({ id, name: id, count: 1, delimiter: "/", isSelected });

describe("folder selection", () => {
  // Only a folder marked true is chosen: an unmarked one and one unticked again are not.
  it.each<[string, FolderEntry[], string[]]>([
    ["marks kept in list order", [folder("INBOX", true), folder("Sent"), folder("Archive", true), folder("Drafts", false)], ["INBOX", "Archive"]],
    ["unticked and unmarked folders only", [folder("INBOX", false), folder("Sent")], []],
    ["an empty list", [], []],
  ])("%s", (_, folders, ids) => {
    expect(selectedFolderIds(folders)).toEqual(ids);
    expect(countSelected(folders)).toBe(ids.length);
    expect(hasSelectedFolder(folders)).toBe(ids.length > 0);
  });
});
