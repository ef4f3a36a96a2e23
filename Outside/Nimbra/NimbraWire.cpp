/*
 * Converts records, field values, participants and errors to JSON and back. Encoding a record has
 * two routes that must give the same text: encodeRecord() builds a document, while RecordText
 * writes the characters directly in sorted member order. The record and value decoders stop at the
 * first error and rely on an early check that the input is an object. For text already dumped,
 * dumpWith() merges in ready-made members, and appendWithRecordID() swaps the record ID without
 * parsing, after DumpForm has recognised the text. A new record member therefore touches
 * encodeRecord(), RecordText and decodeRecord() together.
 */
#include "Outside/Nimbra/_NimbraWire.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/JSONWriter.h"

namespace outside::nimbra::wire {
namespace {

Error invalid(std::string what) { return QSMakeError(QSErrorCode::InvalidArguments, "Malformed request: " + what); }

}  // namespace

Result<json> parse(std::string_view text) {
    // With exceptions turned off, malformed text comes back as a discarded value, which the next
    // line turns into an ordinary error.
    auto j = json::parse(text, nullptr, false);
    if (j.is_discarded()) return invalid("not JSON");
    return j;
}

Result<std::string> stringMember(const json& j, const char* key) {
    if (!j.is_object()) return invalid("expected an object");
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return invalid(std::string("missing text field ") + key);
    return it->get<std::string>();
}

// Has three outcomes: an error if j is no object or the member has the wrong type, a null pointer
// if the member is absent or null, and otherwise a pointer into j. That pointer is good only while
// j lives and is not changed.
Result<const json*> optionalMember(const json& j, const char* key, bool (json::*is)() const noexcept) {
    if (!j.is_object()) return invalid("expected an object");
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return static_cast<const json*>(nullptr);
    if (!((*it).*is)()) return invalid(std::string("wrong type of field ") + key);
    return &*it;
}

namespace {

template <typename T>
Result<T> memberOr(const json& j, const char* key, bool (json::*is)() const noexcept, T fallback) {
    auto member = optionalMember(j, key, is);
    if (!member) return member.error();
    // The Result has already succeeded; this second test looks at the pointer inside it and asks
    // whether the member was there.
    if (!*member) return fallback;
    return (*member)->get<T>();
}

}  // namespace

Result<std::string> stringMemberOr(const json& j, const char* key, std::string fallback) {
    return memberOr(j, key, &json::is_string, std::move(fallback));
}

Result<bool> boolMemberOr(const json& j, const char* key, bool fallback) { return memberOr(j, key, &json::is_boolean, fallback); }

Result<std::int64_t> integerMemberOr(const json& j, const char* key, std::int64_t fallback) {
    return memberOr(j, key, &json::is_number_integer, fallback);
}

// An absent or null list reads as an empty one, so callers can loop over the result without a
// test. A list that is present is copied out.
Result<json> arrayMember(const json& j, const char* key) { return memberOr(j, key, &json::is_array, json::array()); }

json encodeZoneID(const QSRecordZoneID& zone) { return {{"zone", zone.zoneName}, {"owner", zone.ownerName}}; }

// Both names are required and neither may be empty. Errors from stringMember() are passed on
// unchanged, so they name the field that was missing.
Result<QSRecordZoneID> decodeZoneID(const json& j) {
    auto zone = stringMember(j, "zone");
    if (!zone) return zone.error();
    auto owner = stringMember(j, "owner");
    if (!owner) return owner.error();
    if (zone->empty() || owner->empty()) return invalid("empty zone or owner name");
    return QSRecordZoneID(*zone, *owner);
}

json encodeRecordID(const QSRecordID& id) { return {{"name", id.recordName}, {"zoneID", encodeZoneID(id.zoneID)}}; }

Result<QSRecordID> decodeRecordID(const json& j) {
    // This has to run before j.value() below: it turns away anything but an object, and j.value()
    // throws on other types.
    auto name = stringMember(j, "name");
    if (!name) return name.error();
    if (name->empty()) return invalid("empty record name");
    // A missing zoneID becomes null here, which decodeZoneID() refuses as not being an object.
    auto zone = decodeZoneID(j.value("zoneID", json()));
    if (!zone) return zone.error();
    return QSRecordID(*name, *zone);
}

// Tags every value with its type under "t", so that the integer 5 becomes {"t":"int","v":5} and a
// date stays distinct from a double holding the same number. RecordText::valueText() writes the
// same shapes by hand and has to change along with this.
json encodeValue(const QSRecordValue& value) {
    return std::visit(
        [](const auto& v) -> json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return {{"t", "string"}, {"v", v}};
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return {{"t", "int"}, {"v", v}};
            } else if constexpr (std::is_same_v<T, double>) {
                return {{"t", "double"}, {"v", v}};
            } else if constexpr (std::is_same_v<T, Date>) {
                return {{"t", "date"}, {"v", v.secondsSinceReferenceDate}};
            } else if constexpr (std::is_same_v<T, Data>) {
                return {{"t", "bytes"}, {"v", base64Encode(v)}};
            } else if constexpr (std::is_same_v<T, QSReference>) {
                return {{"t", "reference"}, {"v", encodeRecordID(v.recordID)}, {"action", static_cast<std::int64_t>(v.action)}};
            } else if constexpr (std::is_same_v<T, QSAsset>) {
                // The local file path never leaves the device.
                return {{"t", "asset"}, {"signature", v.signature}, {"size", v.size}};
            } else {
                // The alternative left over is the list; its items are encoded by recursion, each
                // with its own tag.
                json list = json::array();
                for (const auto& item : v) list.push_back(encodeValue(item));
                return {{"t", "list"}, {"v", list}};
            }
        },
        value.storage());
}

