#include "Outside/Nimbra/Client/QSContainer.h"

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Nimbra/Client/_NimbraCall.h"
#include "Outside/Nimbra/QSShare.h"
#include "Outside/Nimbra/Server/NimbraServer.h"

using outside::Error;
using outside::nimbra::callServer;
using outside::nimbra::wire::json;

namespace {

void background(std::function<void()> work) { outside::dispatch::Queue::global(outside::dispatch::QoS::Utility)->async(std::move(work)); }

}  // namespace

QSContainer::QSContainer(std::string identifier, std::shared_ptr<outside::nimbra::NimbraTransport> transport, QSContainerOptions options)
    : identifier_(std::move(identifier)), transport_(std::move(transport)), options_(std::move(options)) {}

std::shared_ptr<QSContainer> QSContainer::make(std::string containerIdentifier, std::shared_ptr<outside::nimbra::NimbraTransport> transport,
                                               QSContainerOptions options) {
    std::shared_ptr<QSContainer> c(new QSContainer(std::move(containerIdentifier), std::move(transport), std::move(options)));
    c->private_ = std::make_shared<QSDatabase>(c, QSDatabaseScope::Private);
    c->shared_ = std::make_shared<QSDatabase>(c, QSDatabaseScope::Shared);
    c->public_ = std::make_shared<QSDatabase>(c, QSDatabaseScope::Public);
    return c;
}

std::shared_ptr<QSDatabase> QSContainer::privateCloudDatabase() { return private_; }
std::shared_ptr<QSDatabase> QSContainer::sharedCloudDatabase() { return shared_; }
std::shared_ptr<QSDatabase> QSContainer::publicCloudDatabase() { return public_; }
std::shared_ptr<QSDatabase> QSContainer::databaseWithDatabaseScope(QSDatabaseScope scope) {
    switch (scope) {
        case QSDatabaseScope::Private: return private_;
        case QSDatabaseScope::Shared: return shared_;
        case QSDatabaseScope::Public: return public_;
    }
    return nullptr;
}

void QSContainer::registerDeviceIfNeeded() {
    if (!options_.device || deviceRegistered_) return;
    const auto& d = *options_.device;
    json description = json::object();
    for (const auto& [member, value] : {std::pair<const char*, const std::string*>{"osName", &d.osName}, {"osVersion", &d.osVersion}, {"osBuild", &d.osBuild},
                                        {"osVersionNumber", &d.osVersionNumber}, {"softwareBundleID", &d.softwareBundleID},
                                        {"softwareVersion", &d.softwareVersion}}) {
        if (!value->empty()) description[member] = *value;
    }
    json body = {{"container", identifier_}, {"database", "private"}, {"device", description}};
    auto text = transport_->send("devices/register", body.dump(), identityGeneration_);
    if (!text) return;
    auto answer = outside::nimbra::wire::parse(*text);
    if (answer && answer->is_object() && answer->contains("ok") && !answer->contains("error")) deviceRegistered_ = true;
}

std::string QSContainer::pushTopic() const {
    return outside::nimbra::QSPushTopicForContainer(options_.pushTopicBundleIdentifier.empty() ? identifier_
                                                                                              : options_.pushTopicBundleIdentifier);
}

void QSContainer::accountStatusWithCompletionHandler(std::function<void(QSAccountStatus, std::optional<Error>)> completion) {
    background([self = shared_from_this(), completion = std::move(completion)] {
        auto reply = callServer(*self, QSDatabaseScope::Private, "account/status", json::object());
        if (!reply) {
            // A device the server does not know has no account there.
            if (QSErrorIs(reply.error(), QSErrorCode::NotAuthenticated)) return completion(QSAccountStatus::NoAccount, std::nullopt);
            return completion(QSAccountStatus::CouldNotDetermine, reply.error());
        }
        completion(static_cast<QSAccountStatus>(reply->ok.value("status", std::int64_t{0})), std::nullopt);
    });
}

void QSContainer::accountInfoWithCompletionHandler(std::function<void(std::optional<QSAccountInfo>, std::optional<Error>)> completion) {
    background([self = shared_from_this(), completion = std::move(completion)] {
        auto reply = callServer(*self, QSDatabaseScope::Private, "account/status", json::object());
        if (!reply) return completion(std::nullopt, reply.error());
        QSAccountInfo info;
        info.accountStatus = static_cast<QSAccountStatus>(reply->ok.value("status", std::int64_t{0}));
        info.supportsDeviceToDeviceEncryption = reply->ok.value("deviceToDeviceEncryption", false);
        info.userRecordName = reply->ok.value("accountName", std::string());
        completion(info, std::nullopt);
    });
}

void QSContainer::fetchUserRecordIDWithCompletionHandler(std::function<void(std::optional<QSRecordID>, std::optional<Error>)> completion) {
    accountInfoWithCompletionHandler([completion = std::move(completion)](std::optional<QSAccountInfo> info, std::optional<Error> error) {
        if (!info) return completion(std::nullopt, std::move(error));
        if (info->userRecordName.empty()) return completion(std::nullopt, QSMakeError(QSErrorCode::NotAuthenticated, "No user is signed in"));
        completion(QSRecordID(info->userRecordName, QSRecordZoneID(QSRecordZoneDefaultName)), std::nullopt);
    });
}

void QSContainer::takeOnIdentities(std::function<void(std::optional<Error>)> completion) {
    background([self = shared_from_this(), completion = std::move(completion)] {
        auto reply = callServer(*self, QSDatabaseScope::Private, "account/status", json::object());
        if (!reply) return completion(reply.error());
        self->identityGeneration_ = reply->ok.value("identityGeneration", std::int64_t{0});
        completion(std::nullopt);
    });
}

