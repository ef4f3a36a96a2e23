// The system's sharing interface for a container's records: the sheet where a person saves the
// share of a record or stops sharing it. An app makes an observer for one of its containers to
// hear what the person did there: a share saved (the shared record's ID, the share as saved, or
// the error that kept it from being saved) or sharing stopped (the record's ID, or the error).
//
// No program of this desktop presents such a sheet; the interface's reports below are where one
// reports, and every observer made for the container named there, and still alive, hears them.
//
// Thread-safe. Handlers run on the thread that reports, outside the interface's lock.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Outside/Base/Error.h"
#include "Outside/Nimbra/QSRecord.h"

class QSContainer;

class QSSharingInterfaceObserver {
public:
    using ShareStoppedHandler = std::function<void(const QSRecordID& recordID, const std::optional<outside::Error>& error)>;
    using ShareSavedHandler =
        std::function<void(const QSRecordID& recordID, const std::optional<QSRecord>& share, const std::optional<outside::Error>& error)>;

    // Observes the interface for `container` for as long as the observer lives.
    static std::shared_ptr<QSSharingInterfaceObserver> make(const std::shared_ptr<QSContainer>& container);

    void setShareStoppedHandler(ShareStoppedHandler handler);
    void setShareSavedHandler(ShareSavedHandler handler);

    // What the interface reports of `container`'s records.
    static void reportShareSaved(const QSContainer& container, const QSRecordID& recordID, const std::optional<QSRecord>& share,
                                 const std::optional<outside::Error>& error);
    static void reportShareStopped(const QSContainer& container, const QSRecordID& recordID, const std::optional<outside::Error>& error);

private:
    explicit QSSharingInterfaceObserver(std::weak_ptr<QSContainer> container) : container_(std::move(container)) {}
    template <typename Tell>
    static void tellObserversOf(const QSContainer& container, Tell tell);

    const std::weak_ptr<QSContainer> container_;
    ShareStoppedHandler shareStopped_;
    ShareSavedHandler shareSaved_;
};
