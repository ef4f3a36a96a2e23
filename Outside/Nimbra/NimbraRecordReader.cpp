// Records read straight from JSON text. The text the writers write (plain strings, numbers in
// range) is lexed by a reader of its own that hands out the very events nlohmann's SAX parser
// would; any other text (a \u escape, a control character, bytes that are not UTF-8, a number
// out of range, any error) is lexed and checked by nlohmann's SAX parser, exactly as parse()
// does. The events of each record go on a tape, read into a QSRecord when the record's object closes. The tape is read only when the
// record is as the writers write it: every object's members in sorted order, each once, each of
// the type written, nothing unknown. Text with any other record is parsed again the old way,
// whole, for decodeRecord() to judge as it always has (its errors, its exceptions, duplicate
// members overriding earlier ones), so reading this way never answers otherwise than parsing
// and decoding.
#include <charconv>
#include <cmath>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/JSONWriter.h"
#include "Outside/Nimbra/_NimbraWire.h"

namespace outside::nimbra::wire {
namespace {

// One SAX event with its value. The kind tells which union member was written; the text stays
// outside the union because a std::string needs its own construction and destruction.
struct Token {
    enum Kind : std::uint8_t { Null, Boolean, Integer, Unsigned, Real, String, Key, BeginObject, EndObject, BeginArray, EndArray };
    Kind kind = Null;
    union {
        bool boolean;
        std::int64_t integer;
        std::uint64_t unsignedInteger;
        double real;
    };
    std::string text;  // String and Key

    explicit Token(Kind k) : kind(k), integer(0) {}
};

// Reads one record's tape, as the writers write records; false for anything else.
class TapeReader {
public:
    // Holds a reference to the tape and takes strings out of it, so a tape can be read once only.
    explicit TapeReader(std::vector<Token>& tape) : tape_(tape) {}

    // Reads every member into a local first and fills `out` only once the whole record has proved
    // readable, so `out` is untouched when the answer is false.
    bool record(QSRecord& out) {
        std::string type;
        std::optional<QSRecordID> id;
        std::optional<std::string> tag;
        std::optional<double> created, modified, expires;
        std::string modifiedBy, modifiedByUser, creator, shareURL;
        std::optional<std::int64_t> expiresAfter;
        std::optional<QSReference> parent, share;
        std::vector<QSShareParticipant> participants;
        std::optional<QSShareParticipantPermission> permission;
        std::optional<QSShareParticipant> owner, current;
        QSRecord::Fields fields, encryptedFields;
        // The order of the tests below does not matter: object() enforces the order of the
        // members. A key that none of them knows answers false, which ends the read and sends the
        // whole text to the ordinary parser.
        const bool read = object([&](const std::string& key) {
            if (key == "changeTag") return text(tag.emplace());
            if (key == "created") return number(created.emplace());
            if (key == "creator") return text(creator);
            if (key == "currentUserParticipant") return optionalParticipant(current);
            if (key == "encryptedFields") return nullOr([&] { return this->fields(encryptedFields); });
            if (key == "expiresAfter") {
                return nullOr([&] {
                    std::int64_t seconds = 0;
                    // Zero or less is not taken here but left to decodeRecord() to judge. This
                    // also catches an unsigned number above the signed range, which integer()
                    // turns negative.
                    if (!integer(seconds) || seconds <= 0) return false;
                    expiresAfter = seconds;
                    return true;
                });
            }
            if (key == "expires") return number(expires.emplace());
            if (key == "fields") return nullOr([&] { return this->fields(fields); });
            if (key == "modified") return number(modified.emplace());
            if (key == "modifiedBy") return text(modifiedBy);
            if (key == "modifiedByUser") return text(modifiedByUser);
            if (key == "owner") return optionalParticipant(owner);
            if (key == "parent") return optionalReference(parent);
            if (key == "participants") {
                return nullOr([&] {
                    if (!take(Token::BeginArray)) return false;
                    // take() consumes the closing bracket only when it is next, so each pass
                    // either ends the list or reads one participant. On a tape that has run out,
                    // participant() fails and the loop ends too.
                    while (!take(Token::EndArray)) {
                        if (!participant(participants.emplace_back())) return false;
                    }
                    return true;
                });
            }
            if (key == "publicPermission") {
                return nullOr([&] {
                    std::int64_t value = 0;
                    // The range is checked on the integer, before the cast, so that only a value
                    // from Unknown to ReadWrite becomes a permission.
                    if (!integer(value) || value < static_cast<std::int64_t>(QSShareParticipantPermission::Unknown) ||
                        value > static_cast<std::int64_t>(QSShareParticipantPermission::ReadWrite)) {
                        return false;
                    }
                    permission = static_cast<QSShareParticipantPermission>(value);
                    return true;
                });
            }
            if (key == "recordID") return recordID(id.emplace());
            if (key == "share") return optionalReference(share);
            if (key == "shareURL") return text(shareURL);
            if (key == "type") return text(type) && !type.empty();
            return false;
        });
        // Type and record ID are the two members a record cannot do without. The test on `type` is
        // needed again here because the one in the lambda runs only if the member is present.
        // Tokens left over would mean the tape holds more than one object.
        if (!read || pos_ != tape_.size() || type.empty() || !id) return false;
        QSRecord r(std::move(type), std::move(*id));
        r.setRecordChangeTag(std::move(tag));
        // The two dates are set together or not at all; one alone is ignored.
        if (created && modified) r.setServerDates(Date{*created}, Date{*modified});
        r.setLastModifiedDevice(std::move(modifiedBy));
        r.setLastModifiedUserRecordName(std::move(modifiedByUser));
        r.setCreatorUserRecordName(std::move(creator));
        if (expires) r.setExpirationDate(Date{*expires});
        r.setExpirationAfterTimeInterval(expiresAfter);
        r.setParent(std::move(parent));
        r.setShare(std::move(share));
        r.values() = std::move(fields);
        r.encryptedValues() = std::move(encryptedFields);
        r.participants() = std::move(participants);
        r.setShareURL(std::move(shareURL));
        if (permission) r.setPublicPermission(*permission);
        r.setOwner(std::move(owner));
        r.setCurrentUserParticipant(std::move(current));
        out = std::move(r);
        return true;
    }

private:
    // Consumes whatever token comes next, whereas take() consumes it only when it is of the kind
    // asked for and so can be used to probe.
    Token* next() { return pos_ < tape_.size() ? &tape_[pos_++] : nullptr; }
    bool take(Token::Kind kind) {
        if (pos_ >= tape_.size() || tape_[pos_].kind != kind) return false;
        ++pos_;
        return true;
    }

