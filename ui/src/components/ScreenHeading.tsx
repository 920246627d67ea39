import type { ReactNode } from "react";
import { IconBadge } from "./IconBadge";

/** A screen's heading: its icon, title and the line under it. */
export function ScreenHeading({ icon, title, line, uppercase = false }: { icon: ReactNode; title: string; line: ReactNode; uppercase?: boolean }) {
  return (
    <div className="flex items-center gap-3">
      <IconBadge>{icon}</IconBadge>
      <div className="min-w-0">
        <h1 className={`text-base font-semibold text-brand-primary ${uppercase ? "tracking-wide uppercase" : ""}`}>{title}</h1>
        <p className="text-xs text-brand-text-muted">{line}</p>
      </div>
    </div>
  );
}
