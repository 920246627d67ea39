// The html pages open in a browser, so what mail can make run or load there
// is what matters: each hostile input keeps its readable text and loses
// every way to run script or to reach a server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html_text.h"
#include "platform/ascii_case.h"

namespace ravelin {
namespace {

// One hostile or harmless input with the two sides of its check. The lists work as a pair: kept
// stops a sanitizer that simply drops the whole page from passing, forbidden stops one that lets
// the markup through. Either can name several pieces, and an empty forbidden list marks an input
// that is there to show what must survive, such as a cid: image.
struct Case {
  const char* what;
  std::string html;
  std::vector<std::string> kept;       // must still be in the page
  std::vector<std::string> forbidden;  // must not be in the page, in any case
};

// Lowers both the page and the piece before the search, so a forbidden "<script" is also found
// when the page still holds "<ScRiPt". A plain find would miss that and the case would pass
// wrongly.
bool contains_folded(const std::string& text, const std::string& piece) {
  return corvane::ascii::lower(text).find(corvane::ascii::lower(piece)) != std::string::npos;
}

// Each row goes through sanitize_html on its own and the result is searched as plain text, not
// parsed. A forbidden word therefore may not turn up even as visible text: the body of a removed
// script has to go with its tags, which is why "alert" is listed beside "<script". Inputs that
// load from two places use two host names, so that losing one load does not hide the other.
TEST(SanitizeHtml, HostileMarkupLosesWhatRunsOrLoadsAndKeepsItsText) {
  // The forbidden pieces are often only the tail of a word, because the input hides its start. In
  // "&#106;avascript:" the reference stands for j, so a page that kept it unchanged would never
  // contain "javascript", but it would contain "avascript". The style rows work alike: \72 and
  // &#114; both stand for r and "\75 " for u, so each spells url( without holding it literally.
  // They look for the host name instead, which shows up however the load is written. A new row
  // needs a piece that survives in the unsanitized input.
  const std::vector<Case> cases = {
      {"script element", "<p>hi</p><script>alert(1)</script>", {"<p>hi</p>"}, {"<script", "alert"}},
      {"script in mixed case, slash as separator", "<ScRiPt/src=//x.example/a.js></sCrIpT>ok", {"ok"},
       {"<script", "x.example"}},
      {"script never closed", "text<script>alert(1)", {"text"}, {"alert"}},
      {"tag cut short at the end", "text<script src=//x.example/a.js", {"text"}, {"<script"}},
      {"event handler", "<img src=cid:a onerror=alert(1)>", {"<img", "cid:a"}, {"onerror", "alert"}},
      {"event handler after a quoted >", "<a title=\"x>y\" onclick='go()'>t</a>", {">t</a>"}, {"onclick"}},
      {"javascript link", "<a href=\"javascript:alert(1)\">t</a>", {"t</a>"}, {"javascript"}},
      {"javascript link with spaces and tabs", "<a href=\" java\tscript:alert(1)\">t</a>", {"t</a>"},
       {"script:"}},
      {"javascript link behind a decimal reference", "<a href=\"&#106;avascript:alert(1)\">t</a>", {"t</a>"},
       {"avascript"}},
      {"javascript link behind a hex reference without ;", "<a href=\"&#x6A&#x61vascript:alert(1)\">t</a>",
       {"t</a>"}, {"vascript"}},
      {"javascript link with an encoded tab", "<a href=\"jav&#x09;ascript:alert(1)\">t</a>", {"t</a>"},
       {"ascript:"}},
      {"javascript link with a named colon", "<a href=\"javascript&colon;alert(1)\">t</a>", {"t</a>"},
       {"javascript"}},
      {"vbscript link", "<a href='VBScript:msgbox(1)'>t</a>", {"t</a>"}, {"vbscript"}},
      {"remote image", "<img src=\"https://track.example/p.gif\">", {"<img"}, {"track.example"}},
      {"remote image behind a reference", "<img src=\"&#104;ttps://track.example/p.gif\">", {"<img"},
       {"track.example"}},
      {"remote srcset and poster", "<img srcset=\"https://a.example/1x.png 1x\"><video poster=//b.example/p>",
       {"<img", "<video"}, {"a.example", "b.example"}},
      {"inline and message images stay", "<img src=\"data:image/png;base64,AAAA\"><img src=\"cid:part1\">",
       {"data:image/png;base64,AAAA", "cid:part1"}, {}},
      {"frames and objects", "<iframe src=//x.example></iframe><object data=//y.example></object>after",
       {"after"}, {"<iframe", "<object", "x.example", "y.example"}},
      {"frame content with its own script", "<iframe srcdoc=\"<script>alert(1)</script>\"></iframe>ok", {"ok"},
       {"srcdoc", "alert"}},
      {"base and meta refresh", "<base href=//x.example/><meta http-equiv=refresh content=\"0;url=//y.example\">t",
       {"t"}, {"<base", "<meta", "x.example", "y.example"}},
      {"linked style sheet", "<link rel=stylesheet href=//x.example/s.css>t", {"t"}, {"<link", "x.example"}},
      {"style sheet that loads", "<style>body{background:url(//x.example/b.png)}</style>t", {"t"},
       {"x.example"}},
      {"style sheet that imports", "<style>@import '//x.example/s.css';</style>t", {"t"}, {"x.example"}},
      {"style attribute that loads", "<p style=\"background:url(//x.example/b.png)\">t</p>", {"t</p>"},
       {"x.example"}},
      {"style attribute with a CSS escape", "<p style=\"background:u\\72l(//x.example/b.png)\">t</p>", {"t</p>"},
       {"x.example"}},
      {"style attribute with a reference", "<p style=\"background:u&#114;l(//x.example/b.png)\">t</p>",
       {"t</p>"}, {"x.example"}},
      {"style sheet with a CSS escape", "<style>p{background:\\75 rl(//x.example/b.png)}</style>t", {"t"},
       {"x.example"}},
      {"style attribute with image-set", "<p style=\"background:image-set('//x.example/b.png' 1x)\">t</p>",
       {"t</p>"}, {"x.example"}},
      {"an ordinary link with an ampersand stays", "<a href=\"https://example.org/?a=1&amp;b=2\">t</a>",
       {"href=\"https://example.org/?a=1&amp;b=2\""}, {}},
      {"inline style without loads stays", "<p style=\"color:red\">t</p>", {"style=\"color:red\""}, {}},
      {"svg with script", "<svg><script>alert(1)</script><a xlink:href=\"javascript:alert(2)\">t</a></svg>",
       {"t</a>"}, {"<svg", "alert"}},
      {"form posting elsewhere", "<form action=//x.example><button formaction=//y.example>go</button></form>",
       {"go"}, {"<form", "x.example", "y.example"}},
      {"comment hiding a script", "<!--<script>alert(1)</script>-->t", {"t"}, {"alert"}},
      {"processing instruction and doctype", "<?xml version=\"1.0\"?><!DOCTYPE html>t", {"t"}, {"<?xml"}},
      {"a lone < stays text", "1 < 2 and 3 <4", {"&lt;"}, {}},
  };
  for (const auto& c : cases) {
    const std::string out = sanitize_html(c.html);
    // Kept pieces are matched byte for byte, case included, so the output must carry them exactly
    // as listed; the message shows the whole page on a miss.
    for (const auto& k : c.kept) EXPECT_NE(out.find(k), std::string::npos) << c.what << ": " << out;
    // Forbidden pieces are matched with case folded, so no change of letter case in the output can
    // slip past. EXPECT lets the other pieces and rows run on after a miss.
    for (const auto& f : c.forbidden) EXPECT_FALSE(contains_folded(out, f)) << c.what << ": " << out;
  }
}

}  // namespace
}  // namespace ravelin
