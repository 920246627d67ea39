// The source sign-in screen's state and every change to it, as one reducer.
// The screen starts from these defaults each time it is shown; the command
// calls, storage and the deep links stay in the screen.
import { updateProviderState, type ProviderStateMap, type SourceLoginState } from "./providerState";
import { patchStates, statesArrived, unloadedStates, type StoredStates } from "./storedStates";

export interface AuthState extends StoredStates<SourceLoginState> {
  busy: boolean;
  importing: boolean;
  error: string;
  search: string;
  directoryOpen: boolean;
  queueOpen: boolean;
}

export const initialAuthState = (): AuthState => ({
  ...unloadedStates<SourceLoginState>(),
  busy: false,
  importing: false,
  error: "",
  search: "",
  directoryOpen: false,
  queueOpen: false,
});

export type AuthAction =
  | { type: "update"; provider: string; patch: Partial<SourceLoginState> }
  /** The map read from storage (or from the last connect's snapshot). */
  | { type: "loaded"; map: ProviderStateMap }
  /** A connect or a code exchange begins: busy, and the last error gone. */
  | { type: "started" }
  | { type: "busy"; busy: boolean }
  | { type: "error"; error: string }
  | { type: "importing"; importing: boolean }
  | { type: "search"; search: string }
  | { type: "directoryOpen"; open: boolean }
  | { type: "toggleQueue" };

export function authReducer(s: AuthState, a: AuthAction): AuthState {
  switch (a.type) {
    case "update":
      return { ...s, ...patchStates(s, a.provider, a.patch, updateProviderState) };
    case "loaded":
      return { ...s, ...statesArrived(s, a.map, updateProviderState) };
    case "started":
      return { ...s, busy: true, error: "" };
    case "busy":
      return { ...s, busy: a.busy };
    case "error":
      return { ...s, error: a.error };
    case "importing":
      return { ...s, importing: a.importing };
    case "search":
      return { ...s, search: a.search };
    case "directoryOpen":
      return { ...s, directoryOpen: a.open };
    case "toggleQueue":
      return { ...s, queueOpen: !s.queueOpen };
  }
}
