// How operations talk to the server: one request, the answer split into its result and its
// error. Private to Outside/Nimbra.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Nimbra/Client/QSContainer.h"
#include "Outside/Nimbra/Client/QSDatabase.h"
#include "Outside/Nimbra/_NimbraWire.h"

namespace outside::nimbra {

struct Reply {
    wire::json ok;
    // The records of the answer's list named when calling, read straight from the text.
    wire::ReadRecords records;
    // A partial failure: the result holds what succeeded.
    std::optional<Error> error;
};

// The whole operation's failure is the error result. Members of the request already written as
// JSON text (records) go in `text`, sent among those of `body`.
using TextMembers = std::map<std::string, std::string, std::less<>>;
// The objects of the answer's list `records` (a member of "ok"), if named, are read as records
// on the way (see wire::parseWithRecords): take them with reply.records.take().
Result<Reply> callServer(QSContainer& container, QSDatabaseScope scope, std::string_view operation, wire::json body,
                         const TextMembers& text = {}, std::string_view records = {});
Result<Reply> callServer(QSDatabase& database, std::string_view operation, wire::json body, const TextMembers& text = {},
                         std::string_view records = {});

// Uploads the content of every asset field that has a file but no signature yet.
Status uploadAssets(QSContainer& container, QSRecord& record);
// Whether the record has such a field.
bool hasAssetsToUpload(const QSRecord& record);
// Fetches the content of every asset field into the asset cache and points the field there.
Status downloadAssets(QSContainer& container, QSRecord& record);

// The share steps, run on the calling thread: the container's own forms of them and the share
// operations (QSShareOperations.h) both call these. A metadata answer the device cannot read
// is none, without an error.
std::optional<QSShareMetadata> shareMetadataFrom(const wire::json& ok, std::string token);
std::optional<Error> lookUpShareParticipants(
    QSContainer& container, const std::vector<std::string>& emailAddresses,
    const std::function<void(const std::string&, std::optional<QSShareParticipant>, std::optional<Error>)>& perAddress);
Result<std::optional<QSShareMetadata>> fetchShareMetadataByURL(QSContainer& container, const std::string& url,
                                                               const std::optional<std::string>& invitationToken);
Result<std::optional<QSShareMetadata>> acceptShare(QSContainer& container, const QSShareMetadata& metadata);

// The per-item error of `key` in a partial failure, if any.
std::optional<Error> itemError(const std::optional<Error>& partial, const std::string& key);

}  // namespace outside::nimbra
