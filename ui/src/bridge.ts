// The one module of the pages that knows how they reach the window shell.
// The transport itself (what travels, and how replies and events come back)
// is ipc_transport.js, which the shell injects as well.
//
// Command names beginning with "shell." are served by the shell itself (window
// control, dialogs, files the user just picked, known paths, the opener and the
// logger); every other name goes to the application's dispatcher.

import type { ArgsParam, CommandName, FileFilter, LogLevel, OpenDialogArgs, ReplyOf, SaveDialogArgs } from "./commands";
import { createIpcTransport, type EventHandler, type IpcTransport, type IpcWindow } from "./ipc_transport.js";

export type { EventHandler };

export type JsonValue =
  | null
  | boolean
  | number
  | string
  | JsonValue[]
  | { [key: string]: JsonValue | undefined };

export type CommandArgs = { [key: string]: unknown };

type IpcHost = Partial<IpcTransport> & { [key: string]: unknown };

const SHELL_MISSING = "The window shell is not available";

function hostWindow(): (IpcWindow & { __ipc?: IpcHost }) | null {
  return typeof window === "undefined" ? null : (window as unknown as IpcWindow & { __ipc?: IpcHost });
}

let ownTransport: IpcTransport = createIpcTransport(hostWindow);

const isTransport = (host: IpcHost | undefined): host is IpcHost & IpcTransport =>
  !!host && ["invoke", "listen", "reply", "emit"].every((k) => typeof host[k] === "function");

// The transport on window.__ipc, installed there first when there is none;
// keeps whatever else the shell may have put on window.__ipc.
function transport(): IpcTransport | null {
  const w = hostWindow();
  if (!w) return null;
  if (isTransport(w.__ipc)) return w.__ipc;
  w.__ipc = Object.assign(w.__ipc ?? {}, ownTransport);
  return ownTransport;
}

/**
 * Calls a command by name with one object of named arguments (commands.ts
 * gives each command's arguments and reply). Resolves with the command's
 * value (null for none) and rejects with its error text, a plain string,
 * unchanged.
 */
export function invoke<K extends CommandName>(cmd: K, ...[args]: ArgsParam<K>): Promise<ReplyOf<K>> {
  const t = transport();
  if (!t) return Promise.reject(SHELL_MISSING);
  return t.invoke(cmd, args ?? {}) as Promise<ReplyOf<K>>;
}

/** Listens to an event sent by the back end; returns the function that stops listening. */
export function listen(event: string, handler: EventHandler): () => void {
  const t = transport();
  return t ? t.listen(event, handler) : () => {};
}

/** The text of a rejected call, for "Fixed phrase: " + errorText(e). */
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

// ---------------------------------------------------------------------------
// The shell's own operations.

/** The calling window: minimise, toggle maximise, start moving it with the pointer. */
export const currentWindow = {
  minimize: () => invoke("shell.window.minimize"),
  toggleMaximize: () => invoke("shell.window.toggle_maximize"),
  startDragging: () => invoke("shell.window.start_dragging"),
};

export type { FileFilter, LogLevel };
export type OpenDialogOptions = OpenDialogArgs;
export type SaveDialogOptions = SaveDialogArgs;

export type MessageKind = "info" | "warning" | "error";

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
}

function withoutUndefined<T extends object>(options: T): T {
  const out: CommandArgs = {};
  for (const [key, value] of Object.entries(options)) if (value !== undefined) out[key] = value;
  return out as T;
}

