import { useState } from "react";
import { CheckCircle2, Loader2, LogIn, Server } from "lucide-react";
import { errorText, invoke, log } from "../bridge";
import type { BackupMode, BatchAccount, ConnectionCredentials, LoginResult } from "../app/types";
import { ScreenHeading } from "../components/ScreenHeading";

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

const GENERIC_PROVIDER = "imap";

/**
 * Source sign-in. For now a plain IMAP form (server, port, address, password,
 * SSL); the provider presets, the browser sign-in and the CSV import come with
 * the full sign-in screen.
 */
export function AuthScreen({ onLogin, onAuthSuccess, backupMode }: AuthScreenProps) {
  const [server, setServer] = useState("");
  const [port, setPort] = useState("993");
  const [user, setUser] = useState("");
  const [pass, setPass] = useState("");
  const [useSsl, setUseSsl] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [signedIn, setSignedIn] = useState("");

  const portNumber = Number.parseInt(port, 10);
  const canConnect = server.trim() !== "" && user.trim() !== "" && portNumber > 0 && portNumber < 65536 && !busy;

  async function connect() {
    const credentials: ConnectionCredentials = {
      server: server.trim(),
      port: portNumber,
      user: user.trim(),
      pass,
      useSsl,
      tenantId: null,
      clientId: null,
      clientSecret: null,
    };
    setBusy(true);
    setError("");
    try {
      const folders = await invoke("login_imap", credentials);
      const result: LoginResult = { folders: Array.isArray(folders) ? folders : [], credentials };
      setSignedIn(credentials.user);
      onAuthSuccess(result);
      if (backupMode === "batch") onLogin(GENERIC_PROVIDER, result);
    } catch (err) {
      setError(`Connection failed: ${errorText(err)}`);
      log.error(`Connection failed: ${errorText(err)}`, "screens/AuthScreen.tsx:connect");
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="flex flex-1 items-center justify-center overflow-y-auto p-6">
      <form
        data-testid="auth-form"
        className="w-[420px] rounded-xl border border-brand-border bg-brand-sidebar p-6 shadow-sm"
        onSubmit={(e) => {
          e.preventDefault();
          if (canConnect) void connect();
        }}
      >
        <div className="mb-5">
          <ScreenHeading
            icon={<Server size={20} />}
            title="Connect a source account"
            line={
              backupMode === "batch"
                ? "Each account you sign in to joins the queue."
                : "Sign in to the IMAP account you want to back up."
            }
          />
        </div>
        <div className="grid grid-cols-[1fr_96px] gap-3">
          <Field label="IMAP Server" name="server" value={server} onChange={setServer} placeholder="imap.example.com" />
          <Field label="Port" name="port" value={port} onChange={setPort} />
        </div>
        <div className="mt-3 space-y-3">
          <Field label="Email Address" name="user" type="email" value={user} onChange={setUser} placeholder="you@example.com" />
          <Field label="Password" name="pass" type="password" value={pass} onChange={setPass} placeholder="Password or app password" />
        </div>
        <label className="mt-4 flex items-center gap-2 text-xs text-brand-secondary">
          <input
            type="checkbox"
            name="useSsl"
            className="h-4 w-4 accent-brand-accent"
            checked={useSsl}
            onChange={(e) => setUseSsl(e.target.checked)}
          />
          Use SSL/TLS
        </label>
        {error && (
          <p data-testid="auth-error" className="mt-4 rounded-md bg-red-50 px-3 py-2 text-xs text-red-700 dark:bg-red-500/10 dark:text-red-300">
            {error}
          </p>
        )}
        {signedIn && !error && (
          <p data-testid="auth-signed-in" className="mt-4 flex items-center gap-2 text-xs text-brand-success">
            <CheckCircle2 size={14} /> Signed in as {signedIn}
          </p>
        )}
        <button type="submit" className="primary mt-5 flex w-full items-center justify-center gap-2 text-sm font-medium" disabled={!canConnect}>
          {busy ? <Loader2 size={16} className="animate-spin" /> : <LogIn size={16} />}
          Connect
        </button>
      </form>
    </div>
  );
}

function Field(p: {
  label: string;
  name: string;
  value: string;
  onChange: (value: string) => void;
  type?: "text" | "email" | "password";
  placeholder?: string;
}) {
  return (
    <label className="block text-xs font-medium text-brand-secondary">
      {p.label}
      <input
        type={p.type ?? "text"}
        name={p.name}
        className="mt-1 text-sm"
        placeholder={p.placeholder}
        value={p.value}
        onChange={(e) => p.onChange(e.target.value)}
      />
    </label>
  );
}
