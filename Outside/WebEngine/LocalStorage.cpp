#include "Outside/WebEngine/LocalStorage.h"

#include "Outside/Dispatch/Queue.h"
#include "Outside/WebEngine/WebEngineError.h"
#include "Outside/WebEngine/WebsiteDataStore.h"

namespace outside::webengine {

namespace {

bool localStorageOriginIsWeb(const std::string& origin) {
    return (origin.starts_with("http://") || origin.starts_with("https://")) && origin.find('/', origin.find("//") + 2) == std::string::npos &&
           origin.size() > origin.find("//") + 2;
}

}  // namespace

void fetchLocalStorage(WebsiteDataStore& store, std::function<void(Result<LocalStorageContents>)> completion) {
    auto onMain = [completion = std::move(completion)](Result<LocalStorageContents> r) {
        dispatch::Queue::main()->async([completion, r = std::move(r)]() mutable { completion(std::move(r)); });
    };
    auto backend = std::dynamic_pointer_cast<LocalStorageBackend>(store.engine());
    if (!backend) return onMain(makeWebEngineError(WebEngineError::Unknown, "This engine does not read local storage"));
    backend->fetchLocalStorage(std::move(onMain));
}

void fetchLocalStorageOfOrigin(WebsiteDataStore& store, const std::string& origin,
                               std::function<void(Result<std::map<std::string, std::string>>)> completion) {
    auto onMain = [completion = std::move(completion), origin](Result<LocalStorageContents> r) {
        dispatch::Queue::main()->async([completion, origin, r = std::move(r)]() mutable {
            if (!r) return completion(r.error());
            auto items = r->find(origin);
            completion(items == r->end() ? std::map<std::string, std::string>{} : std::move(items->second));
        });
    };
    if (!localStorageOriginIsWeb(origin))
        return onMain(makeWebEngineError(WebEngineError::InvalidArgument, "Local storage is read for web origins only"));
    auto backend = std::dynamic_pointer_cast<LocalStorageBackend>(store.engine());
    if (!backend) return onMain(makeWebEngineError(WebEngineError::Unknown, "This engine does not read local storage"));
    backend->fetchLocalStorageOfOrigin(origin, std::move(onMain));
}

void restoreLocalStorage(WebsiteDataStore& store, LocalStorageContents contents, std::function<void(Status)> completion) {
    auto onMain = [completion = std::move(completion)](Status s) {
        dispatch::Queue::main()->async([completion, s = std::move(s)]() mutable { completion(std::move(s)); });
    };
    for (const auto& [origin, items] : contents)
        if (!localStorageOriginIsWeb(origin))
            return onMain(makeWebEngineError(WebEngineError::InvalidArgument, "Local storage is restored for web origins only"));
    auto backend = std::dynamic_pointer_cast<LocalStorageBackend>(store.engine());
    if (!backend) return onMain(makeWebEngineError(WebEngineError::Unknown, "This engine does not restore local storage"));
    backend->restoreLocalStorage(std::move(contents), std::move(onMain));
}

Value localStorageValue(const LocalStorageContents& contents) {
    Value::Dictionary origins;
    for (const auto& [origin, items] : contents) {
        Value::Dictionary d;
        for (const auto& [key, value] : items) d[key] = Value(value);
        origins[origin] = Value(std::move(d));
    }
    return Value(std::move(origins));
}

std::optional<LocalStorageContents> localStorageContentsFromValue(const Value& value) {
    const Value::Dictionary* origins = value.asDictionary();
    if (!origins) return std::nullopt;
    LocalStorageContents out;
    for (const auto& [origin, items] : *origins) {
        const Value::Dictionary* d = items.asDictionary();
        if (!d) return std::nullopt;
        auto& entry = out[origin];
        for (const auto& [key, item] : *d) {
            const std::string* text = item.asString();
            if (!text) return std::nullopt;
            entry[key] = *text;
        }
    }
    return out;
}

}  // namespace outside::webengine
