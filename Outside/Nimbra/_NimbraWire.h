// The JSON wire form shared by the client library and the record server: records, zone and
// record identifiers, errors. Private to Outside/Nimbra. Decoders treat their input as
// outside input: a malformed document is an InvalidArguments error, never a crash.
#pragma once

#include <map>
#include <string>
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
// The text of encodeRecord(record).dump(), written straight from the record (and, like it,
// throwing json::type_error for text that is not UTF-8).
std::string encodeRecordText(const QSRecord& record);
void appendRecordText(std::string& out, const QSRecord& record);
// The text of `members` dumped with the members of `raw` (name -> JSON text already written)
// among them, in the one sorted order. The names of the two must differ.
std::string dumpWith(const json& members, const std::map<std::string, std::string, std::less<>>& raw);
Result<QSRecord> decodeRecord(const json& j);
json encodeParticipant(const QSShareParticipant& participant);
Result<QSShareParticipant> decodeParticipant(const json& j);

json encodeError(const Error& error);
Error decodeError(const json& j);
// The body of an answer that is only an error: {"error": <the error>}.
std::string errorAnswer(const Error& error);

// Parses text as JSON; InvalidArguments when it is not.
Result<json> parse(std::string_view text);

// Reads a member of the given JSON type; InvalidArguments naming the key otherwise.
Result<std::string> stringMember(const json& j, const char* key);
// An optional member: null when it is absent or null; InvalidArguments naming the key when
// `is` (&json::is_string, &json::is_array, ...) does not hold for it.
Result<const json*> optionalMember(const json& j, const char* key, bool (json::*is)() const noexcept);
// Optional members of one type: `fallback` (for a list: an empty one) when absent or null,
// InvalidArguments naming the key when of another type.
Result<std::string> stringMemberOr(const json& j, const char* key, std::string fallback);
Result<bool> boolMemberOr(const json& j, const char* key, bool fallback);
Result<std::int64_t> integerMemberOr(const json& j, const char* key, std::int64_t fallback);
Result<json> arrayMember(const json& j, const char* key);

}  // namespace outside::nimbra::wire