/** Native dialogs. A cancelled file dialog answers null. */
export const dialogs = {
  /** Picks files or a folder: a path, a list of paths when `multiple`, or null. */
  open: (options: OpenDialogOptions = {}) =>
    invoke("shell.dialog.open", withoutUndefined(options)),
  /** Picks the path to save to, or null. */
  save: (options: SaveDialogOptions = {}) =>
    invoke("shell.dialog.save", withoutUndefined(options)),
  /** A message box with one OK button. */
  message: (message: string, options: MessageOptions = {}) =>
    invoke("shell.dialog.message", withoutUndefined({ message, buttons: "ok" as const, ...options })),
  /** A question with Yes and No: true for Yes. */
  ask: (message: string, options: MessageOptions = {}) =>
    invoke("shell.dialog.message", withoutUndefined({ message, buttons: "yes_no" as const, ...options })),
  /** A confirmation with OK and Cancel: true for OK. */
  confirm: (message: string, options: MessageOptions = {}) =>
    invoke("shell.dialog.message", withoutUndefined({ message, buttons: "ok_cancel" as const, ...options })),
};

/** Reading and writing a file at a path the user has just picked in a dialog. */
export const files = {
  readTextFile: (path: string) => invoke("shell.fs.read_text_file", { path }),
  writeTextFile: (path: string, contents: string) =>
    invoke("shell.fs.write_text_file", { path, contents }),
};

/** Known folders and path joining, done by the shell with the system's rules. */
export const paths = {
  desktopDir: () => invoke("shell.path.desktop_dir"),
  join: (...parts: string[]) => invoke("shell.path.join", { parts }),
};

/** Opens an http, https, mailto or tel address in the default browser or mail program. */
export function openUrl(url: string): Promise<null> {
  return invoke("shell.opener.open_url", { url });
}

/**
 * Writes a record to the application log through the shell's logger. Never
 * awaited by callers; a failed write is ignored. `location` names the place in
 * the page's script that wrote the record.
 */
export function writeLog(level: LogLevel, message: string, location: string): void {
  invoke("shell.log", { level, message, location }).catch(() => {});
}

export const log = {
  info: (message: string, location: string) => writeLog("info", message, location),
  warn: (message: string, location: string) => writeLog("warn", message, location),
  error: (message: string, location: string) => writeLog("error", message, location),
};

// ---------------------------------------------------------------------------
// Page behaviour that the shell's bindings bring to every page.

const DRAG_ATTRIBUTE = "data-drag-region";

function carriesDragRegion(el: Element | null): boolean {
  if (!el || !el.hasAttribute(DRAG_ATTRIBUTE)) return false;
  return el.getAttribute(DRAG_ATTRIBUTE) !== "false";
}

/**
 * A press of the main button on an element that itself carries the drag-region
 * attribute moves the window; a double press there toggles maximise. Children
 * without the attribute do neither.
 */
export function installDragRegions(doc: Document = document): void {
  doc.addEventListener("mousedown", (e: MouseEvent) => {
    if (e.button !== 0 || !carriesDragRegion(e.target as Element | null)) return;
    e.preventDefault();
    if (e.detail === 2) currentWindow.toggleMaximize().catch(() => {});
    else currentWindow.startDragging().catch(() => {});
  });
}

const OUTSIDE_LINK = /^(https?:|mailto:|tel:)/i;

/**
 * Links meant to leave the page open in the default browser or mail program:
 * a link with target "_blank" whose address is http, https, mailto or tel
 * always; any other link with such an address when clicked with the main
 * button and Ctrl or Shift held (but not Meta or Alt). Every other click on a
 * link navigates as usual.
 */
export function installLinkHandler(doc: Document = document): void {
  doc.addEventListener("click", (e: MouseEvent) => {
    if (e.defaultPrevented) return;
    const link = (e.target as Element | null)?.closest?.("a[href]") as HTMLAnchorElement | null;
    if (!link || !OUTSIDE_LINK.test(link.href)) return;
    const blank = link.target === "_blank";
    const modified = e.button === 0 && !e.metaKey && !e.altKey && (e.ctrlKey || e.shiftKey);
    if (!blank && !modified) return;
    e.preventDefault();
    openUrl(link.href).catch((err) => console.error("opening a link failed:", errorText(err)));
  });
}

transport();

// For tests only: forget pending calls and listeners.
export function resetBridgeForTests(): void {
  ownTransport = createIpcTransport(hostWindow);
}
