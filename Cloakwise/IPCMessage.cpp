/*
 * Turns message arguments into outside::Value objects and back, with one encode and decode
 * overload per argument type, which the header's templates pick while they serialise or decode a
 * message. Enumerations and counts pass through local helpers that insist on an integer, and a
 * status record reuses the list overload for its first field. Each decoder returns false on bad
 * input and writes its output only once the whole value is accepted, so a failed call leaves the
 * caller's variable alone.
 */
#include "Cloakwise/IPCMessage.h"

#include <cstring>

#include "Cloakwise/SharedMemory.h"

namespace Cloakwise::IPC {

using outside::Value;

namespace {

// An unsigned (or non-negative) integer; never a real, never negative.
std::optional<std::uint64_t> unsignedInteger(const Value& value) {
    if (!value.isInteger()) return std::nullopt;
    return value.asUInt64();
}

// The low 8 bits of an unsigned integer, as enumerations are carried.
std::optional<std::uint8_t> lowByte(const Value& value) {
    auto n = unsignedInteger(value);
    if (!n) return std::nullopt;
    // 258 (0x102) becomes 2, while 260 becomes 4, which the endpoint and error decoders then
    // refuse because their largest value is 3.
    return static_cast<std::uint8_t>(*n & 0xFF);
}

}  // namespace

Value encodeArgument(Backend::RemoteList value) { return Value(static_cast<std::uint64_t>(value)); }
Value encodeArgument(ServerEndpoint value) { return Value(static_cast<std::uint64_t>(value)); }
Value encodeArgument(MessageError value) { return Value(static_cast<std::uint64_t>(value)); }
Value encodeArgument(const std::string& value) { return Value(value); }
Value encodeArgument(bool value) { return Value(value); }
Value encodeArgument(std::int32_t value) { return Value(static_cast<std::int64_t>(value)); }

Value encodeArgument(const ListStatus& value) {
    // The decoder reads these four fields by position, so both sides must change together.
    return Value(Value::Array{encodeArgument(value.list), Value(value.ruleCount), Value(value.state),
                              Value(value.expiry)});
}

Value encodeArgument(const SharedMemoryRef& value) {
    // A null reference travels as a null value, which the decoder turns back into an empty
    // reference.
    if (!value) return Value();
    return value->messageObject();
}

bool decodeArgument(const Value& value, Backend::RemoteList& out) {
    auto byte = lowByte(value);
    if (!byte) return false;
    auto list = Backend::remoteListFromByte(*byte);
    if (!list) return false;
    out = *list;
    return true;
}

bool decodeArgument(const Value& value, ServerEndpoint& out) {
    auto byte = lowByte(value);
    if (!byte || *byte > 3) return false;
    out = static_cast<ServerEndpoint>(*byte);
    return true;
}

bool decodeArgument(const Value& value, MessageError& out) {
    auto byte = lowByte(value);
    if (!byte || *byte > 3) return false;
    out = static_cast<MessageError>(*byte);
    return true;
}

bool decodeArgument(const Value& value, std::string& out) {
    const std::string* s = value.asString();
    if (!s) return false;
    // The text ends at its first NUL byte, so "ab\0cd" decodes as "ab"; the size limit stops the
    // scan when there is none.
    out.assign(s->c_str(), ::strnlen(s->c_str(), s->size()));
    return true;
}

bool decodeArgument(const Value& value, bool& out) {
    auto b = value.asBool();
    if (!b) return false;
    out = *b;
    return true;
}

bool decodeArgument(const Value& value, std::int32_t& out) {
    if (!value.isInteger()) return false;
    auto n = value.asInt64();
    if (!n || *n < INT32_MIN || *n > INT32_MAX) return false;
    out = static_cast<std::int32_t>(*n);
    return true;
}

bool decodeArgument(const Value& value, ListStatus& out) {
    const Value::Array* array = value.asArray();
    if (!array || array->size() != 4) return false;
    ListStatus status;
    if (!decodeArgument((*array)[0], status.list)) return false;
    auto rules = unsignedInteger((*array)[1]);
    if (!rules) return false;
    status.ruleCount = *rules;
    const std::string* state = (*array)[2].asString();
    // An integer expiry is refused, not converted; this check is also why asDouble is dereferenced
    // below without a test.
    if (!state || (*array)[3].type() != Value::Type::Real) return false;
    status.state = *state;
    status.expiry = *(*array)[3].asDouble();
    out = std::move(status);
    return true;
}

bool decodeArgument(const Value& value, SharedMemoryRef& out) {
    if (value.isNull()) {
        out.reset();
        return true;
    }
    if (value.type() != Value::Type::Descriptor) return false;
    // Memory that cannot be mapped still decodes, as no memory.
    out = Platform::SharedMemory::map(value);
    return true;
}

std::optional<std::size_t> vectorCount(const Value& value) {
    const Value::Array* array = value.asArray();
    if (!array || array->empty()) return std::nullopt;
    auto count = unsignedInteger(array->front());
    if (!count || *count > kMaxVectorCount) return std::nullopt;
    // A count of 2 needs an array of 3. The vector decoder reserves room by this count, so a huge
    // count with few elements is turned away before anything is allocated. The subtraction cannot
    // wrap, since an empty array has already returned.
    if (array->size() - 1 != *count) return std::nullopt;
    return static_cast<std::size_t>(*count);
}

std::optional<std::uint64_t> messageNumber(const Value& object) {
    const Value* entry = object.find(kMessageKey);
    if (!entry) return std::nullopt;
    return unsignedInteger(*entry);
}

}  // namespace Cloakwise::IPC
