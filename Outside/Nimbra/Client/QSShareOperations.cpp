/*
 * Looks up share participants, fetches share metadata and accepts shares. The functions in
 * outside::nimbra each make one request and can be used with just a container; the operations
 * below wrap them and pass the answers to their blocks. Participants are looked up together in one
 * request, while metadata and acceptances go through runEach, one blocking step after another. The
 * requests use the private scope, whatever database the operation runs on.
 */
#include "Outside/Nimbra/Client/QSShareOperations.h"

#include "Outside/Nimbra/Client/_NimbraCall.h"
#include "Outside/Nimbra/QSError.h"

using outside::Error;
using outside::nimbra::wire::json;

namespace outside::nimbra {

// The zone ID is the one required part: without it there is no metadata. Missing names read as
// empty strings, and the token comes from the caller because not every reply is read for one.
std::optional<QSShareMetadata> shareMetadataFrom(const json& ok, std::string token) {
    auto zone = wire::decodeZoneID(ok.value("zoneID", json()));
    if (!zone) return std::nullopt;
    QSShareMetadata metadata{*zone, ok.value("shareRecordName", std::string()), ok.value("ownerName", std::string()), std::move(token), {}};
    // A share that is absent or cannot be decoded leaves metadata.share empty, and the rest is
    // still returned.
    if (auto found = ok.find("share"); found != ok.end()) {
        if (auto share = wire::decodeRecord(*found)) metadata.share = std::move(*share);
    }
    return metadata;
}

std::optional<Error> lookUpShareParticipants(
    QSContainer& container, const std::vector<std::string>& emailAddresses,
    const std::function<void(const std::string&, std::optional<QSShareParticipant>, std::optional<Error>)>& perAddress) {
    // An error returned here means that the request itself failed, and perAddress has then not
    // been called. Failures of single addresses go to perAddress only.
    auto reply = callServer(container, QSDatabaseScope::Private, "participants/lookup", {{"emailAddresses", emailAddresses}});
    if (!reply) return reply.error();
    const auto results = reply->ok.value("results", json::array());
    for (std::size_t i = 0; i < emailAddresses.size(); ++i) {
        // Results are matched to addresses by position. With three addresses and two results, the
        // third gets an empty object and so ends in the InternalError below.
        const json item = i < results.size() ? results[i] : json::object();
        if (auto p = item.find("participant"); p != item.end()) {
            // A participant that cannot be decoded falls through to the error branch, so the
            // address is still answered.
            if (auto participant = wire::decodeParticipant(*p)) {
                if (perAddress) perAddress(emailAddresses[i], std::move(*participant), std::nullopt);
                continue;
            }
        }
        auto error = item.contains("error") ? wire::decodeError(item["error"])
                                            : QSMakeError(QSErrorCode::InternalError, "The server did not answer for this address");
        if (perAddress) perAddress(emailAddresses[i], std::nullopt, std::move(error));
    }
    return std::nullopt;
}

Result<std::optional<QSShareMetadata>> fetchShareMetadataByURL(QSContainer& container, const std::string& url,
                                                               const std::optional<std::string>& invitationToken) {
    json request = {{"url", url}};
    // The key is sent only when there is a token.
    if (invitationToken) request["token"] = *invitationToken;
    auto reply = callServer(container, QSDatabaseScope::Private, "shares/metadataByURL", request);
    if (!reply) return reply.error();
    // The token kept is the one in the reply, not invitationToken, and acceptShare later sends it.
    // The URL is filled in from the argument.
    auto metadata = shareMetadataFrom(reply->ok, reply->ok.value("token", std::string()));
    if (metadata) metadata->url = url;
    return metadata;
}

Result<std::optional<QSShareMetadata>> acceptShare(QSContainer& container, const QSShareMetadata& metadata) {
    auto reply = callServer(container, QSDatabaseScope::Private, "shares/accept", {{"token", metadata.invitationToken}});
    if (!reply) return reply.error();
    // Token and URL are carried over from the metadata passed in, as the reply is not read for
    // them.
    auto accepted = shareMetadataFrom(reply->ok, metadata.invitationToken);
    if (accepted) accepted->url = metadata.url;
    return accepted;
}

}  // namespace outside::nimbra

