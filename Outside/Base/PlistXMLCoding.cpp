// XML property lists. The writer emits the usual layout (one element per line, tab indents,
// data as Base64, dates in ISO 8601). The reader is a small, strict parser for exactly that
// vocabulary: it skips the XML declaration, comments and a document type declaration, refuses
// internal DTD subsets (no entity definitions, so no entity expansion), knows only the five
// predefined entities and character references, and allows no mixed content.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "Outside/Base/Coding.h"
#include "Outside/Base/CodingSupport.h"
#include "Outside/Base/Error.h"

namespace outside::plist::detail {

namespace {

constexpr std::string_view kFormat = "XML property list";

// Characters XML 1.0 allows in a document.
bool isXMLChar(std::uint32_t cp) {
    // The gap from 0xD800 to 0xDFFF leaves out the surrogates, and stopping at 0xFFFD leaves out
    // 0xFFFE and 0xFFFF. The reader applies this to character references, so "&#13;" passes and
    // "&#0;" is refused.
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Builds the text of one value tree in a single string by recursion. A failure stops the recursion
// at once and leaves half-written text behind, so the text is usable only if write returned true,
// and the error only if it returned false.
class XMLWriter {
public:
    // Writes one value as complete lines, its own indent included. A dictionary {a: 1} at indent 0
    // gives "<dict>", then a tab and "<key>a</key>", a tab and "<integer>1</integer>", and
    // "</dict>" with no tab. Each nesting level adds one recursive call.
    bool write(const Value& v, int indent) {
        out_.append(static_cast<std::size_t>(indent), '\t');
        switch (v.type()) {
            case Value::Type::Bool: out_ += *v.asBool() ? "<true/>\n" : "<false/>\n"; return true;
            case Value::Type::Integer: element("integer", std::to_string(*v.asInt64())); return true;
            // Signed and unsigned numbers share one element name, so the type is not kept in the
            // text. The reader chooses it again by size: an unsigned 5 comes back as a signed 5.
            case Value::Type::Unsigned: element("integer", std::to_string(*v.asUInt64())); return true;
            case Value::Type::Real: {
                double d = *v.asDouble();
                // NaN and the infinities are spelled out here in words that the reader's real()
                // matches before it tries to parse a number.
                element("real", std::isnan(d) ? "nan" : std::isinf(d) ? (d > 0 ? "+infinity" : "-infinity")
                                                                     : coding::formatDouble(d));
                return true;
            }
            case Value::Type::String: return escapedElement("string", *v.asString());
            case Value::Type::Data:
                element("data", coding::base64Encode(v.asData()->data(), v.asData()->size()));
                return true;
            case Value::Type::Date: element("date", v.asDate()->iso8601()); return true;
            case Value::Type::Array: {
                const auto& a = *v.asArray();
                if (a.empty()) {
                    out_ += "<array/>\n";
                    return true;
                }
                out_ += "<array>\n";
                for (const auto& e : a)
                    if (!write(e, indent + 1)) return false;
                // The opening tag was indented on entry to write, but the children have ended
                // their own lines since, so the closing tag needs its indent again.
                out_.append(static_cast<std::size_t>(indent), '\t');
                out_ += "</array>\n";
                return true;
            }
            case Value::Type::Dictionary: {
                const auto& d = *v.asDictionary();
                if (d.empty()) {
                    out_ += "<dict/>\n";
                    return true;
                }
                out_ += "<dict>\n";
                for (const auto& [k, e] : d) {
                    // write indents for itself but escapedElement does not, so the key's tabs are
                    // added here. Key and value end up at the same depth.
                    out_.append(static_cast<std::size_t>(indent + 1), '\t');
                    if (!escapedElement("key", k)) return false;
                    if (!write(e, indent + 1)) return false;
                }
                out_.append(static_cast<std::size_t>(indent), '\t');
                out_ += "</dict>\n";
                return true;
            }
            case Value::Type::Null:
            case Value::Type::Descriptor:
            case Value::Type::Error:
                // These types have no element in this format, so one of them anywhere in the tree
                // makes the whole encoding fail instead of being dropped.
                error_ = coding::unrepresentable(kFormat, v.type());
                return false;
        }
        return false;
    }

    // Writable so that encodeXML can put the header in before write runs and the closing tag in
    // after it.
    std::string& text() { return out_; }
    Error& error() { return error_; }

private:
    // Appends the content as it stands, so it must hold no '&' or '<'. Numbers, Base64 and dates
    // come this way; strings and keys have to go through escapedElement.
    void element(std::string_view name, std::string_view content) {
        out_ += '<';
        out_ += name;
        out_ += '>';
        out_ += content;
        out_ += "</";
        out_ += name;
        out_ += ">\n";
    }

    // <name>escaped text</name>, the text escaped straight into the output: runs of plain
    // characters are appended whole.
    bool escapedElement(std::string_view name, const std::string& s) {
        // Checked before anything is appended. The loop below looks at single bytes and would not
        // notice a broken sequence.
        if (!coding::isValidUTF8(s)) {
            error_ = coding::error(CodingErrorCode::Unsupported, kFormat, "string is not valid UTF-8");
            return false;
        }
        out_ += '<';
        out_ += name;
        out_ += '>';
        std::size_t plain = 0;  // where the run of plain characters not yet appended starts
        for (std::size_t i = 0; i < s.size(); ++i) {
            // The cast to unsigned matters: where char is signed, bytes from 0x80 up would be
            // negative, fall under the c < 0x20 test and make every non-ASCII string fail.
            const auto c = static_cast<unsigned char>(s[i]);
            std::string_view replacement;
            switch (c) {
                case '&': replacement = "&amp;"; break;
                case '<': replacement = "&lt;"; break;
                // Escaping '>' as well keeps the sequence "]]>", which XML does not allow in
                // character content, out of the text.
                case '>': replacement = "&gt;"; break;
                case '\r': replacement = "&#13;"; break;  // a raw CR would be read back as LF
                default:
                    if (c < 0x20 && c != '\t' && c != '\n') {
                        error_ = coding::error(CodingErrorCode::Unsupported, kFormat,
                                               "string holds a control character XML cannot carry");
                        return false;
                    }
                    // Goes on with the for loop, so a plain character only lengthens the current
                    // run and nothing is appended yet.
                    continue;
            }
            // For "a<b&c" the '<' at 1 appends "a" and "&lt;" and moves plain to 2; the '&' at 3
            // appends "b" and "&amp;" and moves plain to 4. The append after the loop adds the
            // final "c".
            out_.append(s, plain, i - plain);
            out_ += replacement;
            plain = i + 1;
        }
        // If the last character was escaped, plain equals s.size(), which append accepts as a
        // start and which adds nothing.
        out_.append(s, plain, std::string::npos);
        out_ += "</";
        out_ += name;
        out_ += ">\n";
        return true;
    }

    std::string out_;
    Error error_;
};

// Recursive descent over one text with a single cursor, pos_. Parsing methods return false on
// failure with error_ already set, and callers pass that false straight up to run(). The cursor,
// the element count and the error are never reset, so one reader serves one input.
class XMLReader {
public:
    // Keeps a view of the text and a reference to the limits, so both must outlive the reader.
    XMLReader(std::string_view text, const DecodeLimits& limits) : s_(text), limits_(limits) {}

    Result<Value> run() {
        // Comes before the UTF-8 check so that an oversized input is refused without being
        // scanned.
        if (s_.size() > limits_.maxInputBytes)
            return coding::error(CodingErrorCode::LimitExceeded, kFormat, "input is too large");
        std::size_t bad = 0;
        if (!coding::isValidUTF8(s_, &bad)) return coding::error(CodingErrorCode::Malformed, kFormat, "invalid UTF-8", bad);
        Value v;
        if (!document(v)) return std::move(error_);
        return v;
    }

private:
    // Returns false on every call so that a parsing method can record the error and leave in one
    // statement. The offset is passed in because the cursor has often moved beyond the place to
    // report.
    bool fail(CodingErrorCode code, std::string_view what, std::size_t at) {
        error_ = coding::error(code, kFormat, what, at);
        return false;
    }
    bool malformed(std::string_view what) { return fail(CodingErrorCode::Malformed, what, pos_); }

    // Relies on pos_ never exceeding s_.size(), since substr throws beyond the end. At the end
    // itself it compares with an empty view and gives false.
    bool startsWith(std::string_view prefix) const { return s_.substr(pos_).starts_with(prefix); }

    void skipSpace() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }

    // On failure the cursor stays where it was, so the error points at the start of the
    // unterminated construct and not at the end of the input.
    bool skipPast(std::string_view terminator, std::string_view what) {
        auto end = s_.find(terminator, pos_);
        if (end == std::string_view::npos) return malformed(what);
        pos_ = end + terminator.size();
        return true;
    }

    // White space, comments and processing instructions between elements.
    bool skipMisc() {
        for (;;) {
            skipSpace();
            if (startsWith("<!--")) {
                if (!skipPast("-->", "unterminated comment")) return false;
            } else if (startsWith("<?")) {
                if (!skipPast("?>", "unterminated processing instruction")) return false;
            } else {
                return true;
            }
        }
    }

    // Accepts one plist element holding exactly one value. A second value is caught by
    // endTag("plist"), an empty plist by startTag inside value, and anything after the closing tag
    // by the final position check.
    bool document(Value& v) {
        // The UTF-8 byte order mark is three bytes long and is accepted only at the very start.
        if (startsWith("\xEF\xBB\xBF")) pos_ += 3;
        if (!skipMisc()) return false;
        if (startsWith("<!DOCTYPE")) {
            std::size_t start = pos_;
            auto end = s_.find('>', pos_);
            if (end == std::string_view::npos) return malformed("unterminated document type");
            // An internal subset opens with '[' ahead of the declarations in it, so the bracket
            // shows up before the first '>' and the search can stop there.
            if (s_.substr(start, end - start).find('[') != std::string_view::npos)
                return fail(CodingErrorCode::Unsupported, "internal DTD subset", start);
            pos_ = end + 1;
            if (!skipMisc()) return false;
        }
        Tag root;
        if (!startTag(root)) return false;
        if (root.name != "plist" || root.selfClosing) return fail(CodingErrorCode::Malformed, "no plist element", root.at);
        if (!skipMisc()) return false;
        // The root value has depth 1 and is not counted as an element; only array items and
        // dictionary entries are.
        if (!value(v, 1)) return false;
        if (!skipMisc()) return false;
        if (!endTag("plist")) return false;
        if (!skipMisc()) return false;
        if (pos_ != s_.size()) return malformed("trailing content after the plist element");
        return true;
    }

    // The name is a view into the input, so it stays valid while the cursor moves on through the
    // content. The offset is that of the '<', used for errors found after the tag has been read.
    struct Tag {
        std::string_view name;
        bool selfClosing = false;
        std::size_t at = 0;
    };

    bool startTag(Tag& tag) {
        tag.at = pos_;
        if (pos_ >= s_.size() || s_[pos_] != '<') return malformed(pos_ >= s_.size() ? "truncated input" : "element expected");
        ++pos_;
        std::size_t nameStart = pos_;
        while (pos_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[pos_]))) ++pos_;
        tag.name = s_.substr(nameStart, pos_ - nameStart);
        // Also reached for "</", "<!" and "<?", where no letter follows the '<'. That is why
        // callers skip comments and test for an end tag before calling startTag.
        if (tag.name.empty()) return fail(CodingErrorCode::Malformed, "element expected", tag.at);
        // Without this check "<dict2>" would be read as a dict element with the rest taken for
        // attributes.
        if (pos_ < s_.size() && s_[pos_] != '>' && s_[pos_] != '/' && s_[pos_] != ' ' && s_[pos_] != '\t' &&
            s_[pos_] != '\n' && s_[pos_] != '\r')
            return fail(CodingErrorCode::Malformed, "bad element name", tag.at);
        // Attributes: skipped, honouring quotes so a '>' inside one does not end the tag.
        char quote = 0;
        while (pos_ < s_.size()) {
            char c = s_[pos_++];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                // The cursor is already past the '>', so the character before it is at pos_ - 2.
                // In "<true/>" the '/' was passed over as an ordinary character and is recognised
                // only here. A non-empty name has been read, so the index stays inside the tag.
                tag.selfClosing = s_[pos_ - 2] == '/';
                return true;
            } else if (c == '<') {
                return fail(CodingErrorCode::Malformed, "'<' inside a tag", pos_ - 1);
            }
        }
        return malformed("truncated input");
    }

    bool endTag(std::string_view name) {
        std::size_t at = pos_;
        // The second test runs only when "</" was found, which keeps pos_ + 2 within the text. A
        // longer name such as "</dicts>" matches the prefix "dict" but then fails the test for
        // '>'.
        if (!startsWith("</") || !s_.substr(pos_ + 2).starts_with(name))
            return fail(CodingErrorCode::Malformed, "</" + std::string(name) + "> expected", at);
        pos_ += 2 + name.size();
        skipSpace();
        if (pos_ >= s_.size() || s_[pos_] != '>') return fail(CodingErrorCode::Malformed, "unterminated end tag", at);
        ++pos_;
        return true;
    }

    // Character content up to the end tag of `name`: entities resolved, CDATA copied,
    // comments dropped, no nested elements.
    bool text(std::string_view name, std::string& out) {
        for (;;) {
            auto lt = s_.find_first_of("<&", pos_);
            if (lt == std::string_view::npos) {
                // Moves to the end first so that the error gives the place where the input ran
                // out.
                pos_ = s_.size();
                return malformed("truncated input");
            }
            out.append(s_.substr(pos_, lt - pos_));
            pos_ = lt;
            if (s_[pos_] == '&') {
                if (!entity(out)) return false;
            } else if (startsWith("<![CDATA[")) {
                auto end = s_.find("]]>", pos_ + 9);
                if (end == std::string_view::npos) return malformed("unterminated CDATA section");
                // The 9 is the length of "<![CDATA[". The bytes are copied without resolving
                // entities, so "&lt;" inside a section stays four characters.
                out.append(s_.substr(pos_ + 9, end - pos_ - 9));
                pos_ = end + 3;
            } else if (startsWith("<!--")) {
                if (!skipPast("-->", "unterminated comment")) return false;
            } else {
                // Any other '<' must begin the expected end tag. A nested element therefore fails
                // here with the message that the end tag was expected.
                return endTag(name);
            }
        }
    }

    bool entity(std::string& out) {
        std::size_t at = pos_;
        auto semi = s_.find(';', pos_);
        // Allows at most 11 characters between '&' and ';', enough for the longest predefined name
        // and for "#x10FFFF". A stray '&' is thus not paired with a distant semicolon.
        if (semi == std::string_view::npos || semi - pos_ > 12) return fail(CodingErrorCode::Malformed, "bad entity", at);
        auto name = s_.substr(pos_ + 1, semi - pos_ - 1);
        pos_ = semi + 1;
        if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "amp") out += '&';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x';
            auto digits = name.substr(hex ? 2 : 1);
            std::uint32_t cp = 0;
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            // The end test refuses trailing characters, as in "&#12a;", which from_chars would
            // otherwise read as 12. An overflowing number sets ec, and isXMLChar keeps surrogates
            // and zero away from appendUTF8.
            if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || !isXMLChar(cp))
                return fail(CodingErrorCode::Malformed, "bad character reference", at);
            coding::appendUTF8(out, cp);
        } else {
            return fail(CodingErrorCode::Malformed, "unknown entity", at);
        }
        return true;
    }

    // Used for integers, reals and dates, where surrounding white space has no meaning. Strings
    // and keys are not trimmed.
    static std::string_view trim(std::string_view t) {
        auto isWS = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
        while (!t.empty() && isWS(t.front())) t.remove_prefix(1);
        while (!t.empty() && isWS(t.back())) t.remove_suffix(1);
        return t;
    }

    bool countElement(std::size_t at) {
        // Counts before comparing: with a limit of 3 the fourth element fails. Callers do this
        // before adding the child, so the containers never outgrow the limit.
        if (++elements_ > limits_.maxElements) return fail(CodingErrorCode::LimitExceeded, "too many elements", at);
        return true;
    }

    // Reads one element, from its start tag to its end tag, and recurses for containers. The
    // cursor must be on the '<', so callers run skipMisc first. The output is assigned only once
    // the element has been read in full.
    bool value(Value& out, std::size_t depth) {
        Tag tag;
        if (!startTag(tag)) return false;
        // A self-closing tag leaves the string empty and has no end tag to read. "<string/>" is
        // therefore an empty string, while "<integer/>" is refused by the empty test in integer().
        auto content = [&](std::string& t) { return tag.selfClosing || text(tag.name, t); };
        auto n = tag.name;
        if (n == "dict" || n == "array") {
            // Only containers are checked, as scalars cannot recurse. With maxDepth 2, an array
            // within an array passes and a third level is refused, which also bounds the call
            // stack.
            if (depth > limits_.maxDepth) return fail(CodingErrorCode::LimitExceeded, "nesting too deep", tag.at);
            if (n == "array") {
                Value::Array a;
                if (!tag.selfClosing) {
                    for (;;) {
                        if (!skipMisc()) return false;
                        // Stops at any end tag; the endTag call after the loop checks that it is
                        // the right one, so "<array></dict>" fails.
                        if (startsWith("</")) break;
                        if (!countElement(pos_)) return false;
                        a.emplace_back();
                        // The new slot is filled in place. Nested calls build their own
                        // containers, so this reference is not invalidated while they run.
                        if (!value(a.back(), depth + 1)) return false;
                    }
                    if (!endTag("array")) return false;
                }
                out = Value(std::move(a));
                return true;
            }
            Value::Dictionary d;
            if (!tag.selfClosing) {
                for (;;) {
                    if (!skipMisc()) return false;
                    if (startsWith("</")) break;
                    Tag keyTag;
                    if (!startTag(keyTag)) return false;
                    if (keyTag.name != "key") return fail(CodingErrorCode::Malformed, "<key> expected", keyTag.at);
                    std::string key;
                    if (!keyTag.selfClosing && !text("key", key)) return false;
                    // A key and its value count as one element, because value() does not count
                    // itself.
                    if (!countElement(keyTag.at)) return false;
                    // The entry is made before its value is parsed, so a repeated key is refused
                    // at the key and never overwrites the earlier value.
                    auto [it, inserted] = d.try_emplace(std::move(key));
                    if (!inserted) return fail(CodingErrorCode::Malformed, "duplicate key", keyTag.at);
                    if (!skipMisc()) return false;
                    if (startsWith("</")) return malformed("key without a value");
                    if (!value(it->second, depth + 1)) return false;
                }
                if (!endTag("dict")) return false;
            }
            out = Value(std::move(d));
            return true;
        }
        if (n == "true" || n == "false") {
            // The end tag must follow at once: "<true></true>" is accepted, but white space or
            // text between the tags is not.
            if (!tag.selfClosing && !endTag(n)) return false;
            out = Value(n == "true");
            return true;
        }
        std::string t;
        if (n == "string") {
            if (!content(t)) return false;
            out = Value(std::move(t));
            return true;
        }
        if (n == "integer") {
            if (!content(t)) return false;
            return integer(trim(t), out, tag.at);
        }
        if (n == "real") {
            if (!content(t)) return false;
            return real(trim(t), out, tag.at);
        }
        if (n == "date") {
            if (!content(t)) return false;
            auto date = Date::fromISO8601(trim(t));
            if (!date) return fail(CodingErrorCode::Malformed, "bad date", tag.at);
            out = Value(*date);
            return true;
        }
        if (n == "data") {
            if (!content(t)) return false;
            auto data = coding::base64Decode(t, true);
            if (!data) return fail(CodingErrorCode::Malformed, "bad Base64 data", tag.at);
            out = Value(std::move(*data));
            return true;
        }
        return fail(CodingErrorCode::Malformed, "unknown element <" + std::string(n) + ">", tag.at);
    }

    bool integer(std::string_view t, Value& out, std::size_t at) {
        // The sign is removed and the digits are parsed as an unsigned magnitude, so that both
        // ranges fit, from -2^63 up to 2^64 - 1. The unsigned from_chars takes no sign itself, so
        // a second one, as in "--5", fails.
        bool negative = !t.empty() && t[0] == '-';
        if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
        std::uint64_t magnitude = 0;
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), magnitude);
        if (t.empty() || ec != std::errc() || end != t.data() + t.size())
            return fail(CodingErrorCode::Malformed, "bad integer", at);
        if (!negative) {
            // Prefers the signed type and uses the unsigned one only from 9223372036854775808
            // (2^63) upwards.
            if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                out = Value(static_cast<std::int64_t>(magnitude));
            else
                out = Value(magnitude);
            return true;
        }
        constexpr auto kMinMagnitude = std::uint64_t{1} << 63;
        if (magnitude > kMinMagnitude) return fail(CodingErrorCode::Unsupported, "integer below -2^63", at);
        // 2^63 itself does not fit in int64_t, so it cannot be cast and then negated; the minimum
        // is given directly. Smaller magnitudes take the ordinary path, so "-5" becomes -5.
        out = Value(magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                               : -static_cast<std::int64_t>(magnitude));
        return true;
    }

    bool real(std::string_view t, Value& out, std::size_t at) {
        std::string lower;
        // Lower case is needed only to match the special words; the number itself is parsed from
        // the original text.
        for (char c : t) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "nan") {
            out = Value(std::numeric_limits<double>::quiet_NaN());
            return true;
        }
        if (lower == "inf" || lower == "+inf" || lower == "infinity" || lower == "+infinity" || lower == "-inf" ||
            lower == "-infinity") {
            out = Value(lower[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
            return true;
        }
        // from_chars does not accept a leading '+'.
        if (!t.empty() && t[0] == '+') t.remove_prefix(1);
        double d = 0;
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
        // from_chars also understands spellings such as "nan(1)". The isfinite test refuses those,
        // so non-finite values come only from the words matched above. A number out of range, such
        // as "1e400", sets ec.
        if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(d))
            return fail(CodingErrorCode::Malformed, "bad real", at);
        out = Value(d);
        return true;
    }

    std::string_view s_;
    // Byte offset of the next unread character, at most s_.size(); startsWith depends on that.
    std::size_t pos_ = 0;
    // Running total over the whole document, not per container: [[1, 2], 3] counts 4.
    std::size_t elements_ = 0;
    const DecodeLimits& limits_;
    Error error_;
};

}  // namespace

// The root is written at indent 0, level with the plist tags. On failure the partial text is
// dropped with the writer and only the error is returned.
Result<Data> encodeXML(const Value& value) {
    XMLWriter w;
    w.text() = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
    if (!w.write(value, 0)) return std::move(w.error());
    w.text() += "</plist>\n";
    const auto& t = w.text();
    return Data(t.begin(), t.end());
}

// The reader is a temporary that works directly on the caller's bytes, which need to last only for
// this call.
Result<Value> decodeXML(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
    return XMLReader(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), limits).run();
}

}  // namespace outside::plist::detail
