// Pages built with test OAuth clients, for the browser sign-in tests: a build
// of its own in a temporary folder, served like the normal pages.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startPages, uiFolder } from "./pages.mjs";

export const TEST_CLIENTS = {
  VITE_CORVANE_GOOGLE_CLIENT_ID: "google-client.apps.example",
  VITE_CORVANE_GOOGLE_CLIENT_SECRET: "google-secret",
  VITE_CORVANE_MICROSOFT_CLIENT_ID: "ms-client",
  VITE_CORVANE_MICROSOFT_CLIENT_SECRET: "ms-secret",
  VITE_CORVANE_ZOHO_CLIENT_ID: "1000.ZOHO",
  VITE_CORVANE_ZOHO_CLIENT_SECRET: "zoho-secret",
  VITE_CORVANE_OAUTH_REDIRECT_URI: "https://www.example.com/auth/app/callback.php",
};

/** Builds the pages with the test clients and serves them; `stop` also removes the build. */
export async function startPagesWithTestClients() {
  const dist = mkdtempSync(join(tmpdir(), "corvane-oauth-dist-"));
  try {
    // Several tests build at once, each into a folder of its own: Vite's
    // lock on one build per project at a time is not wanted here.
    execFileSync(process.execPath, [join(uiFolder, "node_modules", "vite", "bin", "vite.js"), "build", "--outDir", dist, "--emptyOutDir", "--logLevel", "warn", "--bypass-lock"], {
      cwd: uiFolder,
      env: { ...process.env, ...TEST_CLIENTS },
      stdio: "inherit",
    });
    const pages = await startPages({ dist });
    return {
      ...pages,
      async stop() {
        await pages.stop();
        rmSync(dist, { recursive: true, force: true });
      },
    };
  } catch (err) {
    rmSync(dist, { recursive: true, force: true });
    throw err;
  }
}