    // An object whose members come in strictly increasing order (so each once), each read by
    // `member`, which is handed the key and reads the value.
    template <typename Member>
    bool object(Member&& member) {
        if (!take(Token::BeginObject)) return false;
        const std::string* previous = nullptr;
        for (;;) {
            Token* t = next();
            if (!t) return false;
            if (t->kind == Token::EndObject) return true;
            // The comparison is strict, so a repeated key fails as well as one out of order:
            // "created" then "creator" passes, "fields" then "fields" does not.
            if (t->kind != Token::Key || (previous && !(*previous < t->text))) return false;
            // Points into the tape, which is sound because the tape does not grow while it is read
            // and `member` gets the key as const. Only the text of String tokens is moved away.
            previous = &t->text;
            if (!member(t->text)) return false;
        }
    }

    template <typename Read>
    bool nullOr(Read&& read) {
        // A null counts as read and leaves the target as it was, just as if the member were
        // absent.
        return take(Token::Null) || read();
    }

    bool text(std::string& out) {
        Token* t = next();
        if (!t || t->kind != Token::String) return false;
        // Moved, not copied: long strings cost nothing here, but the token is empty afterwards and
        // the tape cannot be read a second time.
        out = std::move(t->text);
        return true;
    }
    // A number as json::get<double>() gives it.
    bool number(double& out) {
        Token* t = next();
        if (!t) return false;
        switch (t->kind) {
            case Token::Integer: out = static_cast<double>(t->integer); return true;
            case Token::Unsigned: out = static_cast<double>(t->unsignedInteger); return true;
            case Token::Real: out = t->real; return true;
            default: return false;
        }
    }
    // An integer as json::get<std::int64_t>() gives it.
    bool integer(std::int64_t& out) {
        Token* t = next();
        if (!t) return false;
        // A Real is refused even if it is whole, so 3.0 is no integer. An unsigned number beyond
        // the signed range wraps as the conversion does: 18446744073709551615 becomes -1.
        if (t->kind == Token::Integer) out = t->integer;
        else if (t->kind == Token::Unsigned) out = static_cast<std::int64_t>(t->unsignedInteger);
        else return false;
        return true;
    }

