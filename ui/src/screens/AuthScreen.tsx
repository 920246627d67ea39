import { useCallback, useEffect, useReducer, useRef } from "react";
import { CheckCircle2, ChevronDown, FileDown, FileUp, Search } from "lucide-react";
import { dialogs, errorText, files, invoke, log } from "../bridge";
import type { BackupMode, BatchAccount, LoginResult } from "../accounts/sourceAccount";
import { CSV_TEMPLATE, TEMPLATE_FILE_NAME, readCsvAccounts, skippedRowsText } from "../signin/csvAccounts";
import { filterPresets, presetOf, zohoRegionLabel } from "../signin/presets";
import {
  offeredSignIn,
  planConnect,
  presetPatch,
  stateOf,
  updateProviderState,
  type CredentialSnapshot,
  type ProviderStateMap,
  type SourceLoginState,
} from "../signin/providerState";
import { readSealed, writeSealed } from "../signin/sealedStorage";
import { ServerDirectoryDialog } from "../signin/ServerDirectoryDialog";
import { oauthSignedInFields, sourceOAuth } from "../signin/oauthSignIn";
import { SignInForm } from "../signin/SignInForm";
import { useBrowserSignIn } from "../signin/useBrowserSignIn";
import { authReducer, initialAuthState } from "../signin/authState";

export interface AuthScreenProps {
  onLogin: (provider: string, result: LoginResult) => void;
  onAuthSuccess: (result: LoginResult | null) => void;
  isDarkMode: boolean;
  selectedProvider: string;
  setSelectedProvider: (provider: string) => void;
  backupMode: BackupMode;
  batchAccounts: BatchAccount[];
  onBulkImport: (accounts: BatchAccount[]) => void;
}

const HERE = "screens/AuthScreen.tsx";
const STATES_KEY = "auth_provider_states";
const SNAPSHOT_KEY = "zentaro_imap_v2";
const CSV_FILTER = [{ name: "CSV", extensions: ["csv"] }];