// A value is accepted when its tag and the JSON type of its content agree; any other pairing falls
// through to the error at the end. The depth counts the enclosing lists and is tested on entry,
// which bounds the recursion on nested input.
Result<QSRecordValue> decodeValue(const json& j, int depth) {
    if (depth > kMaximumValueDepth) return invalid("value lists nested too deeply");
    auto type = stringMember(j, "t");
    if (!type) return type.error();
    // An absent "v" reads as null and then fails the type tests below. An asset carries no "v" and
    // is read from its own members. The call relies on stringMember() having shown that j is an
    // object.
    const auto v = j.value("v", json());
    if (*type == "string" && v.is_string()) return QSRecordValue(v.get<std::string>());
    if (*type == "int" && v.is_number_integer()) return QSRecordValue(v.get<std::int64_t>());
    // Whole numbers are accepted as well, so 3 reads as 3.0. The reverse does not hold: the tag
    // "int" refuses 3.0.
    if (*type == "double" && v.is_number()) return QSRecordValue(v.get<double>());
    if (*type == "date" && v.is_number()) return QSRecordValue(Date{v.get<double>()});
    if (*type == "bytes" && v.is_string()) {
        auto bytes = base64Decode(v.get<std::string>());
        if (!bytes) return invalid("bad base64 bytes");
        return QSRecordValue(std::move(*bytes));
    }
    if (*type == "reference") {
        auto id = decodeRecordID(v);
        if (!id) return id.error();
        // A whole number, compared as written: a number of another form is never converted.
        const auto action = j.find("action");
        // A missing action and 0 both mean None, and 1 means DeleteSelf. Values such as 2, 1.0 or
        // true are refused on the next line.
        const bool plain = action == j.end() || (action->is_number_integer() && *action == 0);
        if (!plain && !(action->is_number_integer() && *action == 1)) return invalid("unknown reference action");
        return QSRecordValue(QSReference{*id, plain ? QSReferenceAction::None : QSReferenceAction::DeleteSelf});
    }
    if (*type == "asset") {
        auto signature = stringMember(j, "signature");
        if (!signature) return signature.error();
        QSAsset asset;
        asset.signature = *signature;
        if (auto size = j.find("size"); size != j.end()) {
            // The parser stores whole numbers from zero up as unsigned, so -1 and 1.5 both fail
            // here. An absent size is allowed and leaves the asset's own default.
            if (!size->is_number_unsigned()) return invalid("an asset size must be a whole number of bytes");
            asset.size = size->get<std::uint64_t>();
        }
        return QSRecordValue(std::move(asset));
    }
    if (*type == "list" && v.is_array()) {
        QSRecordValue::List list;
        for (const auto& item : v) {
            // The items sit one list deeper than this value, and the first bad one makes the whole
            // list fail.
            auto decoded = decodeValue(item, depth + 1);
            if (!decoded) return decoded.error();
            list.push_back(std::move(*decoded));
        }
        return QSRecordValue(std::move(list));
    }
    return invalid("bad field value of type " + *type);
}

namespace {

json encodeFields(const QSRecord::Fields& fields) {
    json out = json::object();
    for (const auto& [k, v] : fields) out[k] = encodeValue(v);
    return out;
}

// Adds to out while it goes, so an error can leave earlier fields in place; decodeRecord() then
// returns the error and drops its record. A null j stands for no fields and succeeds.
Status decodeFields(const json& j, QSRecord::Fields& out) {
    if (j.is_null()) return {};
    if (!j.is_object()) return invalid("fields must be an object");
    for (const auto& [k, v] : j.items()) {
        if (k.empty()) return invalid("empty field name");
        auto value = decodeValue(v);
        if (!value) return value.error();
        out.insert_or_assign(k, std::move(*value));
    }
    return {};
}

// Keeps absence apart from failure: null gives a successful but empty optional, while a valid
// value of another type, such as a string, is an error.
Result<std::optional<QSReference>> decodeOptionalReference(const json& j) {
    if (j.is_null()) return std::optional<QSReference>();
    auto value = decodeValue(j);
    if (!value) return value.error();
    if (!value->asReference()) return invalid("expected a reference");
    return std::optional<QSReference>(*value->asReference());
}

}  // namespace