    bool zoneID(QSRecordZoneID& out) {
        std::string owner, zone;
        const bool read = object([&](const std::string& key) {
            if (key == "owner") return text(owner) && !owner.empty();
            if (key == "zone") return text(zone) && !zone.empty();
            return false;
        });
        // The lambda refuses empty names; this refuses missing ones. Both members are needed.
        if (!read || owner.empty() || zone.empty()) return false;
        // The constructor takes the zone's name before the owner's, the reverse of the order in
        // the text.
        out = QSRecordZoneID(std::move(zone), std::move(owner));
        return true;
    }

    bool recordID(QSRecordID& out) {
        std::string name;
        std::optional<QSRecordZoneID> zone;
        const bool read = object([&](const std::string& key) {
            if (key == "name") return text(name) && !name.empty();
            if (key == "zoneID") return zoneID(zone.emplace());
            return false;
        });
        // `zone` is engaged as soon as its key is seen, but a zone that fails to read makes `read`
        // false, so an engaged one here is complete.
        if (!read || name.empty() || !zone) return false;
        out = QSRecordID(std::move(name), std::move(*zone));
        return true;
    }

    // {"t": type, "v": ...}, and for a reference "action", for an asset "signature" and "size"
    // (without "v"). Sorted, "t" comes after the others but before "v".
    bool value(QSRecordValue& out, int depth) {
        // Bounds the recursion through typed(), which passes depth + 1 for the elements of a list.
        // A field's own value starts at 0, so the deepest value accepted lies kMaximumValueDepth
        // lists down.
        if (depth > kMaximumValueDepth) return false;
        std::optional<std::int64_t> action;
        std::optional<std::string> signature;
        std::optional<std::uint64_t> size;
        std::optional<std::string> type;
        bool hasValue = false;
        const bool read = object([&](const std::string& name) {
            const std::string_view key = name;  // compared by length first: each value has several keys
            if (key == "action") {
                Token* t = next();
                // The lexer gives a number with a minus sign as Integer and any other whole number
                // as Unsigned. So the first case admits just "-0" and the second 0 and 1; nothing
                // else can reach the cast to QSReferenceAction in typed().
                if (!t || !((t->kind == Token::Integer && t->integer == 0) || (t->kind == Token::Unsigned && t->unsignedInteger <= 1))) {
                    return false;
                }
                action = t->kind == Token::Integer ? 0 : static_cast<std::int64_t>(t->unsignedInteger);
                return true;
            }
            if (key == "signature") return text(signature.emplace());
            if (key == "size") {
                Token* t = next();
                // A size written with a minus sign, a fraction or an exponent is not Unsigned and
                // is refused.
                if (!t || t->kind != Token::Unsigned) return false;
                size = t->unsignedInteger;
                return true;
            }
            if (key == "t") return text(type.emplace());
            if (key == "v") {
                hasValue = true;
                // The value can be read in one pass because "action" and "t" sort before "v": by
                // now both are known if present. Without a type there is no telling how to read
                // the value, so it fails.
                return type && typed(*type, action, out, depth);
            }
            return false;
        });
        if (!read || !type) return false;
        if (*type == "asset") {
            // An asset carries its data in members of its own, so "v" and "action" are out of
            // place. The signature is required, while a missing size reads as 0.
            if (hasValue || action || !signature) return false;
            QSAsset asset;
            asset.signature = std::move(*signature);
            asset.size = size.value_or(0);
            out = QSRecordValue(std::move(asset));
            return true;
        }
        // `out` was filled when "v" was read; what remains is to refuse members that belong to
        // another type. {"action": 1, "t": "string", "v": "x"} fails here although its value was
        // read.
        return hasValue && !signature && !size && (!action || *type == "reference");
    }

    // Reads the value of "v" as `type` says. An unknown type answers false like any other
    // mismatch, so decodeRecord() decides what becomes of it.
    bool typed(std::string_view type, std::optional<std::int64_t> action, QSRecordValue& out, int depth) {
        if (type == "string") {
            std::string s;
            if (!text(s)) return false;
            out = QSRecordValue(std::move(s));
            return true;
        }
        if (type == "int") {
            std::int64_t i = 0;
            if (!integer(i)) return false;
            out = QSRecordValue(i);
            return true;
        }
        // number() takes whole numbers as well, so a double written as 5 reads as 5.0.
        if (type == "double" || type == "date") {
            double d = 0;
            if (!number(d)) return false;
            out = type == "date" ? QSRecordValue(Date{d}) : QSRecordValue(d);
            return true;
        }
        if (type == "bytes") {
            Token* t = next();
            if (!t || t->kind != Token::String) return false;
            // Decoded from the token in place. Text that does not decode refuses the record
            // instead of giving empty bytes.
            auto bytes = base64Decode(t->text);
            if (!bytes) return false;
            out = QSRecordValue(std::move(*bytes));
            return true;
        }
        if (type == "reference") {
            QSReference reference;
            if (!recordID(reference.recordID)) return false;
            // The action was limited to 0 or 1 when it was read, and a reference without one gets
            // 0.
            reference.action = static_cast<QSReferenceAction>(action.value_or(0));
            out = QSRecordValue(std::move(reference));
            return true;
        }
        if (type == "list") {
            if (!take(Token::BeginArray)) return false;
            QSRecordValue::List list;
            while (!take(Token::EndArray)) {
                // Each element is a full {"t", "v"} object of its own, so a list may mix types and
                // hold further lists, down to the depth limit.
                if (!value(list.emplace_back(), depth + 1)) return false;
            }
            out = QSRecordValue(std::move(list));
            return true;
        }
        return false;
    }

