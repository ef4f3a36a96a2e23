// The local storage of a website data store: every origin's items, read and restored through
// the store's engine.
//
// The engine lists no origins that hold local storage, so a store remembers the origins its
// frames loaded since its engine started and reads those. Each origin is read and written
// from a hidden page of the store opened at that origin with an empty document of our own
// (nothing is fetched from the network), so the page's own scripts never run.
//
// Completions run on the main queue. An engine without local storage access (the fake engine)
// fails with Unknown.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

namespace outside::webengine {

class WebsiteDataStore;

// Origin ("https://example.com:8443") to its items (key to value).
using LocalStorageContents = std::map<std::string, std::map<std::string, std::string>>;

void fetchLocalStorage(WebsiteDataStore& store, std::function<void(Result<LocalStorageContents>)> completion);
// Reads one named origin's items (key to value; none held answers empty), whether or not a frame
// of the store loaded that origin since its engine started; an origin that is not an http or
// https origin is refused.
void fetchLocalStorageOfOrigin(WebsiteDataStore& store, const std::string& origin,
                               std::function<void(Result<std::map<std::string, std::string>>)> completion);
// The origin a page at `url` keeps its local storage under: a web URL's own origin; a URL of a
// custom scheme ("scheme://host/...") runs under the engine's stand-in http origin for it. None
// for anything else.
std::optional<std::string> localStorageOriginForURL(const std::string& url);

// Writes each origin's items (other items of the origin stay); an origin that is not an http
// or https origin is refused before anything is written.
void restoreLocalStorage(WebsiteDataStore& store, LocalStorageContents contents, std::function<void(Status)> completion);

// The contents as a value ({origin: {key: value}}) and back; none for anything of another shape.
Value localStorageValue(const LocalStorageContents& contents);
std::optional<LocalStorageContents> localStorageContentsFromValue(const Value& value);

// What an engine offers for local storage; completions on any thread.
class LocalStorageBackend {
public:
    virtual ~LocalStorageBackend() = default;
    virtual void fetchLocalStorage(std::function<void(Result<LocalStorageContents>)> completion) = 0;
    virtual void fetchLocalStorageOfOrigin(const std::string& origin, std::function<void(Result<LocalStorageContents>)> completion) = 0;
    virtual void restoreLocalStorage(LocalStorageContents contents, std::function<void(Status)> completion) = 0;
};

}  // namespace outside::webengine