/** Source sign-in: the providers, each provider's form or signed-in summary, the browser sign-in and the CSV import. */
export function AuthScreen(props: AuthScreenProps) {
  const { onLogin, onAuthSuccess, isDarkMode, selectedProvider, setSelectedProvider, backupMode, batchAccounts, onBulkImport } = props;
  const [s, dispatch] = useReducer(authReducer, null, initialAuthState);
  const { map, loaded } = s;

  // The latest values for the asynchronous steps and the deep-link handler.
  const latest = useRef({ map, selectedProvider, backupMode });
  latest.current = { map, selectedProvider, backupMode };

  const update = useCallback((provider: string, patch: Partial<SourceLoginState>) => dispatch({ type: "update", provider, patch }), []);
  const setError = useCallback((error: string) => dispatch({ type: "error", error }), []);

  // Load: the stored map, then the snapshot of the last connect, which wins.
  // Nothing is written before both were read.
  useEffect(() => {
    let live = true;
    void (async () => {
      const states = (await readSealed<ProviderStateMap>(STATES_KEY)) ?? {};
      const snapshot = await readSealed<CredentialSnapshot>(SNAPSHOT_KEY);
      if (live) dispatch({ type: "loaded", map: snapshot?.providerCredentials ?? states });
    })();
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (loaded) void writeSealed(STATES_KEY, map);
  }, [map, loaded]);

  const current = stateOf(map, selectedProvider);

  useEffect(() => {
    if (!loaded) return;
    const patch = presetPatch(selectedProvider, current);
    if (patch) update(selectedProvider, patch);
  }, [loaded, selectedProvider, current.zohoRegion, current.hostingerDomain, current.godaddyDomain, current.exchangeDomain]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (loaded) onAuthSuccess(offeredSignIn(current));
  }, [loaded, selectedProvider, current.isAuthenticated]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => setError(""), [selectedProvider, setError]);

  function reportSignIn(provider: string, result: LoginResult) {
    onAuthSuccess(result);
    if (latest.current.backupMode === "batch") onLogin(provider, result);
  }

  async function connect() {
    const provider = selectedProvider;
    const plan = planConnect(provider, stateOf(map, provider), presetOf(provider));
    if ("error" in plan) {
      setError(plan.error);
      return;
    }
    dispatch({ type: "started" });
    try {
      const folders = await invoke("login_imap", plan.args);
      const result: LoginResult = { folders, credentials: { ...plan.args } };
      const patch = { isAuthenticated: true, loginData: result };
      // The snapshot holds the map with this sign-in, so the screen, shown
      // again, continues signed in.
      const signedInMap = updateProviderState(latest.current.map, provider, patch);
      await writeSealed(SNAPSHOT_KEY, { providerCredentials: signedInMap, lastProvider: provider } satisfies CredentialSnapshot);
      update(provider, patch);
      reportSignIn(provider, result);
    } catch (err) {
      setError(errorText(err));
      log.error(`Connection failed: ${errorText(err)}`, HERE);
    } finally {
      dispatch({ type: "busy", busy: false });
    }
  }

  const browser = useBrowserSignIn<SourceLoginState>({
    side: sourceOAuth,
    selected: selectedProvider,
    stateOf: (provider) => stateOf(latest.current.map, provider),
    setBusy: (busy) => dispatch({ type: "busy", busy }),
    setError,
    onSignedIn: (provider, _, login) => {
      const result: LoginResult = { folders: login.folders, credentials: login.credentials };
      update(provider, { ...oauthSignedInFields(login.credentials), loginData: result });
      reportSignIn(provider, result);
    },
    onOpenFailed: () => setError("Could not open browser for sign-in."),
    parseErrorLabel: "Failed to parse deep link URL:",
    here: HERE,
  });

  async function downloadCsvTemplate() {
    try {
      const path = await dialogs.save({ defaultPath: TEMPLATE_FILE_NAME, filters: CSV_FILTER });
      if (!path) return;
      await files.writeTextFile(path, CSV_TEMPLATE);
      await dialogs.message(`The CSV template has been successfully saved to:\n\n${path}`, { title: "Template Downloaded", kind: "info" });
    } catch (err) {
      console.error("Save failed:", err);
      setError("Failed to save template file.");
    }
  }

  async function importCsvAccounts() {
    try {
      const picked = await dialogs.open({ multiple: false, filters: CSV_FILTER });
      if (typeof picked !== "string") return;
      dispatch({ type: "importing", importing: true });
      const { accounts, skipped } = readCsvAccounts(await files.readTextFile(picked));
      if (accounts.length > 0) onBulkImport(accounts);
      if (skipped.length > 0) await dialogs.message(skippedRowsText(skipped), { title: "Bulk Import", kind: "warning" });
    } catch (err) {
      console.error("Import failed:", err);
      window.alert("Failed to import CSV. Please ensure it follows the template format.");
    } finally {
      dispatch({ type: "importing", importing: false });
    }
  }

  function signOut(addAnother: boolean) {
    const provider = selectedProvider;
    if (addAnother) setSelectedProvider("");
    update(provider, { isAuthenticated: false, loginData: null });
    onAuthSuccess(null);
  }

  const preset = presetOf(selectedProvider);
  const presets = filterPresets(s.search);

  return (
    <div className="flex min-h-0 flex-1">
      <aside className="flex w-64 shrink-0 flex-col border-r border-brand-border bg-brand-sidebar">
        <div className="border-b border-brand-border p-3">
          <h2 className="mb-2 text-xs font-semibold tracking-wide text-brand-primary uppercase">Email Providers</h2>
          <label className="flex items-center gap-2 rounded-md border border-brand-border px-2">
            <Search size={14} className="text-brand-text-muted" />
            <input type="text" className="border-0 bg-transparent py-1 text-xs" placeholder="Search..." value={s.search} onChange={(e) => dispatch({ type: "search", search: e.target.value })} />
          </label>
        </div>
        {backupMode === "batch" && (
          <div data-testid="batch-block" className="border-b border-brand-border p-3">
            <div className="mb-2 flex items-center justify-between text-xs font-semibold text-brand-primary">
              Batch Queue <span className="text-[10px] font-normal text-brand-text-muted">Sequential Mode</span>
            </div>
            <div className="flex gap-2">
              <button type="button" title="Download CSV Template" className="secondary flex flex-1 items-center justify-center gap-1 text-xs" onClick={() => void downloadCsvTemplate()}>
                <FileDown size={14} /> Template
              </button>
              <button type="button" title="Bulk Import CSV" className="secondary flex flex-1 items-center justify-center gap-1 text-xs" disabled={s.importing} onClick={() => void importCsvAccounts()}>
                <FileUp size={14} /> {s.importing ? "Importing.." : "Bulk Import"}
              </button>
            </div>
          </div>
        )}
        <ul data-testid="provider-list" className="flex-1 space-y-1 overflow-y-auto p-2">
          {presets.map((p) => (
            <li key={p.id}>
              <button
                type="button"
                data-provider={p.id}
                aria-pressed={p.id === selectedProvider}
                className={`flex w-full items-center gap-2 rounded-md border px-2 py-1.5 text-left text-xs font-medium uppercase ${
                  p.id === selectedProvider ? "border-brand-accent text-brand-primary" : "border-transparent text-brand-secondary"
                }`}
                onClick={() => setSelectedProvider(p.id)}
              >
                <span className={`h-3 w-3 rounded-full border border-brand-accent ${p.id === selectedProvider ? "bg-brand-accent" : ""}`} />
                <img src={`/${encodeURIComponent(p.icon)}`} alt="" className="h-6 w-6" onError={(e) => (e.currentTarget.src = "/imap.svg")} />
                {p.name}
              </button>
            </li>
          ))}
          {presets.length === 0 && <li className="px-2 py-1 text-xs text-brand-text-muted">No providers found</li>}
        </ul>
      </aside>

      <section className={`relative flex-1 overflow-y-auto p-6 ${isDarkMode ? "dots-light" : "dots-dark"}`}>
        {backupMode === "batch" && batchAccounts.length > 0 && (
          <div className="absolute top-4 right-4 z-10 text-xs">
            <button type="button" className="secondary flex items-center gap-2" onClick={() => dispatch({ type: "toggleQueue" })}>
              Queued Accounts <span className="rounded-full bg-brand-accent px-1.5 text-white">{batchAccounts.length}</span> <ChevronDown size={14} />
            </button>
            {s.queueOpen && (
              <div data-testid="queued-accounts" className="mt-1 w-64 rounded-md border border-brand-border bg-brand-card-bg p-2 shadow">
                <div className="mb-1 font-semibold">Authenticated Accounts ({batchAccounts.length})</div>
                {batchAccounts.map((a) => (
                  <div key={a.email} className="border-t border-brand-border py-1">
                    <div className="text-brand-primary">{a.email}</div>
                    <div className="text-brand-text-muted">
                      {a.credentials.server}:{a.credentials.port}
                    </div>
                  </div>
                ))}
              </div>
            )}
          </div>
        )}

        {!preset ? (
          <Introduction backupMode={backupMode} />
        ) : (
          <div className="mx-auto w-[420px] rounded-xl border border-brand-border bg-brand-card-bg p-6 shadow-sm">
            <div className="mb-4">
              <h2 data-testid="auth-heading" className="flex items-center gap-2 text-base font-semibold text-brand-primary">
                Connect to {preset.name}
                {preset.id === "zoho" && ` (${zohoRegionLabel(current.zohoRegion)})`}
                <img src={`/${encodeURIComponent(preset.icon)}`} alt="" className="h-6 w-6" onError={(e) => (e.currentTarget.src = "/imap.svg")} />
              </h2>
              <p className="text-xs text-brand-text-muted">Authenticate your account to access folders and emails.</p>
            </div>
            {current.isAuthenticated ? (
              <div data-testid="auth-summary" className="space-y-3 text-sm">
                <p className="flex items-center gap-2 font-semibold text-brand-success">
                  <CheckCircle2 size={18} /> Connection Established!
                </p>
                <p className="text-brand-secondary">
                  Logged in as <span data-testid="auth-signed-in-as">{current.email}</span>
                </p>
                <div className="grid grid-cols-2 gap-3 text-xs">
                  <div className="rounded-md border border-brand-border p-2">
                    Server
                    <div className="font-mono">{(current.loginData as LoginResult | null)?.credentials?.server ?? ""}</div>
                  </div>
                  <div className="rounded-md border border-brand-border p-2">
                    Security
                    <div>{current.imapSsl ? "SSL/TLS Secured" : "Insecure Port"}</div>
                  </div>
                </div>
                {backupMode === "batch" && (
                  <button type="button" className="primary w-full text-sm" onClick={() => signOut(true)}>
                    Add Another Account
                  </button>
                )}
                <button type="button" className="secondary w-full text-sm" onClick={() => signOut(false)}>
                  Log Out
                </button>
              </div>
            ) : (
              <SignInForm
                preset={preset}
                state={current}
                update={(patch) => update(selectedProvider, patch)}
                busy={s.busy}
                error={s.error}
                onConnect={() => void connect()}
                onOAuth={() => void browser.start()}
                onOpenDirectory={() => dispatch({ type: "directoryOpen", open: true })}
              />
            )}
          </div>
        )}
      </section>
      <ServerDirectoryDialog
        isOpen={s.directoryOpen}
        onClose={() => dispatch({ type: "directoryOpen", open: false })}
        onSelect={(server, port, ssl) => update(selectedProvider, { imapServer: server, imapPort: port, imapSsl: ssl })}
      />
    </div>
  );
}

