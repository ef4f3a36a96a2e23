/*
 * Converts a credential descriptor to and from a dictionary holding its identifier and optional
 * transports. That dictionary is the common form: the keyed encoder takes its transports from it,
 * and the registered factory gathers the coder's entries into one so that fromArchivedValue
 * applies the same checks to a standalone descriptor as to one nested in an options list.
 */
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialDescriptor.h"

using outside::Value;

void JWXPublicKeyCredentialDescriptor::encodeWithCoder(outside::KeyedArchiver& coder) const {
    // Kept in a local because t below points into it.
    const Value v = archivedValue();
    coder.encodeData("credentialID", credentialID_);
    if (const Value* t = v.find("transports")) coder.encodeValue("transports", *t);
}

Value JWXPublicKeyCredentialDescriptor::archivedValue() const {
    Value::Dictionary d{{"credentialID", Value(credentialID_)}};
    if (transports_) {
        Value::Array list;
        for (const auto& t : *transports_) list.emplace_back(t);
        d.emplace("transports", Value(std::move(list)));
    }
    return Value(std::move(d));
}

// Returns null without a credentialID of data type, so callers must check the result before using
// it.
std::shared_ptr<JWXPublicKeyCredentialDescriptor> JWXPublicKeyCredentialDescriptor::fromArchivedValue(const Value& value) {
    const Value* id = value.find("credentialID");
    if (id == nullptr || id->asData() == nullptr) return nullptr;
    std::optional<std::vector<std::string>> transports;
    if (const Value* t = value.find("transports"); t != nullptr && t->asArray() != nullptr) {
        // Engaged before the loop, so an empty stored array reads back as an empty list, distinct
        // from no transports at all.
        transports.emplace();
        for (const Value& s : *t->asArray()) {
            if (s.asString() == nullptr) {
                // One entry that is not a string discards the whole list: "usb" followed by a
                // number gives absent transports, not a list of just "usb".
                transports.reset();
                break;
            }
            transports->push_back(*s.asString());
        }
    }
    return std::make_shared<JWXPublicKeyCredentialDescriptor>(*id->asData(), std::move(transports));
}

namespace {

const bool publicKeyCredentialDescriptorRegistered = [] {
    outside::KeyedArchive::registerClass(std::string(JWXPublicKeyCredentialDescriptor::kClassName),
                                         [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
        Value::Dictionary d;
        if (auto id = coder.decodeData("credentialID")) d.emplace("credentialID", Value(std::move(*id)));
        if (auto t = coder.decodeValue("transports")) d.emplace("transports", std::move(*t));
        return JWXPublicKeyCredentialDescriptor::fromArchivedValue(Value(std::move(d)));
    });
    return true;
}();

}  // namespace
