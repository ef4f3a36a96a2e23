/*
 * Keeps the status of one fetch and hands its finish observers over. Status changes and observer
 * registration share one mutex, so an observer is either stored before the finish and run by the
 * finishing thread, or comes after it and is run by the thread that adds it. beginStart lets a
 * cancelled operation finish before any work is done.
 */
#include "Panemoor/SiteMetadata/KRTSiteMetadataFetchOperation.h"

#include <cstdio>

#include "Panemoor/SiteMetadata/_KRTSiteMetadataLog.h"

KRTSiteMetadataFetchOperation::KRTSiteMetadataFetchOperation(KRTSiteMetadataRequestPtr request) : request_(std::move(request)) {}

KRTSiteMetadataFetchOperation::~KRTSiteMetadataFetchOperation() = default;

std::string KRTSiteMetadataFetchOperation::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    std::string url = request_ && request_->url() ? request_->url()->absoluteString() : "(null)";
    return std::string("<") + address + " " + className() + ", Request URL: " + url + ">";
}

void KRTSiteMetadataFetchOperation::_setStatus(KRTSiteMetadataFetchOperationStatus status) {
    std::vector<std::function<void()>> observers;
    {
        std::lock_guard lock(observersMutex_);
        // Finished is final: a late Executing or a second Finished changes nothing and runs no
        // observer.
        if (_status() == KRTSiteMetadataFetchOperationStatus::Finished) return;
        status_.store(status, std::memory_order_release);
        if (status == KRTSiteMetadataFetchOperationStatus::Finished) observers.swap(finishObservers_);
    }
    // Run after the mutex is released, so an observer may itself call addFinishObserver without a
    // deadlock.
    for (auto& observer : observers) observer();
}

void KRTSiteMetadataFetchOperation::addFinishObserver(std::function<void()> observer) {
    {
        std::lock_guard lock(observersMutex_);
        if (_status() != KRTSiteMetadataFetchOperationStatus::Finished) {
            finishObservers_.push_back(std::move(observer));
            return;
        }
    }
    observer();
}

bool KRTSiteMetadataFetchOperation::beginStart() {
    _setStatus(KRTSiteMetadataFetchOperationStatus::Executing);
    if (!isCancelled()) return true;
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    siteMetadataLog().info("Aborted fetch operation <{} {}> due to cancellation",
                           {outside::log::Pub(className()), outside::log::Pub(std::string(address))});
    _setStatus(KRTSiteMetadataFetchOperationStatus::Finished);
    return false;
}
