#pragma once
// Settings of the application: the addresses and identifiers it talks to.
// The application uses the built-in defaults; tests and corvane-cli build their
// own record (for example with loopback roots). No environment variable
// redirects an endpoint in the application.
#include <memory>
#include <string>
#include <vector>

namespace corvane::net {
class StreamGroup;
}

namespace corvane {

struct Settings {
  // The maker's product page, opened on exit.
  std::string product_url = "https://www.zentaro.com/corvane";

  // Extra PEM bundle of trusted roots, added to the system's (tests use the
  // test CA). Empty in the application.
  std::string extra_ca_file;

  // OAuth 2.0 token endpoints. Every root is an https origin without a
  // trailing slash; the paths are fixed by the code that uses them.
  // Microsoft identity platform v2.0: {root}/{tenant}/oauth2/v2.0/token.
  std::string microsoft_identity_root = "https://login.microsoftonline.com";
  // Google: {root}/token.
  std::string google_token_root = "https://oauth2.googleapis.com";
  // Zoho accounts of a region: "{region}" is replaced by one of zoho_regions,
  // then /oauth/v2/token follows.
  std::string zoho_accounts_root = "https://accounts.zoho.{region}";
  // The Zoho data centres that a region text may name; any other text is
  // refused before a request is made.
  std::vector<std::string> zoho_regions = {"com", "eu", "in", "com.au", "jp",
                                           "com.cn", "ca", "sa", "uk"};
  // Scope of the client-credentials grant: the Office 365 IMAP resource.
  std::string office365_app_scope = "https://outlook.office365.com/.default";

  // Inactivity bound on every IMAP read and write, in milliseconds: a server
  // that stops answering fails the command instead of holding it for ever.
  unsigned imap_io_timeout_ms = 120000;
  // Stall bound on every provider request, in seconds: reaching the server
  // may take this long, and an answer that brings under 64 bytes a second for
  // this long fails the request (a server gone silent, one that trickles).
  long http_stall_timeout_s = 30;

  // The pause before a run's first try to open a lost connection again, in
  // milliseconds; each later try of a row waits twice as long, up to 30 s.
  unsigned reconnect_first_pause_ms = 1000;

  // A scheduled run that copies or writes no message for this long, in
  // seconds, is ended whatever its connections do, so that one slow server
  // cannot hold the queue of scheduled runs.
  unsigned scheduled_run_stall_s = 600;
  // The connections of one run, which its watchdog ends together: every
  // IMAP connection made with these settings joins it. None in the
  // application's own settings; a scheduled run sets its own.
  std::shared_ptr<net::StreamGroup> run_streams;

  // Service root of Microsoft Graph v1.0.
  std::string graph_root = "https://graph.microsoft.com/v1.0";

  // REST roots of the virtual folders (calendar, contacts, tasks, notes).
  // Google Calendar v3, People v1 and Tasks v1.
  std::string google_calendar_root = "https://www.googleapis.com";
  std::string google_people_root = "https://people.googleapis.com";
  std::string google_tasks_root = "https://tasks.googleapis.com";
  // Zoho Calendar and Zoho Contacts of a region: "{region}" is replaced by
  // one of zoho_regions.
  std::string zoho_calendar_root = "https://calendar.zoho.{region}";
  std::string zoho_contacts_root = "https://contacts.zoho.{region}";
};

// The application's own settings (the built-in defaults).
inline const Settings& default_settings() {
  static const Settings s;
  return s;
}

}  // namespace corvane
