import {
  BookOpen,
  Calendar,
  CheckSquare,
  ChevronDown,
  Clock,
  Download,
  File,
  FileImage,
  FileText,
  Loader2,
  Mail,
  Maximize2,
  Minimize2,
  Paperclip,
  ShieldAlert,
  User,
  X,
} from "lucide-react";
import { useEffect, useReducer, useRef, type ReactNode } from "react";
import type { ConnectionCredentials } from "../accounts/sourceAccount";
import { errorText, invoke } from "../bridge";
import type { AttachmentInfo, EmailDetails, EmailSummary } from "../commands";
import { DEFAULT_BUTTON } from "../components/focusTrap";
import { Veil } from "../components/Veil";
import {
  attachmentIconKind,
  attachmentSize,
  distinctAttachments,
  mimeSubtype,
  previewKind,
} from "./attachmentTexts";
import { connectionArgs } from "./connectionArgs";
import { hasRemoteContent, mailDocument } from "./mailDocument";
import { cardContent, type CardContent } from "./messageCards";
import { initialMessageDialogState, isChosen, messageDialogReducer } from "./messageDialogState";

interface MessageDetailsDialogProps {
  isOpen: boolean;
  onClose: () => void;
  header: EmailSummary | null;
  details: EmailDetails | null;
  isLoading: boolean;
  credentials: ConnectionCredentials | null;
  folder: string;
}

function folderIcon(folder: string) {
  if (folder.includes("calendar")) return <Calendar size={18} />;
  if (folder.includes("contacts")) return <User size={18} />;
  if (folder.includes("tasks")) return <CheckSquare size={18} />;
  if (folder.includes("journal")) return <BookOpen size={18} />;
  return <Mail size={18} />;
}

function AttachmentIcon({ mime }: { mime: string }) {
  switch (attachmentIconKind(mime)) {
    case "image":
      return <FileImage size={18} className="text-blue-500" />;
    case "document":
      return <FileText size={18} className="text-orange-500" />;
    case "archive":
      return <File size={18} className="text-purple-500" />;
    case "media":
      return <File size={18} className="text-green-500" />;
    case "other":
      return <Paperclip size={18} className="text-slate-400" />;
  }
}

/**
 * One opened message: its header lines, its body (HTML in a sandboxed frame,
 * else the text; a card for calendar, contact, task and note items) and its
 * attachments with preview and download. Keeps its own state while closed;
 * opening another message clears the attachment selection and status.
 */
