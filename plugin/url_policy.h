// Which URLs a page may make the control fetch or open. The control is marked safe for
// scripting and for initialisation, so any page can set its source, background image,
// script and link: these rules keep such a page from reading local files or running
// script in another page's context through the control. Pure functions; portable.
#pragma once

#include <string>
#include <string_view>

namespace kor {

// The scheme of url in lower case, as a URL parser finds it: leading white space and
// control characters are skipped, tabs and line breaks inside the scheme are dropped
// ("java\tscript:" is "javascript"); "" for a relative URL. A single letter before ':'
// or a path starting with two back slashes is a local path and gives "file".
std::string UrlScheme(std::string_view url);

// Where the page that holds the control comes from.
enum class PageOrigin {
  kLocal,   // a file: page, or a container that is no web page (no site, or a site without a page URL)
  kRemote,  // any other page
};

// The origin of the page whose URL is page_url; an empty URL is kLocal (see PageOrigin).
PageOrigin OriginOfPage(std::string_view page_url);

// A download (scene, background image, script): http, https and ftp, or a relative URL
// (the container resolves it against the page); file: only from a local page.
bool MayDownload(std::string_view url, PageOrigin origin);

// A link opened in the container's browser: http, https, ftp, mailto, or a relative URL
// (resolved against the page); file: only from a local page. Anything else (javascript:,
// vbscript:, data:, ...) is dropped.
bool MayNavigate(std::string_view url, PageOrigin origin);

}  // namespace kor