namespace {

Error noDatabase() { return QSMakeError(QSErrorCode::BadDatabase, "The operation has no database"); }
Error noContainer() { return QSMakeError(QSErrorCode::BadContainer, "The database's container is gone"); }

// Every item fails with `error`, then the operation.
template <typename Item, typename PerItem, typename Completion>
void failEach(const std::vector<Item>& items, const PerItem& perItem, const Completion& completion, const Error& error) {
    // perItem and completion may be empty std::functions, which would throw if called, hence the
    // tests.
    for (const auto& item : items) {
        if (perItem) perItem(item, std::nullopt, error);
    }
    if (completion) completion(error);
}

// One request per item: `step` answers it (a value or the item's error) and `perItem` gets
// the answer. An item that failed fails on its own; the operation fails when every item did,
// with the last item's error.
template <typename Item, typename Step, typename PerItem, typename Completion>
void runEach(QSDatabase& database, const std::vector<Item>& items, const Step& step, const PerItem& perItem, const Completion& completion) {
    // The database serves only to reach its container, which is held here until all items are
    // done.
    auto container = database.container();
    if (!container) return failEach(items, perItem, completion, noContainer());
    std::optional<Error> last;
    bool anyAnswered = false;
    for (const auto& item : items) {
        auto answer = step(*container, item);
        // Tests for an error, not for a value: a step may succeed with an empty optional, which
        // counts as answered and reaches perItem with neither value nor error.
        if (!answer) {
            last = answer.error();
            if (perItem) perItem(item, std::nullopt, answer.error());
            continue;
        }
        anyAnswered = true;
        if (perItem) perItem(item, std::move(*answer), std::nullopt);
    }
    // With errors E1 and E3 around one success, the completion gets no error; if all three fail,
    // it gets E3. An empty item list also completes without error, as `last` was never set.
    if (completion) completion(anyAnswered ? std::nullopt : last);
}

}  // namespace

void QSFetchShareParticipantsOperation::failWithoutDatabase() {
    failEach(emailAddresses, perShareParticipantCompletionBlock, fetchShareParticipantsCompletionBlock, noDatabase());
}

void QSFetchShareParticipantsOperation::main(QSDatabase& database) {
    // The lookups go in one request.
    auto container = database.container();
    if (!container) return failEach(emailAddresses, perShareParticipantCompletionBlock, fetchShareParticipantsCompletionBlock, noContainer());
    // The per-address blocks run inside this call, so they come before the completion block.
    auto error = outside::nimbra::lookUpShareParticipants(*container, emailAddresses, perShareParticipantCompletionBlock);
    if (fetchShareParticipantsCompletionBlock) fetchShareParticipantsCompletionBlock(std::move(error));
}

void QSFetchShareMetadataOperation::failWithoutDatabase() {
    failEach(shareURLs, perShareMetadataBlock, fetchShareMetadataCompletionBlock, noDatabase());
}

void QSFetchShareMetadataOperation::main(QSDatabase& database) {
    runEach(
        database, shareURLs,
        [this](QSContainer& container, const std::string& url) {
            // A URL without an entry in the map is fetched without a token.
            const auto token = shareInvitationTokensByShareURL.find(url);
            return outside::nimbra::fetchShareMetadataByURL(container, url,
                                                            token == shareInvitationTokensByShareURL.end() ? std::nullopt : std::optional(token->second));
        },
        perShareMetadataBlock, fetchShareMetadataCompletionBlock);
}

void QSAcceptSharesOperation::failWithoutDatabase() {
    failEach(shareMetadatas, perShareCompletionBlock, acceptSharesCompletionBlock, noDatabase());
}

void QSAcceptSharesOperation::main(QSDatabase& database) {
    runEach(
        database, shareMetadatas,
        [](QSContainer& container, const QSShareMetadata& metadata) -> outside::Result<std::optional<QSRecord>> {
            auto accepted = outside::nimbra::acceptShare(container, metadata);
            if (!accepted) return accepted.error();
            // Narrows the accepted metadata to its share record, which is empty when the reply
            // held none that could be decoded.
            return *accepted ? (*accepted)->share : std::nullopt;
        },
        perShareCompletionBlock, acceptSharesCompletionBlock);
}
