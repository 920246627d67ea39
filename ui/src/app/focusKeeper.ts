// Where the keyboard focus goes when the control under it goes away. Some
// engines (WebKitGTK among them) leave the focus on a button that turns
// disabled, or on an element a new screen replaced, and Tab then moves
// nowhere; so a change of screen puts the focus on the new screen's first
// control, and a focused control that turns disabled or inert hands the focus
// to the region around it, from where Tab goes on.
import { useEffect, useRef, type RefObject } from "react";
import { firstControl, isOutOfUse } from "../components/controls";

/** The region a focused element belongs to: its dialog, else the page's screen, else nothing. */
function regionOf(el: Element, screen: HTMLElement | null): HTMLElement | null {
  const dialog = el.closest<HTMLElement>('[role="dialog"]');
  if (dialog) return dialog;
  return screen;
}

/**
 * On every change of `screenId` after the first, the focus goes to the first
 * control of `screenRef`'s element; a focused control that turns disabled or
 * inert (or leaves the page) gives the focus to its dialog or the screen.
 */
export function useFocusKeeper(screenId: string, screenRef: RefObject<HTMLElement | null>): void {
  const shown = useRef(screenId);
  useEffect(() => {
    if (shown.current === screenId) return;
    shown.current = screenId;
    const screen = screenRef.current;
    if (!screen || document.querySelector('[role="dialog"]')) return;
    (firstControl(screen) ?? screen).focus();
  }, [screenId, screenRef]);

  useEffect(() => {
    // The last element seen with the focus: a removed one leaves the focus
    // on the body, and its region is then the screen.
    let focused: Element | null = document.activeElement;
    const onFocus = () => (focused = document.activeElement);
    // A click puts the focus where it lands (or nowhere) itself.
    const onPointer = () => (focused = null);
    const rescue = () => {
      const active = document.activeElement;
      const screen = screenRef.current;
      const lost = active === null || active === document.body;
      if (lost ? focused === null || focused === document.body || focused.isConnected : active === screen || !isOutOfUse(active)) return;
      const from = lost ? null : active;
      const region = from ? regionOf(from, screen) : screen;
      focused = null;
      if (region && region !== from && !region.closest("[inert]")) region.focus({ preventScroll: true });
      else if (from instanceof HTMLElement) from.blur();
    };
    const watch = new MutationObserver(rescue);
    watch.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["disabled", "inert", "hidden", "class"] });
    document.addEventListener("focusin", onFocus);
    document.addEventListener("pointerdown", onPointer, true);
    return () => {
      watch.disconnect();
      document.removeEventListener("focusin", onFocus);
      document.removeEventListener("pointerdown", onPointer, true);
    };
  }, [screenRef]);
}
