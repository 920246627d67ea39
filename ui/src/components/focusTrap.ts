// A dialog holds the keyboard while it is open: the focus moves into it when
// it opens, Tab and Shift+Tab go round its own controls, the page behind it
// is inert, Return presses its default button, and when it closes the focus
// goes back where it was. A dialog opened over another holds the keyboard
// until it closes; the one below then holds it again.
import { useLayoutEffect, type RefObject } from "react";
import { firstControl, isUsable, usableControls } from "./controls";

/** The attribute that marks a dialog's default button. */
export const DEFAULT_BUTTON_ATTRIBUTE = "data-dialog-default";
/** Spread on a dialog's default button: `<button {...DEFAULT_BUTTON}>`. */
export const DEFAULT_BUTTON = { [DEFAULT_BUTTON_ATTRIBUTE]: "" } as const;

// Where Return already means something: it is left to the element.
const OWN_RETURN = "button, a[href], select, textarea, summary, [role='button'], [role='link'], [role='option']";

const open: HTMLElement[] = [];
const top = (): HTMLElement | undefined => open[open.length - 1];

function defaultButton(dialog: HTMLElement): HTMLElement | null {
  const b = dialog.querySelector(`[${DEFAULT_BUTTON_ATTRIBUTE}]`);
  return b && isUsable(b) ? b : null;
}

function focusInto(dialog: HTMLElement): void {
  const auto = dialog.querySelector("[data-autofocus]");
  const first = (auto && isUsable(auto) ? auto : null) ?? defaultButton(dialog) ?? firstControl(dialog);
  (first ?? dialog).focus({ preventScroll: true });
}

function onKeyDown(e: KeyboardEvent): void {
  const dialog = top();
  if (!dialog || e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey) return;
  if (e.key === "Tab") {
    e.preventDefault();
    const controls = usableControls(dialog);
    if (controls.length === 0) {
      dialog.focus({ preventScroll: true });
      return;
    }
    const at = controls.indexOf(document.activeElement as HTMLElement);
    const step = e.shiftKey ? -1 : 1;
    const next = at < 0 ? (e.shiftKey ? controls.length - 1 : 0) : (at + step + controls.length) % controls.length;
    controls[next].focus();
  } else if (e.key === "Enter" && !e.isComposing && !e.shiftKey) {
    const target = e.target instanceof Element ? e.target : null;
    if (!target || !dialog.contains(target) || target.closest(OWN_RETURN)) return;
    const button = defaultButton(dialog);
    if (!button) return;
    e.preventDefault();
    button.click();
  }
}

// The focus never stays behind the dialog on top (a click on the veil, a
// control the page focuses by itself).
function onFocusIn(e: FocusEvent): void {
  const dialog = top();
  if (dialog && e.target instanceof Node && !dialog.contains(e.target)) focusInto(dialog);
}

/** Makes everything beside the dialog's branch inert; returns what it made inert. */
function inertBehind(dialog: HTMLElement): HTMLElement[] {
  const made: HTMLElement[] = [];
  for (let el: HTMLElement = dialog; el.parentElement && el !== document.body; el = el.parentElement) {
    for (const sibling of el.parentElement.children) {
      if (sibling === el || !(sibling instanceof HTMLElement) || sibling.inert) continue;
      if (sibling instanceof HTMLScriptElement || sibling instanceof HTMLStyleElement) continue;
      sibling.inert = true;
      made.push(sibling);
    }
  }
  return made;
}

/** While the element of `ref` is shown, it is a dialog that holds the keyboard. */
export function useFocusTrap(ref: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    const before = document.activeElement;
    const made = inertBehind(dialog);
    if (open.length === 0) {
      document.addEventListener("keydown", onKeyDown);
      document.addEventListener("focusin", onFocusIn);
    }
    open.push(dialog);
    if (!dialog.contains(document.activeElement)) focusInto(dialog);
    return () => {
      open.splice(open.lastIndexOf(dialog), 1);
      if (open.length === 0) {
        document.removeEventListener("keydown", onKeyDown);
        document.removeEventListener("focusin", onFocusIn);
      }
      for (const el of made) el.inert = false;
      const below = top();
      if (before instanceof HTMLElement && before.isConnected && isUsable(before)) before.focus({ preventScroll: true });
      else if (below) focusInto(below);
    };
  }, [ref]);
}
