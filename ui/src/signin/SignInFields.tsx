// The fields of a provider's sign-in form, shared by the source form and the
// target card: only the controls that provider needs, in one order, with the
// texts and the places where the two forms differ handed in.
import { Loader2 } from "lucide-react";
import type { ReactNode } from "react";
import { GODADDY_DEFAULT_DOMAIN, HOSTINGER_DEFAULT_DOMAIN, ZOHO_REGIONS, loginMayBeName } from "./presets";
import type { SourceLoginState } from "./providerState";

const BULLETS = "••••••••••••";
// Bullets in an empty password box read as a password already stored.
const PASSWORD_PLACEHOLDER = "Enter password";

/** The fields the form edits; the source and the target states both have them. */
export type SignInFieldState = Omit<SourceLoginState, "loginData">;

/** A sign-in form; submitting it (Enter included) calls `onSubmit`. */
export function SignInFormFrame(p: { testId: string; className: string; onSubmit: () => void; children: ReactNode }) {
  return (
    <form
      data-testid={p.testId}
      // The page's own checks decide; the web view's bubbles would stop a login
      // that is a plain user name and say nothing the page shows.
      noValidate
      className={p.className}
      onSubmit={(e) => {
        e.preventDefault();
        p.onSubmit();
      }}
    >
      {p.children}
    </form>
  );
}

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

/** The button that starts the browser sign-in: the provider's logo and "Sign in with" its name. */
export function BrowserSignInButton(p: { testId: string; icon: string; name: string; disabled: boolean; onClick: () => void }) {
  return (
    <button type="button" data-testid={p.testId} className="secondary flex w-full items-center justify-center gap-2 text-sm" disabled={p.disabled} onClick={p.onClick}>
      <img src={`/${encodeURIComponent(p.icon)}`} alt="" className="h-4 w-4" />
      Sign in with {p.name}
    </button>
  );
}

/** A browser sign-in button, disabled with a note where this build has no client for the provider. */
export function BrowserSignIn(p: { testId: string; noteTestId: string; icon: string; name: string; unavailable: boolean; disabled: boolean; onClick: () => void }) {
  return (
    <div>
      <BrowserSignInButton testId={p.testId} icon={p.icon} name={p.name} disabled={p.unavailable || p.disabled} onClick={p.onClick} />
      {p.unavailable && (
        <p data-testid={p.noteTestId} className="mt-1 text-[11px] text-brand-text-muted">
          Sign-in with {p.name} is not available in this build.
        </p>
      )}
    </div>
  );
}

/** The error line of a sign-in form. */
export function SignInError(p: { testId: string; text: string }) {
  if (!p.text) return null;
  return (
    <p data-testid={p.testId} className="rounded-md bg-red-50 px-3 py-2 text-xs text-red-700 dark:bg-red-500/10 dark:text-red-300">
      {p.text}
    </p>
  );
}

/** Where the two forms' texts and Office 365 fields differ. */
export interface SignInFieldTexts {
  /** The address placeholder of every provider but Gmail and Office 365. */
  emailPlaceholder: string;
  hostingerHint?: string;
  godaddyHint?: string;
  office365: {
    emailType: "email" | "text";
    tenantPlaceholder: string;
    clientPlaceholder: string;
    /** The two fields that stand side by side. */
    sideBySide: "tenantAndClient" | "clientAndSecret";
  };
}

export interface ProviderFieldsProps {
  id: string;
  state: SignInFieldState;
  update: (patch: Partial<SignInFieldState>) => void;
  texts: SignInFieldTexts;
  inputClassName: string;
  /** Every field disabled: a run is going. */
  locked?: boolean;
  /** Under the region choice. */
  afterRegion?: ReactNode;
  /** Before the address and password. */
  beforeCredentials?: ReactNode;
  onOpenDirectory: () => void;
}

export function ProviderFields({ id, state: s, update, texts, inputClassName, locked, afterRegion, beforeCredentials, onOpenDirectory }: ProviderFieldsProps) {
  const text = (field: keyof SignInFieldState, placeholder: string, type = "text") => (
    <input
      type={type}
      name={field}
      className={inputClassName}
      placeholder={placeholder}
      disabled={locked}
      value={String(s[field] ?? "")}
      onChange={(e) => update({ [field]: e.target.value })}
    />
  );
  const o = texts.office365;
  const tenant = <Field label="Tenant ID">{text("tenantId", o.tenantPlaceholder)}</Field>;
  const client = <Field label="Client ID">{text("clientId", o.clientPlaceholder)}</Field>;
  const secret = <Field label="Client Secret">{text("clientSecret", BULLETS, "password")}</Field>;
  return (
    <>
      {id === "zoho" && (
        <Field label="Select Zoho Region">
          <select name="zohoRegion" className={inputClassName} disabled={locked} value={s.zohoRegion} onChange={(e) => update({ zohoRegion: e.target.value })}>
            {ZOHO_REGIONS.map((r) => (
              <option key={r.id} value={r.id}>
                {r.name}
              </option>
            ))}
          </select>
        </Field>
      )}
      {afterRegion}
      {id === "hostinger" && (
        <Field label="Hostinger Domain" badge="IMAP." hint={texts.hostingerHint}>
          {text("hostingerDomain", HOSTINGER_DEFAULT_DOMAIN)}
        </Field>
      )}
      {id === "exchange" && <Field label="Exchange Server Domain" badge="MAIL.">{text("exchangeDomain", "company.com")}</Field>}
      {id === "godaddy" && (
        <Field label="GoDaddy Server Domain" badge="IMAP." hint={texts.godaddyHint}>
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
      {beforeCredentials}
      {id !== "office365" && id !== "thunderbird" && (
        <>
          <Field label="Email Address">
            {text("email", id === "gmail" ? "john.doe@gmail.com" : texts.emailPlaceholder, loginMayBeName(id) ? "text" : "email")}
          </Field>
          <Field label={id === "imap" ? "Password" : "App Password / Password"}>{text("password", PASSWORD_PLACEHOLDER, "password")}</Field>
        </>
      )}
      {id === "office365" && (
        <>
          <Field label="Email Address">{text("email", "Admin or User Email", o.emailType)}</Field>
          {o.sideBySide === "tenantAndClient" ? (
            <>
              <div className="grid grid-cols-2 gap-3">
                {tenant}
                {client}
              </div>
              {secret}
            </>
          ) : (
            <>
              {tenant}
              <div className="grid grid-cols-2 gap-3">
                {client}
                {secret}
              </div>
            </>
          )}
        </>
      )}
      {id === "imap" && (
        <>
          <Field
            label="Incoming Server"
            extra={
              <button type="button" data-testid="select-server" className="text-[11px] text-brand-accent underline" disabled={locked} onClick={onOpenDirectory}>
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
              disabled={locked}
              checked={s.imapSsl === true}
              onChange={(e) => update({ imapSsl: e.target.checked })}
            />
            Use SSL / TLS
          </label>
        </>
      )}
    </>
  );
}
