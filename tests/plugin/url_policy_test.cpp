/*
 * Checks the rules that decide which URLs may be fetched or followed. A URL is first reduced to a
 * lower-case scheme, a page address is classed as local or remote, and the two together settle
 * whether a download or a navigation is allowed. The tests follow that order, so a failure in the
 * scheme table usually explains failures in the later ones.
 */
#include "plugin/url_policy.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

// Leading blanks and control characters are dropped, and tabs and newlines vanish even inside the
// scheme, so a split-up javascript is still recognised. Drive letters and double-slash server
// paths containing a backslash count as file, while //host has no scheme of its own.
TEST(UrlPolicy, SchemeIsFoundAsAUrlParserFindsIt) {
  struct Case {
    const char* url;
    const char* scheme;
  };
  const Case cases[] = {
      {"http://example.com/a.tlm", "http"},
      {"HTTPS://example.com/", "https"},
      {"  \t javascript:alert(1)", "javascript"},
      {"\x01jav\tascr\nipt:alert(1)", "javascript"},
      {"vbscript:msgbox", "vbscript"},
      {"file:///C:/a.tlm", "file"},
      {"C:\\scenes\\a.tlm", "file"},
      {"c:/scenes/a.tlm", "file"},
      {"\\\\server\\share\\a.tlm", "file"},
      {"/\\server\\share\\a.tlm", "file"},
      {"scenes/a.tlm", ""},
      {"../a.tlm?x=y:z", ""},
      {"//example.com/a.tlm", ""},
      {"/a.tlm", ""},
      {"a b:c", ""},
      {"1http:x", ""},
      {":x", ""},
      {"", ""},
      {"mailto:someone@example.com", "mailto"},
      {"ms-its:x", "ms-its"},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlScheme(c.url), c.scheme) << c.url;
}

TEST(UrlPolicy, PageOriginIsLocalOnlyForFilePagesOrNoPage) {
  EXPECT_EQ(OriginOfPage(""), PageOrigin::kLocal);
  EXPECT_EQ(OriginOfPage("   "), PageOrigin::kLocal);
  EXPECT_EQ(OriginOfPage("file:///C:/page.htm"), PageOrigin::kLocal);
  EXPECT_EQ(OriginOfPage("C:\\page.htm"), PageOrigin::kLocal);
  EXPECT_EQ(OriginOfPage("http://example.com/page.htm"), PageOrigin::kRemote);
  EXPECT_EQ(OriginOfPage("about:blank"), PageOrigin::kRemote);
  // A bare name has no scheme, and such a page counts as remote: only an empty address or a file
  // one earns local rights.
  EXPECT_EQ(OriginOfPage("page.htm"), PageOrigin::kRemote);
}

TEST(UrlPolicy, DownloadsAndLinksFollowTheSchemeTable) {
  struct Case {
    const char* url;
    // File URLs depend on the page's origin, mailto may be followed but not downloaded, and URLs
    // without a scheme pass everywhere.
    bool download_remote, download_local, navigate_remote, navigate_local;
  };
  const Case cases[] = {
      {"http://example.com/a.tlm", true, true, true, true},
      {"https://example.com/a.jpg", true, true, true, true},
      {"ftp://example.com/a.tlm", true, true, true, true},
      {"a.tlm", true, true, true, true},
      {"//example.com/a.tlm", true, true, true, true},
      {"file:///C:/a.tlm", false, true, false, true},
      {"C:\\a.tlm", false, true, false, true},
      {"\\\\server\\share\\a.tlm", false, true, false, true},
      {"mailto:someone@example.com", false, false, true, true},
      {"javascript:alert(1)", false, false, false, false},
      {" JavaScript:alert(1)", false, false, false, false},
      {"java\tscript:alert(1)", false, false, false, false},
      {"vbscript:msgbox(1)", false, false, false, false},
      {"data:text/html,<b>x</b>", false, false, false, false},
      {"res://npkor.dll/x", false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MayDownload(c.url, PageOrigin::kRemote), c.download_remote) << c.url;
    EXPECT_EQ(MayDownload(c.url, PageOrigin::kLocal), c.download_local) << c.url;
    EXPECT_EQ(MayNavigate(c.url, PageOrigin::kRemote), c.navigate_remote) << c.url;
    EXPECT_EQ(MayNavigate(c.url, PageOrigin::kLocal), c.navigate_local) << c.url;
  }
}

}  // namespace
}  // namespace kor
