import { resolve } from "node:path";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// Three pages: the main window (index), the splash and the welcome window.
// Everything they load ends up in dist/, which the shell embeds into the
// executable; nothing is fetched from a development server.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    sourcemap: false,
    rollupOptions: {
      input: {
        index: resolve(import.meta.dirname, "index.html"),
        splash: resolve(import.meta.dirname, "splash.html"),
        welcome: resolve(import.meta.dirname, "welcome.html"),
      },
    },
  },
});
