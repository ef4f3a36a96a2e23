// The JSON wire form shared by the client library and the record server: records, zone and
// record identifiers, errors. Private to Outside/Nimbra. Decoders treat their input as
// outside input: a malformed document is an InvalidArguments error, never a crash.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "Outside/Base/Result.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/QSRecord.h"

namespace outside::nimbra::wire {

using json = nlohmann::json;

// Record value lists nest at most this deep; deeper input is refused rather than recursed into.
inline constexpr int kMaximumValueDepth = 8;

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
// The same text, in a buffer of the calling thread's that the thread's next call overwrites.
std::string_view recordTextInBuffer(const QSRecord& record);
void appendRecordText(std::string& out, const QSRecord& record);
// The text of `members` dumped with the members of `raw` (name -> JSON text already written)
// among them, in the one sorted order. The names of the two must differ.
std::string dumpWith(const json& members, const std::map<std::string, std::string, std::less<>>& raw);
Result<QSRecord> decodeRecord(const json& j);

// Records read straight from text by parseWithRecords(), each standing in its place in the
// document.
struct ReadRecords {
    std::vector<QSRecord> records;
    // The record read for `j` when it stands in for one (taken: once each), else what
    // decodeRecord(j) makes of it.
    Result<QSRecord> take(const json& j);
    // The same, leaving the record in place.
    Result<QSRecord> read(const json& j) const;

private:
    std::optional<std::size_t> standIn(const json& j) const;
};
struct RecordDocument {
    json document;
    ReadRecords records;
};
// parse(text), with the objects in the array that `path` (member names from the root) leads
// to read as records on the way, never built as documents; for an empty path the root is the
// record. The stand-ins are for ReadRecords::take() alone: such a document is never dumped.
// Every record comes out as decodeRecord() would have made it, error or exception included.
Result<RecordDocument> parseWithRecords(std::string_view text, std::initializer_list<std::string_view> path);
// parse(text) as a RecordDocument without records.
Result<RecordDocument> parseDocument(std::string_view text);
// decodeRecord() of parse(text), without the document.
Result<QSRecord> decodeRecordText(std::string_view text);
// Appends `body` (a stored record's text) with its recordID member written as `id`, when the
// text is in the very form json::dump() writes; false, with nothing appended, when it is not
// (the caller then parses, sets and dumps).
bool appendWithRecordID(std::string& out, std::string_view body, const QSRecordID& id);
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