// Unset members are left out rather than written as null, but both field maps are written even
// when empty. Each condition here has its twin in RecordText::record(); if one changes alone, the
// two routes give different text for the same record.
json encodeRecord(const QSRecord& record) {
    json j = {{"type", record.recordType()},
              {"recordID", encodeRecordID(record.recordID())},
              {"fields", encodeFields(record.values())},
              {"encryptedFields", encodeFields(record.encryptedValues())}};
    if (record.recordChangeTag()) j["changeTag"] = *record.recordChangeTag();
    if (record.creationDate()) j["created"] = record.creationDate()->secondsSinceReferenceDate;
    if (record.modificationDate()) j["modified"] = record.modificationDate()->secondsSinceReferenceDate;
    if (!record.lastModifiedDevice().empty()) j["modifiedBy"] = record.lastModifiedDevice();
    if (!record.lastModifiedUserRecordName().empty()) j["modifiedByUser"] = record.lastModifiedUserRecordName();
    if (!record.creatorUserRecordName().empty()) j["creator"] = record.creatorUserRecordName();
    if (record.expirationDate()) j["expires"] = record.expirationDate()->secondsSinceReferenceDate;
    if (record.expirationAfterTimeInterval()) j["expiresAfter"] = *record.expirationAfterTimeInterval();
    if (record.parent()) j["parent"] = encodeValue(*record.parent());
    if (record.share()) j["share"] = encodeValue(*record.share());
    if (!record.participants().empty()) {
        json participants = json::array();
        for (const auto& p : record.participants()) participants.push_back(encodeParticipant(p));
        j["participants"] = participants;
    }
    if (!record.shareURL().empty()) j["shareURL"] = record.shareURL();
    // None is expressed by leaving the member out; decodeRecord() then does not touch the
    // permission of the record it has constructed.
    if (record.publicPermission() != QSShareParticipantPermission::None) {
        j["publicPermission"] = static_cast<std::int64_t>(record.publicPermission());
    }
    if (record.owner()) j["owner"] = encodeParticipant(*record.owner());
    if (record.currentUserParticipant()) j["currentUserParticipant"] = encodeParticipant(*record.currentUserParticipant());
    return j;
}

namespace {

// Writes the record's text in the members' sorted order, as nlohmann dumps the document
// encodeRecord() builds.
class RecordText {
public:
    // Both members write to the same string: w_ keeps track of separators, while out_ takes field
    // values appended directly. The string is held by reference and has to outlive this object.
    explicit RecordText(std::string& out) : out_(out), w_(out) {}

    // Members follow the byte order of their names: "created" before "creator", "parent" before
    // "participants", "share" before "shareURL". A new member has to go in its sorted place, or
    // the text would differ from a dump of encodeRecord().
    void record(const QSRecord& r) {
        w_.beginObject();
        if (r.recordChangeTag()) member("changeTag", *r.recordChangeTag());
        if (r.creationDate()) {
            key("created");
            w_.real(r.creationDate()->secondsSinceReferenceDate);
        }
        if (!r.creatorUserRecordName().empty()) member("creator", r.creatorUserRecordName());
        if (r.currentUserParticipant()) {
            key("currentUserParticipant");
            participant(*r.currentUserParticipant());
        }
        key("encryptedFields");
        fields(r.encryptedValues());
        if (r.expirationDate()) {
            key("expires");
            w_.real(r.expirationDate()->secondsSinceReferenceDate);
        }
        if (r.expirationAfterTimeInterval()) {
            key("expiresAfter");
            w_.integer(*r.expirationAfterTimeInterval());
        }
        key("fields");
        fields(r.values());
        if (r.modificationDate()) {
            key("modified");
            w_.real(r.modificationDate()->secondsSinceReferenceDate);
        }
        if (!r.lastModifiedDevice().empty()) member("modifiedBy", r.lastModifiedDevice());
        if (!r.lastModifiedUserRecordName().empty()) member("modifiedByUser", r.lastModifiedUserRecordName());
        if (r.owner()) {
            key("owner");
            participant(*r.owner());
        }
        if (r.parent()) {
            key("parent");
            value(*r.parent());
        }
        if (!r.participants().empty()) {
            key("participants");
            w_.beginArray();
            for (const auto& p : r.participants()) participant(p);
            w_.endArray();
        }
        if (r.publicPermission() != QSShareParticipantPermission::None) {
            key("publicPermission");
            w_.integer(static_cast<std::int64_t>(r.publicPermission()));
        }
        key("recordID");
        recordID(r.recordID());
        if (r.share()) {
            key("share");
            value(*r.share());
        }
        if (!r.shareURL().empty()) member("shareURL", r.shareURL());
        member("type", r.recordType());
        w_.endObject();
    }

private:
    // nlohmann refuses to dump text that is not UTF-8; so does this, with its very exception.
    [[noreturn]] static void refuse(std::string_view text) {
        (void)json(std::string(text)).dump();
        // Reached only when the writer refuses text that the serializer accepts; otherwise the
        // dump above has already thrown.
        throw std::logic_error("text refused by the writer but not by the serializer");
    }
    // Takes the writer's false result as a refusal of the text, so an invalid name ends in the
    // same exception as an invalid value.
    void key(std::string_view name) {
        if (!w_.key(name)) refuse(name);
    }
    void string(std::string_view text) {
        if (!w_.string(text)) refuse(text);
    }
    void member(std::string_view name, std::string_view text) {
        key(name);
        string(text);
    }

    void zoneID(const QSRecordZoneID& zone) {
        w_.beginObject();
        member("owner", zone.ownerName);
        member("zone", zone.zoneName);
        w_.endObject();
    }

    void recordID(const QSRecordID& id) {
        w_.beginObject();
        member("name", id.recordName);
        key("zoneID");
        zoneID(id.zoneID);
        w_.endObject();
    }

