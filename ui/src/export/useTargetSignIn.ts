// The target sign-in of the settings screen: the stored per-target states,
// the manual connect, the browser sign-in with its deep link, and the
// Thunderbird profile detection.
import { useCallback, useEffect, useReducer, useRef, useState, type RefObject } from "react";
import { errorText, invoke, log } from "../bridge";
import { presetPatch } from "../signin/providerState";
import { readSealed, writeSealed } from "../signin/sealedStorage";
import { unloadedStates, type StoredStates } from "../signin/storedStates";
import { useBrowserSignIn } from "../signin/useBrowserSignIn";
import {
  SIGN_OUT_PATCH,
  TARGET_STATES_KEY,
  codeSignedInPatch,
  planTargetConnect,
  readTargetMap,
  targetOAuth,
  targetStateOf,
  targetStatesReducer,
  tokenLinkPatch,
  type TargetLoginState,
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

/**
 * `kept` holds the states from one showing of the settings screen to the
 * next: a screen shown again starts from them instead of reading storage.
 */
export function useTargetSignIn(target: string, kept?: RefObject<StoredStates<TargetLoginState> | null>): TargetSignIn {
  const [states, dispatch] = useReducer(targetStatesReducer, kept?.current ?? null, (k) => k ?? unloadedStates<TargetLoginState>());
  const { map, loaded } = states;
  useEffect(() => {
    if (kept) kept.current = states;
  }, [kept, states]);
  const readAlready = useRef(loaded);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const latest = useRef({ map, target });
  latest.current = { map, target };

  useEffect(() => {
    if (readAlready.current) return;
    let live = true;
    void readSealed<unknown>(TARGET_STATES_KEY).then((stored) => {
      if (live) dispatch({ type: "arrived", map: readTargetMap(stored) });
    });
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (loaded) void writeSealed(TARGET_STATES_KEY, map);
  }, [map, loaded]);

  const patchOf = useCallback((id: string, patch: Partial<TargetLoginState>) => dispatch({ type: "patch", id, patch }), []);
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

  const browser = useBrowserSignIn<TargetLoginState>({
    side: targetOAuth,
    selected: target,
    stateOf: (id) => targetStateOf(latest.current.map, id),
    setBusy,
    setError,
    onSignedIn: (id, s, login, by) => {
      patchOf(id, by.kind === "tokens" ? tokenLinkPatch(login.credentials, s, by.accessToken) : codeSignedInPatch(login.credentials));
      log.info(`Authentication successful for target client: ${id}`, HERE);
    },
    onFailed: (id, text) => log.error(`Authentication failed for target client ${id}: ${text}`, HERE),
    onOpenFailed: () => window.alert("Could not open browser."),
    parseErrorLabel: "OAuth Link Error:",
    // A code or token answers the target it was started for only.
    otherSelectionRefused: "it belongs to another target",
    here: HERE,
  });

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
    startOAuth: browser.start,
    detectThunderbird,
    signOut: () => update(SIGN_OUT_PATCH),
  };
}
