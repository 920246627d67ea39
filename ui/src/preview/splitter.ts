// The splitter between the folder panel and the message list.
export const SIDEBAR_WIDTH = 240;
export const SIDEBAR_MIN = 160;
export const SIDEBAR_MAX = 480;

/** A pointer position inside the range sets the width; one outside leaves it as it was. */
export const clampSidebarWidth = (x: number, width: number): number => (x >= SIDEBAR_MIN && x <= SIDEBAR_MAX ? x : width);
