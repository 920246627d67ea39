// A state map per provider or target that is read from storage while the
// user may already be typing: what was typed before the map arrived is laid
// over it, so no keystroke is replaced by an older value. The source screen
// and the target sign-in keep their maps this way.
export type StateMap<S> = Record<string, S>;

/** How a patch is laid over one entry of a map. */
export type PatchRule<S> = (map: StateMap<S>, id: string, patch: Partial<S>) => StateMap<S>;

export interface StoredStates<S> {
  map: StateMap<S>;
  /** The stored map was read; until then every patch is also kept in `typedBeforeLoad`. */
  loaded: boolean;
  typedBeforeLoad: [string, Partial<S>][];
}

export const unloadedStates = <S>(): StoredStates<S> => ({ map: {}, loaded: false, typedBeforeLoad: [] });

export function patchStates<S>(st: StoredStates<S>, id: string, patch: Partial<S>, rule: PatchRule<S>): StoredStates<S> {
  return {
    map: rule(st.map, id, patch),
    loaded: st.loaded,
    typedBeforeLoad: st.loaded ? st.typedBeforeLoad : [...st.typedBeforeLoad, [id, patch]],
  };
}

/** The stored map arrived: the patches made meanwhile are laid over it in their order. */
export function statesArrived<S>(st: StoredStates<S>, stored: StateMap<S>, rule: PatchRule<S>): StoredStates<S> {
  return { map: st.typedBeforeLoad.reduce((m, [id, patch]) => rule(m, id, patch), stored), loaded: true, typedBeforeLoad: [] };
}