    bool optionalReference(std::optional<QSReference>& out) {
        // Null means no reference and leaves `out` empty. Anything else must be a whole value
        // whose type is "reference"; a well-formed value of another type is refused.
        if (take(Token::Null)) return true;
        QSRecordValue v;
        if (!value(v, 0) || !v.asReference()) return false;
        out = std::move(std::get<QSReference>(v.storage()));
        return true;
    }

    bool fields(QSRecord::Fields& out) {
        return object([&](const std::string& key) {
            if (key.empty()) return false;
            QSRecordValue v;
            if (!value(v, 0)) return false;
            // The keys arrive in increasing order, so each new field belongs at the end, which is
            // what the hint says. The key is copied, not moved, because object() still compares
            // the next one with it.
            out.emplace_hint(out.end(), key, std::move(v));
            return true;
        });
    }

    // Fills `p` member by member, all of them optional: an empty object reads as a participant
    // with its defaults. A failure can leave `p` half filled, which is harmless to callers because
    // the whole record is then dropped.
    bool participant(QSShareParticipant& p) {
        auto& id = p.userIdentity;
        return object([&](const std::string& key) {
            std::int64_t n = 0;
            if (key == "acceptance") {
                if (!integer(n)) return false;
                p.acceptanceStatus = static_cast<QSShareParticipantAcceptanceStatus>(n);
                return true;
            }
            if (key == "dateAdded") return number(p.dateAddedToShare.emplace().secondsSinceReferenceDate);
            if (key == "email") return text(id.lookupInfo.emailAddress);
            if (key == "familyName") return text(id.familyName);
            if (key == "givenName") return text(id.givenName);
            if (key == "hasAccount") {
                Token* t = next();
                if (!t || t->kind != Token::Boolean) return false;
                id.hasNimbraAccount = t->boolean;
                return true;
            }
            if (key == "newInvitation") {
                Token* t = next();
                if (!t || t->kind != Token::Boolean) return false;
                p.wantsNewInvitationToken = t->boolean;
                return true;
            }
            if (key == "participantID") return text(p.participantID);
            if (key == "permission") {
                if (!integer(n)) return false;
                p.permission = static_cast<QSShareParticipantPermission>(n);
                return true;
            }
            if (key == "phone") return text(id.lookupInfo.phoneNumber);
            if (key == "role") {
                if (!integer(n)) return false;
                p.role = static_cast<QSShareParticipantRole>(n);
                return true;
            }
            if (key == "userRecordName") return text(id.userRecordName);
            return false;
        });
    }

    bool optionalParticipant(std::optional<QSShareParticipant>& out) {
        // Null leaves `out` empty; otherwise the participant is made first and then filled where
        // it stands.
        return take(Token::Null) || participant(out.emplace());
    }

    std::vector<Token>& tape_;
    std::size_t pos_ = 0;
};

// Lexes the JSON text the writers write and hands a SAX handler the events nlohmann's
// sax_parse() hands it for that text, in the same order. It gives up at the first thing that
// is not in that plain form, which sax_parse() then reads from the start: escapes other than
// the two-character ones, control characters, a byte order mark, numbers out of their type's
// range, any syntax error. What it accepts it reads as sax_parse() does: every string checked
// as UTF-8 (the same well-formed sequences), a number with neither fraction nor exponent an
// unsigned integer (or, with a minus sign, a signed one), any other a double, correctly
// rounded as strtod() rounds.
class PlainJSONReader {
public:
    // GaveUp says the text is not in the plain form, Refused that the handler wanted no more.
    // parseWithRecords() needs the difference, since only a refusal can mean that a record was
    // unusual.
    enum class Outcome { Read, Refused, GaveUp };  // Refused: the handler answered false

