// What the classes of the browser's own library (libLumora) offer the password manager, which
// does not link it but loads it the first time one of its classes is needed and finds them by
// name (Outside/Base/RuntimeClasses.h): the browser's history, the holder of the process's
// history connection proxy and the password manager's touch icon cache (the browser's CSV
// export and import are in LumoraVorerodidTransferClasses.h). Both sides agree on
// them here, in the core library they both see; objects of the other side are held opaquely.
//
// Header only: including it links nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Imaging/IconService.h"
#include "Outside/Imaging/Image.h"

class History;

// Told by the history what it is about to do.
class HistoryDelegate {
public:
    virtual ~HistoryDelegate() = default;
    // Whether the history may tidy its store now. The history asks before any maintenance of
    // its own; reading it through a proxy, as the password manager does, does none.
    virtual bool historyShouldScheduleMaintenance(History& history) = 0;
};

struct HistoryClass {
    static constexpr const char* kClassName = "History";

    // One per process, made on first use.
    std::shared_ptr<History> (*sharedHistory)();
    void (*setDelegate)(History& history, std::weak_ptr<HistoryDelegate> delegate);
    // Runs `block` on the history's queue once the history can answer.
    void (*performBlockAfterHistoryHasLoaded)(History& history, std::function<void()> block);
    // The high-level domains of the http and https pages visited after `afterDate` and before
    // `beforeDate`, only from this device when asked; answered on the history's queue. No proxy
    // held, or a history that cannot be read, answers none visited (and logs why).
    void (*getHighLevelHTTPFamilyDomainsVisitedAfterDate)(History& history, outside::Date afterDate, outside::Date beforeDate,
                                                          bool onlyFromThisDevice,
                                                          std::function<void(std::set<std::string> domains)> completionHandler);
};

struct HistoryConnectionProxyHolderClass {
    static constexpr const char* kClassName = "HistoryConnectionProxyHolder";

    bool (*isHoldingProxy)();
    // Keeps `proxy` (a KRTHistoryConnectionProxy of libVelloway; the first one stored stays)
    // and lets it get ready for the first query.
    void (*storeAndPreWarmProxy)(std::shared_ptr<void> proxy);
};

struct PasswordManagerTouchIconCacheClass {
    static constexpr const char* kClassName = "PasswordManagerTouchIconCache";

    // The cache of the user's cache home as a site metadata provider (a KRTSiteMetadataProvider
    // of libPanemoor), made on first use; none (after logging why) while its directory cannot be
    // made, in which case the next call tries again.
    std::shared_ptr<void> (*sharedCache)();
    // The plain background of generated icons, in sRGB.
    outside::imaging::IconColor (*defaultBackgroundColor)();
    // A monogram icon of `title` on `backgroundColor` (sRGB); the font weight and design are the
    // numeric values of the touch icon request's monogram configuration.
    outside::imaging::ImagePtr (*generateFavoritesIconForTitle)(const std::optional<std::string>& title,
                                                                const std::optional<outside::URL>& url,
                                                                const outside::imaging::IconColor& backgroundColor,
                                                                bool shouldRemoveGrammaticalArticles, std::int64_t fontWeight,
                                                                std::int64_t fontDesign, double fontSize);
};
