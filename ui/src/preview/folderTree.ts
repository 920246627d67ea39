// The folder tree of the preview screen, built from the delimiters of the
// folder list, and the selection rule of its check boxes.
import type { FolderEntry } from "../accounts/folderSelection";

export interface FolderTreeNode extends FolderEntry {
  subFolders: FolderTreeNode[];
}

/** The part of a folder id before the last delimiter; empty for a top-level folder. */
export function parentId(folder: FolderEntry): string {
  const d = folder.delimiter;
  if (!d) return "";
  const at = folder.id.lastIndexOf(d);
  return at < 0 ? "" : folder.id.slice(0, at);
}

/**
 * The roots of the tree, children in the order of the list. A folder whose
 * parent is not listed is a root; a later entry with an id already seen
 * replaces the earlier one as the node others hang under.
 */
export function buildFolderTree(folders: FolderEntry[]): FolderTreeNode[] {
  const byId = new Map<string, FolderTreeNode>();
  const nodes = folders.map((f) => {
    const node: FolderTreeNode = { ...f, subFolders: [] };
    byId.set(f.id, node);
    return node;
  });
  const roots: FolderTreeNode[] = [];
  folders.forEach((f, i) => {
    const parent = parentId(f);
    const parentNode = parent ? byId.get(parent) : undefined;
    // A node never hangs under itself (an id that ends in its delimiter twice over).
    if (parentNode && parentNode !== nodes[i]) parentNode.subFolders.push(nodes[i]);
    else roots.push(nodes[i]);
  });
  return roots;
}

/** Whether the server marks the folder as the one that holds all mail (Gmail's "All Mail"). */
export const holdsAllMail = (folder: FolderEntry): boolean => folder.attributes?.includes("\\All") === true;

/** The line the folder tree shows under a folder of all mail: the runs leave it out beside other folders. */
export const allMailNote = (label: string): string =>
  `${label} holds the messages of the other folders once more, so it is left out when other folders are ticked: tick it alone to copy all mail.`;

/** The label of a row: the last segment of the name, or the whole name without a delimiter. */
export function folderLabel(folder: FolderEntry): string {
  if (!folder.delimiter) return folder.name;
  const parts = folder.name.split(folder.delimiter);
  return parts[parts.length - 1];
}

export interface FolderRow {
  node: FolderTreeNode;
  depth: number;
  expanded: boolean;
}

/** The rows shown, depth first; the children of a node only while it is expanded. */
export function visibleRows(roots: FolderTreeNode[], expanded: ReadonlySet<string>): FolderRow[] {
  const rows: FolderRow[] = [];
  const seen = new Set<FolderTreeNode>();
  const walk = (nodes: FolderTreeNode[], depth: number) => {
    for (const node of nodes) {
      if (seen.has(node)) continue; // a cycle through repeated ids is shown once
      seen.add(node);
      const open = expanded.has(node.id);
      rows.push({ node, depth, expanded: open });
      if (open && node.subFolders.length > 0) walk(node.subFolders, depth + 1);
    }
  };
  walk(roots, 0);
  return rows;
}

/**
 * Ticking a folder ticks it and every folder below it. Unticking an expanded
 * folder unticks only it (its children stay in view with their own ticks);
 * unticking a collapsed one unticks everything below it too, so no tick is
 * left out of sight. An unknown id changes nothing (the same list is returned).
 */
export function toggleSelection(folders: FolderEntry[], id: string, expanded: ReadonlySet<string> = new Set()): FolderEntry[] {
  const target = folders.find((f) => f.id === id);
  if (!target) return folders;
  const prefix = id + (target.delimiter || "/");
  const below = (f: FolderEntry) => f.id === id || f.id.startsWith(prefix);
  if (target.isSelected) {
    if (expanded.has(id)) return folders.map((f) => (f.id === id ? { ...f, isSelected: false } : f));
    return folders.map((f) => (below(f) && f.isSelected ? { ...f, isSelected: false } : f));
  }
  return folders.map((f) => (below(f) ? { ...f, isSelected: true } : f));
}

/** The ids with a ticked folder below them (by the ids' delimiters, as ticking goes). */
export function idsWithTickBelow(folders: FolderEntry[]): ReadonlySet<string> {
  const out = new Set<string>();
  for (const f of folders) {
    const d = f.delimiter;
    if (f.isSelected !== true || !d) continue;
    for (let at = f.id.lastIndexOf(d); at > 0; at = f.id.lastIndexOf(d, at - 1)) {
      const parent = f.id.slice(0, at);
      // Its own parents were added with it.
      if (out.has(parent)) break;
      out.add(parent);
    }
  }
  return out;
}

/** The folder opened first: the first of the list as received, else INBOX. */
export const firstFolderId = (folders: FolderEntry[]): string => (folders.length > 0 ? folders[0].id : "INBOX");
