// The light and dark themes of the main page: the choice is stored under the
// web-view storage key `theme`, and the dark palette applies while the root
// element carries the class `dark`.

export const THEME_KEY = "theme";

export function readStoredDarkMode(storage: Pick<Storage, "getItem"> | null): boolean {
  try {
    return storage?.getItem(THEME_KEY) === "dark";
  } catch {
    return false;
  }
}

export function applyTheme(dark: boolean, root: Element, storage: Pick<Storage, "setItem"> | null): void {
  root.classList.toggle("dark", dark);
  try {
    storage?.setItem(THEME_KEY, dark ? "dark" : "light");
  } catch {
    // storage can be full or switched off; the theme still applies for this page
  }
}
