#include "Listkeeper/ListUpdateResponse.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "Cloakwise/Base64Helpers.h"
#include "Cloakwise/Logging.h"
#include "Outside/Base/Coding.h"
#include "Listkeeper/DateTimeHelpers.h"

namespace Backend {

using outside::Value;
using outside::log::Pub;

namespace {

const Value* member(const Value& object, std::string_view key) { return object.find(key); }

const std::string* stringMember(const Value& object, std::string_view key) {
    const Value* value = member(object, key);
    return value ? value->asString() : nullptr;
}

std::string_view typeNameOf(const Value& value) { return outside::typeName(value.type()); }

// A JSON number as a list position: a whole number from 0 to 2^32 - 1. Anything else (a
// fraction, a negative or huge number) would wrap into some other position.
std::optional<std::uint32_t> positionValue(const Value& value) {
    if (value.isInteger()) {
        auto u = value.asUInt64();
        if (u && *u <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(*u);
        return std::nullopt;
    }
    if (value.type() == Value::Type::Real) {
        double d = *value.asDouble();
        if (std::isfinite(d) && d >= 0 && d <= 4294967295.0 && d == std::floor(d)) return static_cast<std::uint32_t>(d);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> ListUpdateResponse::leadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::uint64_t magnitude = 0;
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        auto digit = static_cast<std::uint64_t>(text[i] - '0');
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (negative) return magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                                : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

ListUpdateResponse::ListUpdateResponse(RemoteList list, const std::optional<outside::Data>& data) {
    if (data) parse(list, *data);
}

ListUpdateResponse ListUpdateResponse::withUpdateForTesting(std::optional<DatabaseUpdate> update) {
    ListUpdateResponse response(RemoteList::URL_FILTER, std::nullopt);
    if (update) {
        response.update_ = std::move(*update);
        response.m_isValid = true;
    }
    return response;
}

void ListUpdateResponse::parse(RemoteList list, const outside::Data& data) {
    const auto& log = UQOSLogNetwork();
    if (data.size() > kMaximumResponseBytes) {
        log.error("Failed to parse {} bytes as JSON: {}", {Pub(data.size()), Pub("the answer is too large")});
        return;
    }
    auto parsed = outside::json::decode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!parsed) {
        log.error("Failed to parse {} bytes as JSON: {}", {Pub(data.size()), Pub(parsed.error().localizedDescription())});
        return;
    }
    const Value& root = *parsed;
    if (!root.isDictionary() && !root.isArray()) {
        log.error("Failed to parse {} bytes as JSON: {}", {Pub(data.size()), Pub("the top level is not an object")});
        return;
    }
    if (!root.isDictionary()) {
        log.error("Response object has unexpected type: {}", {Pub(typeNameOf(root))});
        return;
    }

    const std::string* type = stringMember(root, responseTypeKey);
    if (type && *type == responseTypeValueFull) {
        responseType_ = ResponseType::Full;
    } else if (type && *type == responseTypeValueDiff) {
        responseType_ = ResponseType::Diff;
    } else {
        log.error("Failed to parse response type.");
        return;
    }

    DatabaseUpdate update;

    const std::string* stateText = stringMember(root, newListStateKey);
    if (!stateText) {
        log.error("Missing key for list state");
        return;
    }
    auto state = Platform::base64StringToData(*stateText);
    if (!state) {
        log.error("Failed to convert list state from Base64 to data.");
        return;
    }
    if (state->size() != update.header.state.size()) {
        log.error("Failed to set list state (size mismatch: {}, expected {}).",
                  {Pub(state->size()), Pub(update.header.state.size())});
        return;
    }
    std::copy(state->begin(), state->end(), update.header.state.begin());
    update.header.remoteList = static_cast<std::uint8_t>(list);
    update.header.variant = 1;

    // A checksum that is missing or not text leaves the answer invalid without a line of its own.
    const std::string* checksumText = stringMember(root, checksumKey);
    if (!checksumText) return;
    auto checksum = Platform::base64StringToData(*checksumText);
    if (!checksum) {
        log.error("Failed to convert checksum from Base64 to data.");
        return;
    }
    if (checksum->size() != update.header.checksum.size()) {
        log.error("Failed to set checksum (size: {}).", {Pub(checksum->size())});
        return;
    }
    std::copy(checksum->begin(), checksum->end(), update.header.checksum.begin());

    const std::string* durationMember = stringMember(root, nextUpdateDurationKey);
    std::string_view duration = durationMember ? std::string_view(*durationMember) : std::string_view();
    if (!duration.empty() && duration.back() == 's') duration.remove_suffix(1);
    if (duration.empty()) {
        log.error("Missing next update duration");
        return;
    }
    // A duration past the limit (either way) would freeze the list or overflow the expiry.
    auto seconds = leadingInteger(duration);
    if (!seconds || *seconds == 0 || *seconds > kMaximumNextUpdateDurationSeconds ||
        *seconds < -kMaximumNextUpdateDurationSeconds) {
        log.error("Next update duration specifies an invalid integer.");
        return;
    }
    update.header.expiry = Platform::secondsSince1970InGMT() + static_cast<double>(*seconds);

    if (const Value* deletes = member(root, deletesKey); deletes && deletes->isArray()) {
        for (const Value& element : *deletes->asArray()) {
            auto position = positionValue(element);
            if (!position) {
                log.error("Failed to parse deletion index: {}", {Pub(typeNameOf(element))});
                return;
            }
            update.appendIndexToRemove(*position);
        }
    }
    if (const Value* additions = member(root, additionsKey); additions && additions->isArray()) {
        for (const Value& element : *additions->asArray()) {
            const std::string* rule = element.asString();
            if (!rule) {
                log.error("Failed to parse new rule: {}", {Pub(typeNameOf(element))});
                return;
            }
            std::string text = rule->substr(0, rule->find('\0'));
            // A rule with a line break would read back as two lines and shift every later
            // position; the whole answer is refused. Empty rules and rules that begin with
            // "#" are stored like any other.
            if (!update.appendNewRule(std::move(text))) {
                log.error("Failed to parse new rule: {}", {Pub("a rule that cannot be stored")});
                return;
            }
        }
    }
    update_ = std::move(update);
    m_isValid = true;
}

DatabaseUpdate ListUpdateResponse::takeUpdate() {
    if (!m_isValid) {
        std::fprintf(stderr, "Backend::ListUpdateResponse::takeUpdate called on an invalid response\n");
        std::abort();
    }
    m_isValid = false;
    return std::exchange(update_, DatabaseUpdate{});
}

}  // namespace Backend