export function MessageDetailsDialog({ isOpen, onClose, header, details, isLoading, credentials, folder }: MessageDetailsDialogProps) {
  const [state, dispatch] = useReducer(messageDialogReducer, undefined, initialMessageDialogState);
  const { maximized, selected, status, listOpen, remoteAllowed } = state;
  // Each preview request gets a number; the state takes the reply of the one it waits for.
  const previewRequests = useRef(0);
  const statusTimer = useRef<number | undefined>(undefined);
  const messageKey = header ? `${folder}\u0000${header.id}` : "";
  const currentKey = useRef(messageKey);
  currentKey.current = messageKey;

  useEffect(() => {
    dispatch({ type: "messageChanged" });
    window.clearTimeout(statusTimer.current);
  }, [messageKey]);
  useEffect(() => () => window.clearTimeout(statusTimer.current), []);

  if (!isOpen || !header) return null;
  const attachments = details ? distinctAttachments(details.attachments ?? []) : [];
  const args = (a: AttachmentInfo) =>
    credentials ? { ...connectionArgs(credentials), folder, uid: header.id, filename: a.filename } : null;

  const togglePreview = (a: AttachmentInfo) => {
    if (isChosen(state, a)) {
      dispatch({ type: "closePreview" });
      return;
    }
    const ask = args(a);
    if (!ask) {
      dispatch({ type: "choose", attachment: a, request: null });
      return;
    }
    const request = ++previewRequests.current;
    dispatch({ type: "choose", attachment: a, request });
    invoke("get_attachment_preview", ask)
      .then((data) => dispatch({ type: "previewArrived", request, mime: a.mime_type, data }))
      .catch((err) => dispatch({ type: "previewFailed", request, error: errorText(err) }));
  };

  const download = (a: AttachmentInfo) => {
    const ask = args(a);
    if (!ask) return;
    const key = messageKey;
    window.clearTimeout(statusTimer.current);
    dispatch({ type: "downloading", filename: a.filename });
    invoke("download_attachment", ask)
      .then((savedPath) => {
        if (key !== currentKey.current) return;
        dispatch({ type: "downloadSaved", filename: a.filename, savedPath });
        window.clearTimeout(statusTimer.current);
        statusTimer.current = window.setTimeout(() => dispatch({ type: "statusExpired" }), 5000);
      })
      .catch((err) => {
        if (key === currentKey.current) dispatch({ type: "downloadFailed", error: errorText(err) });
      });
  };

  return (
    <Veil label="Message Preview" onClose={onClose} className="z-50 bg-slate-900/40 dark:bg-black/60">
      <div
        data-testid="message-dialog"
        className={`flex flex-col overflow-hidden rounded-xl border border-brand-border bg-brand-card-bg shadow-2xl ${
          maximized ? "h-full w-full" : "max-h-[85vh] w-full max-w-[42rem]"
        }`}
      >
        <div className="flex items-start gap-3 border-b border-brand-border px-5 py-3.5">
          <span className="mt-0.5 text-brand-accent">{folderIcon(folder)}</span>
          <div className="min-w-0 flex-1">
            <h2 data-testid="message-subject" className="truncate text-base font-semibold text-brand-primary">
              {header.subject || "Message Preview"}
            </h2>
            <p className="flex items-center gap-1 text-xs text-brand-text-muted">
              <Clock size={12} /> <span data-testid="message-date">{header.date}</span>
            </p>
          </div>
          <button
            type="button"
            aria-label={maximized ? "Restore" : "Maximize"}
            className="flex h-8 w-8 items-center justify-center rounded-md text-brand-text-muted hover:bg-brand-ghost-bg"
            onClick={() => dispatch({ type: "toggleMaximized" })}
          >
            {maximized ? <Minimize2 size={15} /> : <Maximize2 size={15} />}
          </button>
          <button
            type="button"
            aria-label="Close"
            data-testid="message-close-x"
            className="flex h-8 w-8 items-center justify-center rounded-md text-brand-text-muted hover:bg-brand-ghost-bg"
            onClick={onClose}
          >
            <X size={16} />
          </button>
        </div>

        <div className="flex items-center gap-2 border-b border-brand-border bg-brand-header-bg px-5 py-2 text-xs">
          <span className="font-semibold text-brand-secondary">From:</span>
          <span data-testid="message-from" className="min-w-0 flex-1 truncate text-brand-primary">
            {header.from}
          </span>
          {attachments.length > 0 && (
            <span className="flex items-center gap-1 text-brand-text-muted">
              <Paperclip size={12} /> {attachments.length} Attachments
            </span>
          )}
        </div>

        <div data-testid="message-body" className="min-h-0 flex-1 overflow-y-auto px-5 py-4">
          {status && (
            <p data-testid="message-status" className={`mb-2 text-xs ${status.kind === "success" ? "text-brand-accent" : "text-red-500"}`}>
              {status.text}
            </p>
          )}
          {isLoading ? (
            <div className="flex items-center justify-center gap-2 py-16 text-sm text-brand-text-muted">
              <Loader2 size={18} className="animate-spin" /> Downloading Message Content...
            </div>
          ) : details ? (
            <>
              <PreviewBox
                selected={selected}
                preview={state.preview}
                loading={state.previewLoading}
                onClose={() => dispatch({ type: "closePreview" })}
              />
              <MessageContent
                folder={folder}
                header={header}
                details={details}
                remoteAllowed={remoteAllowed}
                onAllowRemote={() => dispatch({ type: "allowRemote" })}
              />
            </>
          ) : (
            <p className="py-16 text-center text-sm text-brand-text-muted">Could not load message content.</p>
          )}
        </div>

        {!isLoading && attachments.length > 0 && (
          <div className="border-t border-brand-border bg-brand-header-bg">
            <button
              type="button"
              data-testid="attachments-toggle"
              className="flex w-full items-center gap-2 px-5 py-2 text-xs font-semibold text-brand-secondary"
              onClick={() => dispatch({ type: "toggleList" })}
            >
              {attachments.length} Attachments
              <ChevronDown size={14} className={`transition-transform ${listOpen ? "" : "-rotate-90"}`} />
            </button>
            {listOpen && (
              <ul data-testid="attachment-list" className="grid max-h-40 grid-cols-2 gap-2 overflow-y-auto px-5 pb-3">
                {attachments.map((a) => (
                  <li
                    key={a.filename}
                    data-testid="attachment"
                    className="flex cursor-pointer items-center gap-2 rounded-lg border border-brand-border bg-brand-card-bg px-3 py-2 hover:border-brand-accent"
                    onClick={() => togglePreview(a)}
                  >
                    <AttachmentIcon mime={a.mime_type} />
                    <div className="min-w-0 flex-1">
                      <div
                        data-testid="attachment-name"
                        className={`truncate text-xs font-medium ${selected?.filename === a.filename ? "text-brand-accent" : "text-brand-primary"}`}
                      >
                        {a.filename}
                      </div>
                      <div data-testid="attachment-meta" className="truncate text-[11px] whitespace-nowrap text-brand-text-muted">
                        {`${attachmentSize(a.size)} • ${mimeSubtype(a.mime_type)}`}
                      </div>
                    </div>
                    <button
                      type="button"
                      title="Download"
                      aria-label={`Download ${a.filename}`}
                      className="flex h-7 w-7 items-center justify-center rounded-md text-brand-text-muted hover:bg-brand-ghost-bg hover:text-brand-accent"
                      onClick={(e) => {
                        e.stopPropagation();
                        download(a);
                      }}
                    >
                      <Download size={14} />
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </div>
        )}

        <div className="flex items-center justify-between border-t border-brand-border px-5 py-2.5 text-xs text-brand-text-muted">
          <span data-testid="message-uid">UID: {header.id}</span>
          <button type="button" className="secondary text-xs" onClick={onClose} {...DEFAULT_BUTTON}>
            Close
          </button>
        </div>
      </div>
    </Veil>
  );
}

function PreviewBox({
  selected,
  preview,
  loading,
  onClose,
}: {
  selected: AttachmentInfo | null;
  preview: string | null;
  loading: boolean;
  onClose: () => void;
}) {
  if (!selected) return null;
  if (loading)
    return (
      <div className="mb-3 flex items-center justify-center gap-2 rounded-lg border-2 border-dashed border-brand-border py-8 text-xs text-brand-text-muted">
        <Loader2 size={16} className="animate-spin" /> Loading Preview...
      </div>
    );
  if (!preview) return null;
  const kind = previewKind(selected.mime_type);
  return (
    <div data-testid="attachment-preview" className="relative mb-3 rounded-lg border border-brand-border bg-brand-header-bg p-3">
      <button
        type="button"
        aria-label="Close preview"
        className="absolute top-1.5 right-1.5 flex h-6 w-6 items-center justify-center rounded text-brand-text-muted hover:bg-brand-ghost-bg"
        onClick={onClose}
      >
        <X size={13} />
      </button>
      {kind === "image" && <img src={preview} alt="preview" className="mx-auto max-h-[300px]" />}
      {kind === "video" && <video src={preview} controls className="mx-auto max-h-[300px]" />}
      {kind === "audio" && <audio src={preview} controls className="mx-auto" />}
      {kind === "none" && <p className="py-4 text-center text-xs text-brand-text-muted">Visual preview not available for this file type.</p>}
    </div>
  );
}

function MessageContent({
  folder,
  header,
  details,
  remoteAllowed,
  onAllowRemote,
}: {
  folder: string;
  header: EmailSummary;
  details: EmailDetails;
  remoteAllowed: boolean;
  onAllowRemote: () => void;
}) {
  const card = cardContent(folder, header, details.body_text ?? "");
  if (card) return <ItemCard card={card} />;
  if (details.body_html != null) {
    return (
      <>
        {!remoteAllowed && hasRemoteContent(details.body_html) && (
          <div data-testid="remote-content-bar" className="mb-2 flex items-center gap-2 rounded-md bg-amber-500/10 px-3 py-1.5 text-xs text-amber-700 dark:text-amber-300">
            <ShieldAlert size={14} />
            <span className="flex-1">Remote images and styles of this message are not loaded.</span>
            <button type="button" className="font-semibold underline" onClick={onAllowRemote}>
              Load remote content
            </button>
          </div>
        )}
        <iframe
          title="Email Content"
          sandbox=""
          referrerPolicy="no-referrer"
          srcDoc={mailDocument(details.body_html, remoteAllowed)}
          className="h-[600px] w-full rounded-md border border-brand-border bg-white"
        />
      </>
    );
  }
  return <PlainText text={details.body_text ?? ""} empty="No message content available." />;
}

function PlainText({ text, empty }: { text: string; empty: string }) {
  return (
    <pre data-testid="message-text" className="font-sans text-sm whitespace-pre-wrap text-brand-primary select-text">
      {text || empty}
    </pre>
  );
}

function CardLine({ label, value }: { label: string; value: ReactNode }) {
  return (
    <div>
      <div className="text-[11px] font-semibold tracking-wide text-brand-text-muted uppercase">{label}</div>
      <div className="text-sm whitespace-pre-wrap text-brand-primary select-text">{value}</div>
    </div>
  );
}

function ItemCard({ card }: { card: CardContent }) {
  const icon = {
    calendar: <Calendar size={22} />,
    contact: <User size={22} />,
    task: <CheckSquare size={22} />,
    journal: <BookOpen size={22} />,
  }[card.kind];
  return (
    <div data-testid="item-card" className="space-y-3 rounded-xl border border-brand-border bg-brand-header-bg p-4">
      <div className="flex items-center gap-3">
        <span className="flex h-10 w-10 items-center justify-center rounded-lg bg-brand-accent/10 text-brand-accent">{icon}</span>
        <div className="min-w-0">
          <div data-testid="card-title" className="truncate font-semibold text-brand-primary">
            {card.title}
          </div>
          {card.subtitle && <div className="text-xs text-brand-text-muted">{card.subtitle}</div>}
        </div>
      </div>
      {card.lines.map((l) => (
        <CardLine key={l.label} label={l.label} value={l.value} />
      ))}
      {card.text !== undefined && <PlainText text={card.text} empty={card.emptyText ?? ""} />}
    </div>
  );
}
