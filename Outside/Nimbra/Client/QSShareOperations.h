// The share steps as database operations, so that they run on an operation queue with a group
// and a configuration like the record operations: looking people up by e-mail address to add
// them to a share, reading the metadata behind share links, and accepting shares. The server
// is the database's container's (the database only names it). Each per-item block runs once
// for each item, in order, then the completion block once.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Nimbra/Client/QSContainer.h"
#include "Outside/Nimbra/Client/QSDatabaseOperation.h"
#include "Outside/Nimbra/QSRecord.h"
#include "Outside/Nimbra/QSShareParticipant.h"

class QSFetchShareParticipantsOperation final : public QSDatabaseOperation {
public:
    using Err = std::optional<outside::Error>;

    explicit QSFetchShareParticipantsOperation(std::vector<std::string> emailAddresses = {}) : emailAddresses(std::move(emailAddresses)) {}

    // One user identity lookup each.
    std::vector<std::string> emailAddresses;
    std::function<void(const std::string& emailAddress, std::optional<QSShareParticipant>, Err)> perShareParticipantCompletionBlock;
    std::function<void(Err)> fetchShareParticipantsCompletionBlock;

protected:
    void main(QSDatabase& database) override;
    void failWithoutDatabase() override;
};

class QSFetchShareMetadataOperation final : public QSDatabaseOperation {
public:
    using Err = std::optional<outside::Error>;

    explicit QSFetchShareMetadataOperation(std::vector<std::string> shareURLs = {}) : shareURLs(std::move(shareURLs)) {}

    std::vector<std::string> shareURLs;
    // A link's invitation token handed over by another device of the same person.
    std::map<std::string, std::string> shareInvitationTokensByShareURL;
    std::function<void(const std::string& shareURL, std::optional<QSShareMetadata>, Err)> perShareMetadataBlock;
    std::function<void(Err)> fetchShareMetadataCompletionBlock;

protected:
    void main(QSDatabase& database) override;
    void failWithoutDatabase() override;
};

class QSAcceptSharesOperation final : public QSDatabaseOperation {
public:
    using Err = std::optional<outside::Error>;

    explicit QSAcceptSharesOperation(std::vector<QSShareMetadata> shareMetadatas = {}) : shareMetadatas(std::move(shareMetadatas)) {}

    std::vector<QSShareMetadata> shareMetadatas;
    // The metadata given and the share as accepted (none when the server sent none back).
    std::function<void(const QSShareMetadata&, std::optional<QSRecord> acceptedShare, Err)> perShareCompletionBlock;
    std::function<void(Err)> acceptSharesCompletionBlock;

protected:
    void main(QSDatabase& database) override;
    void failWithoutDatabase() override;
};
