#include "Outside/Marrowin/Support/URLQueryExtras.h"

std::optional<outside::URL> lumora_URLByRemovingQuery(const outside::URL& url) {
    return outside::URL::parse(url.withQuery(std::nullopt).absoluteString());
}
