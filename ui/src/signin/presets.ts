// The mail providers of the sign-in screens, the Zoho regions and the IMAP
// server directory. The host names are this build's settings: every Google
// host contains "gmail", the Microsoft 365 host "office365", the host of
// Microsoft's consumer service "outlook", every Zoho host "zoho", and no other
// host contains any of these words or "google" (the back end tells the
// providers apart by them).

export interface ProviderPreset {
  id: string;
  name: string;
  /** The logo's file among the page's images. */
  icon: string;
  server?: string;
  port?: string;
  ssl?: boolean;
}

export interface ZohoRegion {
  id: string;
  name: string;
  server: string;
}

export interface ServerDirectoryEntry {
  id: string;
  name: string;
  server: string;
  port: string;
  ssl: boolean;
  color: string;
}

/** The services named as they write their web domain. */
export const SERVICE_NAMES = {
  mail_com: "mail.com",
  mail_ru: "mail.ru",
  gandi: "gandi.net",
  webde: "web.de",
  mailbox: "mailbox.org",
  outlook_com: "Outlook.com",
};

/** Stands for the user's own domain in the directory's self-hosted rows. */
export const PLACEHOLDER_DOMAIN = "yourdomain.com";
export const HOSTINGER_DEFAULT_DOMAIN = "hostinger.com";
export const GODADDY_DEFAULT_DOMAIN = "secureserver.net";

const imap = (id: string, name: string, icon: string, server: string, port = "993", ssl = true): ProviderPreset => ({
  id,
  name,
  icon,
  server,
  port,
  ssl,
});
const typed = (id: string, name: string, icon: string): ProviderPreset => ({ id, name, icon });

export const PROVIDER_PRESETS: readonly ProviderPreset[] = [
  imap("gmail", "Gmail", "gmail.svg", "imap.gmail.com"),
  imap("office365", "Office 365", "office365.svg", "outlook.office365.com"),
  imap("zoho", "Zoho Mail", "zohomail.svg", "imap.zoho.com"),
  imap("amazon_workmail", "Amazon WorkMail", "amazon.svg", "imap.mail.us-east-1.awsapps.com"),
  typed("zimbra", "Zimbra", "zimbra.svg"),
  typed("lotus_notes", "Lotus Notes", "ibm-notes.svg"),
  imap("yahoo", "Yahoo Mail", "yahoo.svg", "imap.mail.yahoo.com"),
  imap("icloud", "iCloud Mail", "emlx.svg", "imap.mail.me.com"),
  imap("aol", "AOL Mail", "aol.svg", "imap.aol.com"),
  imap("hostinger", "Hostinger Mail", "Hostinger.svg", "imap.hostinger.com"),
  imap("protonmail", "ProtonMail", "protonmail.svg", "127.0.0.1", "1143", false),
  imap("tutanota", "Tutanota", "tutanota.svg", "127.0.0.1", "1143", false),
  imap("gmx", "GMX Mail", "gmx.svg", "imap.gmx.com"),
  imap("mail_com", SERVICE_NAMES.mail_com, "mail-com.svg", "imap.mail.com"),
  imap("yandex", "Yandex Mail", "yandex.svg", "imap.yandex.com"),
  imap("fastmail", "Fastmail", "fastmail.svg", "imap.fastmail.com"),
  imap("mail_ru", SERVICE_NAMES.mail_ru, "mail_ru.svg", "imap.mail.ru"),
  imap("ionos", "1&1 IONOS", "1&1.svg", "imap.ionos.com"),
  imap("rackspace", "Rackspace Email", "rackspace.svg", "secure.emailsrvr.com"),
  imap("godaddy", "GoDaddy (Workspace)", "godaddy.svg", "imap.secureserver.net"),
  imap("dreamhost", "DreamHost", "dreamhost.svg", "imap.dreamhost.com"),
  imap("namecheap", "Namecheap Private", "namecheap.svg", "mail.privateemail.com"),
  imap("gandi", SERVICE_NAMES.gandi, "gandi.svg", "mail.gandi.net"),
  imap("hetzner", "Hetzner", "hetzner.svg", "mail.your-server.de"),
  imap("ovh", "OVHcloud", "OVHcloud.svg", "ssl0.ovh.net"),
  imap("tonline", "Telekom (T-Online)", "T-Online.svg", "secureimap.t-online.de"),
  imap("webde", SERVICE_NAMES.webde, "web-de.svg", "imap.web.de"),
  imap("posteo", "Posteo", "posteo.svg", "posteo.de"),
  imap("mailbox", SERVICE_NAMES.mailbox, "mailbox.svg", "imap.mailbox.org"),
  imap("comcast", "Xfinity (Comcast)", "Xfinity.svg", "imap.comcast.net"),
  imap("spectrum", "Spectrum (Charter)", "Spectrum.svg", "mobile.charter.net"),
  imap("cox", "Cox Mail", "cox.svg", "imap.cox.net"),
  imap("btinternet", "BT Mail", "bt.svg", "mail.btinternet.com"),
  imap("runbox", "Runbox", "Runbox.svg", "mail.runbox.com"),
  imap("earthlink", "EarthLink", "earthlink.svg", "imap.earthlink.net", "143", false),
  imap("rediff", "Rediffmail", "rediff.svg", "imap.rediffmail.com"),
  imap("siteground", "SiteGround", "siteground.svg", "imap.siteground.com"),
  imap("inmotion", "InMotion Hosting", "Inmotion Hosting.svg", "secure.inmotionhosting.com"),
  imap("liquidweb", "Liquid Web", "liquidweb.svg", "mail.liquidweb.com"),
  imap("a2hosting", "A2 Hosting", "A2hosting.svg", "mail.a2hosting.com"),
  imap("interserver", "InterServer", "interserver.svg", "mail.interserver.net"),
  imap("justhost", "JustHost", "justhost.svg", "mail.justhost.com"),
  typed("exchange", "Exchange Server", "exchange.svg"),
  imap("outlook_com", SERVICE_NAMES.outlook_com, "office365.svg", "imap-mail.outlook.com"),
  imap("icewarp", "IceWarp", "icewarp.svg", "mail.icewarp.com"),
  imap("windows_live_mail", "Windows Live Mail", "microsoft.svg", "imap-mail.outlook.com"),
  typed("imap", "IMAP (Manual)", "imap.svg"),
];

