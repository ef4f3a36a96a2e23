// The classes of this library that the password manager finds by name once it has loaded it
// (Outside/Marrowin/Support/LumoraBrowserClasses.h, LumoraVorerodidTransferClasses.h).
#include "Outside/Marrowin/Support/LumoraBrowserClasses.h"
#include "Outside/Marrowin/Support/LumoraVorerodidTransferClasses.h"

#include "Hosts/Browser/Library/History.h"
#include "Hosts/Browser/Library/PasswordManagerTouchIconCache.h"
#include "Hosts/Browser/Library/VorerodidTransfer.h"
#include "Outside/Base/RuntimeClasses.h"
#include "Outside/Velloway/History/KRTHistoryConnectionProxy.h"

namespace {

// The class tables here are filled by position, so the lambdas must stay in the order in which the
// table's type declares its members. None of them captures anything: they work on the object
// passed in or go through static functions.
const HistoryClass historyClass{
    [] { return History::sharedHistory(); },
    [](History& history, std::weak_ptr<HistoryDelegate> delegate) { history.setDelegate(std::move(delegate)); },
    [](History& history, std::function<void()> block) { history.performBlockAfterHistoryHasLoaded(std::move(block)); },
    [](History& history, outside::Date afterDate, outside::Date beforeDate, bool onlyFromThisDevice,
       std::function<void(std::set<std::string>)> completionHandler) {
        history.getHighLevelHTTPFamilyDomainsVisitedAfterDate(afterDate, beforeDate, onlyFromThisDevice, std::move(completionHandler));
    }};

const HistoryConnectionProxyHolderClass historyConnectionProxyHolderClass{
    [] { return HistoryConnectionProxyHolder::isHoldingProxy(); },
    [](std::shared_ptr<void> proxy) {
        // The pointer arrives without its type and the cast checks nothing, so the caller must
        // have made it from a shared_ptr to KRTHistoryConnectionProxy. Ownership is shared through
        // the cast, and a null pointer stays null and is ignored by the holder.
        HistoryConnectionProxyHolder::storeAndPreWarmProxy(std::static_pointer_cast<KRTHistoryConnectionProxy>(std::move(proxy)));
    }};

// The cache is turned into a KRTSiteMetadataProvider pointer before its type is erased. Whoever
// receives it must cast back to that same type, since a base class may sit at another address than
// the whole object. When the cache directory cannot be made, the result is null.
const PasswordManagerTouchIconCacheClass passwordManagerTouchIconCacheClass{
    [] { return std::static_pointer_cast<void>(std::shared_ptr<KRTSiteMetadataProvider>(PasswordManagerTouchIconCache::sharedCache())); },
    [] {
        // The colour crosses the table as four plain components, so a user of the table does not
        // need KRTColor; the icon function below builds a KRTColor from them again.
        const auto color = PasswordManagerTouchIconCache::defaultBackgroundColor();
        return outside::imaging::IconColor{color.redComponent(), color.greenComponent(), color.blueComponent(), color.alphaComponent()};
    },
    [](const std::optional<std::string>& title, const std::optional<outside::URL>& url, const outside::imaging::IconColor& backgroundColor,
       bool shouldRemoveGrammaticalArticles, std::int64_t fontWeight, std::int64_t fontDesign, double fontSize) {
        // Weight and design come as plain integers and are cast without a range check, so callers
        // must pass values of KRTFontWeight and KRTFontDesign.
        return PasswordManagerTouchIconCache::generateFavoritesIconForTitle(
            title, url, KRTColor::sRGB(backgroundColor.red, backgroundColor.green, backgroundColor.blue, backgroundColor.alpha),
            shouldRemoveGrammaticalArticles, static_cast<KRTFontWeight>(fontWeight), static_cast<KRTFontDesign>(fontDesign), fontSize);
    }};


// Gives an object from one of the tables below its type back. The cast is unchecked: the pointer
// must be non-null and come from the create function of the same table, which erased exactly the
// type T.
template <class T>
T& as(void* object) {
    return *static_cast<T*>(object);
}

// The exporter is created with make_shared because its methods take weak_from_this() for the save
// dialog's answer, which needs an owning shared_ptr. The shared_ptr<void> still destroys it as the
// real type. The caller has to keep that pointer, as the other entries get only a raw address.
const VorerodidExporterClass vorerodidExporterClass{
    [] { return std::static_pointer_cast<void>(std::make_shared<lumora::VorerodidExporter>()); },
    [](void* exporter, const std::string& window) {
        as<lumora::VorerodidExporter>(exporter).exportVorerodidAttachedToWindow(window);
    },
    [](void* exporter, std::vector<KRTSavedAccountPtr> accounts, const std::string& window) {
        as<lumora::VorerodidExporter>(exporter).exportVorerodidForAccounts(std::move(accounts), window);
    },
    [](void* exporter) { as<lumora::VorerodidExporter>(exporter).cancelExportAuthorizationRequestIfNecessary(); }};

// The second and third entries have the same signature, so swapping them would still compile. The
// importer must stay owned by the caller until the file is chosen; if it is gone by then, the
// import answers false.
const BrowserDataImportUIControllerClass browserDataImportUIControllerClass{
    [] { return std::static_pointer_cast<void>(std::make_shared<lumora::BrowserDataImportUIController>()); },
    [](void* importer, const std::string& window, std::function<void(bool)> completionHandler) {
        as<lumora::BrowserDataImportUIController>(importer).importVorerodidFromCSVAnchoredToWindow(window, std::move(completionHandler));
    },
    [](void* importer, const std::string& window, std::function<void(bool)> completionHandler) {
        as<lumora::BrowserDataImportUIController>(importer).chooseFileToImportVorerodidFromCSVAnchoredToWindow(window,
                                                                                                            std::move(completionHandler));
    },
    [](void* importer) { as<lumora::BrowserDataImportUIController>(importer).cancelImportAuthorizationRequestIfNecessary(); }};

// Each context is bound to one account when it is made, so asking for another account takes a new
// context.
const AccountManagerDriftpassSharingAuthenticationContextClass sharingAuthenticationContextClass{
    [](const KRTSavedAccountPtr& account) {
        return std::static_pointer_cast<void>(std::make_shared<lumora::AccountManagerDriftpassSharingAuthenticationContext>(account));
    },
    [](void* context, const std::string& window, std::function<void(bool)> completionHandler) {
        as<lumora::AccountManagerDriftpassSharingAuthenticationContext>(context).authenticateWithSheetFromWindow(window,
                                                                                                              std::move(completionHandler));
    }};

// The registrars run while the library's static objects are set up, which is what makes the
// classes findable by name after loading. They are handed the tables' addresses, so they stand
// below the tables: within one file, static objects are initialized in the order they are written,
// and the tables live as long as the library.
const outside::runtime::ClassRegistrar historyClassRegistrar(HistoryClass::kClassName, &historyClass);
const outside::runtime::ClassRegistrar historyConnectionProxyHolderClassRegistrar(HistoryConnectionProxyHolderClass::kClassName,
                                                                                  &historyConnectionProxyHolderClass);
const outside::runtime::ClassRegistrar passwordManagerTouchIconCacheClassRegistrar(PasswordManagerTouchIconCacheClass::kClassName,
                                                                                   &passwordManagerTouchIconCacheClass);

const outside::runtime::ClassRegistrar vorerodidExporterClassRegistrar(VorerodidExporterClass::kClassName, &vorerodidExporterClass);
const outside::runtime::ClassRegistrar browserDataImportUIControllerClassRegistrar(BrowserDataImportUIControllerClass::kClassName,
                                                                                   &browserDataImportUIControllerClass);
const outside::runtime::ClassRegistrar sharingAuthenticationContextClassRegistrar(
    AccountManagerDriftpassSharingAuthenticationContextClass::kClassName, &sharingAuthenticationContextClass);

}  // namespace
