// A source account's folders as the screens pass them on: the folder list's
// entries with the pages' own selection mark, and what reading the marks gives.
import type { FolderInfo } from "../commands";

/** A folder as the folder list returned it, plus the pages' own selection mark. */
export interface FolderEntry extends FolderInfo {
  isSelected?: boolean;
}

export const hasSelectedFolder = (folders: FolderEntry[]): boolean =>
  folders.some((f) => f.isSelected === true);

/** The ids of the selected folders, in list order. */
export const selectedFolderIds = (folders: FolderEntry[]): string[] =>
  folders.filter((f) => f.isSelected === true).map((f) => f.id);

export const countSelected = (folders: FolderEntry[]): number =>
  folders.filter((f) => f.isSelected === true).length;
