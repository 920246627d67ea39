// The shell's pure rules: the embedded page table, which addresses stay in a
// window, which a page may hand to the system, and what a deep link is.
#include <gtest/gtest.h>

#include <array>

#include "platform/shell/asset_table.h"
#include "platform/shell/link_rules.h"

namespace corvane::shell {
namespace {

// The literal takes two bytes with its closing NUL; the size of 1 in the table leaves the NUL out.
const unsigned char kBytes[] = "x";
const std::array<EmbeddedAsset, 4> kTable{{
    {"/app.js", "text/javascript", kBytes, 1},
    {"/assets/index-1.css", "text/css", kBytes, 1},
    {"/index.html", "text/html", kBytes, 1},
    {"/splash.html", "text/html", kBytes, 1},
}};

// A path is matched whole and with its case, and "/" stands for /index.html. Nothing is
// normalised, so /../index.html is looked up as written and not found.
TEST(AssetTable, FindsOnlyWholePaths) {
  struct Case {
    const char* path;
    const char* found;  // nullptr: not found
  };
  for (const Case& c : std::initializer_list<Case>{
           {"/index.html", "/index.html"},
           {"/", "/index.html"},
           {"/assets/index-1.css", "/assets/index-1.css"},
           {"/app.js", "/app.js"},
           {"/splash.html", "/splash.html"},
           {"/index.htm", nullptr},
           {"/INDEX.html", nullptr},
           {"index.html", nullptr},
           {"/assets/", nullptr},
           {"/zzz", nullptr},
           {"", nullptr},
           {"/../index.html", nullptr},
       }) {
    const EmbeddedAsset* a = find_asset(kTable, c.path);
    if (c.found == nullptr) {
      EXPECT_EQ(a, nullptr) << c.path;
    } else {
      ASSERT_NE(a, nullptr) << c.path;
      EXPECT_EQ(a->path, c.found);
    }
  }
}

// The extension is compared without regard to case and taken from the last path segment alone:
// /dir.js/file has none and falls back to application/octet-stream.
TEST(AssetTable, MimeTypesByExtension) {
  EXPECT_EQ(mime_for_path("/index.html"), "text/html");
  EXPECT_EQ(mime_for_path("/assets/index-abc.js"), "text/javascript");
  EXPECT_EQ(mime_for_path("/assets/index-abc.CSS"), "text/css");
  EXPECT_EQ(mime_for_path("/logo.png"), "image/png");
  EXPECT_EQ(mime_for_path("/imap.svg"), "image/svg+xml");
  EXPECT_EQ(mime_for_path("/fonts/x.woff2"), "font/woff2");
  EXPECT_EQ(mime_for_path("/README"), "application/octet-stream");
  EXPECT_EQ(mime_for_path("/dir.js/file"), "application/octet-stream");
}

// An empty result means that there is no path to look up. The host must be exactly localhost up to
// the next slash, and the query and fragment are cut off.
TEST(AppScheme, RequestPathOfAppAddressesOnly) {
  EXPECT_EQ(app_request_path("app://localhost/index.html"), "/index.html");
  EXPECT_EQ(app_request_path("app://localhost/index.html?x=1#top"), "/index.html");
  EXPECT_EQ(app_request_path("app://localhost/assets/a.js#x"), "/assets/a.js");
  EXPECT_EQ(app_request_path("app://other/index.html"), "");
  EXPECT_EQ(app_request_path("app://localhost.evil/index.html"), "");
  EXPECT_EQ(app_request_path("https://localhost/index.html"), "");
  // Escaped names are looked up as the files are called; a broken escape
  // or a NUL finds nothing.
  EXPECT_EQ(app_request_path("app://localhost/Inmotion%20Hosting.svg"), "/Inmotion Hosting.svg");
  EXPECT_EQ(app_request_path("app://localhost/1%261.svg?v=2"), "/1&1.svg");
  // Decoding does not resolve the dots; they stay in the result. find_asset then compares the path
  // literally, so such a name matches nothing in a table of plain paths.
  EXPECT_EQ(app_request_path("app://localhost/%2e%2E%2Fx"), "/../x");
  EXPECT_EQ(app_request_path("app://localhost/a%2"), "");
  EXPECT_EQ(app_request_path("app://localhost/a%zz.svg"), "");
  EXPECT_EQ(app_request_path("app://localhost/a%00.svg"), "");
}

TEST(LinkRules, OnlyTheAppOriginStaysInTheWindow) {
  EXPECT_TRUE(is_app_uri("app://localhost/index.html"));
  EXPECT_FALSE(is_app_uri("app://localhost"));
  EXPECT_FALSE(is_app_uri("app://localhostx/index.html"));
  EXPECT_FALSE(is_app_uri("https://example.com/"));
  EXPECT_FALSE(is_app_uri("file:///etc/passwd"));
  EXPECT_FALSE(is_app_uri("about:blank"));
}

// The address is compared as a whole, so even a fragment after about:srcdoc makes it fail.
TEST(LinkRules, OnlyAPageWrittenFrameDocumentIsLoadedBesideTheApp) {
  EXPECT_TRUE(is_page_written_frame("about:srcdoc"));
  for (const char* uri : {"about:blank", "about:srcdoc#x", "about:srcdocx", "data:text/html,<p>", "blob:app://localhost/1",
                          "javascript:alert(1)", "https://example.com/"})
    EXPECT_FALSE(is_page_written_frame(uri)) << uri;
}

TEST(LinkRules, ExternalLinksAreWebMailAndPhoneOnly) {
  for (const char* url : {"https://www.zentaro.com/corvane", "http://example.com", "mailto:support@zentaro.com",
                          "tel:12345", "https://login.microsoftonline.com/common/oauth2/v2.0/authorize?x=1"})
    EXPECT_TRUE(is_external_link_allowed(url)) << url;
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "https://", "https://x", "mailto:",
                          "tel:+", "ftp://example.com/", "app://localhost/index.html", "HTTPS://EXAMPLE.COM/",
                          "data:text/html,x", " https://example.com"})
    EXPECT_FALSE(is_external_link_allowed(url)) << url;
}

