import { TriangleAlert } from "lucide-react";
import { IconBadge } from "../components/IconBadge";
import { DialogHead } from "../components/DialogParts";
import { DEFAULT_BUTTON } from "../components/focusTrap";
import { Veil } from "../components/Veil";

interface ExitConfirmDialogProps {
  isOpen: boolean;
  onClose: () => void;
  onConfirm: () => void;
  onMinimize: () => void;
}

/** Stands between the title bar's close button and the end of the program. */
export function ExitConfirmDialog({ isOpen, onClose, onConfirm, onMinimize }: ExitConfirmDialogProps) {
  if (!isOpen) return null;
  return (
    <Veil label="Confirm Exit" onClose={onClose} className="z-[60] bg-slate-950/50">
      <div className="w-[420px] overflow-hidden rounded-xl border border-brand-border bg-brand-card-bg shadow-2xl">
        <DialogHead
          icon={
            <IconBadge tone="warning" size="sm">
              <TriangleAlert size={17} />
            </IconBadge>
          }
          title="Confirm Exit"
          onClose={onClose}
          closeTestId="exit-close"
        />
        <p data-testid="exit-text" className="px-5 py-5 text-sm leading-relaxed text-brand-secondary">
          Are you sure you want to exit? Any active backup or unsaved progress will be stopped. You can also minimize
          the app to the system tray.
        </p>
        <div className="grid grid-cols-2 gap-3 border-t border-brand-border bg-brand-header-bg px-5 py-4">
          <button type="button" className="secondary text-sm font-medium" onClick={onMinimize}>
            Minimize to Tray
          </button>
          <button
            type="button"
            className="rounded-md bg-red-600 px-4 py-2 text-sm font-medium text-white hover:bg-red-700"
            onClick={onConfirm}
            {...DEFAULT_BUTTON}
          >
            Exit Application
          </button>
        </div>
      </div>
    </Veil>
  );
}