    template <typename Handler>
    static Outcome read(std::string_view text, Handler& handler) {
        PlainJSONReader reader(text);
        return reader.run(handler);
    }

private:
    explicit PlainJSONReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    template <typename Handler>
    Outcome run(Handler& handler) {
        // Nesting is kept here and not in recursive calls, so deeply nested text uses heap memory
        // and cannot exhaust the call stack.
        std::vector<bool> open;  // per open container: whether it is an object
        skipSpace();
    // The three labels are the states of the lexer: a value is due, a key is due, or a value has
    // just ended. For {"a":[1]} the path is value, key, value (the array), value (the 1), after
    // (which closes the array), after (which closes the object), after (end of text).
    value:
        if (p_ == end_) return Outcome::GaveUp;
        switch (*p_) {
            case '{':
            case '[': {
                const bool object = *p_ == '{';
                ++p_;
                if (!(object ? handler.start_object(kUnknownSize) : handler.start_array(kUnknownSize))) return Outcome::Refused;
                skipSpace();
                // An empty container must be recognised here, because a comma leads straight to
                // `key` or `value`, where a closing bracket is no match. That is also why [1,] is
                // given up.
                if (p_ != end_ && *p_ == (object ? '}' : ']')) {
                    ++p_;
                    if (!end(handler, object)) return Outcome::Refused;
                    goto after;
                }
                open.push_back(object);
                if (object) goto key;
                goto value;
            }
            case '"':
                if (!string()) return Outcome::GaveUp;
                // The handler gets text_ itself and may move from it; string() clears it before
                // each use.
                if (!handler.string(text_)) return Outcome::Refused;
                goto after;
            case 't':
                if (!literal("true")) return Outcome::GaveUp;
                if (!handler.boolean(true)) return Outcome::Refused;
                goto after;
            case 'f':
                if (!literal("false")) return Outcome::GaveUp;
                if (!handler.boolean(false)) return Outcome::Refused;
                goto after;
            case 'n':
                if (!literal("null")) return Outcome::GaveUp;
                if (!handler.null()) return Outcome::Refused;
                goto after;
            default: {
                // Any character that starts no other value lands here too, and number() gives up
                // on it for want of a digit.
                const auto read = number(handler);
                if (read != Outcome::Read) return read;
                goto after;
            }
        }
    key:
        if (p_ == end_ || *p_ != '"' || !string()) return Outcome::GaveUp;
        if (!handler.key(text_)) return Outcome::Refused;
        skipSpace();
        if (p_ == end_ || *p_ != ':') return Outcome::GaveUp;
        ++p_;
        skipSpace();
        goto value;
    after:
        skipSpace();
        // With nothing open the document is complete, and only white space may have followed it. A
        // second value, as in "1 2", is given up.
        if (open.empty()) return p_ == end_ ? Outcome::Read : Outcome::GaveUp;
        if (p_ == end_) return Outcome::GaveUp;
        if (*p_ == ',') {
            ++p_;
            skipSpace();
            if (open.back()) goto key;
            goto value;
        }
        // The bracket must fit the innermost container, so [1} is given up.
        if (*p_ == (open.back() ? '}' : ']')) {
            ++p_;
            const bool object = open.back();
            open.pop_back();
            if (!end(handler, object)) return Outcome::Refused;
            goto after;
        }
        return Outcome::GaveUp;
    }

    static constexpr std::size_t kUnknownSize = static_cast<std::size_t>(-1);  // as sax_parse() passes it