    // A field value, written straight after the writer's separator: its members are known
    // (their names and order fixed by its type), so only its texts are quoted as they go.
    void value(const QSRecordValue& value) {
        // The empty write lets the writer place its separator and take note of a value;
        // valueText() then appends the real characters to the same string without going through
        // it.
        w_.raw({});
        valueText(value);
    }
    void quoted(std::string_view text) {
        if (!outside::json::appendQuoted(out_, text)) refuse(text);
    }
    // A new writer on the same string has no object or array open, so it adds the bare number
    // without a separator.
    void real(double d) { outside::json::Writer(out_).real(d); }
    template <typename Integer>
    void integer(Integer n) {
        // Has room for any 64-bit integer: the longest, such as -9223372036854775808, takes 20
        // characters, so to_chars() cannot run out of space and its error code need not be read.
        char digits[24];
        out_.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
    }
    // Writes the same text as recordID(), but without the writer, for references inside field
    // values. The last two braces close the zone and then the ID.
    void recordIDText(const QSRecordID& id) {
        out_ += R"({"name":)";
        quoted(id.recordName);
        out_ += R"(,"zoneID":{"owner":)";
        quoted(id.zoneID.ownerName);
        out_ += R"(,"zone":)";
        quoted(id.zoneID.zoneName);
        out_ += "}}";
    }
    // Each branch leaves its object open, and the single brace after the visit closes it. Names
    // are sorted here too, which puts "action" before "t" and "signature" before "size". A list
    // holding the integer 5 comes out as {"t":"list","v":[{"t":"int","v":5}]}: the inner call
    // closes the item, the outer one the list.
    void valueText(const QSRecordValue& value) {
        std::visit(
            [this](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    out_ += R"({"t":"string","v":)";
                    quoted(v);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    out_ += R"({"t":"int","v":)";
                    integer(v);
                } else if constexpr (std::is_same_v<T, double>) {
                    out_ += R"({"t":"double","v":)";
                    real(v);
                } else if constexpr (std::is_same_v<T, Date>) {
                    out_ += R"({"t":"date","v":)";
                    real(v.secondsSinceReferenceDate);
                } else if constexpr (std::is_same_v<T, Data>) {
                    // Base64 is plain text: quoted as it stands.
                    out_ += R"({"t":"bytes","v":")";
                    out_ += base64Encode(v);
                    out_ += '"';
                } else if constexpr (std::is_same_v<T, QSReference>) {
                    out_ += R"({"action":)";
                    integer(static_cast<std::int64_t>(v.action));
                    out_ += R"(,"t":"reference","v":)";
                    recordIDText(v.recordID);
                } else if constexpr (std::is_same_v<T, QSAsset>) {
                    // The local file path never leaves the device.
                    out_ += R"({"signature":)";
                    quoted(v.signature);
                    out_ += R"(,"size":)";
                    integer(v.size);
                    out_ += R"(,"t":"asset")";
                } else {
                    out_ += R"({"t":"list","v":[)";
                    bool first = true;
                    for (const auto& item : v) {
                        if (!std::exchange(first, false)) out_ += ',';
                        valueText(item);
                    }
                    out_ += ']';
                }
            },
            value.storage());
        out_ += '}';
    }

    void fields(const QSRecord::Fields& fields) {
        w_.beginObject();
        // The names come out in the order the container yields them, which has to be byte order
        // for the text to match a sorted dump.
        for (const auto& [k, v] : fields) {
            key(k);
            value(v);
        }
        w_.endObject();
    }

    // Mirrors encodeParticipant() in sorted order. The email is written even when empty, while the
    // other contact details and the names are left out.
    void participant(const QSShareParticipant& p) {
        const auto& id = p.userIdentity;
        w_.beginObject();
        key("acceptance");
        w_.integer(static_cast<std::int64_t>(p.acceptanceStatus));
        if (p.dateAddedToShare) {
            key("dateAdded");
            w_.real(p.dateAddedToShare->secondsSinceReferenceDate);
        }
        member("email", id.lookupInfo.emailAddress);
        if (!id.familyName.empty()) member("familyName", id.familyName);
        if (!id.givenName.empty()) member("givenName", id.givenName);
        // The two flags are written only when true; decodeParticipant() handles their absence.
        if (id.hasNimbraAccount) {
            key("hasAccount");
            w_.boolean(true);
        }
        if (p.wantsNewInvitationToken) {
            key("newInvitation");
            w_.boolean(true);
        }
        member("participantID", p.participantID);
        key("permission");
        w_.integer(static_cast<std::int64_t>(p.permission));
        if (!id.lookupInfo.phoneNumber.empty()) member("phone", id.lookupInfo.phoneNumber);
        key("role");
        w_.integer(static_cast<std::int64_t>(p.role));
        if (!id.userRecordName.empty()) member("userRecordName", id.userRecordName);
        w_.endObject();
    }

    std::string& out_;
    outside::json::Writer w_;
};

}  // namespace

// Adds to whatever out already holds. Text that is not UTF-8 raises the serializer's exception,
// which can leave a partly written record at the end of out.
void appendRecordText(std::string& out, const QSRecord& record) { RecordText(out).record(record); }

// The view points into a buffer owned by the calling thread and lasts until that thread's next
// call, including one made through encodeRecordText(). Copy it to keep it longer.
std::string_view recordTextInBuffer(const QSRecord& record) {
    // A record's text runs to kilobytes, which a string grows to in many steps: the buffer keeps
    // its room from one record to the next (up to kKept bytes; more is let go at the next call).
    constexpr std::size_t kKept = 64 * 1024;
    thread_local std::string buffer;
    // Swapping with an empty string gives the memory back, which clear() would not do.
    if (buffer.capacity() > kKept) std::string().swap(buffer);
    // Also removes what an earlier call may have left behind when it ended in an exception.
    buffer.clear();
    appendRecordText(buffer, record);
    return buffer;
}