// A link counts only as the sole argument after the program name; one more argument on either side
// of it gives nullopt. The scheme is case-sensitive and needs a colon with some text after it, but
// the two slashes are optional, as zentaro-corvane:auth shows.
TEST(LinkRules, DeepLinkIsTheSingleArgumentOfTheScheme) {
  const std::string link = "zentaro-corvane://auth?code=abc";
  EXPECT_EQ(deep_link_from_args({"/usr/bin/zentaro-corvane", link}), link);
  EXPECT_EQ(deep_link_from_args({"/usr/bin/zentaro-corvane", "zentaro-corvane:auth"}), "zentaro-corvane:auth");
  EXPECT_EQ(deep_link_from_args({"/usr/bin/zentaro-corvane"}), std::nullopt);
  EXPECT_EQ(deep_link_from_args({"/usr/bin/zentaro-corvane", link, "--autostart"}), std::nullopt);
  EXPECT_EQ(deep_link_from_args({"/usr/bin/zentaro-corvane", "--autostart", link}), std::nullopt);
  EXPECT_EQ(deep_link_from_args({"/usr/bin/zentaro-corvane", "ZENTARO-CORVANE://auth?code=abc"}), std::nullopt);
  EXPECT_EQ(deep_link_from_args({"/usr/bin/zentaro-corvane", "zentaro-corvanex://auth"}), std::nullopt);
  EXPECT_EQ(deep_link_from_args({"/usr/bin/zentaro-corvane", "zentaro-corvane:"}), std::nullopt);
  EXPECT_EQ(deep_link_from_args({"/usr/bin/zentaro-corvane", "https://zentaro.com/"}), std::nullopt);
}

}  // namespace
}  // namespace corvane::shell
