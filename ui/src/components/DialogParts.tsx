import type { ReactNode } from "react";
import { Globe, X } from "lucide-react";
import { MAKER_SITE } from "../version";

/** The "x" in a dialog's head. */
export function CloseButton({ onClick, testId }: { onClick: () => void; testId: string }) {
  return (
    <button
      type="button"
      aria-label="Close"
      data-testid={testId}
      onClick={onClick}
      className="flex h-8 w-8 items-center justify-center rounded-md text-brand-text-muted hover:bg-brand-ghost-bg hover:text-brand-primary"
    >
      <X size={16} />
    </button>
  );
}

/** A dialog's head: an optional icon, the title (and a line under it), the close button. */
export function DialogHead({
  icon,
  title,
  subtitle,
  onClose,
  closeTestId,
}: {
  icon?: ReactNode;
  title: string;
  subtitle?: string;
  onClose: () => void;
  closeTestId: string;
}) {
  return (
    <div className="flex items-center gap-3 border-b border-brand-border px-5 py-3.5">
      {icon}
      <div className="min-w-0 flex-1">
        <h2 className="text-base font-semibold text-brand-primary">{title}</h2>
        {subtitle && <p className="text-xs text-brand-text-muted">{subtitle}</p>}
      </div>
      <CloseButton onClick={onClose} testId={closeTestId} />
    </div>
  );
}

/** A dialog's foot: something on the left, something on the right. */
export function DialogFoot({ children }: { children: ReactNode }) {
  return (
    <div className="flex items-center justify-between border-t border-brand-border bg-brand-header-bg px-5 py-3">
      {children}
    </div>
  );
}

/** The small link to the maker's web site, opened in the default browser. */
export function MakerSiteLink() {
  return (
    <a
      href={MAKER_SITE}
      target="_blank"
      rel="noreferrer"
      className="flex items-center gap-1.5 text-xs text-brand-text-muted hover:text-brand-accent"
    >
      <Globe size={13} /> www.zentaro.com
    </a>
  );
}
