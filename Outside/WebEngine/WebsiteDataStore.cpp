#include "Outside/WebEngine/WebsiteDataStore.h"

#include <cstdlib>
#include <system_error>

#include "Outside/Dispatch/Queue.h"

namespace outside::webengine {
namespace {

std::mutex gFactoryMutex;
WebsiteDataStore::EngineFactory gFactory;

template <typename T>
std::function<void(T)> onMain(std::function<void(T)> completion) {
    if (!completion) return [](T) {};
    return [completion = std::move(completion)](T value) mutable {
        dispatch::Queue::main()->async([completion, value = std::move(value)]() mutable { completion(std::move(value)); });
    };
}

}  // namespace

void HTTPCookieStore::getAllCookies(std::function<void(std::vector<HTTPCookie>)> completion) {
    auto done = onMain(std::move(completion));
    store_.engine()->getAllCookies([done](Result<std::vector<HTTPCookie>> cookies) {
        done(cookies ? std::move(*cookies) : std::vector<HTTPCookie>{});
    });
}

void HTTPCookieStore::setCookie(HTTPCookie cookie, std::function<void(Status)> completion) {
    store_.engine()->setCookie(std::move(cookie), onMain(std::move(completion)));
}

void HTTPCookieStore::deleteCookie(HTTPCookie cookie, std::function<void(Status)> completion) {
    store_.engine()->deleteCookie(std::move(cookie), onMain(std::move(completion)));
}

WebsiteDataStore::WebsiteDataStore(std::filesystem::path directory) : directory_(std::move(directory)), cookieStore_(*this) {}
WebsiteDataStore::~WebsiteDataStore() = default;

std::shared_ptr<WebsiteDataStore> WebsiteDataStore::defaultDataStore() {
    static const auto store = [] {
        const char* dataHome = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        std::filesystem::path base = dataHome && *dataHome ? std::filesystem::path(dataHome)
                                                           : std::filesystem::path(home ? home : "/tmp") / ".local/share";
        return persistentDataStore(base / "lumora" / "WebsiteData" / "Default");
    }();
    return store;
}

std::shared_ptr<WebsiteDataStore> WebsiteDataStore::nonPersistentDataStore() {
    return std::make_shared<WebsiteDataStore>(std::filesystem::path());
}

std::shared_ptr<WebsiteDataStore> WebsiteDataStore::persistentDataStore(std::filesystem::path directory) {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all, ec);
    return std::make_shared<WebsiteDataStore>(std::move(directory));
}

void WebsiteDataStore::setEngineFactory(EngineFactory factory) {
    std::lock_guard lock(gFactoryMutex);
    gFactory = std::move(factory);
}

std::shared_ptr<EngineBackend> WebsiteDataStore::engine() {
    std::lock_guard lock(mutex_);
    if (!engine_) {
        EngineFactory factory;
        {
            std::lock_guard factoryLock(gFactoryMutex);
            factory = gFactory;
        }
        engine_ = factory ? factory(*this) : makeChromiumEngine(*this);
    }
    return engine_;
}

void WebsiteDataStore::removeAllData(std::function<void(Status)> completion) {
    engine()->removeAllData(onMain(std::move(completion)));
}

}  // namespace outside::webengine