export const ZOHO_REGIONS: readonly ZohoRegion[] = [
  { id: "com", name: "US (.com)", server: "imap.zoho.com" },
  { id: "in", name: "India (.in)", server: "imap.zoho.in" },
  { id: "eu", name: "Europe (.eu)", server: "imap.zoho.eu" },
  { id: "com.cn", name: "China (.com.cn)", server: "imap.zoho.com.cn" },
  { id: "com.au", name: "Australia (.com.au)", server: "imap.zoho.com.au" },
  { id: "jp", name: "Japan (.jp)", server: "imap.zoho.jp" },
];

const row = (id: string, name: string, server: string, color: string, port = "993", ssl = true): ServerDirectoryEntry => ({
  id,
  name,
  server,
  port,
  ssl,
  color,
});

export const SERVER_DIRECTORY: readonly ServerDirectoryEntry[] = [
  row("gmail", "Gmail (Google Mail)", "imap.gmail.com", "text-red-500"),
  row("outlook", "Outlook / Hotmail / Live", "imap-mail.outlook.com", "text-blue-500"),
  row("office365", "Office 365 / Microsoft 365", "outlook.office365.com", "text-sky-600"),
  row("yahoo", "Yahoo Mail", "imap.mail.yahoo.com", "text-violet-600"),
  row("icloud", "iCloud Mail", "imap.mail.me.com", "text-slate-500"),
  row("aol", "AOL Mail", "imap.aol.com", "text-emerald-600"),
  row("zoho_in", "Zoho Mail (India)", "imap.zoho.in", "text-amber-600"),
  row("zoho_eu", "Zoho Mail (Europe)", "imap.zoho.eu", "text-orange-500"),
  row("protonmail", "ProtonMail (via Bridge)", "127.0.0.1", "text-red-500", "1143", false),
  row("tutanota", "Tutanota (via Bridge)", "127.0.0.1", "text-blue-500", "1143", false),
  row("gmx", "GMX Mail", "imap.gmx.com", "text-sky-600"),
  row("mail_com", SERVICE_NAMES.mail_com, "imap.mail.com", "text-violet-600"),
  row("yandex", "Yandex Mail", "imap.yandex.com", "text-slate-500"),
  row("fastmail", "Fastmail", "imap.fastmail.com", "text-emerald-600"),
  row("mail_ru", SERVICE_NAMES.mail_ru, "imap.mail.ru", "text-amber-600"),
  row("ionos", "1&1 IONOS", "imap.ionos.com", "text-orange-500"),
  row("rackspace", "Rackspace Email", "secure.emailsrvr.com", "text-red-500"),
  row("bluehost", "Bluehost", `mail.${PLACEHOLDER_DOMAIN}`, "text-blue-500"),
  row("hostgator", "HostGator", `mail.${PLACEHOLDER_DOMAIN}`, "text-sky-600"),
  row("godaddy", "GoDaddy (Workspace Email)", "imap.secureserver.net", "text-violet-600"),
  row("dreamhost", "DreamHost", "imap.dreamhost.com", "text-slate-500"),
  row("namecheap", "Namecheap Private Email", "mail.privateemail.com", "text-emerald-600"),
  row("gandi", SERVICE_NAMES.gandi, "mail.gandi.net", "text-amber-600"),
  row("hetzner", "Hetzner", "mail.your-server.de", "text-orange-500"),
  row("ovh", "OVHcloud", "ssl0.ovh.net", "text-red-500"),
  row("tonline", "Telekom (T-Online)", "secureimap.t-online.de", "text-blue-500"),
  row("webde", SERVICE_NAMES.webde, "imap.web.de", "text-sky-600"),
  row("posteo", "Posteo", "posteo.de", "text-violet-600"),
  row("mailbox", SERVICE_NAMES.mailbox, "imap.mailbox.org", "text-slate-500"),
  row("comcast", "Xfinity (Comcast)", "imap.comcast.net", "text-emerald-600"),
  row("spectrum", "Spectrum (Charter)", "mobile.charter.net", "text-amber-600"),
  row("cox", "Cox Mail", "imap.cox.net", "text-orange-500"),
  row("btinternet", "BT Mail", "mail.btinternet.com", "text-red-500"),
  row("runbox", "Runbox", "mail.runbox.com", "text-blue-500"),
  row("earthlink", "EarthLink", "imap.earthlink.net", "text-sky-600", "143", false),
  row("rediff", "Rediffmail", "imap.rediffmail.com", "text-violet-600"),
  row("hostinger", "Hostinger Mail", "imap.hostinger.com", "text-slate-500"),
  row("siteground", "SiteGround", "imap.siteground.com", "text-emerald-600"),
  row("inmotion", "InMotion Hosting", "secure.inmotionhosting.com", "text-amber-600"),
  row("liquidweb", "Liquid Web", "mail.liquidweb.com", "text-orange-500"),
  row("a2hosting", "A2 Hosting", "mail.a2hosting.com", "text-red-500"),
  row("interserver", "InterServer", "mail.interserver.net", "text-blue-500"),
  row("justhost", "JustHost", "mail.justhost.com", "text-sky-600"),
  row("amazon_workmail", "Amazon WorkMail", "imap.mail.us-east-1.awsapps.com", "text-violet-600"),
  row("lotus_notes", "Lotus Notes (HCL Domino)", `mail.${PLACEHOLDER_DOMAIN}`, "text-slate-500"),
  row("dovecot", "Dovecot (Self-Hosted)", `mail.${PLACEHOLDER_DOMAIN}`, "text-emerald-600"),
  row("cyrus", "Cyrus IMAP (Self-Hosted)", `imap.${PLACEHOLDER_DOMAIN}`, "text-amber-600"),
  row("hmailserver", "hMailServer (Windows)", `mail.${PLACEHOLDER_DOMAIN}`, "text-orange-500"),
  row("zimbra", "Zimbra Mail Server", `mail.${PLACEHOLDER_DOMAIN}`, "text-red-500"),
  row("kerio", "Kerio Connect", `imap.${PLACEHOLDER_DOMAIN}`, "text-blue-500"),
  row("roundcube", "Roundcube (Webmail client)", `mail.${PLACEHOLDER_DOMAIN}`, "text-sky-600"),
  row("exchange", "Exchange Server", `mail.${PLACEHOLDER_DOMAIN}`, "text-violet-600"),
  row("icewarp", "IceWarp", `mail.${PLACEHOLDER_DOMAIN}`, "text-slate-500"),
  row("outlook_com", SERVICE_NAMES.outlook_com + " / Hotmail", "imap-mail.outlook.com", "text-emerald-600"),
  row("windows_live", "Windows Live Mail (IMAP)", `mail.${PLACEHOLDER_DOMAIN}`, "text-amber-600"),
];