    template <typename Handler>
    static bool end(Handler& handler, bool object) {
        return object ? handler.end_object() : handler.end_array();
    }

    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    bool literal(std::string_view word) {
        // What follows the word is not looked at: in "truex" the word is read, and the x is then
        // given up at `after`.
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
        p_ += word.size();
        return true;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    template <typename Handler>
    Outcome number(Handler& handler) {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_ || !digit(*p_)) return Outcome::GaveUp;
        // A leading zero stands alone. "01" reads as 0, and the 1 left over is given up at
        // `after`, as JSON demands.
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ != end_ && digit(*p_)) ++p_;
        }
        bool real = false;
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !digit(*p_)) return Outcome::GaveUp;
            while (p_ != end_ && digit(*p_)) ++p_;
            real = true;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !digit(*p_)) return Outcome::GaveUp;
            while (p_ != end_ && digit(*p_)) ++p_;
            real = true;
        }
        if (real) {
            double d = 0;
            const auto [at, error] = std::from_chars(start, p_, d);
            // Both too large and too small a number, such as 1e400 or 1e-400, are reported as out
            // of range and left to sax_parse(), so its result or error stands for them.
            if (error != std::errc() || at != p_ || !std::isfinite(d)) return Outcome::GaveUp;
            return handler.number_float(d, std::string(start, p_)) ? Outcome::Read : Outcome::Refused;
        }
        if (negative) {
            std::int64_t i = 0;
            const auto [at, error] = std::from_chars(start, p_, i);
            // -9223372036854775808 still fits; one less is out of range and goes to sax_parse(),
            // which has its own way with such numbers.
            if (error != std::errc() || at != p_) return Outcome::GaveUp;
            return handler.number_integer(i) ? Outcome::Read : Outcome::Refused;
        }
        std::uint64_t u = 0;
        const auto [at, error] = std::from_chars(start, p_, u);
        // The largest number taken is 18446744073709551615; one more is given up.
        if (error != std::errc() || at != p_) return Outcome::GaveUp;
        return handler.number_unsigned(u) ? Outcome::Read : Outcome::Refused;
    }

    // The length of the well-formed UTF-8 sequence of more than one byte at `p` (0: none).
    static std::size_t sequence(const unsigned char* p, const unsigned char* end) {
        // Checks the bounds of the text before the byte, so a sequence cut off by the end of the
        // text counts as malformed and nothing past the end is read.
        auto within = [&](std::size_t i, unsigned char low, unsigned char high) { return p + i < end && p[i] >= low && p[i] <= high; };
        const unsigned char c = p[0];
        // The narrower ranges for the second byte shut out what UTF-8 forbids: overlong forms
        // (after E0 and F0, and the lead bytes C0 and C1), surrogates (after ED) and code points
        // above U+10FFFF (after F4). So ED A0 80, which would be U+D800, gives 0, while ED 9F BF,
        // which is U+D7FF, gives 3.
        if (c >= 0xC2 && c <= 0xDF) return within(1, 0x80, 0xBF) ? 2 : 0;
        if (c == 0xE0) return within(1, 0xA0, 0xBF) && within(2, 0x80, 0xBF) ? 3 : 0;
        if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return within(1, 0x80, 0xBF) && within(2, 0x80, 0xBF) ? 3 : 0;
        if (c == 0xED) return within(1, 0x80, 0x9F) && within(2, 0x80, 0xBF) ? 3 : 0;
        if (c == 0xF0) return within(1, 0x90, 0xBF) && within(2, 0x80, 0xBF) && within(3, 0x80, 0xBF) ? 4 : 0;
        if (c >= 0xF1 && c <= 0xF3) return within(1, 0x80, 0xBF) && within(2, 0x80, 0xBF) && within(3, 0x80, 0xBF) ? 4 : 0;
        if (c == 0xF4) return within(1, 0x80, 0x8F) && within(2, 0x80, 0xBF) && within(3, 0x80, 0xBF) ? 4 : 0;
        return 0;
    }

    // Reads the string at p_ (its opening quote) into text_.
    bool string() {
        ++p_;
        text_.clear();
        for (;;) {
            // Plain ASCII is gathered as a run and appended in one go; only a quote, a backslash,
            // a control character or a byte of 0x80 and above leaves the inner loop.
            const char* run = p_;
            while (p_ != end_ && static_cast<unsigned char>(*p_) >= 0x20 && static_cast<unsigned char>(*p_) < 0x80 && *p_ != '"' && *p_ != '\\') ++p_;
            text_.append(run, p_);
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c == '\\') {
                // The length test comes first so that a backslash at the very end of the text does
                // not read past it.
                const char escaped = end_ - p_ < 2 ? 0 : outside::json::plainEscape(p_[1]);
                if (escaped == 0) return false;  // \u and anything else
                text_ += escaped;
                p_ += 2;
                continue;
            }
            if (c < 0x20) return false;
            const auto length = sequence(reinterpret_cast<const unsigned char*>(p_), reinterpret_cast<const unsigned char*>(end_));
            if (length == 0) return false;
            text_.append(p_, length);
            p_ += length;
        }
    }

    const char* p_;
    const char* end_;
    std::string text_;
};

// Builds the document parse() builds (a later duplicate member overriding the earlier one).
class DocumentBuilder {
public:
    json root;

