import { useEffect, useRef } from "react";
import { FolderSearch } from "lucide-react";
import { isOAuthProvider } from "../signin/oauth";
import type { ProviderPreset } from "../signin/presets";
import { BrowserSignIn, ConnectButton, ProviderFields, SignInError, SignInFormFrame, type SignInFieldTexts } from "../signin/SignInFields";
import { targetOAuthMissing, type TargetLoginState } from "./targetLogin";

const OAUTH_LABEL: Record<string, string> = { gmail: "Google", office365: "Office 365", zoho: "Zoho" };

const TEXTS: SignInFieldTexts = {
  emailPlaceholder: "Email address",
  office365: { emailType: "text", tenantPlaceholder: "Tenant ID", clientPlaceholder: "Client ID", sideBySide: "clientAndSecret" },
};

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
  // A connect's error line and the button under it stay in view, also where
  // the card reaches below the screen's edge.
  const outcome = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (busy || error) outcome.current?.scrollIntoView({ block: "nearest" });
  }, [busy, error]);
  return (
    <SignInFormFrame
      testId="target-card"
      className="space-y-3 rounded-xl border border-brand-border bg-brand-card-bg p-5"
      onSubmit={() => {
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
      <ProviderFields
        id={id}
        state={s}
        update={update}
        texts={TEXTS}
        inputClassName="w-full text-sm"
        locked={locked}
        onOpenDirectory={p.onOpenDirectory}
        afterRegion={
          isOAuthProvider(id) && (
            <BrowserSignIn
              testId="target-oauth-btn"
              noteTestId="target-oauth-missing"
              icon={target.icon}
              name={OAUTH_LABEL[id]}
              unavailable={targetOAuthMissing(id) !== null}
              disabled={busy || locked}
              onClick={p.onOAuth}
            />
          )
        }
        beforeCredentials={
          id === "thunderbird" && (
            <div data-testid="thunderbird-box" className="rounded-md border border-dashed border-brand-border p-3 text-xs">
              <div className="font-semibold text-brand-primary">Thunderbird Profile Path</div>
              <p className="my-1 text-brand-text-muted">Click below to automatically locate your Thunderbird default profile</p>
              <button type="button" className="primary flex items-center gap-2 text-xs" disabled={locked} onClick={p.onDetect}>
                <FolderSearch size={14} /> Detect Default Folder
              </button>
            </div>
          )
        }
      />
      <div ref={outcome} className="space-y-3">
        <SignInError testId="target-error" text={error} />
        {id !== "thunderbird" && <ConnectButton testId="target-connect" busy={busy} disabled={busy || locked} />}
      </div>
    </SignInFormFrame>
  );
}
