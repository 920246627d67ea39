import { useState } from "react";
import { BookOpen, LifeBuoy } from "lucide-react";
import { SUPPORT_MAIL } from "../version";
import { IconBadge } from "../components/IconBadge";
import { DialogFoot, DialogHead, MakerSiteLink } from "../components/DialogParts";
import { HELP_CHAPTERS, HelpPage, type HelpChapterId } from "./helpChapters";
import { Veil } from "../components/Veil";

interface HelpDialogProps {
  isOpen: boolean;
  onClose: () => void;
}

/**
 * The user documentation in seven chapters. It stays mounted while closed, so
 * the chapter last shown is shown again at the next opening.
 */
export function HelpDialog({ isOpen, onClose }: HelpDialogProps) {
  const [chapter, setChapter] = useState<HelpChapterId>("modes");
  if (!isOpen) return null;
  return (
    <Veil label="Technical Documentation" onClose={onClose} className="z-[60] bg-slate-950/50">
      <div className="flex h-[550px] w-[820px] max-w-full flex-col overflow-hidden rounded-xl border border-brand-border bg-brand-card-bg shadow-2xl">
        <DialogHead
          icon={
            <IconBadge size="sm">
              <BookOpen size={17} />
            </IconBadge>
          }
          title="Technical Documentation"
          onClose={onClose}
          closeTestId="help-close"
        />
        <div className="flex min-h-0 flex-1">
          <nav className="w-56 shrink-0 overflow-y-auto border-r border-brand-border bg-brand-header-bg p-3">
            <div className="px-2 pb-2 text-[11px] font-semibold tracking-wider text-brand-text-muted uppercase">
              Chapters
            </div>
            {HELP_CHAPTERS.map((c) => (
              <button
                key={c.id}
                type="button"
                data-chapter={c.id}
                aria-current={c.id === chapter ? "page" : undefined}
                data-autofocus={c.id === chapter || undefined}
                onClick={() => setChapter(c.id)}
                className={`mb-0.5 block w-full rounded-md px-2.5 py-2 text-left text-[13px] ${
                  c.id === chapter
                    ? "bg-brand-accent font-medium text-white"
                    : "text-brand-secondary hover:bg-brand-ghost-bg hover:text-brand-primary"
                }`}
              >
                {c.title}
              </button>
            ))}
          </nav>
          <article data-testid="help-page" className="min-w-0 flex-1 overflow-y-auto px-7 py-6 select-text">
            <HelpPage id={chapter} />
          </article>
        </div>
        <DialogFoot>
          <MakerSiteLink />
          <a
            href={SUPPORT_MAIL}
            target="_blank"
            rel="noreferrer"
            className="flex items-center gap-1.5 rounded-md border border-brand-border bg-brand-card-bg px-3 py-1.5 text-xs font-medium text-brand-secondary hover:border-brand-accent hover:text-brand-accent"
          >
            <LifeBuoy size={13} /> Technical Support
          </a>
        </DialogFoot>
      </div>
    </Veil>
  );
}
