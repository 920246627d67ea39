#pragma once
// The OAuth 2.0 token endpoints of Microsoft, Google and Zoho, from the
// settings. A tenant goes into the URL as one percent-encoded path segment;
// a Zoho region must be one of the settings' regions.
#include <string>
#include <string_view>

#include "app_context/settings.h"
#include "platform/result.h"

namespace corvane::session {

// Microsoft identity platform v2.0 token endpoint of the tenant.
std::string microsoft_token_url(const Settings& settings, std::string_view tenant);

// Google's token endpoint.
std::string google_token_url(const Settings& settings);

// Zoho accounts token endpoint of the region; fails, before anything is sent,
// when the region is not one of Settings::zoho_regions.
Result<std::string> zoho_token_url(const Settings& settings, std::string_view region);

// A Zoho root of the settings ("{region}" in it) for the region; fails,
// before anything is sent, when the region is not one of
// Settings::zoho_regions.
Result<std::string> zoho_region_root(const Settings& settings, std::string root, std::string_view region);

// The region of a Zoho server text: what follows its last "zoho.", "com" when
// there is no "zoho." or nothing follows it.
std::string zoho_region_of_server(std::string_view server);

// The region of an exchange's provider "zoho:{region}[:...]": the text up to
// the next colon, "com" when that is empty.
std::string zoho_region_of_provider(std::string_view provider);

}  // namespace corvane::session
