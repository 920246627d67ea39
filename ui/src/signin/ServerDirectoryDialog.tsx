import { useState } from "react";
import { Globe, Mail, Server, X } from "lucide-react";
import { Veil } from "../components/Veil";
import { directoryIcon, filterDirectory } from "./presets";

export interface ServerDirectoryDialogProps {
  isOpen: boolean;
  onClose: () => void;
  onSelect: (server: string, port: string, ssl: boolean) => void;
}

const ICONS = { mail: Mail, globe: Globe, server: Server };

/** The searchable directory of IMAP hosts; its search text lives as long as the screen. */
export function ServerDirectoryDialog({ isOpen, onClose, onSelect }: ServerDirectoryDialogProps) {
  const [search, setSearch] = useState("");
  if (!isOpen) return null;
  const rows = filterDirectory(search);
  return (
    <Veil label="IMAP Server Directory" onClose={onClose} className="z-50 bg-black/50">
      <div className="flex w-[640px] flex-col rounded-xl border border-brand-border bg-brand-card-bg shadow-xl">
        <header className="flex items-center justify-between border-b border-brand-border px-4 py-3">
          <h2 className="text-sm font-semibold text-brand-primary">IMAP Server Directory</h2>
          <button type="button" aria-label="Close directory" className="secondary p-1" onClick={onClose}>
            <X size={16} />
          </button>
        </header>
        <div className="p-4">
          <input
            data-autofocus
            type="text"
            className="mb-3 text-sm"
            placeholder="Search providers..."
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          <div className="max-h-[300px] overflow-y-auto rounded-md border border-brand-border">
            <table className="w-full text-left text-xs">
              <thead className="sticky top-0 bg-brand-table-head text-brand-secondary">
                <tr>
                  <th className="px-3 py-2">Service</th>
                  <th className="px-3 py-2">IMAP Host</th>
                  <th className="px-3 py-2 text-center">Port</th>
                  <th className="px-3 py-2">Action</th>
                </tr>
              </thead>
              <tbody data-testid="directory-rows">
                {rows.map((r) => {
                  const Icon = ICONS[directoryIcon(r.id)];
                  return (
                    <tr key={r.id} className="border-t border-brand-border">
                      <td className="px-3 py-1.5 text-brand-primary">
                        <span className="flex items-center gap-2">
                          <Icon size={14} className={r.color} />
                          {r.name}
                        </span>
                      </td>
                      <td className="px-3 py-1.5 font-mono text-brand-secondary">{r.server}</td>
                      <td className="px-3 py-1.5 text-center text-brand-secondary">{r.port}</td>
                      <td className="px-3 py-1.5">
                        <button
                          type="button"
                          className="primary px-2 py-0.5 text-xs"
                          onClick={() => {
                            onSelect(r.server, r.port, r.ssl);
                            onClose();
                          }}
                        >
                          Select
                        </button>
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
          {rows.length === 0 && <p className="mt-2 text-center text-xs text-brand-text-muted">No matches</p>}
        </div>
        <footer className="flex justify-end border-t border-brand-border px-4 py-3">
          <button type="button" className="secondary px-3 py-1 text-sm" onClick={onClose}>
            Close
          </button>
        </footer>
      </div>
    </Veil>
  );
}
