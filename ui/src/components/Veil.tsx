import { useRef, type ReactNode } from "react";
import { useEscapeKey } from "./escapeKey";
import { useFocusTrap } from "./focusTrap";

interface VeilProps {
  /**
   * Called for a click on the veil itself (never for a click inside the dialog)
   * and for the Escape key while this dialog is the one on top. Without it
   * neither closes the dialog, and Escape reaches no dialog below it either.
   */
  onClose?: () => void;
  /** Extra classes: the veil's colour and stacking. */
  className?: string;
  label: string;
  children: ReactNode;
}

/**
 * The dimmed backdrop over the whole window that every dialog of the page
 * sits on. The dialog holds the keyboard while it is shown (focusTrap.ts):
 * its default button is the one marked with DEFAULT_BUTTON.
 */
export function Veil({ onClose, className = "", label, children }: VeilProps) {
  useEscapeKey(true, () => onClose?.());
  const veil = useRef<HTMLDivElement>(null);
  useFocusTrap(veil);
  return (
    <div
      ref={veil}
      role="dialog"
      aria-modal="true"
      aria-label={label}
      data-testid="veil"
      tabIndex={-1}
      className={`fixed inset-0 outline-none flex items-center justify-center rounded-[8px] p-6 ${className}`}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose?.();
      }}
    >
      {children}
    </div>
  );
}
