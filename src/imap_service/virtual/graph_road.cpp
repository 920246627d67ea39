// Virtual folders over Microsoft Graph v1.0: events, contacts, To Do tasks
// and OneNote pages.
#include "imap_service/session/graph_requests.h"
#include "imap_service/virtual/provider_roads.h"
#include "imap_service/virtual/recurrence.h"
#include "platform/ascii_case.h"
#include "platform/log/log.h"
#include "platform/mime/mime_message.h"
#include "platform/utf8/utf8.h"

#include <cctype>

#include <fmt/format.h>

namespace corvane::virtual_folders::graph {
namespace {

using records::EmailSummary;
using json = nlohmann::json;

// Size column of listed items; the queries below do not ask Graph for a size.
constexpr const char* kNoSize = "0 B";

// Lists one Graph collection, following its next-page links; reading stops
// once an item more than a listing holds has come.
Status read_list(RestCall& call, const std::string& path, const Listing& listing,
                 const std::function<void(const json&)>& on_item) {
  // The bound is one above what a listing holds, because exactly kMaxListedItems items is still a
  // full, valid list and only the next one proves there are more. The last argument is asked
  // whether to go on and turns false once the listing has overflowed.
  const Settings& s = call.settings();
  return session::read_graph_list(s, call.token(), s.graph_root + path, kMaxListedItems + 1, on_item,
                                  [&listing] { return !listing.too_long; });
}

// A task id is the list id, "/" and the task id; one without "/" names a
// task of the list segment "tasks".
Result<std::string> task_path(std::string_view id) {
  std::size_t slash = id.find('/');
  std::string_view list = slash == std::string_view::npos ? std::string_view("tasks") : id.substr(0, slash);
  std::string_view task = slash == std::string_view::npos ? id : id.substr(slash + 1);
  auto list_segment = id_segment(list);
  if (!list_segment.ok()) return list_segment;
  auto task_segment = id_segment(task);
  if (!task_segment.ok()) return task_segment;
  return "/me/todo/lists/" + list_segment.value() + "/tasks/" + task_segment.value();
}

Result<std::string> item_path(FolderKind kind, std::string_view id) {
  // Tasks leave before the segment is made, since encoding their combined id as one segment would
  // lose the border between list and task.
  if (kind == FolderKind::Tasks) return task_path(id);
  auto segment = id_segment(id);
  if (!segment.ok()) return segment;
  switch (kind) {
    case FolderKind::Calendar: return "/me/events/" + segment.value();
    case FolderKind::Contacts: return "/me/contacts/" + segment.value();
    // Journals are what remains here. The "/content" address answers with the page's HTML, not
    // JSON, so these paths are read with call.get and not through get_item.
    default: return "/me/onenote/pages/" + segment.value() + "/content";
  }
}

Result<json> get_item(RestCall& call, FolderKind kind, std::string_view id) {
  auto path = item_path(kind, id);
  if (!path.ok()) return path.failure();
  return call.get_json(call.settings().graph_root + path.value(), RestService::Graph);
}

// Graph keeps tasks inside lists, so this reads the lists first and then the tasks of each into
// one shared listing. The lists are collected before any task is requested, which lets an excess
// of lists fail early.
Status list_tasks(RestCall& call, Listing& listing) {
  std::vector<std::pair<std::string, std::string>> lists;
  bool too_many = false;
  Listing lists_read;  // bounded by the sub-list count below
  Status read = read_list(call, "/me/todo/lists?$select=id,displayName", lists_read, [&](const json& list) {
    auto id = text_of(member(&list, "id"));
    // A list without an id cannot be addressed, so it is dropped and does not count towards the
    // limit.
    if (!id) return;
    // Exactly kMaxSubLists lists are accepted; the next one sets the flag, and from then on
    // nothing more is stored. The error is made after the read, as the callback has no way to
    // return one.
    if (lists.size() == kMaxSubLists) too_many = true;
    if (!too_many) lists.emplace_back(*id, listed_text(&list, "displayName", "Tasks"));
  });
  if (!read) return read;
  if (too_many) return make_error(too_many_sub_lists_text("Microsoft To Do", "task lists"));
  for (const auto& [list_id, list_name] : lists) {
    auto segment = id_segment(list_id);
    if (!segment.ok()) return segment.failure();
    read = read_list(call, "/me/todo/lists/" + segment.value() + "/tasks?$select=title,createdDateTime,id", listing,
                     [&](const json& t) {
                       // The list id is put in front because a task can be fetched only through
                       // its list; task_path takes the two apart again. The list's name fills the
                       // sender column.
                       listing.add({list_id + "/" + text_or(&t, "id", ""), list_name,
                                        listed_text(&t, "title", "(No Title)"), listed_text(&t, "createdDateTime", ""),
                                        kNoSize});
                     });
    // Tested after each list and before the refusal below, so that an overflow ends the whole
    // command and is not mistaken for a list to skip. The limit covers the tasks of all lists
    // together.
    if (listing.too_long) return make_error(listing.stop_text());
    // A list that Graph refuses (one that went away since the lists were
    // read, one shared without access) does not hide the others.
    if (!read && read.failure().http_status != 0) {
      std::string skipped = fmt::format("task list {} was refused ({})", utf8::mend(list_name), read.error());
      log::write(log::Level::Warn, log::kMailTarget, "Skipped: " + skipped);
      // Kept in the result as well as in the log, so the caller can tell that the listing is
      // incomplete. Tasks already added from this list before the refusal remain.
      listing.passed_over.push_back(std::move(skipped));
      continue;
    }
    // A failure with http_status 0 is no refusal of this one list, so it ends the listing instead
    // of being passed over.
    if (!read) return read;
  }
  return {};
}

}  // namespace

// Each $select names just the fields its callback reads; a new column needs its field added there,
// or it would show the fallback text.
Result<Listing> list_items(RestCall& call, FolderKind kind) {
  Listing listing;
  Status read;
  switch (kind) {
    case FolderKind::Calendar:
      // Graph nests the organizer's name one level deeper, under emailAddress. The lookups run
      // through missing levels and end in "Unknown".
      read = read_list(call, "/me/events?$select=subject,organizer,start,id", listing, [&](const json& e) {
        const json* organizer = member(member(&e, "organizer"), "emailAddress");
        listing.add({text_or(&e, "id", ""), listed_text(organizer, "name", "Unknown"),
                         listed_text(&e, "subject", "(No Subject)"), listed_text(member(&e, "start"), "dateTime", ""),
                         kNoSize});
      });
      break;
    case FolderKind::Contacts:
      read = read_list(call, "/me/contacts?$select=displayName,emailAddresses,id", listing, [&](const json& c) {
        listing.add({text_or(&c, "id", ""),
                         listed_text(first_element(member(&c, "emailAddresses")), "address", "No Email"),
                         listed_text(&c, "displayName", "Unnamed"), "", kNoSize});
      });
      break;
    case FolderKind::Tasks:
      read = list_tasks(call, listing);
      break;
    case FolderKind::Journals:
      read = read_list(call, "/me/onenote/pages?$select=title,lastModifiedDateTime,id", listing, [&](const json& p) {
        listing.add({text_or(&p, "id", ""), "OneNote", listed_text(&p, "title", "(No Title)"),
                         listed_text(&p, "lastModifiedDateTime", ""), kNoSize});
      });
      break;
  }
  if (!read) return read.failure();
  // A read that stopped at the limit is made an error here, so a shortened list is not passed off
  // as the whole collection.
  if (listing.too_long) return make_error(listing.stop_text());
  return listing;
}

Result<EventValues> event(RestCall& call, std::string_view id) {
  auto e = get_item(call, FolderKind::Calendar, id);
  if (!e.ok()) return e.failure();
  const json* v = &e.value();
  // isAllDay counts only when it is a real boolean true; when it is missing, null or of another
  // type, the event is treated as a timed one.
  const json* all_day = member(v, "isAllDay");
  EventValues values{text_or(v, "subject", "Calendar Event"), text_or(member(v, "start"), "dateTime", ""),
                     text_or(member(v, "end"), "dateTime", ""), text_or(member(v, "location"), "displayName", ""),
                     text_or(member(v, "body"), "content", ""), all_day && all_day->is_boolean() && all_day->get<bool>()};
  values.recurrence = graph_recurrence(member(v, "recurrence"), values.all_day);
  // Cancelled days have a meaning only within a series, so they are read only when a recurrence
  // was produced. The all-day flag goes into that recurrence, so it has to be known first.
  if (!values.recurrence.empty()) values.cancelled_days = graph_cancelled_days(member(v, "cancelledOccurrences"));
  return values;
}

Result<ContactFields> contact(RestCall& call, std::string_view id) {
  auto c = get_item(call, FolderKind::Contacts, id);
  if (!c.ok()) return c.failure();
  const json* v = &c.value();
  ContactFields f;
  f.formatted_name = text_or(v, "displayName", "");
  f.given_name = text_or(v, "givenName", "");
  f.family_name = text_or(v, "surname", "");
  f.email = text_or(first_element(member(v, "emailAddresses")), "address", "");
  // The mobile number comes first, then the first business number, then empty text. Business
  // numbers are plain strings in an array, so the element itself is read and not a field of it.
  f.phone = text_of(member(v, "mobilePhone"))
                .value_or(text_of(first_element(member(v, "businessPhones"))).value_or(""));
  f.organisation = text_or(v, "companyName", "");
  f.job_title = text_or(v, "jobTitle", "");
  return f;
}

Result<TaskValues> task(RestCall& call, std::string_view id) {
  auto t = get_item(call, FolderKind::Tasks, id);
  if (!t.ok()) return t.failure();
  const json* v = &t.value();
  // Notes and due date sit one level down, in body.content and dueDateTime.dateTime; the status
  // falls back to Graph's value for a task not yet begun.
  return TaskValues{text_or(v, "title", "Task Item"), text_or(member(v, "body"), "content", ""),
                    text_or(v, "status", "notStarted"), text_or(member(v, "dueDateTime"), "dateTime", "")};
}

// Fetches the page as raw text, so the checks that a JSON call would bring are made here: first
// the request, then the status, then whether the body arrived whole.
Result<std::string> note_page(RestCall& call, std::string_view id) {
  auto path = item_path(FolderKind::Journals, id);
  if (!path.ok()) return path.failure();
  auto answer = call.get(call.settings().graph_root + path.value());
  if (!answer.ok()) return answer.failure();
  if (!answer->is_success()) return provider_status_error(RestService::Graph, answer.value());
  // A body that broke off can still have a success status, so it is tested separately; otherwise
  // half a page would pass as the note.
  if (answer->body_error) return make_error(*answer->body_error);
  return page_text(std::move(answer.value()));
}

// Gives an object for events, contacts and tasks, but a bare JSON string for a note page, so
// callers must handle both shapes.
Result<json> details(RestCall& call, FolderKind kind, std::string_view id) {
  auto path = item_path(kind, id);
  if (!path.ok()) return path.failure();
  const std::string url = call.settings().graph_root + path.value();
  if (kind == FolderKind::Journals) {
    auto answer = call.get(url);
    if (!answer.ok()) return answer.failure();
    // The status is not tested here, unlike in note_page: the body of an answer outside 2xx is
    // returned as text too. Only a failed request or an incomplete body is an error.
    if (answer->body_error) return make_error(*answer->body_error);
    return json(page_text(std::move(answer.value())));
  }
  auto item = call.get_json_any_status(url);
  if (!item.ok()) return item.failure();
  const json* v = &item.value();
  switch (kind) {
    case FolderKind::Calendar:
      return json{{"start", text_or(member(v, "start"), "dateTime", "")},
                  {"end", text_or(member(v, "end"), "dateTime", "")},
                  {"location", text_or(member(v, "location"), "displayName", "")},
                  {"description", text_or(member(v, "body"), "content", "")}};
    case FolderKind::Contacts:
      // The order is the reverse of contact: with business number "1" and mobile number "2", this
      // gives "1" and contact gives "2".
      return json{{"phone", text_of(first_element(member(v, "businessPhones")))
                                .value_or(text_or(v, "mobilePhone", ""))},
                  {"company", text_or(v, "companyName", "")},
                  {"jobTitle", text_or(v, "jobTitle", "")},
                  {"website", ""}};
    default:
      return json{{"title", text_or(v, "title", "")},
                  {"content", text_or(member(v, "body"), "content", "")},
                  {"status", text_or(v, "status", "")},
                  {"due", text_or(member(v, "dueDateTime"), "dateTime", "")}};
  }
}

}  // namespace corvane::virtual_folders::graph