std::string encodeRecordText(const QSRecord& record) { return std::string(recordTextInBuffer(record)); }

// Merges two sequences already sorted by name in one pass, without parsing the raw texts. Members
// a and c with a raw b of [2] give {"a":1,"b":[2],"c":3} when a is 1 and c is 3. A name must not
// occur on both sides, or it would be written twice, and each raw text must itself be a complete
// JSON value, because it is copied unchecked.
std::string dumpWith(const json& members, const std::map<std::string, std::string, std::less<>>& raw) {
    std::string out = "{";
    auto next = raw.begin();
    auto add = [&](const std::string& name, std::string_view text) {
        // A length above one means that a member already follows the opening brace, so a comma is
        // due.
        if (out.size() > 1) out += ',';
        out += json(name).dump();
        out += ':';
        out += text;
    };
    for (const auto& [name, value] : members.items()) {
        // Puts in every raw member that sorts before this name; the loop after this one adds those
        // that sort behind the last name.
        for (; next != raw.end() && next->first < name; ++next) add(next->first, next->second);
        add(name, value.dump());
    }
    for (; next != raw.end(); ++next) add(next->first, next->second);
    out += '}';
    return out;
}

namespace {

// Checks that text is in the form json::dump() writes (so parsing and dumping it again gives
// it back byte for byte) and finds its top-level members. Errs on the side of "no": text it
// does not see through (escaped names, deep nesting) is not taken for that form.
class DumpForm {
public:
    explicit DumpForm(std::string_view text) : s_(text) {}

    // A top-level object; `member` is told each member's name and value span.
    template <typename Member>
    bool object(Member&& member) {
        // The object has to take up the whole text, so {} followed by a further character fails.
        // Members are reported during the scan, before the outcome is known, so a caller may use
        // what it collected only after a true result.
        if (!objectAt(0, member) || p_ != s_.size()) return false;
        return true;
    }

private:
    // Limits the recursion between value() and objectAt(). Text nested deeper is reported as not
    // recognised, even if it is valid JSON.
    static constexpr int kDeepest = 64;

    bool at(char c) const { return p_ < s_.size() && s_[p_] == c; }

    template <typename Member>
    bool objectAt(int depth, Member&& member) {
        if (!at('{')) return false;
        ++p_;
        // The comma expression steps over the closing brace and returns true; the same idiom
        // recurs below.
        if (at('}')) return ++p_, true;
        std::string_view previous;
        for (bool first = true;; first = false) {
            const auto keyStart = p_ + 1;
            if (!string()) return false;
            // string() stops just past the closing quote. In a text that begins {"recordID": the
            // name starts at 2 and p_ is then 11, which gives 11 - 1 - 2 = 8 characters.
            const auto name = s_.substr(keyStart, p_ - 1 - keyStart);
            // Unescaped names sort as their bytes; dump() writes members sorted, each once.
            if (name.find('\\') != std::string_view::npos || (!first && !(previous < name))) return false;
            previous = name;
            if (!at(':')) return false;
            const auto start = ++p_;
            if (!value(depth + 1)) return false;
            // The span runs from the first character of the value to just past its last, so it can
            // be cut out and replaced as it stands.
            member(name, start, p_);
            if (at('}')) return ++p_, true;
            if (!at(',')) return false;
            ++p_;
        }
    }

    // Whitespace is not skipped anywhere, as a dump without indentation has none: a space before a
    // value ends up in number() and fails there.
    bool value(int depth) {
        if (depth > kDeepest || p_ >= s_.size()) return false;
        switch (s_[p_]) {
            // Nested members are checked but not passed on, so a "recordID" inside a reference
            // field is not taken for the record's own.
            case '{': return objectAt(depth, [](std::string_view, std::size_t, std::size_t) {});
            case '[':
                ++p_;
                if (at(']')) return ++p_, true;
                for (;;) {
                    if (!value(depth + 1)) return false;
                    if (at(']')) return ++p_, true;
                    if (!at(',')) return false;
                    ++p_;
                }
            case '"': return string();
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            default: return number();
        }
    }

    bool literal(std::string_view word) {
        if (s_.substr(p_, word.size()) != word) return false;
        p_ += word.size();
        return true;
    }

