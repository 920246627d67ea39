import { defineConfig } from "vitest/config";

// Unit tests of the pages' pure functions; they run in Node without a DOM.
export default defineConfig({
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
  },
});