const STEPS = [
  ["bg-[#d2e88d]", "Select Source", "Choose an email provider from the left sidebar to connect your account.", "Authenticate Accounts", "Login securely or use bulk import to add multiple accounts to your queue."],
  ["bg-[#8cbcab]", "Authenticate", "Login securely using OAuth or provide manual IMAP server details.", "Account Review", "Manage and verify your connected accounts in the batch queue before proceeding."],
  ["bg-[#5a7d65]", "Preview Data", "Browse folder tree, preview messages and select items for export.", "Data Preview", "Browse and select specific folders or emails you wish to backup or migrate."],
  ["bg-[#f6c352]", "Process Data", "Select folders and choose your preferred output format for export.", "Export or Migrate", "Choose your destination format and start the secure transfer process."],
];

function Introduction({ backupMode }: { backupMode: BackupMode }) {
  const batch = backupMode === "batch";
  return (
    <div data-testid="auth-intro" className="mx-auto max-w-xl text-center">
      <img src="/logo.png" alt="" className="mx-auto mb-3 h-14 w-14" />
      <h2 className="text-lg font-semibold text-brand-primary">Ready to Migrate or Backup Your Email Clients Data?</h2>
      <p className="mb-5 text-sm text-brand-secondary">Follow these simple steps to begin your professional email backup or migration process.</p>
      <div className="process-wheel mx-auto mb-5 flex h-28 w-28 items-center justify-center rounded-full">
        <div className="flex h-16 w-16 flex-col items-center justify-center rounded-full bg-brand-card-bg text-[10px] font-semibold text-brand-primary">
          <span>Process</span>
          <span>Flow</span>
        </div>
      </div>
      <ol className="space-y-2 text-left">
        {STEPS.map(([color, t1, d1, t2, d2]) => (
          <li key={t1} className="flex gap-3 rounded-md bg-brand-card-bg p-2">
            <span className={`w-1.5 shrink-0 rounded ${color}`} />
            <span>
              <span className="block text-sm font-semibold text-brand-primary">{batch ? t2 : t1}</span>
              <span className="block text-xs text-brand-secondary">{batch ? d2 : d1}</span>
            </span>
          </li>
        ))}
      </ol>
      <p className="mt-4 text-xs text-brand-text-muted">{batch ? "Add accounts to your queue to continue" : "Select a provider on the left to start"}</p>
    </div>
  );
}
