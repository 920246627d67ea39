// The OAuth settings of this build. Client ids, client secrets and the
// redirect URI come from the build configuration (CMake cache values handed
// to Vite as VITE_CORVANE_* variables, empty by default); nothing secret is
// written in the sources. The endpoint hosts are the providers' public ones.

export interface OAuthClient {
  id: string;
  secret: string;
}

export interface OAuthSettings {
  redirectUri: string;
  clients: Record<"gmail" | "office365" | "zoho", OAuthClient>;
  /** The build settings that give each client, for the text of a missing one. */
  settingNames: Record<"gmail" | "office365" | "zoho", { id: string; secret: string }>;
  endpoints: { google: string; microsoft: string; zohoAccounts: string; googleUserinfo: string; graphMe: string };
}

const env = import.meta.env as Record<string, string | undefined>;
const setting = (name: string): string => (env[`VITE_${name}`] ?? "").trim();

const SETTINGS: OAuthSettings = {
  redirectUri: setting("CORVANE_OAUTH_REDIRECT_URI") || "https://www.zentaro.com/auth/app/callback.php",
  clients: {
    gmail: { id: setting("CORVANE_GOOGLE_CLIENT_ID"), secret: setting("CORVANE_GOOGLE_CLIENT_SECRET") },
    office365: { id: setting("CORVANE_MICROSOFT_CLIENT_ID"), secret: setting("CORVANE_MICROSOFT_CLIENT_SECRET") },
    zoho: { id: setting("CORVANE_ZOHO_CLIENT_ID"), secret: setting("CORVANE_ZOHO_CLIENT_SECRET") },
  },
  settingNames: {
    gmail: { id: "CORVANE_GOOGLE_CLIENT_ID", secret: "CORVANE_GOOGLE_CLIENT_SECRET" },
    office365: { id: "CORVANE_MICROSOFT_CLIENT_ID", secret: "CORVANE_MICROSOFT_CLIENT_SECRET" },
    zoho: { id: "CORVANE_ZOHO_CLIENT_ID", secret: "CORVANE_ZOHO_CLIENT_SECRET" },
  },
  endpoints: {
    google: "https://accounts.google.com",
    microsoft: "https://login.microsoftonline.com",
    zohoAccounts: "https://accounts.zoho.{region}",
    googleUserinfo: "https://www.googleapis.com/oauth2/v2/userinfo",
    graphMe: "https://graph.microsoft.com/v1.0/me",
  },
};

export const oauthSettings = (): OAuthSettings => SETTINGS;
