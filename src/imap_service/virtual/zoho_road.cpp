// Virtual folders over Zoho Calendar (events of the coming 30 days of every
// calendar) and Zoho Contacts, on the hosts of the account's region.
#include <chrono>
#include <functional>

#include <fmt/format.h>

#include "imap_service/virtual/ical_text.h"
#include "platform/http/url_encoding.h"
#include "imap_service/virtual/provider_roads.h"
#include "imap_service/virtual/recurrence.h"
#include "platform/log/log.h"
#include "platform/utf8/utf8.h"

namespace corvane::virtual_folders::zoho {
namespace {

using json = nlohmann::json;

// Size text of every listed row; neither listing below reads a size from the answer.
constexpr const char* kNoSize = "Unknown";
// Upper bound of the contact listing's page loop, so that it ends even if each answer announces
// another page.
constexpr std::size_t kMaxPages = 10000;

// The window of the event requests: from now to 30 days ahead, start
// first.
std::string event_window(std::chrono::system_clock::time_point now) {
  // ordered_json keeps the order of insertion; plain nlohmann::json sorts its keys and would write
  // "end" before "start".
  nlohmann::ordered_json window;
  window["start"] = utc_basic(now);
  // 2592000 seconds are 30 days of 86400 seconds.
  window["end"] = utc_basic(now + std::chrono::seconds(2592000));
  return window.dump();
}

// The events of every calendar in the window from now to 30 days ahead, in
// calendar order; on_event returns false to end the search. A calendar whose
// events cannot be had is skipped and logged: the other calendars still
// count; what was skipped is named in passed_over when it is given.
Status search_events(RestCall& call, std::string_view region, const std::function<bool(const json&)>& on_event,
                     std::vector<std::string>* passed_over = nullptr) {
  auto root = zoho_calendar_root(call.settings(), region);
  if (!root.ok()) return root.failure();
  std::vector<std::string> uids;
  bool too_many = false;
  auto calendars = call.get_list_page(*root + "/api/v1/calendars", RestService::Zoho, "calendars", {},
                                      [&](json&& calendar) {
                                        auto uid = text_of(member(&calendar, "uid"));
                                        // The uid is needed to build the events address, so a
                                        // calendar without one is passed over.
                                        if (!uid) return;
                                        // Exactly kMaxSubLists calendars are accepted. The next
                                        // one sets the flag, and the whole search then fails
                                        // before any events are requested.
                                        if (uids.size() == kMaxSubLists) too_many = true;
                                        if (!too_many) uids.push_back(*uid);
                                      });
  if (!calendars.ok()) return calendars.failure();
  if (too_many) return make_error(too_many_sub_lists_text("Zoho Calendar", "calendars"));
  if (!calendars->has_item_array) return make_error("No calendars found");

  // Taken once, so that every calendar is asked for the same range.
  const std::string window = event_window(std::chrono::system_clock::now());
  for (const std::string& uid : uids) {
    auto segment = id_segment(uid);
    // A uid that cannot become a path segment ends the whole search, whereas a failed events
    // request below skips only its own calendar.
    if (!segment.ok()) return segment.failure();
    bool searching = true;
    auto events = call.get_list_page(
        http::with_query(*root + "/api/v1/calendars/" + *segment + "/events", {{"range", window}}), RestService::Zoho,
        "events", {}, [&](json&& e) {
          // The item callback has no way to stop the page, so the flag keeps on_event from being
          // called again for the rest of this answer.
          if (searching) searching = on_event(e);
        });
    if (!events.ok()) {
      std::string skipped = fmt::format("calendar {} could not be read ({})", utf8::mend(uid), events.error());
      log::write(log::Level::Warn, log::kMailTarget, "Skipped: Zoho " + skipped);
      if (passed_over) passed_over->push_back(std::move(skipped));
      continue;
    }
    if (!searching) return {};
  }
  // Also reached when every calendar was skipped; only the log and passed_over tell that apart
  // from calendars without events.
  return {};
}

// Zoho's page information: more records follow.
bool more_pages(const json& answer) {
  // Two shapes are understood: "more_records" under "info" is used first, then "has_more_page"
  // under "page_context". A value that is missing or not a boolean is ignored, and with neither
  // present the page counts as the last.
  const json* info = member(&answer, "info");
  if (const json* more = member(info, "more_records"); more && more->is_boolean()) return more->get<bool>();
  const json* context = member(&answer, "page_context");
  if (const json* more = member(context, "has_more_page"); more && more->is_boolean()) return more->get<bool>();
  return false;
}

// Shared by contact(), which passes any_status as false, and details(), which passes true and so
// does not ask for a successful status before reading the fields.
Result<json> get_contact(RestCall& call, std::string_view region, std::string_view id, bool any_status) {
  auto root = zoho_contacts_root(call.settings(), region);
  if (!root.ok()) return root.failure();
  auto segment = id_segment(id);
  if (!segment.ok()) return segment.failure();
  const std::string url = *root + "/api/v1/contacts/" + *segment;
  return any_status ? call.get_json_any_status(url) : call.get_json(url, RestService::Zoho);
}

}  // namespace

// Calendars go through search_events and contacts are read page by page here. Any other kind
// returns the empty listing before a root is looked up or a request is made.
Result<Listing> list_items(RestCall& call, std::string_view region, FolderKind kind) {
  Listing listing;
  if (kind == FolderKind::Calendar) {
    Status read = search_events(
        call, region,
        [&](const json& e) {
          listing.add({text_or(&e, "uid", ""), "Zoho Calendar", listed_text(&e, "title", "No Title"),
                       listed_text(member(&e, "dateandtime"), "start", ""), kNoSize});
          // Ends the search once the listing is full. search_events reports success in that case,
          // so too_long has to be checked separately after it.
          return !listing.too_long;
        },
        &listing.passed_over);
    if (!read) return read.failure();
    if (listing.too_long) return make_error(listing.stop_text());
    return listing;
  }
  if (kind != FolderKind::Contacts) return listing;

  auto root = zoho_contacts_root(call.settings(), region);
  if (!root.ok()) return root.failure();
  std::size_t position = 0;
  // What each page held, to tell a page that repeats the one before (a
  // provider that answers every page number with the first) from the next.
  std::size_t previous_digest = 0;
  for (std::size_t page = 1; page <= kMaxPages; ++page) {
    std::string url = *root + "/api/v1/contacts";
    // The first page is requested without a page parameter; numbering starts with "page=2".
    if (page > 1) url = http::with_query(url, {{"page", std::to_string(page)}});
    std::size_t on_page = 0;
    std::size_t digest = 0;
    auto answer = call.get_list_page(url, RestService::Zoho, "data", {"info", "page_context"}, [&](json&& c) {
      ++on_page;
      // The multiplication comes before the xor, so the result depends on the order of the
      // contacts as well as their content. Overflow just wraps, because the type is unsigned.
      digest = digest * 1000003 ^ std::hash<std::string>{}(c.dump());
      std::string first = listed_text(&c, "first_name", ""), last = listed_text(&c, "last_name", "");
      std::string email = listed_text(&c, "email", "");
      // The email stands in when both names are empty. With only a last name "Lee" the joined text
      // is " Lee", and the trim below removes the space.
      std::string name = !first.empty() || !last.empty() ? first + " " + last : email;
      std::string id = text_or(&c, "contact_id", "");
      if (id.empty()) id = std::to_string(position);
      listing.add({id, email, trim_white_space(name), "", kNoSize});
      ++position;
    });
    if (!answer.ok()) return answer.failure();
    if (listing.too_long) return make_error(listing.stop_text());
    // Without a "data" array the first page is an error, but on a later page it means the list has
    // ended.
    if (!answer->has_item_array) {
      if (page == 1) return make_error("No contacts found");
      return listing;
    }
    // An empty page ends the listing even if its page information says that more follow.
    if (on_page == 0 || !more_pages(answer->members)) return listing;
    // Compared from page 2 on, since before that previous_digest holds no page. The repeated
    // contacts are already in the listing by now, so the call fails instead of returning
    // duplicates.
    if (page > 1 && digest == previous_digest) return make_error("Zoho answered with a page it gave before");
    previous_digest = digest;
  }
  // Reached only when page kMaxPages still announces another one.
  return make_error("Zoho answered with more than " + std::to_string(kMaxPages) + " pages");
}

// Finds the event by searching the calendars in the same 30-day window as the listing, not by a
// request for its id. The window starts at the moment of this call, so it is later than the one
// the id was listed from.
Result<EventValues> event(RestCall& call, std::string_view region, std::string_view id) {
  std::optional<EventValues> found;
  Status read = search_events(call, region, [&](const json& e) {
    // An event without a uid gives an empty optional, which never equals the id, so the search
    // goes on.
    if (text_of(member(&e, "uid")) != id) return true;
    const json* at = member(&e, "dateandtime");
    const json* all_day = member(&e, "isallday");
    found = EventValues{text_or(&e, "title", "Zoho Event"), text_or(at, "start", ""), text_or(at, "end", ""),
                        text_or(&e, "location", ""), text_or(&e, "description", ""),
                        all_day && all_day->is_boolean() && all_day->get<bool>()};
    // Set in a second step because the recurrence depends on the all-day value just read.
    found->recurrence = zoho_recurrence(&e, found->all_day);
    return false;
  });
  if (!read) return read.failure();
  if (!found) return make_error("Zoho Calendar has no event \"" + std::string(id) + "\" in the coming 30 days");
  return *found;
}

Result<ContactFields> contact(RestCall& call, std::string_view region, std::string_view id) {
  auto answer = get_contact(call, region, id, false);
  if (!answer.ok()) return answer.failure();
  const json* c = first_element(member(&answer.value(), "data"));
  // An empty "data" array is an error here, while details() goes on and gives empty fields.
  if (!c) return make_error("Zoho Contacts has no contact \"" + std::string(id) + "\"");
  ContactFields f;
  f.given_name = text_or(c, "first_name", "");
  f.family_name = text_or(c, "last_name", "");
  f.email = text_or(c, "email", "");
  f.phone = text_or(c, "mobile", "");
  f.organisation = text_or(c, "company", "");
  f.job_title = text_or(c, "job_title", "");
  f.web_address = text_or(c, "website", "");
  return f;
}

// The calendar preview is built from the id alone with a fixed description and makes no request.
// Contacts are fetched, and the other kinds give an empty object.
Result<json> details(RestCall& call, std::string_view region, FolderKind kind, std::string_view id) {
  if (kind == FolderKind::Calendar) {
    return json{{"event_id", std::string(id)}, {"description", "Exported Zoho Calendar Event"}};
  }
  if (kind != FolderKind::Contacts) return json::object();
  auto answer = get_contact(call, region, id, true);
  if (!answer.ok()) return answer.failure();
  const json* c = first_element(member(&answer.value(), "data"));
  // c may be null when no contact came back; each field then takes its "" default.
  return json{{"phone", text_or(c, "mobile", "")},
              {"company", text_or(c, "company", "")},
              {"jobTitle", text_or(c, "job_title", "")},
              {"website", text_or(c, "website", "")}};
}

}  // namespace corvane::virtual_folders::zoho