    // A string as dump() escapes it: '"', '\\' and the control characters only, those with
    // \b \f \n \r \t when they have them and \u00xx otherwise; the rest well-formed UTF-8.
    bool string() {
        if (!at('"')) return false;
        ++p_;
        // Positions past the end read as 0, which is neither a continuation byte nor a hex digit,
        // so a sequence cut short fails without a separate length test.
        auto byte = [&](std::size_t i) { return i < s_.size() ? static_cast<unsigned char>(s_[i]) : 0u; };
        auto continuation = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) { return byte(i) >= lo && byte(i) <= hi; };
        while (p_ < s_.size()) {
            const unsigned c = byte(p_);
            if (c == '"') return ++p_, true;
            if (c < 0x20) return false;
            if (c == '\\') {
                const unsigned e = byte(p_ + 1);
                if (e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
                    p_ += 2;
                    continue;
                }
                if (e != 'u' || byte(p_ + 2) != '0' || byte(p_ + 3) != '0') return false;
                // Upper-case digits give -1, since dump() writes hex in lower case.
                auto hex = [](unsigned h) { return h >= '0' && h <= '9' ? int(h - '0') : h >= 'a' && h <= 'f' ? int(h - 'a' + 10) : -1; };
                const int high = hex(byte(p_ + 4)), low = hex(byte(p_ + 5));
                if (high < 0 || high > 1 || low < 0) return false;
                const int code = high * 16 + low;
                if (code == 0x08 || code == 0x09 || code == 0x0A || code == 0x0C || code == 0x0D) return false;
                p_ += 6;
                continue;
            }
            // The narrowed ranges for the second byte follow the rules of UTF-8: after 0xE0 and
            // 0xF0 they exclude overlong forms, after 0xED the surrogates, and after 0xF4
            // everything beyond U+10FFFF. Lead bytes 0x80 to 0xC1 and those above 0xF4 end with
            // length 0.
            std::size_t length = 1;
            if (c < 0x80) length = 1;
            else if (c >= 0xC2 && c <= 0xDF) length = continuation(p_ + 1) ? 2 : 0;
            else if (c == 0xE0) length = continuation(p_ + 1, 0xA0) && continuation(p_ + 2) ? 3 : 0;
            else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) length = continuation(p_ + 1) && continuation(p_ + 2) ? 3 : 0;
            else if (c == 0xED) length = continuation(p_ + 1, 0x80, 0x9F) && continuation(p_ + 2) ? 3 : 0;
            else if (c == 0xF0) length = continuation(p_ + 1, 0x90) && continuation(p_ + 2) && continuation(p_ + 3) ? 4 : 0;
            else if (c >= 0xF1 && c <= 0xF3) length = continuation(p_ + 1) && continuation(p_ + 2) && continuation(p_ + 3) ? 4 : 0;
            else if (c == 0xF4) length = continuation(p_ + 1, 0x80, 0x8F) && continuation(p_ + 2) && continuation(p_ + 3) ? 4 : 0;
            else length = 0;
            if (length == 0) return false;
            p_ += length;
        }
        return false;
    }

    // An integer as dump() writes one (within 64 bits, no "-0"), or a double whose shortest
    // form, as dump() writes it, is the text itself.
    bool number() {
        const auto start = p_;
        auto digit = [&](std::size_t i) { return i < s_.size() && s_[i] >= '0' && s_[i] <= '9'; };
        const bool negative = at('-');
        if (negative) ++p_;
        if (!digit(p_)) return false;
        const auto digitsStart = p_;
        // No further digit is taken after a leading zero. In "01" the 1 is left over, and the
        // caller, finding neither a comma nor a closing bracket, refuses the text.
        if (s_[p_] == '0') ++p_;
        else while (digit(p_)) ++p_;
        const auto digits = s_.substr(digitsStart, p_ - digitsStart);
        if (!at('.') && !at('e') && !at('E')) {
            // Digit strings of equal length compare in the same order as their numbers. An integer
            // outside these limits would be parsed as a double and dumped in another form, so it
            // is refused.
            if (negative) return digits != "0" && (digits.size() < 19 || (digits.size() == 19 && digits <= "9223372036854775808"));
            return digits.size() < 20 || (digits.size() == 20 && digits <= "18446744073709551615");
        }
        if (at('.')) {
            ++p_;
            if (!digit(p_)) return false;
            while (digit(p_)) ++p_;
        }
        if (at('e') || at('E')) {
            ++p_;
            if (at('+') || at('-')) ++p_;
            if (!digit(p_)) return false;
            while (digit(p_)) ++p_;
        }
        // strtod() needs a terminating null, which a view into the middle of the text does not
        // have, so the token is copied.
        const std::string token(s_.substr(start, p_ - start));
        const double d = std::strtod(token.c_str(), nullptr);
        // A literal such as 1e400 overflows to infinity, which JSON cannot express.
        if (!std::isfinite(d)) return false;
        std::string written;
        outside::json::Writer(written).real(d);
        // Writing the number again settles whether it was in shortest form: 1.50 is read as 1.5,
        // comes out shorter and so does not match.
        return written == token;
    }

    std::string_view s_;
    std::size_t p_ = 0;
};

// The text of encodeRecordID(id).dump(); false when a name is not UTF-8.
bool appendRecordIDText(std::string& out, const QSRecordID& id) {
    outside::json::Writer w(out);
    w.beginObject();
    // Names go in sorted order, as in RecordText::recordID(). On failure part of the text is
    // already in out, and the caller has to cut it off.
    if (!w.key("name") || !w.string(id.recordName) || !w.key("zoneID")) return false;
    w.beginObject();
    if (!w.key("owner") || !w.string(id.zoneID.ownerName) || !w.key("zone") || !w.string(id.zoneID.zoneName)) return false;
    w.endObject();
    w.endObject();
    return true;
}

}  // namespace

