// The target sign-in of the settings screen: the stored per-target states,
// the manual connect, the browser sign-in with its deep link, and the
// Thunderbird profile detection.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, invoke, log, openUrl } from "../bridge";
import { codeChallenge, isOAuthProvider, randomToken, type PendingOAuth } from "../signin/oauth";
import { presetPatch } from "../signin/providerState";
import { readSealed, writeSealed } from "../signin/sealedStorage";
import { acceptSignInLink, listenForSignInLinks } from "../signin/signInLinks";
import { checkTargetTokenLink, exchangeTargetCode } from "./targetFlows";
import {
  SIGN_OUT_PATCH,
  TARGET_STATES_KEY,
  patchTarget,
  planTargetConnect,
  readTargetMap,
  targetAuthorizationUrl,
  targetStateOf,
  type TargetLoginState,
  type TargetStateMap,
} from "./targetLogin";

const HERE = "export/useTargetSignIn.ts";

export interface TargetSignIn {
  state: TargetLoginState;
  busy: boolean;
  error: string;
  update: (patch: Partial<TargetLoginState>) => void;
  connect: () => Promise<void>;
  startOAuth: () => Promise<void>;
  detectThunderbird: () => Promise<void>;
  signOut: () => void;
}

export function useTargetSignIn(target: string): TargetSignIn {
  const [map, setMap] = useState<TargetStateMap>({});
  const [loaded, setLoaded] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const latest = useRef({ map, target });
  latest.current = { map, target };
  const pending = useRef<PendingOAuth | null>(null);

  // What was typed while the stored states were still being read: laid over
  // them when they arrive, so no keystroke is replaced by an older value.
  const typedBeforeLoad = useRef<[string, Partial<TargetLoginState>][] | null>([]);

  useEffect(() => {
    let live = true;
    void readSealed<unknown>(TARGET_STATES_KEY).then((stored) => {
      if (!live) return;
      const typed = typedBeforeLoad.current ?? [];
      typedBeforeLoad.current = null;
      setMap(typed.reduce((m, [id, patch]) => patchTarget(m, id, patch), readTargetMap(stored)));
      setLoaded(true);
    });
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (loaded) void writeSealed(TARGET_STATES_KEY, map);
  }, [map, loaded]);

  const patchOf = useCallback((id: string, patch: Partial<TargetLoginState>) => {
    typedBeforeLoad.current?.push([id, patch]);
    setMap((m) => patchTarget(m, id, patch));
  }, []);
  const update = useCallback((patch: Partial<TargetLoginState>) => patchOf(latest.current.target, patch), [patchOf]);

  const current = targetStateOf(map, target);

  useEffect(() => {
    if (!loaded) return;
    const patch = presetPatch(target, current);
    if (patch) patchOf(target, patch);
  }, [loaded, target, current.zohoRegion, current.hostingerDomain, current.godaddyDomain, current.exchangeDomain]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => setError(""), [target]);

  async function connect() {
    const id = target;
    log.info(`Authenticating target email client: ${id}`, HERE);
    const plan = planTargetConnect(id, targetStateOf(map, id));
    if ("error" in plan) {
      setError(plan.error);
      return;
    }
    setBusy(true);
    setError("");
    try {
      await invoke("login_imap", plan.args);
      patchOf(id, { isAuthenticated: true, authMode: id === "office365" ? "modern" : "standard", resultData: { ...plan.args } });
    } catch (err) {
      console.error("Migration Auth Error:", err);
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  }

  async function startOAuth() {
    const id = target;
    if (!isOAuthProvider(id)) return;
    const state = randomToken();
    const codeVerifier = randomToken(48);
    const url = targetAuthorizationUrl(id, targetStateOf(map, id), state, await codeChallenge(codeVerifier));
    pending.current = { provider: id, state, codeVerifier, startedAt: Date.now() };
    try {
      await openUrl(url);
    } catch (err) {
      pending.current = null;
      console.error("Failed to open OAuth URL:", err);
      window.alert("Could not open browser.");
    }
  }

  // Works on the target chosen when the link arrives, on its state at that moment.
  const finish = useCallback(
    async (run: (id: "gmail" | "office365" | "zoho", s: TargetLoginState) => Promise<Partial<TargetLoginState>>) => {
      const id = latest.current.target;
      if (!isOAuthProvider(id)) return;
      setBusy(true);
      setError("");
      try {
        const patch = await run(id, targetStateOf(latest.current.map, id));
        patchOf(id, patch);
        log.info(`Authentication successful for target client: ${id}`, HERE);
      } catch (err) {
        log.error(`Authentication failed for target client ${id}: ${errorText(err)}`, HERE);
        setError(`Token exchange failed: ${errorText(err)}`);
      } finally {
        setBusy(false);
      }
    },
    [patchOf],
  );

  const handleLink = useCallback(
    (text: unknown) => {
      const outcome = acceptSignInLink(text, pending.current, Date.now(), (err) => console.error("OAuth Link Error:", err));
      if (outcome.kind === "accepted" && outcome.pending.provider !== latest.current.target) {
        log.warn("A sign-in link was ignored: it belongs to another target.", HERE);
        return;
      }
      if (outcome.kind === "ignored") log.warn(`A sign-in link was ignored: ${outcome.reason}.`, HERE);
      if (outcome.kind !== "accepted") return;
      pending.current = null; // one link per sign-in
      const { link, pending: started } = outcome;
      if (link.kind === "tokens") {
        const { email, accessToken, refreshToken } = link;
        void finish((id, s) => checkTargetTokenLink(id, s, email, accessToken, refreshToken));
      } else {
        const code = link.code;
        void finish((id, s) => exchangeTargetCode(id, s, code, started.codeVerifier));
      }
    },
    [finish],
  );

  useEffect(() => listenForSignInLinks(handleLink), [target, handleLink]);

  async function detectThunderbird() {
    console.log("Detecting Thunderbird path...");
    try {
      const path = await invoke("detect_thunderbird_path");
      if (typeof path !== "string" || path === "") throw new Error("");
      console.log("Corrected Path Detected:", path);
      patchOf("thunderbird", { thunderbirdPath: path, isAuthenticated: true });
    } catch (err) {
      window.alert(errorText(err) || "Could not detect Thunderbird profile.");
    }
  }

  return {
    state: current,
    busy,
    error,
    update,
    connect,
    startOAuth,
    detectThunderbird,
    signOut: () => update(SIGN_OUT_PATCH),
  };
}
