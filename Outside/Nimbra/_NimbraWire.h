// The JSON wire form shared by the client library and the record server: records, zone and
// record identifiers, errors. Private to Outside/Nimbra. Decoders treat their input as
// outside input: a malformed document is an InvalidArguments error, never a crash.
#pragma once

#include <nlohmann/json.hpp>

#include "Outside/Base/Result.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/QSRecord.h"

namespace outside::nimbra::wire {

using json = nlohmann::json;

json encodeZoneID(const QSRecordZoneID& zone);
Result<QSRecordZoneID> decodeZoneID(const json& j);
json encodeRecordID(const QSRecordID& id);
Result<QSRecordID> decodeRecordID(const json& j);
json encodeValue(const QSRecordValue& value);
Result<QSRecordValue> decodeValue(const json& j, int depth = 0);
json encodeRecord(const QSRecord& record);
Result<QSRecord> decodeRecord(const json& j);
json encodeParticipant(const QSShareParticipant& participant);
Result<QSShareParticipant> decodeParticipant(const json& j);

json encodeError(const Error& error);
Error decodeError(const json& j);

// Parses text as JSON; InvalidArguments when it is not.
Result<json> parse(std::string_view text);

// Reads a member of the given JSON type; InvalidArguments naming the key otherwise.
Result<std::string> stringMember(const json& j, const char* key);

}  // namespace outside::nimbra::wire
