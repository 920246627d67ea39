import { ShieldCheck } from "lucide-react";
import { APP_VERSION, MAKER_NAME, PRODUCT_TITLE } from "../version";
import { DialogFoot, DialogHead, MakerSiteLink } from "../components/DialogParts";
import { DEFAULT_BUTTON } from "../components/focusTrap";
import { Veil } from "../components/Veil";

interface AboutDialogProps {
  isOpen: boolean;
  onClose: () => void;
}

/** Maker and product, opened from the title bar's Info button. */
export function AboutDialog({ isOpen, onClose }: AboutDialogProps) {
  if (!isOpen) return null;
  return (
    <Veil label="About Zentaro" onClose={onClose} className="z-[60] bg-slate-900/20 dark:bg-black/40">
      <div className="w-[440px] overflow-hidden rounded-xl border border-brand-border bg-brand-card-bg shadow-2xl">
        <DialogHead
          title="About Zentaro"
          subtitle="Company & product information"
          onClose={onClose}
          closeTestId="about-close"
        />
        <div data-testid="about-body" className="space-y-4 px-5 py-5">
          <div className="flex items-center gap-4">
            <img src="/logo.png" alt="" className="h-14 w-14 rounded-xl" />
            <div>
              <div className="text-lg font-semibold text-brand-primary">{PRODUCT_TITLE}</div>
              <div className="text-sm text-brand-text-muted">
                Version <span data-testid="about-version" className="font-medium text-brand-accent">{APP_VERSION}</span>
              </div>
            </div>
          </div>
          <p className="text-sm leading-relaxed text-brand-secondary">
            {PRODUCT_TITLE} backs up, exports and migrates mailboxes: sign in to an IMAP account, pick the folders
            and messages you need, and save them to files or copy them into another account, at once or on a
            schedule.
          </p>
          <div className="rounded-lg border border-brand-border bg-brand-header-bg px-4 py-3 text-sm">
            <div className="flex items-center gap-2 text-brand-primary">
              <ShieldCheck size={16} className="text-brand-success" />
              <span className="font-medium">{MAKER_NAME}</span>
            </div>
            <p className="mt-1 text-xs text-brand-text-muted">Reliable tools for your mail, made with care.</p>
          </div>
        </div>
        <DialogFoot>
          <MakerSiteLink />
          <button type="button" className="primary text-sm font-medium" onClick={onClose} {...DEFAULT_BUTTON}>
            OK
          </button>
        </DialogFoot>
      </div>
    </Veil>
  );
}
