// A container of the cloud record database: the private and shared databases of the signed-in
// account, account status, end-to-end identity updates, shares and push hints. The container
// talks to its server through a transport (HTTP on loopback, or in process).
//
// Thread-safe. Completions run on a thread of the container's, never on the caller's stack.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/QSDeviceCircle.h"
#include "Outside/Nimbra/QSRecord.h"
#include "Outside/Nimbra/QSRecordZone.h"
#include "Outside/Nimbra/QSShareParticipant.h"

class QSDatabase;

struct QSContainerOptions {
    // Overrides the container identifier in the push topic ("com.zantic.nimbra-container.<id>").
    std::string pushTopicBundleIdentifier;
    // Where fetched asset files are kept; empty: $XDG_CACHE_HOME/nimbra/<container identifier>.
    std::filesystem::path assetCacheDirectory;
    // This device in the account's device circle (QSDeviceCircle.h); none: not told.
    std::optional<QSDeviceDescription> device;
};

struct QSShareMetadata {
    QSRecordZoneID zoneID;  // as the participant names it (owner name set)
    std::string shareRecordName;
    std::string ownerName;
    std::string invitationToken;
    // The link the metadata was read through (zone-wide shares).
    std::string url{};
    // The zone's share as the reader gets it (before acceptance without other participants);
    // none when the server sent none.
    std::optional<QSRecord> share{};
};

// Posted once for the account (no sender) when the containers of an identity update have
// taken on the account's new end-to-end identities.
inline constexpr const char* QSIdentitiesDidUpdateNotification = "QSIdentitiesDidUpdateNotification";

class QSContainer : public std::enable_shared_from_this<QSContainer> {
public:
    static std::shared_ptr<QSContainer> make(std::string containerIdentifier,
                                             std::shared_ptr<outside::nimbra::NimbraTransport> transport,
                                             QSContainerOptions options = {});

    const std::string& containerIdentifier() const { return identifier_; }
    const QSContainerOptions& options() const { return options_; }
    std::shared_ptr<QSDatabase> privateCloudDatabase();
    std::shared_ptr<QSDatabase> sharedCloudDatabase();
    // Takes anonymous new records in its default zone only (reports); nothing is read back.
    std::shared_ptr<QSDatabase> publicCloudDatabase();
    std::shared_ptr<QSDatabase> databaseWithDatabaseScope(QSDatabaseScope scope);

    // The push topic of this container.
    std::string pushTopic() const;

    void accountStatusWithCompletionHandler(std::function<void(QSAccountStatus, std::optional<outside::Error>)> completion);
    void accountInfoWithCompletionHandler(std::function<void(std::optional<QSAccountInfo>, std::optional<outside::Error>)> completion);
    // The signed-in user's record identifier (the user record in the default zone); NotAuthenticated
    // when the server names no user for this device.
    void fetchUserRecordIDWithCompletionHandler(std::function<void(std::optional<QSRecordID>, std::optional<outside::Error>)> completion);
    // Takes on the account's current end-to-end identity generation, ending
    // IdentitiesNeedUpdate errors; then posts QSIdentitiesDidUpdateNotification (no sender) on
    // the default notification centre.
    void updateIdentitiesWithCompletionHandler(std::function<void(std::optional<outside::Error>)> completion);
    // The same for every container of one account that is still alive, one after the other,
    // and one notice once all have taken them on (or failed to); the completion gets the first
    // error met; nothing is posted when none took them on. The record server refuses every container's requests once the account's
    // identities change, so a device that holds several containers updates them all at once.
    static void updateIdentitiesOfContainers(std::vector<std::weak_ptr<QSContainer>> containers,
                                             std::function<void(std::optional<outside::Error>)> completion);
    std::int64_t identityGeneration() const { return identityGeneration_; }

    // Makes an invitation to the owner's zone; the completion gets its URL and token.
    void createShareForRecordZoneID(QSRecordZoneID zoneID, std::string shareRecordName,
                                    std::function<void(std::string url, std::string token, std::optional<outside::Error>)> completion);
    void fetchShareMetadataWithInvitationToken(std::string token,
                                               std::function<void(std::optional<QSShareMetadata>, std::optional<outside::Error>)> completion);
    void acceptShareMetadata(QSShareMetadata metadata,
                             std::function<void(std::optional<QSShareMetadata>, std::optional<outside::Error>)> completion);

    // Looks people up by e-mail address to add them to a share: `perAddress` runs once for each
    // address, in order, with the participant found or the error, then `completion` once.
    void fetchShareParticipantsWithEmailAddresses(
        std::vector<std::string> emailAddresses,
        std::function<void(const std::string& emailAddress, std::optional<QSShareParticipant>, std::optional<outside::Error>)> perAddress,
        std::function<void(std::optional<outside::Error>)> completion);
    // The metadata behind a zone-wide share's link, for its owner or a person it lists. An
    // invitation token brought from another device of the same person must be current; without
    // one the person gets a new token (voiding earlier ones) to accept with.
    void fetchShareMetadataWithURL(std::string url, std::optional<std::string> invitationToken,
                                   std::function<void(std::optional<QSShareMetadata>, std::optional<outside::Error>)> completion);

    // The zone-wide shares that name this account and that it has not accepted: for each the
    // share as its owner saved it (its fields; no people) and the link to fetch its metadata
    // with (fetchShareMetadataWithURL) before accepting it.
    struct PendingShare {
        QSShareMetadata metadata;  // zone, owner and link; no token yet
        QSRecord share;
    };
    void fetchPendingSharesWithCompletionHandler(std::function<void(std::vector<PendingShare>, std::optional<outside::Error>)> completion);

    // Delivers push hints for this container until the registration goes away. A hint only
    // tells the device to fetch changes; it carries no record data.
    std::unique_ptr<outside::nimbra::PushRegistration> startReceivingPushes(std::function<void(const std::string& topic,
                                                                                               const std::string& subscriptionID)> handler);

    std::shared_ptr<outside::nimbra::NimbraTransport> transport() const { return transport_; }
    // Tells the server this device's description once per container (when one was given);
    // called before every request to the private database. A failure is tried again with the
    // next request and does not stop it.
    void registerDeviceIfNeeded();

private:
    // Takes on the identity generation without telling anyone.
    void takeOnIdentities(std::function<void(std::optional<outside::Error>)> completion);
    // Updates containers[next...] in turn, then posts the notice when any of them took the
    // identities on.
    static void takeOnIdentitiesInTurn(std::vector<std::weak_ptr<QSContainer>> containers, std::size_t next, bool anyTaken,
                                       std::optional<outside::Error> firstError, std::function<void(std::optional<outside::Error>)> completion);

    QSContainer(std::string identifier, std::shared_ptr<outside::nimbra::NimbraTransport> transport, QSContainerOptions options);

    std::string identifier_;
    std::shared_ptr<outside::nimbra::NimbraTransport> transport_;
    QSContainerOptions options_;
    std::atomic<std::int64_t> identityGeneration_{0};
    std::atomic<bool> deviceRegistered_{false};
    std::shared_ptr<QSDatabase> private_;
    std::shared_ptr<QSDatabase> shared_;
    std::shared_ptr<QSDatabase> public_;
};
