// Escape closes the dialog or menu on top, and only that one: a dialog opened
// over another (an attachment's message over the list, a schedule over the
// settings) is closed first.
import { useEffect, useRef } from "react";

const open: { current: () => void }[] = [];

function onKey(e: KeyboardEvent): void {
  if (e.key !== "Escape" || e.defaultPrevented || open.length === 0) return;
  e.preventDefault();
  open[open.length - 1].current();
}

/** While `active`, Escape calls `onEscape` (the latest one given), when nothing opened later is on top. */
export function useEscapeKey(active: boolean, onEscape: () => void): void {
  const handler = useRef(onEscape);
  handler.current = onEscape;
  useEffect(() => {
    if (!active) return;
    if (open.length === 0) document.addEventListener("keydown", onKey);
    open.push(handler);
    return () => {
      open.splice(open.lastIndexOf(handler), 1);
      if (open.length === 0) document.removeEventListener("keydown", onKey);
    };
  }, [active]);
}
