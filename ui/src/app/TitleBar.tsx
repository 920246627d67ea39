import { CircleHelp, Info, Minus, Moon, Square, Sun, X } from "lucide-react";
import type { ReactNode } from "react";
import { PRODUCT_TAGLINE, PRODUCT_TITLE } from "../version";

interface TitleBarProps {
  isDarkMode: boolean;
  onToggleTheme: () => void;
  onHelp: () => void;
  onInfo: () => void;
  onMinimize: () => void;
  onToggleMaximize: () => void;
  onClose: () => void;
}

function ToolButton({ label, onClick, children }: { label: string; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      onClick={onClick}
      className="flex h-8 w-8 items-center justify-center rounded-md text-brand-text-muted hover:bg-brand-ghost-bg hover:text-brand-primary"
    >
      {children}
    </button>
  );
}

function WindowButton({ label, onClick, danger = false, children }: { label: string; onClick: () => void; danger?: boolean; children: ReactNode }) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      onClick={onClick}
      className={`flex h-12 w-11 items-center justify-center text-brand-text-muted ${
        danger ? "rounded-tr-[8px] hover:bg-red-500 hover:text-white" : "hover:bg-brand-ghost-bg hover:text-brand-primary"
      }`}
    >
      {children}
    </button>
  );
}

/** The main window's own title bar; the bar itself is the window's drag region. */
export function TitleBar(p: TitleBarProps) {
  return (
    <header className="header" data-drag-region="">
      <div className="pointer-events-none flex items-center gap-3 pl-4">
        <img src="/logo.png" alt="" className="h-7 w-7" draggable={false} />
        <div className="leading-tight">
          <div className="text-sm font-semibold text-brand-primary">{PRODUCT_TITLE}</div>
          <div className="text-[11px] text-brand-text-muted">{PRODUCT_TAGLINE}</div>
        </div>
      </div>
      <div className="flex h-full items-center">
        <div className="flex items-center gap-1 pr-2">
          <ToolButton label="Toggle Theme" onClick={p.onToggleTheme}>
            {p.isDarkMode ? <Sun size={16} /> : <Moon size={16} />}
          </ToolButton>
          <ToolButton label="Help" onClick={p.onHelp}>
            <CircleHelp size={16} />
          </ToolButton>
          <ToolButton label="Info" onClick={p.onInfo}>
            <Info size={16} />
          </ToolButton>
        </div>
        <div className="mx-1 h-5 w-px bg-brand-border" />
        <WindowButton label="Minimize" onClick={p.onMinimize}>
          <Minus size={16} />
        </WindowButton>
        <WindowButton label="Maximize" onClick={p.onToggleMaximize}>
          <Square size={13} />
        </WindowButton>
        <WindowButton label="Close" onClick={p.onClose} danger>
          <X size={17} />
        </WindowButton>
      </div>
    </header>
  );
}
