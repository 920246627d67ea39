import { missingSetting, isOAuthProvider } from "./oauth";
import { GODADDY_DEFAULT_DOMAIN, type ProviderPreset } from "./presets";
import type { SourceLoginState } from "./providerState";
import { BrowserSignIn, ConnectButton, ProviderFields, SignInError, SignInFormFrame, type SignInFieldTexts } from "./SignInFields";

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

const OAUTH_LABEL: Record<string, string> = { gmail: "Google", office365: "Microsoft", zoho: "Zoho" };

const TEXTS: SignInFieldTexts = {
  emailPlaceholder: "Enter email address",
  hostingerHint: "Example: mydomain.com, shop.example.net",
  godaddyHint: `Default: ${GODADDY_DEFAULT_DOMAIN}`,
  office365: { emailType: "email", tenantPlaceholder: "Tenant GUID", clientPlaceholder: "Client GUID", sideBySide: "tenantAndClient" },
};

/** The sign-in form of one source provider: only the controls that provider needs. */
export function SignInForm({ preset, state: s, update, busy, error, onConnect, onOAuth, onOpenDirectory }: SignInFormProps) {
  const id = preset.id;
  const missing = isOAuthProvider(id) ? missingSetting(id, s) : null;
  return (
    <SignInFormFrame
      testId="auth-form"
      className="space-y-3"
      onSubmit={() => {
        if (!busy) onConnect();
      }}
    >
      <div className="flex items-center gap-2 text-[11px] tracking-wide text-brand-text-muted uppercase">
        <span className="h-px flex-1 bg-brand-border" /> account credentials <span className="h-px flex-1 bg-brand-border" />
      </div>
      <ProviderFields
        id={id}
        state={s}
        update={update}
        texts={TEXTS}
        inputClassName="text-sm"
        onOpenDirectory={onOpenDirectory}
        beforeCredentials={
          isOAuthProvider(id) && (
            <BrowserSignIn testId="oauth-btn" noteTestId="oauth-missing" icon={preset.icon} name={OAUTH_LABEL[id]} unavailable={missing !== null} disabled={false} onClick={onOAuth} />
          )
        }
      />
      <SignInError testId="auth-error" text={error} />
      <ConnectButton id="connect-btn" busy={busy} disabled={busy} />
    </SignInFormFrame>
  );
}