namespace corvane::virtual_folders {

// Takes the answer by rvalue because a UTF-8 body is moved out of it; the caller must not read the
// body afterwards. The charset comes only from the Content-Type header, and a charset named inside
// the HTML is not looked at.
std::string page_text(http::Response&& answer) {
  std::optional<std::string> charset;
  if (auto type = answer.header("Content-Type")) {
    std::string lower = ascii::lower(*type);
    // The search runs on the lowered copy and the cut on the original, which works because ASCII
    // lowering keeps each position. In text/html; charset="ISO-8859-1" the match is at 11, so the
    // value starts at 19.
    if (auto at = lower.find("charset="); at != std::string::npos) {
      std::string value = type->substr(at + 8);
      // Cuts off further parameters; without a delimiter find_first_of gives npos and the whole
      // rest is kept.
      value = value.substr(0, value.find_first_of("; \t"));
      // The length test keeps a lone quote, which is both front and back, from being treated as a
      // pair. An empty value leaves charset unset, as if none had been named.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (!value.empty()) charset = value;
    }
  }
  // A page in UTF-8 is the text as it came: the one copy of it is kept.
  const bool utf8 = !charset || ascii::iequals(*charset, "utf-8") || ascii::iequals(*charset, "utf8");
  // The label alone is not enough: bytes that are not valid UTF-8 go on to the repair below. The
  // local utf8 does not hide the namespace, since a name before "::" is looked up only among
  // namespaces and types.
  if (utf8 && utf8::is_valid(answer.body)) return std::move(answer.body);
  if (!charset) return utf8::mend(answer.body);
  // If the named charset cannot be converted, the body is mended as UTF-8, so the caller gets
  // readable text instead of an error.
  return mime::to_utf8(answer.body, charset).value_or(utf8::mend(answer.body));
}

}  // namespace corvane::virtual_folders
