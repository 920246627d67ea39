// Virtual folders over Google Calendar v3 (primary calendar), People v1
// (connections) and Tasks v1 (default task list).
#include <set>

#include "imap_service/virtual/provider_roads.h"
#include "imap_service/virtual/recurrence.h"
#include "platform/log/log.h"
#include "platform/utf8/utf8.h"
#include "platform/http/url_encoding.h"

namespace corvane::virtual_folders::google {
namespace {

using json = nlohmann::json;

// Shown in the size column of listed items, since these calendar, contact and task entries are
// listed without a size.
constexpr const char* kNoSize = "0 B";
// A provider that never stops handing out page tokens is cut off here.
constexpr std::size_t kMaxPages = 10000;

// Lists one collection, following nextPageToken: the same request again
// with pageToken set.
Status read_list(RestCall& call, const std::string& url, std::string_view array_key, const Listing& listing,
                 const std::function<void(const json&)>& on_item) {
  // Tokens seen so far. If the answers carry A, B and then A again, the third one ends the read
  // with an error instead of going round until the page limit.
  std::set<std::string> tokens;
  std::string page_url = url;
  for (std::size_t page = 0; page < kMaxPages; ++page) {
    auto answer = call.get_list_page(page_url, RestService::Google, array_key, {"nextPageToken"},
                                     [&](json&& item) { on_item(item); });
    if (!answer.ok()) return answer.failure();
    // listing is the same object that on_item fills, which is how this loop notices an overflow.
    // The test comes before the token is read, so a last page that overflows fails too rather than
    // passing as a complete list.
    if (listing.too_long) return make_error(listing.stop_text());
    auto token = text_of(member(&answer->members, "nextPageToken"));
    // A missing or empty token marks the last page and is the one way to succeed.
    if (!token || token->empty()) return {};
    if (!tokens.insert(*token).second) return make_error("Google answered with a page token it gave before");
    // Built from url and not from page_url, so each request carries one pageToken and keeps the
    // query of the first request, such as the contacts' personFields.
    page_url = http::with_query(url, {{"pageToken", *token}});
  }
  // Reached only when the last permitted page still names a next one; a collection that ends
  // exactly on that page has already returned.
  return make_error("Google answered with more than " + std::to_string(kMaxPages) + " pages");
}

Result<std::string> item_url(const Settings& s, FolderKind kind, std::string_view id) {
  // A contact's id is a resource name such as "people/c1", whose slash has to stay a path
  // separator. The other ids must fit into a single segment. An id that cannot be placed in a URL
  // fails here, before a request is made.
  auto path = kind == FolderKind::Contacts ? id_path(id) : id_segment(id);
  if (!path.ok()) return path;
  switch (kind) {
    case FolderKind::Calendar: return s.google_calendar_root + "/calendar/v3/calendars/primary/events/" + *path;
    case FolderKind::Contacts: return s.google_people_root + "/v1/" + *path;
    // Journals would land here as well, so callers must not pass that kind; details returns before
    // it gets this far.
    default: return s.google_tasks_root + "/tasks/v1/lists/@default/tasks/" + *path;
  }
}

// query is appended as it stands, so it must bring its own "?" and be encoded already.
Result<json> get_item(RestCall& call, FolderKind kind, std::string_view id, std::string_view query = {}) {
  auto url = item_url(call.settings(), kind, id);
  if (!url.ok()) return url.failure();
  return call.get_json(url.value() + std::string(query), RestService::Google);
}

// dateTime of a start or end, or its date for an all-day event.
std::string event_time(const json* event, std::string_view key) {
  // The lookups are chained without null tests: an event with no start or end ends up as an empty
  // text. {"date": "2024-05-01"} gives "2024-05-01", and when both fields are present dateTime
  // wins.
  const json* at = member(event, key);
  return text_of(member(at, "dateTime")).value_or(text_or(at, "date", ""));
}

}  // namespace

// Each kind maps its own JSON to the same five columns: id, sender, subject, date and size. The id
// is stored as the provider gave it, because item_url builds the item's address from it later.
Result<Listing> list_items(RestCall& call, FolderKind kind) {
  const Settings& s = call.settings();
  Listing listing;
  Status read;
  switch (kind) {
    case FolderKind::Calendar:
      read = read_list(call, s.google_calendar_root + "/calendar/v3/calendars/primary/events", "items", listing,
                       [&](const json& e) {
                         // An occurrence cancelled out of its series is no
                         // event of its own: it is not listed.
                         if (text_of(member(&e, "status")) == "cancelled") {
                           // The omission is logged so that a difference between this list and the
                           // provider's own count can be explained.
                           log::write(log::Level::Info, log::kMailTarget,
                                      "Left out: Google event " + utf8::mend(text_or(&e, "id", "")) +
                                          ", a cancelled occurrence of " +
                                          utf8::mend(listed_text(&e, "recurringEventId", "its series")));
                           return;
                         }
                         listing.add({text_or(&e, "id", ""), listed_text(member(&e, "organizer"), "email",
                                                                         "Google Calendar"),
                                          listed_text(&e, "summary", "(No Summary)"), event_time(&e, "start"),
                                          kNoSize});
                       });
      break;
    case FolderKind::Contacts:
      // The People API wants personFields to name the parts of a person to return; a column that
      // needs another part must add it here.
      read = read_list(call, s.google_people_root + "/v1/people/me/connections?personFields=names,emailAddresses",
                       "connections", listing, [&](const json& p) {
                         // A person may have several addresses and names, and the first of each is
                         // shown. Contacts have no date, so that column stays empty.
                         listing.add({text_or(&p, "resourceName", ""),
                                          listed_text(first_element(member(&p, "emailAddresses")), "value", "No Email"),
                                          listed_text(first_element(member(&p, "names")), "displayName", "Unnamed"),
                                          "", kNoSize});
                       });
      break;
    case FolderKind::Tasks:
      // The date column shows when the task is due, or when it was last updated if it has no due
      // date.
      read = read_list(call, s.google_tasks_root + "/tasks/v1/lists/@default/tasks", "items", listing, [&](const json& t) {
        listing.add({text_or(&t, "id", ""), "Google Tasks", listed_text(&t, "title", "(No Title)"),
                         text_of(member(&t, "due")).value_or(listed_text(&t, "updated", "")), kNoSize});
      });
      break;
    // Nothing is requested for journals: read keeps its initial success value and the listing
    // comes back empty.
    case FolderKind::Journals:
      break;
  }
  if (!read) return read.failure();
  return listing;
}

Result<EventValues> event(RestCall& call, std::string_view id) {
  auto e = get_item(call, FolderKind::Calendar, id);
  if (!e.ok()) return e.failure();
  const json* v = &e.value();
  // An all-day event has a start date and no start time.
  const json* start = member(v, "start");
  // Both halves are needed: an event with neither field is not taken for an all-day one. With only
  // "date" set this is true, with "dateTime" set it is false.
  const bool all_day = !text_of(member(start, "dateTime")) && text_of(member(start, "date"));
  EventValues values{text_or(v, "summary", "Google Event"), event_time(v, "start"), event_time(v, "end"),
                     text_or(v, "location", ""), text_or(v, "description", ""), all_day};
  // Set after the braces, which fill the leading fields by position; a new field in EventValues
  // must not shift them.
  values.recurrence = google_recurrence(member(v, "recurrence"));
  return values;
}

Result<ContactFields> contact(RestCall& call, std::string_view id) {
  // The field mask must cover every group read below, since People returns only the groups asked
  // for and a missing one would silently read as empty.
  auto p = get_item(call, FolderKind::Contacts, id, "?personFields=names,emailAddresses,phoneNumbers,organizations,urls");
  if (!p.ok()) return p.failure();
  const json* v = &p.value();
  // First entries only. A contact without names or organisations yields empty texts, not a
  // failure.
  const json* name = first_element(member(v, "names"));
  const json* organisation = first_element(member(v, "organizations"));
  ContactFields f;
  f.formatted_name = text_or(name, "displayName", "");
  f.given_name = text_or(name, "givenName", "");
  f.family_name = text_or(name, "familyName", "");
  f.email = text_or(first_element(member(v, "emailAddresses")), "value", "");
  f.phone = text_or(first_element(member(v, "phoneNumbers")), "value", "");
  f.organisation = text_or(organisation, "name", "");
  f.job_title = text_or(organisation, "title", "");
  f.web_address = text_or(first_element(member(v, "urls")), "value", "");
  return f;
}

Result<TaskValues> task(RestCall& call, std::string_view id) {
  auto t = get_item(call, FolderKind::Tasks, id);
  if (!t.ok()) return t.failure();
  const json* v = &t.value();
  // A task without a title or status gets a stand-by value here, whereas details leaves the same
  // fields empty.
  return TaskValues{text_or(v, "title", "Task Item"), text_or(v, "notes", ""), text_or(v, "status", "needsAction"),
                    text_or(v, "due", "")};
}

// Returns a small object whose keys depend on the kind, with empty texts for absent fields. It
// asks through get_json_any_status where get_item uses get_json, so it does not share that
// function's handling of the status.
Result<json> details(RestCall& call, FolderKind kind, std::string_view id) {
  // Answered before item_url, whose default branch would otherwise build a task address.
  if (kind == FolderKind::Journals) return json::object();
  auto url = item_url(call.settings(), kind, id);
  if (!url.ok()) return url.failure();
  // Added to the finished URL inside the Result; the mask has to name the groups from which the
  // fields below are taken.
  if (kind == FolderKind::Contacts) *url += "?personFields=names,emailAddresses,phoneNumbers,organizations";
  auto item = call.get_json_any_status(url.value());
  if (!item.ok()) return item.failure();
  const json* v = &item.value();
  switch (kind) {
    case FolderKind::Calendar:
      return json{{"start", event_time(v, "start")},
                  {"end", event_time(v, "end")},
                  {"location", text_or(v, "location", "")},
                  {"description", text_or(v, "description", "")}};
    case FolderKind::Contacts: {
      const json* organisation = first_element(member(v, "organizations"));
      return json{{"phone", text_or(first_element(member(v, "phoneNumbers")), "value", "")},
                  {"company", text_or(organisation, "name", "")},
                  {"jobTitle", text_or(organisation, "title", "")},
                  {"website", ""}};
    }
    default:
      return json{{"title", text_or(v, "title", "")},
                  {"content", text_or(v, "notes", "")},
                  {"status", text_or(v, "status", "")},
                  {"due", text_or(v, "due", "")}};
  }
}

}  // namespace corvane::virtual_folders::google
