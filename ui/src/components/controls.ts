// Which elements of a region take the keyboard focus: what the focus keeper
// of the screens and the dialogs' focus trap both go by.

const CONTROLS = "button, input, select, textarea, a[href], [tabindex]";

/** Whether a control is out of use: disabled, inert, or not shown. */
export function isOutOfUse(el: Element): boolean {
  return el.matches(":disabled") || el.closest("[inert]") !== null || el.getClientRects().length === 0;
}

/** Whether the element can take the focus now: in use and in the tab order. */
export function isUsable(el: Element): el is HTMLElement {
  if (!(el instanceof HTMLElement) || isOutOfUse(el)) return false;
  return el.tabIndex >= 0 && !(el instanceof HTMLInputElement && el.type === "hidden");
}

/** The controls of a region that take the focus now, in document order. */
export function usableControls(root: Element): HTMLElement[] {
  return [...root.querySelectorAll(CONTROLS)].filter(isUsable);
}

/** The first control of a region that takes the focus, in document order. */
export function firstControl(root: Element): HTMLElement | null {
  for (const el of root.querySelectorAll(CONTROLS)) if (isUsable(el)) return el;
  return null;
}
