import type { ReactNode } from "react";

/** The round or rounded tinted square that holds a heading's icon. */
export function IconBadge({ children, tone = "accent", size = "md" }: { children: ReactNode; tone?: "accent" | "warning"; size?: "sm" | "md" }) {
  const tones = {
    accent: "bg-blue-50 text-brand-accent dark:bg-blue-500/10",
    warning: "bg-amber-100 text-amber-600 dark:bg-amber-500/15 dark:text-amber-400",
  };
  const sizes = { sm: "h-8 w-8 rounded-lg", md: "h-10 w-10 rounded-lg" };
  return <span className={`flex shrink-0 items-center justify-center ${sizes[size]} ${tones[tone]}`}>{children}</span>;
}
