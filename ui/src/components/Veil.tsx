import type { ReactNode } from "react";
import { useEscapeKey } from "./escapeKey";

interface VeilProps {
  /** Called for a click on the veil itself, never for a click inside the dialog. */
  onVeilClick?: () => void;
  /** Called for the Escape key while this dialog is the one on top; without it Escape does nothing. */
  onEscape?: () => void;
  /** Extra classes: the veil's colour and stacking. */
  className?: string;
  label: string;
  children: ReactNode;
}

/** The dimmed backdrop over the whole window that every dialog of the page sits on. */
export function Veil({ onVeilClick, onEscape, className = "", label, children }: VeilProps) {
  useEscapeKey(onEscape !== undefined, () => onEscape?.());
  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label={label}
      data-testid="veil"
      className={`fixed inset-0 flex items-center justify-center rounded-[8px] p-6 ${className}`}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onVeilClick?.();
      }}
    >
      {children}
    </div>
  );
}
