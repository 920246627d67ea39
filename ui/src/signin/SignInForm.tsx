import { Loader2 } from "lucide-react";
import type { ReactNode } from "react";
import { missingSetting, isOAuthProvider } from "./oauth";
import { ZOHO_REGIONS, GODADDY_DEFAULT_DOMAIN, HOSTINGER_DEFAULT_DOMAIN, loginMayBeName, type ProviderPreset } from "./presets";
import type { SourceLoginState } from "./providerState";

export interface SignInFormProps {
  preset: ProviderPreset;
  state: SourceLoginState;
  update: (patch: Partial<SourceLoginState>) => void;
  busy: boolean;
  error: string;
  onConnect: () => void;
  onOAuth: () => void;
  onOpenDirectory: () => void;
}

const BULLETS = "••••••••••••";
const OAUTH_LABEL: Record<string, string> = { gmail: "Google", office365: "Microsoft", zoho: "Zoho" };

/** A labelled field of a sign-in form, with an optional badge before it and a hint under it. */
export function Field(p: { label: string; hint?: string; badge?: string; extra?: ReactNode; children: ReactNode }) {
  return (
    <label className="block text-xs font-medium text-brand-secondary">
      <span className="flex items-center justify-between">
        {p.label}
        {p.extra}
      </span>
      <span className="mt-1 flex items-center gap-2">
        {p.badge && <span className="rounded bg-brand-table-head px-2 py-1 text-[10px] font-semibold">{p.badge}</span>}
        {p.children}
      </span>
      {p.hint && <span className="mt-1 block text-[11px] font-normal text-brand-text-muted">{p.hint}</span>}
    </label>
  );
}

/** The submit button of a sign-in form, with a spinner while it connects. */
export function ConnectButton(p: { busy: boolean; disabled: boolean; id?: string; testId?: string }) {
  return (
    <button id={p.id} data-testid={p.testId} type="submit" className="primary flex w-full items-center justify-center gap-2 text-sm font-medium" disabled={p.disabled}>
      {p.busy ? (
        <>
          Connecting... <Loader2 size={16} className="animate-spin" />
        </>
      ) : (
        "Connect Account"
      )}
    </button>
  );
}

/** The sign-in form of one provider: only the controls that provider needs. */
export function SignInForm({ preset, state: s, update, busy, error, onConnect, onOAuth, onOpenDirectory }: SignInFormProps) {
  const id = preset.id;
  const text = (field: keyof SourceLoginState, placeholder: string, type = "text") => (
    <input
      type={type}
      name={field}
      className="text-sm"
      placeholder={placeholder}
      value={String(s[field] ?? "")}
      onChange={(e) => update({ [field]: e.target.value })}
    />
  );
  const missing = isOAuthProvider(id) ? missingSetting(id, s) : null;
  return (
    <form
      data-testid="auth-form"
      // The page's own checks decide; the web view's bubbles would stop a login
      // that is a plain user name and say nothing the page shows.
      noValidate
      className="space-y-3"
      onSubmit={(e) => {
        e.preventDefault();
        if (!busy) onConnect();
      }}
    >
      <div className="flex items-center gap-2 text-[11px] tracking-wide text-brand-text-muted uppercase">
        <span className="h-px flex-1 bg-brand-border" /> account credentials <span className="h-px flex-1 bg-brand-border" />
      </div>
      {id === "zoho" && (
        <Field label="Select Zoho Region">
          <select name="zohoRegion" className="text-sm" value={s.zohoRegion} onChange={(e) => update({ zohoRegion: e.target.value })}>
            {ZOHO_REGIONS.map((r) => (
              <option key={r.id} value={r.id}>
                {r.name}
              </option>
            ))}
          </select>
        </Field>
      )}
      {id === "hostinger" && (
        <Field label="Hostinger Domain" badge="IMAP." hint="Example: mydomain.com, shop.example.net">
          {text("hostingerDomain", HOSTINGER_DEFAULT_DOMAIN)}
        </Field>
      )}
      {id === "exchange" && <Field label="Exchange Server Domain" badge="MAIL.">{text("exchangeDomain", "company.com")}</Field>}
      {id === "godaddy" && (
        <Field label="GoDaddy Server Domain" badge="IMAP." hint={`Default: ${GODADDY_DEFAULT_DOMAIN}`}>
          {text("godaddyDomain", GODADDY_DEFAULT_DOMAIN)}
        </Field>
      )}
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
      {isOAuthProvider(id) && (
        <div>
          <button
            type="button"
            data-testid="oauth-btn"
            className="secondary flex w-full items-center justify-center gap-2 text-sm"
            disabled={missing !== null}
            onClick={onOAuth}
          >
            <img src={`/${encodeURIComponent(preset.icon)}`} alt="" className="h-4 w-4" />
            Sign in with {OAUTH_LABEL[id]}
          </button>
          {missing && (
            <p data-testid="oauth-missing" className="mt-1 text-[11px] text-brand-text-muted">
              Sign-in with {OAUTH_LABEL[id]} is not available in this build.
            </p>
          )}
        </div>
      )}
      {id !== "office365" ? (
        <>
          <Field label="Email Address">
            {text("email", id === "gmail" ? "john.doe@gmail.com" : "Enter email address", loginMayBeName(id) ? "text" : "email")}
          </Field>
          <Field label={id === "imap" ? "Password" : "App Password / Password"}>{text("password", BULLETS, "password")}</Field>
        </>
      ) : (
        <>
          <Field label="Email Address">{text("email", "Admin or User Email", "email")}</Field>
          <div className="grid grid-cols-2 gap-3">
            <Field label="Tenant ID">{text("tenantId", "Tenant GUID")}</Field>
            <Field label="Client ID">{text("clientId", "Client GUID")}</Field>
          </div>
          <Field label="Client Secret">{text("clientSecret", BULLETS, "password")}</Field>
        </>
      )}
      {id === "imap" && (
        <>
          <Field
            label="Incoming Server"
            extra={
              <button type="button" data-testid="select-server" className="text-[11px] text-brand-accent underline" onClick={onOpenDirectory}>
                Select Server
              </button>
            }
          >
            {text("imapServer", "imap.example.com")}
          </Field>
          <Field label="Port">{text("imapPort", "993")}</Field>
          <label className="flex items-center gap-2 text-xs text-brand-secondary">
            <input
              type="checkbox"
              name="imapSsl"
              className="h-4 w-4 accent-brand-accent"
              checked={s.imapSsl === true}
              onChange={(e) => update({ imapSsl: e.target.checked })}
            />
            Use SSL / TLS
          </label>
        </>
      )}
      {error && (
        <p data-testid="auth-error" className="rounded-md bg-red-50 px-3 py-2 text-xs text-red-700 dark:bg-red-500/10 dark:text-red-300">
          {error}
        </p>
      )}
      <ConnectButton id="connect-btn" busy={busy} disabled={busy} />
    </form>
  );
}
