import { describe, expect, it } from "vitest";
import { applyTheme, readStoredDarkMode, THEME_KEY } from "./theme";

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
  };
}

function fakeRoot() {
  const classes = new Set<string>();
  return {
    classes,
    classList: { toggle: (c: string, on: boolean) => (on ? classes.add(c) : classes.delete(c), on) },
  } as unknown as Element & { classes: Set<string> };
}

describe("theme", () => {
  it.each([
    [undefined, false],
    ["dark", true],
    ["light", false],
    ["Dark", false],
    ["", false],
  ])("stored %o starts dark=%o", (stored, dark) => {
    const storage = memoryStorage(stored === undefined ? {} : { [THEME_KEY]: stored });
    expect(readStoredDarkMode(storage)).toBe(dark);
  });

  it("applying sets the class and stores the choice", () => {
    const storage = memoryStorage();
    const root = fakeRoot();
    applyTheme(true, root, storage);
    expect(root.classes.has("dark")).toBe(true);
    expect(storage.data.get("theme")).toBe("dark");
    applyTheme(false, root, storage);
    expect(root.classes.has("dark")).toBe(false);
    expect(storage.data.get("theme")).toBe("light");
  });

  it("storage that throws neither breaks reading nor applying", () => {
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("quota");
      },
    };
    const root = fakeRoot();
    expect(readStoredDarkMode(broken)).toBe(false);
    applyTheme(true, root, broken);
    expect(root.classes.has("dark")).toBe(true);
  });
});