    // Places a finished value without opening it, while the two begin functions also push the new
    // container on the stack.
    void scalar(json value) { place(std::move(value)); }
    void beginObject() { stack_.push_back(place(json(json::value_t::object))); }
    void beginArray() { stack_.push_back(place(json(json::value_t::array))); }
    void end() { stack_.pop_back(); }
    // Finds or makes the member and remembers where it is; the value follows in place(). A
    // repeated key leads to the same member, whose value is then overwritten.
    void key(std::string& name) { member_ = &(*stack_.back())[std::move(name)]; }
    bool empty() const { return stack_.empty(); }
    bool inArray() const { return !stack_.empty() && stack_.back()->is_array(); }

private:
    // Returns the address of the placed value, which the stack keeps while a container is open.
    // These pointers hold because an array grows only while it is itself the innermost open
    // container, when no pointer to one of its elements is on the stack.
    json* place(json value) {
        if (stack_.empty()) {
            root = std::move(value);
            return &root;
        }
        json& top = *stack_.back();
        if (top.is_array()) {
            auto& array = top.get_ref<json::array_t&>();
            array.push_back(std::move(value));
            return &array.back();
        }
        *member_ = std::move(value);
        return member_;
    }

    std::vector<json*> stack_;
    json* member_ = nullptr;
};

// The SAX handler: a document, with records on tapes where the path leads (the root itself
// for an empty path).
class Reader {
public:
    // Copies the views but not the characters, so the strings of the path must outlive the reader.
    explicit Reader(std::initializer_list<std::string_view> path) : path_(path) {}

    // Moves everything out, so it is good for one call, after a successful read.
    RecordDocument finish() { return RecordDocument{std::move(builder_.root), ReadRecords{std::move(records_)}}; }
    // Whether reading stopped at a record that is not as the writers write it.
    bool stopped() const { return stopped_; }

    bool null() { return scalar(Token(Token::Null), [] { return json(); }); }
    bool boolean(bool b) {
        Token t(Token::Boolean);
        t.boolean = b;
        return scalar(std::move(t), [&] { return json(b); });
    }
    bool number_integer(std::int64_t i) {
        Token t(Token::Integer);
        t.integer = i;
        return scalar(std::move(t), [&] { return json(i); });
    }
    bool number_unsigned(std::uint64_t u) {
        Token t(Token::Unsigned);
        t.unsignedInteger = u;
        return scalar(std::move(t), [&] { return json(u); });
    }
    bool number_float(double d, const std::string&) {
        Token t(Token::Real);
        t.real = d;
        return scalar(std::move(t), [&] { return json(d); });
    }
    bool string(std::string& s) {
        // Handled apart from scalar() so that the text is moved straight to where it belongs, the
        // tape or the document. The token passed below has no text, which is never missed because
        // the tape is not in use there.
        if (depth_ > 0) {
            tape_.emplace_back(Token::String).text = std::move(s);
            return true;
        }
        return scalar(Token(Token::String), [&] { return json(std::move(s)); });
    }
    bool binary(json::binary_t&) { return false; }  // not from JSON text

    bool start_object(std::size_t) {
        // Within a record every event goes to the tape and the document sees nothing of it until
        // finishRecord() places one value for the whole record.
        if (depth_ > 0 || startsRecord()) {
            ++depth_;
            tape_.emplace_back(Token::BeginObject);
            return true;
        }
        // A root object stands at the start of the path. Any other takes the match its key left
        // behind, or -1 in an array.
        const int matched = builder_.empty() ? 0 : pendingMatch();
        builder_.beginObject();
        matched_.push_back(matched);
        return true;
    }
    bool key(std::string& name) {
        if (depth_ > 0) {
            tape_.emplace_back(Token::Key).text = std::move(name);
            return true;
        }
        const int matched = matched_.back();
        // With the path {"save"} and the text {"save":[{...}]}, the root has matched 0, the key
        // makes it 1, and the array takes over that 1. As this is the whole length of the path,
        // the objects directly in the array are records. Any other key gives -1, and so does
        // everything below it.
        pending_ = matched >= 0 && static_cast<std::size_t>(matched) < path_.size() && name == path_[matched] ? matched + 1 : -1;
        builder_.key(name);
        return true;
    }
    bool end_object() {
        if (depth_ > 0) {
            tape_.emplace_back(Token::EndObject);
            // A record opens with an object at depth 1, so its own closing brace is what brings
            // the depth back to 0; end_array() never does and need not check.
            if (--depth_ == 0) return finishRecord();
            return true;
        }
        builder_.end();
        matched_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        if (depth_ > 0) {
            ++depth_;
            tape_.emplace_back(Token::BeginArray);
            return true;
        }
        // An array at the root is off the path, even an empty path, which stands for a root that
        // is itself the record.
        const int matched = builder_.empty() ? -1 : pendingMatch();
        builder_.beginArray();
        // Only the array the whole path leads to holds records.
        matched_.push_back(matched >= 0 && static_cast<std::size_t>(matched) == path_.size() ? matched : -1);
        return true;
    }
    bool end_array() {
        if (depth_ > 0) {
            tape_.emplace_back(Token::EndArray);
            --depth_;
            return true;
        }
        builder_.end();
        matched_.pop_back();
        return true;
    }
    // Just stops sax_parse(); parseWithRecords() words the error itself.
    bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

private:
    // How far along the path the value about to start is (-1: off it).
    int pendingMatch() {
        // Elements of an array have no key, so they cannot carry the path further.
        if (builder_.inArray()) return -1;
        const int matched = pending_;
        pending_ = -1;
        return matched;
    }
    // Whether the object about to start is a record.
    bool startsRecord() const {
        // Nothing open means that the object is the root, which is a record only for an empty
        // path. Otherwise it must sit directly in the array that the whole path leads to.
        if (builder_.empty()) return path_.size() == 0;
        return builder_.inArray() && matched_.back() >= 0 && static_cast<std::size_t>(matched_.back()) == path_.size() && !path_.empty();
    }

