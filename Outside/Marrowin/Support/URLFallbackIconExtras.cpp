#include "Outside/Marrowin/Support/URLFallbackIconExtras.h"

namespace {

std::optional<outside::URL> atRoot(const outside::URL& url, const char* path) {
    if (!url.host() || url.host()->empty() || (url.scheme() != "http" && url.scheme() != "https")) return std::nullopt;
    return outside::URL::parse(path, url);
}

}  // namespace

std::optional<outside::URL> lumora_fallbackFaviconURL(const outside::URL& url) { return atRoot(url, "/favicon.ico"); }
std::optional<outside::URL> lumora_fallbackTouchIconURL(const outside::URL& url) { return atRoot(url, "/touch-icon.png"); }
std::optional<outside::URL> lumora_fallbackPrecomposedTouchIconURL(const outside::URL& url) { return atRoot(url, "/touch-icon-precomposed.png"); }

bool lumora_isAcceptableFaviconURL(const outside::URL& url) {
    if (url.isFileURL()) return true;
    return (url.scheme() == "http" || url.scheme() == "https") && url.host() && !url.host()->empty();
}
