/*
 * Reduces a URL to its scheme and decides from that and the page's origin whether it may be used.
 * UrlScheme does the parsing for the other functions: OriginOfPage applies it to the page's own
 * URL, and MayDownload and MayNavigate apply it to the target. The schemes they accept are listed,
 * so an unknown one is refused.
 */
#include "plugin/url_policy.h"

namespace kor {

namespace {

bool IsAlpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSchemeChar(char c) noexcept {
  return IsAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}
// Characters a URL parser strips before reading: C0 controls and the space.
bool IsLeadingJunk(char c) noexcept { return static_cast<unsigned char>(c) <= 0x20; }
// Characters a URL parser removes anywhere.
bool IsRemoved(char c) noexcept { return c == '\t' || c == '\n' || c == '\r'; }

bool IsWebScheme(const std::string& scheme) { return scheme == "http" || scheme == "https" || scheme == "ftp"; }

}  // namespace

std::string UrlScheme(std::string_view url) {
  size_t i = 0;
  while (i < url.size() && IsLeadingJunk(url[i])) ++i;
  // Two forward slashes are left out of these tests on purpose: "//host/x" takes its scheme from
  // the page, and the loop below returns "" for it.
  if (url.size() - i >= 2 && (url[i] == '\\' || url[i] == '/') && url[i + 1] == '\\') return "file";
  if (url.size() - i >= 2 && url[i] == '\\' && url[i + 1] == '/') return "file";
  std::string scheme;
  for (; i < url.size(); ++i) {
    char c = url[i];
    if (IsRemoved(c)) continue;
    if (c == ':') break;
    // A character no scheme can hold before any colon means a relative URL: "a/b:c" stops at the
    // slash and gives "".
    if (!IsSchemeChar(c)) return "";
    if (scheme.empty() && !IsAlpha(c)) return "";
    scheme += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  // Running out of text without a colon, as "scene.dat" does, also means a relative URL.
  if (i >= url.size() || scheme.empty()) return "";
  // "C:\..." or "c:/...": a drive letter, not a scheme.
  if (scheme.size() == 1) return "file";
  return scheme;
}

PageOrigin OriginOfPage(std::string_view page_url) {
  size_t i = 0;
  while (i < page_url.size() && IsLeadingJunk(page_url[i])) ++i;
  if (i == page_url.size()) return PageOrigin::kLocal;
  // A page URL that has text but no scheme counts as remote, as does "about:blank".
  return UrlScheme(page_url) == "file" ? PageOrigin::kLocal : PageOrigin::kRemote;
}

bool MayDownload(std::string_view url, PageOrigin origin) {
  std::string scheme = UrlScheme(url);
  if (scheme.empty() || IsWebScheme(scheme)) return true;
  return scheme == "file" && origin == PageOrigin::kLocal;
}

bool MayNavigate(std::string_view url, PageOrigin origin) {
  std::string scheme = UrlScheme(url);
  // The only difference from MayDownload is mailto, which opens a mail program and has nothing to
  // fetch.
  if (scheme.empty() || IsWebScheme(scheme) || scheme == "mailto") return true;
  return scheme == "file" && origin == PageOrigin::kLocal;
}

}  // namespace kor