void QSContainer::updateIdentitiesWithCompletionHandler(std::function<void(std::optional<Error>)> completion) {
    updateIdentitiesOfContainers({weak_from_this()}, std::move(completion));
}

void QSContainer::takeOnIdentitiesInTurn(std::vector<std::weak_ptr<QSContainer>> containers, std::size_t next, bool anyTaken,
                                         std::optional<Error> firstError, std::function<void(std::optional<Error>)> completion) {
    std::shared_ptr<QSContainer> container;
    while (!container && next < containers.size()) container = containers[next++].lock();
    if (!container) {
        // Engines that stopped on IdentitiesNeedUpdate wait for this to try again.
        if (anyTaken) outside::NotificationCenter::defaultCenter().post(QSIdentitiesDidUpdateNotification);
        return completion(std::move(firstError));
    }
    container->takeOnIdentities([containers = std::move(containers), next, anyTaken, firstError = std::move(firstError),
                                 completion = std::move(completion)](std::optional<Error> error) mutable {
        const bool taken = anyTaken || !error;
        takeOnIdentitiesInTurn(std::move(containers), next, taken, firstError ? std::move(firstError) : std::move(error), std::move(completion));
    });
}

void QSContainer::updateIdentitiesOfContainers(std::vector<std::weak_ptr<QSContainer>> containers,
                                               std::function<void(std::optional<Error>)> completion) {
    takeOnIdentitiesInTurn(std::move(containers), 0, false, std::nullopt, std::move(completion));
}

void QSContainer::createShareForRecordZoneID(QSRecordZoneID zoneID, std::string shareRecordName,
                                             std::function<void(std::string, std::string, std::optional<Error>)> completion) {
    background([self = shared_from_this(), zoneID = std::move(zoneID), name = std::move(shareRecordName), completion = std::move(completion)] {
        auto reply = callServer(*self, QSDatabaseScope::Private, "shares/create",
                                {{"zoneID", outside::nimbra::wire::encodeZoneID(zoneID)}, {"shareRecordName", name}});
        if (!reply) return completion({}, {}, reply.error());
        completion(reply->ok.value("url", std::string()), reply->ok.value("token", std::string()), std::nullopt);
    });
}

void QSContainer::fetchShareMetadataWithInvitationToken(std::string token,
                                                        std::function<void(std::optional<QSShareMetadata>, std::optional<Error>)> completion) {
    background([self = shared_from_this(), token = std::move(token), completion = std::move(completion)] {
        auto reply = callServer(*self, QSDatabaseScope::Private, "shares/metadata", {{"token", token}});
        if (!reply) return completion(std::nullopt, reply.error());
        completion(outside::nimbra::shareMetadataFrom(reply->ok, token), std::nullopt);
    });
}

void QSContainer::acceptShareMetadata(QSShareMetadata metadata,
                                      std::function<void(std::optional<QSShareMetadata>, std::optional<Error>)> completion) {
    background([self = shared_from_this(), metadata = std::move(metadata), completion = std::move(completion)] {
        auto accepted = outside::nimbra::acceptShare(*self, metadata);
        if (!accepted) return completion(std::nullopt, accepted.error());
        completion(std::move(*accepted), std::nullopt);
    });
}

void QSContainer::fetchShareParticipantsWithEmailAddresses(
    std::vector<std::string> emailAddresses,
    std::function<void(const std::string&, std::optional<QSShareParticipant>, std::optional<Error>)> perAddress,
    std::function<void(std::optional<Error>)> completion) {
    background([self = shared_from_this(), emailAddresses = std::move(emailAddresses), perAddress = std::move(perAddress),
                completion = std::move(completion)] {
        completion(outside::nimbra::lookUpShareParticipants(*self, emailAddresses, perAddress));
    });
}

void QSContainer::fetchShareMetadataWithURL(std::string url, std::optional<std::string> invitationToken,
                                            std::function<void(std::optional<QSShareMetadata>, std::optional<Error>)> completion) {
    background([self = shared_from_this(), url = std::move(url), invitationToken = std::move(invitationToken), completion = std::move(completion)] {
        auto metadata = outside::nimbra::fetchShareMetadataByURL(*self, url, invitationToken);
        if (!metadata) return completion(std::nullopt, metadata.error());
        completion(std::move(*metadata), std::nullopt);
    });
}

void QSContainer::fetchPendingSharesWithCompletionHandler(std::function<void(std::vector<PendingShare>, std::optional<Error>)> completion) {
    background([self = shared_from_this(), completion = std::move(completion)] {
        auto reply = callServer(*self, QSDatabaseScope::Private, "shares/pending", json::object());
        if (!reply) return completion({}, reply.error());
        std::vector<PendingShare> pending;
        for (const auto& item : reply->ok.value("shares", json::array())) {
            if (!item.is_object()) continue;
            auto metadata = outside::nimbra::shareMetadataFrom(item, {});
            auto share = outside::nimbra::wire::decodeRecord(item.value("share", json()));
            if (!metadata || !share || !QSRecordIsShare(*share)) continue;
            metadata->shareRecordName = QSRecordNameZoneWideShare;
            metadata->url = item.value("url", std::string());
            pending.push_back({std::move(*metadata), std::move(*share)});
        }
        completion(std::move(pending), std::nullopt);
    });
}

std::unique_ptr<outside::nimbra::PushRegistration> QSContainer::startReceivingPushes(
    std::function<void(const std::string&, const std::string&)> handler) {
    return transport_->startPushes([identifier = identifier_, handler = std::move(handler)](const outside::nimbra::PushHint& hint) {
        if (hint.container == identifier) handler(hint.topic, hint.subscriptionID);
    });
}