export const presetOf = (id: string): ProviderPreset | undefined => PROVIDER_PRESETS.find((p) => p.id === id);

/** The IMAP host of a Zoho region; an unknown id gives the host of `com`. */
export function zohoRegionHost(id: string): string {
  return (ZOHO_REGIONS.find((r) => r.id === id) ?? ZOHO_REGIONS[0]).server;
}

/** "US", "India", ...: a region's name up to its first " (". */
export function zohoRegionLabel(id: string): string {
  const name = (ZOHO_REGIONS.find((r) => r.id === id) ?? ZOHO_REGIONS[0]).name;
  const cut = name.indexOf(" (");
  return cut < 0 ? name : name.slice(0, cut);
}

/** The presets whose name contains the search text, ignoring case, in list order. */
export const filterPresets = (text: string): ProviderPreset[] =>
  PROVIDER_PRESETS.filter((p) => p.name.toLowerCase().includes(text.toLowerCase()));

/** The directory rows whose name or host contains the search text, ignoring case. */
export function filterDirectory(text: string): ServerDirectoryEntry[] {
  const t = text.toLowerCase();
  return SERVER_DIRECTORY.filter((r) => r.name.toLowerCase().includes(t) || r.server.toLowerCase().includes(t));
}

export type DirectoryIcon = "mail" | "globe" | "server";

export function directoryIcon(id: string): DirectoryIcon {
  if (id.startsWith("gmail")) return "mail";
  if (id.includes("zoho") || id.includes("yandex")) return "globe";
  return "server";
}

/**
 * Whether the account's login may be a plain user name rather than an
 * address: true for IMAP (Manual) and the presets whose server the user names
 * (an own Zimbra, Domino or Exchange host), where logins such as "h4user" are
 * common. Every other preset signs in with the mailbox address.
 */
export function loginMayBeName(id: string): boolean {
  const preset = PROVIDER_PRESETS.find((p) => p.id === id);
  return preset !== undefined && preset.server === undefined;
}
