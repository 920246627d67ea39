import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { APP_VERSION } from "./version";

// The About dialog's fixed version follows the application's build configuration.
describe("version", () => {
  const ui = join(import.meta.dirname, "..");
  it("matches the project version of the build and of the pages' package", () => {
    const cmake = readFileSync(join(ui, "..", "CMakeLists.txt"), "utf8");
    expect(cmake.match(/project\(\s*ZentaroCorvane\s+VERSION\s+([0-9.]+)/)?.[1]).toBe(APP_VERSION);
    expect(JSON.parse(readFileSync(join(ui, "package.json"), "utf8")).version).toBe(APP_VERSION);
    expect(APP_VERSION).toBe("1.1.0");
  });
});