    template <typename Make>
    bool scalar(Token t, Make&& make) {
        // `make` is called only when the value goes into the document, so no json value is built
        // for what goes on the tape.
        if (depth_ > 0) {
            tape_.push_back(std::move(t));
            return true;
        }
        if (!builder_.empty() && !builder_.inArray()) pending_ = -1;
        builder_.scalar(make());
        return true;
    }

    bool finishRecord() {
        QSRecord record;
        // A failed read has taken text from the tape: the text is parsed again instead.
        if (!TapeReader(tape_).record(record)) return !(stopped_ = true);
        builder_.scalar(json::binary(json::binary_t::container_type{}, records_.size()));
        records_.push_back(std::move(record));
        // Emptied but with its memory kept for the next record.
        tape_.clear();
        return true;
    }

    std::vector<std::string_view> path_;
    DocumentBuilder builder_;
    std::vector<int> matched_;  // per open container of the document: how far along the path it is (-1: off it)
    int pending_ = -1;          // for the value of the key just read
    int depth_ = 0;             // nesting within the record being taped (0: none)
    std::vector<Token> tape_;
    std::vector<QSRecord> records_;
    bool stopped_ = false;
};

}  // namespace

std::optional<std::size_t> ReadRecords::standIn(const json& j) const {
    if (!j.is_binary() || !j.get_binary().has_subtype() || j.get_binary().subtype() >= records.size()) return std::nullopt;
    return static_cast<std::size_t>(j.get_binary().subtype());
}

Result<QSRecord> ReadRecords::take(const json& j) {
    if (auto index = standIn(j)) return std::move(records[*index]);
    return decodeRecord(j);
}

Result<QSRecord> ReadRecords::read(const json& j) const {
    if (auto index = standIn(j)) return records[*index];
    return decodeRecord(j);
}

Result<RecordDocument> parseWithRecords(std::string_view text, std::initializer_list<std::string_view> path) {
    {
        // The first attempt has a scope of its own: its half-built document is of no use to the
        // second, which starts from the beginning of the text with a fresh reader.
        Reader reader(path);
        switch (PlainJSONReader::read(text, reader)) {
            case PlainJSONReader::Outcome::Read: return reader.finish();
            case PlainJSONReader::Outcome::Refused:
                // The plain lexer is not at fault here, and sax_parse() would stop at the same
                // record, so the step is skipped and the text is parsed whole.
                if (reader.stopped()) return parseDocument(text);  // a record not as the writers write it
                break;
            case PlainJSONReader::Outcome::GaveUp: break;
        }
    }
    Reader reader(path);
    if (json::sax_parse(text, &reader)) return reader.finish();
    if (reader.stopped()) return parseDocument(text);
    return QSMakeError(QSErrorCode::InvalidArguments, "Malformed request: not JSON");
}

Result<RecordDocument> parseDocument(std::string_view text) {
    auto j = parse(text);
    if (!j) return j.error();
    return RecordDocument{std::move(*j), {}};
}

Result<QSRecord> decodeRecordText(std::string_view text) {
    auto read = parseWithRecords(text, {});
    if (!read) return read.error();
    return read->records.take(read->document);
}

}  // namespace outside::nimbra::wire