// Copies body with the value of its top-level recordID replaced by id. For
// {"recordID":X,"type":"T"} the span starts at 12: the first 12 characters are copied, then the
// new ID, then the rest from the comma on. A false result leaves the contents of out as they were,
// so the caller can take another route. The body must not be a view into out, because appending
// may move that string's storage.
bool appendWithRecordID(std::string& out, std::string_view body, const QSRecordID& id) {
    std::optional<std::pair<std::size_t, std::size_t>> span;
    const bool dumped = DumpForm(body).object([&](std::string_view name, std::size_t start, std::size_t end) {
        if (name == "recordID") span.emplace(start, end);
    });
    // Both tests are needed: a span may have been found before later text was refused, and a
    // well-formed object may have no recordID.
    if (!dumped || !span) return false;
    const auto mark = out.size();
    out.append(body.substr(0, span->first));
    if (!appendRecordIDText(out, id)) {
        // Takes back the copied prefix and the partial ID, so that a failure leaves no trace in
        // the text.
        out.resize(mark);
        return false;
    }
    out.append(body.substr(span->second));
    return true;
}

// Strict about what identifies a record or changes its meaning, and lenient about descriptive
// members. A missing type, a bad ID, field, reference or participant ends the decoding, whereas a
// modifiedBy, creator or shareURL of the wrong type is passed over. Reading the type first also
// proves that j is an object, which the later lookups need.
Result<QSRecord> decodeRecord(const json& j) {
    auto type = stringMember(j, "type");
    if (!type) return type.error();
    if (type->empty()) return invalid("empty record type");
    auto id = decodeRecordID(j.value("recordID", json()));
    if (!id) return id.error();
    QSRecord record(*type, *id);
    // Unlike most members below, a tag that is present but null is an error; leave it out to say
    // that there is none.
    if (auto tag = j.find("changeTag"); tag != j.end()) {
        if (!tag->is_string()) return invalid("change tag must be text");
        record.setRecordChangeTag(tag->get<std::string>());
    }
    auto created = j.value("created", json());
    auto modified = j.value("modified", json());
    // The two server dates are set as a pair: if either is missing or not a number, neither is
    // taken over.
    if (created.is_number() && modified.is_number()) {
        record.setServerDates(Date{created.get<double>()}, Date{modified.get<double>()});
    }
    if (auto by = j.value("modifiedBy", json()); by.is_string()) record.setLastModifiedDevice(by.get<std::string>());
    if (auto by = j.value("modifiedByUser", json()); by.is_string()) record.setLastModifiedUserRecordName(by.get<std::string>());
    if (auto by = j.value("creator", json()); by.is_string()) record.setCreatorUserRecordName(by.get<std::string>());
    if (auto expires = j.value("expires", json()); expires.is_number()) record.setExpirationDate(Date{expires.get<double>()});
    if (auto expiry = j.value("expiresAfter", json()); !expiry.is_null()) {
        // Zero, negative numbers and fractions such as 1.5 are refused; null counts as absent.
        if (!expiry.is_number_integer() || expiry.get<std::int64_t>() <= 0) return invalid("an expiry must be a positive number of seconds");
        record.setExpirationAfterTimeInterval(expiry.get<std::int64_t>());
    }
    auto parent = decodeOptionalReference(j.value("parent", json()));
    if (!parent) return parent.error();
    // An absent parent arrives here as an empty optional, so the setter is called in either case.
    record.setParent(*parent);
    auto share = decodeOptionalReference(j.value("share", json()));
    if (!share) return share.error();
    record.setShare(*share);
    // Decodes straight into the record's own map. An absent member reads as null and leaves the
    // map as it was.
    if (auto s = decodeFields(j.value("fields", json()), record.values()); !s) return s.error();
    if (auto s = decodeFields(j.value("encryptedFields", json()), record.encryptedValues()); !s) return s.error();
    if (auto participants = j.value("participants", json()); !participants.is_null()) {
        if (!participants.is_array()) return invalid("participants must be a list");
        for (const auto& item : participants) {
            auto p = decodeParticipant(item);
            if (!p) return p.error();
            record.participants().push_back(std::move(*p));
        }
    }
    if (auto url = j.value("shareURL", json()); url.is_string()) record.setShareURL(url.get<std::string>());
    if (auto permission = j.value("publicPermission", json()); !permission.is_null()) {
        if (!permission.is_number_integer()) return invalid("a public permission must be a number");
        const auto value = permission.get<std::int64_t>();
        // The bounds are tested before the cast, so the permissions from Unknown to ReadWrite have
        // to stay contiguous for this to admit exactly the known ones.
        if (value < static_cast<std::int64_t>(QSShareParticipantPermission::Unknown) ||
            value > static_cast<std::int64_t>(QSShareParticipantPermission::ReadWrite)) {
            return invalid("unknown public permission");
        }
        record.setPublicPermission(static_cast<QSShareParticipantPermission>(value));
    }
    // Reads a single participant that may be missing: absent or null gives an empty optional,
    // while a participant that fails to decode fails the record.
    auto participantMember = [&](const char* key) -> Result<std::optional<QSShareParticipant>> {
        auto item = j.value(key, json());
        if (item.is_null()) return std::optional<QSShareParticipant>();
        auto p = decodeParticipant(item);
        if (!p) return p.error();
        return std::optional(std::move(*p));
    };
    auto owner = participantMember("owner");
    if (!owner) return owner.error();
    record.setOwner(std::move(*owner));
    auto current = participantMember("currentUserParticipant");
    if (!current) return current.error();
    record.setCurrentUserParticipant(std::move(*current));
    return record;
}

