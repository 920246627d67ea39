// Web storage for values that hold secrets: each is sealed by the back end
// with the user's key before it is written and unsealed after it is read. A
// value that is missing, cannot be unsealed or does not parse counts as
// absent. Writes of one key go out in the order they were made.
import { invoke, log } from "../bridge";

const HERE = "signin/sealedStorage.ts";
const queues = new Map<string, Promise<void>>();

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export async function readSealed<T>(key: string): Promise<T | null> {
  const stored = storage()?.getItem(key);
  if (stored == null) return null;
  try {
    return JSON.parse(await invoke("unseal_text", { sealed: stored })) as T;
  } catch (err) {
    console.error(`Stored value ${key} cannot be read:`, err);
    return null;
  }
}

export function writeSealed(key: string, value: unknown): Promise<void> {
  const previous = queues.get(key) ?? Promise.resolve();
  const next = previous.then(async () => {
    try {
      const sealed = await invoke("seal_text", { text: JSON.stringify(value) });
      if (typeof sealed !== "string" || sealed === "") throw new Error("no sealed text");
      storage()?.setItem(key, sealed);
    } catch (err) {
      // Never written unsealed: the stored value stays as it was.
      log.error(`Saving ${key} failed: ${String(err)}`, HERE);
    }
  });
  queues.set(key, next);
  return next;
}
