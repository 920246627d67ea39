import { FolderSearch } from "lucide-react";
import { isOAuthProvider } from "../signin/oauth";
import { ConnectButton, Field } from "../signin/SignInForm";
import { GODADDY_DEFAULT_DOMAIN, HOSTINGER_DEFAULT_DOMAIN, ZOHO_REGIONS, loginMayBeName, type ProviderPreset } from "../signin/presets";
import type { TargetLoginState } from "./targetLogin";

const BULLETS = "••••••••••••";
const OAUTH_LABEL: Record<string, string> = { gmail: "Google", office365: "Office 365", zoho: "Zoho" };

export interface TargetSignInCardProps {
  target: ProviderPreset;
  state: TargetLoginState;
  update: (patch: Partial<TargetLoginState>) => void;
  busy: boolean;
  error: string;
  /** A run is going: every field is disabled. */
  locked: boolean;
  onConnect: () => void;
  onOAuth: () => void;
  onDetect: () => void;
  onOpenDirectory: () => void;
}

/** The sign-in card of a migration target that is not ready. */
export function TargetSignInCard(p: TargetSignInCardProps) {
  const { target, state: s, update, busy, error, locked } = p;
  const id = target.id;
  const text = (field: keyof TargetLoginState, placeholder: string, type = "text") => (
    <input
      type={type}
      name={field}
      className="w-full text-sm"
      placeholder={placeholder}
      disabled={locked}
      value={String(s[field] ?? "")}
      onChange={(e) => update({ [field]: e.target.value })}
    />
  );
  return (
    <form
      data-testid="target-card"
      // The page's own checks decide; the web view's bubbles would stop a login
      // that is a plain user name and say nothing the page shows.
      noValidate
      className="space-y-3 rounded-xl border border-brand-border bg-brand-card-bg p-5"
      onSubmit={(e) => {
        e.preventDefault();
        if (!busy && !locked && id !== "thunderbird") p.onConnect();
      }}
    >
      <div>
        <h3 data-testid="target-heading" className="flex items-center gap-2 text-base font-semibold text-brand-primary">
          Connect to {target.name}
          <img src={`/${encodeURIComponent(target.icon)}`} alt="" className="h-6 w-6" onError={(e) => (e.currentTarget.src = "/imap.svg")} />
        </h3>
        <p className="text-xs text-brand-text-muted">Authenticate your account to access folders and emails.</p>
      </div>
      {id === "zoho" && (
        <Field label="Select Zoho Region">
          <select name="zohoRegion" className="w-full text-sm" disabled={locked} value={s.zohoRegion} onChange={(e) => update({ zohoRegion: e.target.value })}>
            {ZOHO_REGIONS.map((r) => (
              <option key={r.id} value={r.id}>
                {r.name}
              </option>
            ))}
          </select>
        </Field>
      )}
      {isOAuthProvider(id) && (
        <button type="button" data-testid="target-oauth-btn" className="secondary flex w-full items-center justify-center gap-2 text-sm" disabled={busy || locked} onClick={p.onOAuth}>
          <img src={`/${encodeURIComponent(target.icon)}`} alt="" className="h-4 w-4" />
          Sign in with {OAUTH_LABEL[id]}
        </button>
      )}
      {id === "hostinger" && <Field label="Hostinger Domain" badge="IMAP.">{text("hostingerDomain", HOSTINGER_DEFAULT_DOMAIN)}</Field>}
      {id === "exchange" && <Field label="Exchange Server Domain" badge="MAIL.">{text("exchangeDomain", "company.com")}</Field>}
      {id === "godaddy" && <Field label="GoDaddy Server Domain" badge="IMAP.">{text("godaddyDomain", GODADDY_DEFAULT_DOMAIN)}</Field>}
      {id === "zimbra" && (
        <Field label="Zimbra Server Address" hint="Provide your enterprise Zimbra IMAP server">
          {text("imapServer", "mail.company.com")}
        </Field>
      )}
      {id === "lotus_notes" && (
        <Field label="Lotus Notes Server Address" hint="Provide your HCL Domino/Notes IMAP server">
          {text("imapServer", "domino.company.com")}
        </Field>
      )}
      {id === "thunderbird" && (
        <div data-testid="thunderbird-box" className="rounded-md border border-dashed border-brand-border p-3 text-xs">
          <div className="font-semibold text-brand-primary">Thunderbird Profile Path</div>
          <p className="my-1 text-brand-text-muted">Click below to automatically locate your Thunderbird default profile</p>
          <button type="button" className="primary flex items-center gap-2 text-xs" disabled={locked} onClick={p.onDetect}>
            <FolderSearch size={14} /> Detect Default Folder
          </button>
        </div>
      )}
      {id !== "thunderbird" && id !== "office365" && (
        <>
          <Field label="Email Address">
            {text("email", id === "gmail" ? "john.doe@gmail.com" : "Email address", loginMayBeName(id) ? "text" : "email")}
          </Field>
          <Field label={id === "imap" ? "Password" : "App Password / Password"}>{text("password", BULLETS, "password")}</Field>
        </>
      )}
      {id === "office365" && (
        <>
          <Field label="Email Address">{text("email", "Admin or User Email")}</Field>
          <Field label="Tenant ID">{text("tenantId", "Tenant ID")}</Field>
          <div className="grid grid-cols-2 gap-3">
            <Field label="Client ID">{text("clientId", "Client ID")}</Field>
            <Field label="Client Secret">{text("clientSecret", BULLETS, "password")}</Field>
          </div>
        </>
      )}
      {id === "imap" && (
        <>
          <Field
            label="Incoming Server"
            extra={
              <button type="button" className="text-[11px] text-brand-accent underline" disabled={locked} onClick={p.onOpenDirectory}>
                Select Server
              </button>
            }
          >
            {text("imapServer", "imap.example.com")}
          </Field>
          <Field label="Port">{text("imapPort", "993")}</Field>
          <label className="flex items-center gap-2 text-xs text-brand-secondary">
            <input type="checkbox" name="imapSsl" className="h-4 w-4 accent-brand-accent" disabled={locked} checked={s.imapSsl === true} onChange={(e) => update({ imapSsl: e.target.checked })} />
            Use SSL / TLS
          </label>
        </>
      )}
      {error && (
        <p data-testid="target-error" className="rounded-md bg-red-50 px-3 py-2 text-xs text-red-700 dark:bg-red-500/10 dark:text-red-300">
          {error}
        </p>
      )}
      {id !== "thunderbird" && <ConnectButton testId="target-connect" busy={busy} disabled={busy || locked} />}
    </form>
  );
}