// Role, permission and acceptance are written as numbers, so the values of those enumerations are
// part of the format. Members added here also belong in RecordText::participant(), at their sorted
// place.
json encodeParticipant(const QSShareParticipant& p) {
    const auto& id = p.userIdentity;
    json j = {{"participantID", p.participantID},
              {"email", id.lookupInfo.emailAddress},
              {"role", static_cast<std::int64_t>(p.role)},
              {"permission", static_cast<std::int64_t>(p.permission)},
              {"acceptance", static_cast<std::int64_t>(p.acceptanceStatus)}};
    if (!id.userRecordName.empty()) j["userRecordName"] = id.userRecordName;
    if (!id.lookupInfo.phoneNumber.empty()) j["phone"] = id.lookupInfo.phoneNumber;
    if (!id.givenName.empty()) j["givenName"] = id.givenName;
    if (!id.familyName.empty()) j["familyName"] = id.familyName;
    if (p.wantsNewInvitationToken) j["newInvitation"] = true;
    if (p.dateAddedToShare) j["dateAdded"] = p.dateAddedToShare->secondsSinceReferenceDate;
    if (id.hasNimbraAccount) j["hasAccount"] = true;
    return j;
}

Result<QSShareParticipant> decodeParticipant(const json& j) {
    if (!j.is_object()) return invalid("a participant must be an object");
    // Text that is absent or of another type reads as an empty string instead of failing the
    // participant; the number helper below falls back to zero in the same way.
    auto text = [&](const char* key) {
        auto it = j.find(key);
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto number = [&](const char* key) {
        auto it = j.find(key);
        return it != j.end() && it->is_number_integer() ? it->get<std::int64_t>() : std::int64_t{0};
    };
    QSShareParticipant p;
    p.participantID = text("participantID");
    p.userIdentity.userRecordName = text("userRecordName");
    p.userIdentity.givenName = text("givenName");
    p.userIdentity.familyName = text("familyName");
    p.userIdentity.lookupInfo.emailAddress = text("email");
    p.userIdentity.lookupInfo.phoneNumber = text("phone");
    p.role = static_cast<QSShareParticipantRole>(number("role"));
    p.permission = static_cast<QSShareParticipantPermission>(number("permission"));
    p.acceptanceStatus = static_cast<QSShareParticipantAcceptanceStatus>(number("acceptance"));
    p.wantsNewInvitationToken = j.value("newInvitation", false) == true;
    if (auto it = j.find("hasAccount"); it != j.end() && it->is_boolean()) p.userIdentity.hasNimbraAccount = it->get<bool>();
    // Absent from participants listed by servers of before.
    if (auto it = j.find("dateAdded"); it != j.end() && it->is_number()) p.dateAddedToShare = Date{it->get<double>()};
    return p;
}

// Calls itself for partial errors, so each failed item carries a complete error under its own key.
// The retry delay is sent only if the stored value can be read as a number.
json encodeError(const Error& error) {
    json j = {{"domain", error.domain}, {"code", error.code}, {"description", error.localizedDescription()}};
    if (auto retry = error.userInfo.find(QSErrorRetryAfterKey); retry != error.userInfo.end()) {
        if (auto seconds = retry->second.asDouble()) j["retryAfter"] = *seconds;
    }
    if (auto server = error.userInfo.find(QSRecordChangedErrorServerRecordKey); server != error.userInfo.end()) {
        // The server's record is kept in the error as JSON text. Parsing it here nests it as an
        // object instead of a quoted string, and decodeError() dumps it back to text.
        if (auto* text = server->second.asString()) j["serverRecord"] = json::parse(*text, nullptr, false);
    }
    auto partial = QSPartialErrors(error);
    if (!partial.empty()) {
        json items = json::object();
        for (const auto& [k, e] : partial) items[k] = encodeError(e);
        j["partialErrors"] = items;
    }
    return j;
}

// Wraps the encoded error as the value of a single "error" member. A receiver has to unwrap that
// member before it calls decodeError().
std::string errorAnswer(const Error& error) { return json({{"error", encodeError(error)}}).dump(); }

// The result is an Error either way: input that is no object gives a ServerRejectedRequest of its
// own. Missing members fall back to QSErrorDomain, code 1 and an empty description.
Error decodeError(const json& j) {
    if (!j.is_object()) return QSMakeError(QSErrorCode::ServerRejectedRequest, "The server's answer is malformed");
    Error error = Error::withDescription(j.value("domain", std::string(QSErrorDomain)), j.value("code", std::int64_t{1}),
                                         j.value("description", std::string()));
    if (auto retry = j.value("retryAfter", json()); retry.is_number()) error.set(QSErrorRetryAfterKey, retry.get<double>());
    if (auto server = j.value("serverRecord", json()); server.is_object()) {
        // Stored as text again, the form in which encodeError() looks for it, so a decoded error
        // can be encoded once more.
        error.set(QSRecordChangedErrorServerRecordKey, server.dump());
    }
    if (auto items = j.value("partialErrors", json()); items.is_object()) {
        Value::Dictionary partial;
        // Entries are decoded by the same function, so one that is not an object becomes a
        // malformed-answer error under its key and the other entries are kept.
        for (const auto& [k, e] : items.items()) partial.emplace(k, Value(decodeError(e)));
        error.set(QSPartialErrorsByItemIDKey, Value(std::move(partial)));
    }
    return error;
}

}  // namespace outside::nimbra::wire
