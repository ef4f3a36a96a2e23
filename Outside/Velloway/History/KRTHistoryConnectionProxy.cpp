/*
 * Serves history queries without opening the history itself: each call is queued on the proxy's
 * serial queue, which reads the default profile's file afresh through KRTHistory's static reader.
 * No result is kept between calls. A registrar also publishes the factory under the class name, so
 * a proxy can be made without linking to this class directly.
 */
#include "Outside/Velloway/History/KRTHistoryConnectionProxy.h"

#include "Outside/Base/FileSystem.h"
#include "Outside/Base/RuntimeClasses.h"
#include "Outside/Log/Log.h"
#include "Outside/Velloway/History/KRTHistory.h"
#include "Outside/Velloway/History/KRTHistoryConnectionProxyClass.h"

namespace {

const outside::log::Handle& historyConnectionLog() {
    static const outside::log::Handle log{"com.zantic.Velloway", "History"};
    return log;
}

// Defined before the registrar, which takes its address; objects in one file are initialised in
// order of definition.
const KRTHistoryConnectionProxyClass historyConnectionProxyClass{[] { return KRTHistoryConnectionProxy::make(); }};
const outside::runtime::ClassRegistrar historyConnectionProxyClassRegistrar(KRTHistoryConnectionProxyClass::kClassName,
                                                                           &historyConnectionProxyClass);

}  // namespace

std::filesystem::path KRTHistoryConnectionProxy::defaultProfileFolder() { return outside::xdg::dataHome() / "lumora" / "Browser"; }

std::shared_ptr<KRTHistoryConnectionProxy> KRTHistoryConnectionProxy::make() {
    if (!defaultProfileFolder().is_absolute()) return nullptr;
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<KRTHistoryConnectionProxy>(new KRTHistoryConnectionProxy());
}

KRTHistoryConnectionProxy::KRTHistoryConnectionProxy()
    : queue_(outside::dispatch::Queue::makeSerial("com.zantic.Velloway.KRTHistoryConnectionProxy", outside::dispatch::QoS::Utility)) {}

void KRTHistoryConnectionProxy::preWarm() {
    // The captured pointer keeps the proxy alive until the block has run.
    queue_->async([self = shared_from_this()] {
        // With an error code, a failed lookup gives false instead of throwing on the queue.
        std::error_code error;
        const bool exists = std::filesystem::exists(defaultProfileFolder() / KRTHistory::databaseFileName, error);
        historyConnectionLog().info("History connection ready; history present: {}", {outside::log::Pub(exists)});
    });
}

void KRTHistoryConnectionProxy::getHighLevelDomainsVisitedFromStartDate(
    outside::Date startDate, outside::Date endDate, bool onlyFromThisDevice,
    std::function<void(std::optional<std::set<std::string>>)> completionHandler) {
    queue_->async([self = shared_from_this(), startDate, endDate, onlyFromThisDevice, completionHandler = std::move(completionHandler)] {
        auto domains = KRTHistory::highLevelDomainsVisitedInProfileFolder(defaultProfileFolder(), startDate, endDate, onlyFromThisDevice);
        // An empty handler is accepted, though the file is still read.
        if (completionHandler) completionHandler(std::move(domains));
    });
}
