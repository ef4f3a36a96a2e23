// Archived forms of the four extension containers. Each is a dictionary; members that do not
// read back with their expected types are left absent rather than failing the whole archive,
// since extensions are optional by nature.
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionInputs.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionOutputs.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialRegistrationExtensionInputs.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialRegistrationExtensionOutputs.h"

using outside::Data;
using outside::Value;
using InputValues = JWXPublicKeyCredentialAssertionExtensionInputs::PRF::InputValues;
using PerCredential = std::map<Data, InputValues>;

namespace {

// A missing key and a value of another type look the same to the caller: both give nullopt. The
// bytes are copied out, so the result does not depend on the lifetime of v.
std::optional<Data> dataAt(const Value& v, std::string_view key) {
    const Value* found = v.find(key);
    if (found == nullptr || found->asData() == nullptr) return std::nullopt;
    return *found->asData();
}

// The fallback is left to the caller, because the readers below disagree: a missing
// shouldCheckForSupport counts as true and a missing isSupported as false, while a large blob
// write without success is rejected.
std::optional<bool> boolAt(const Value& v, std::string_view key) {
    const Value* found = v.find(key);
    return found == nullptr ? std::nullopt : found->asBool();
}

// Stores the raw inputs, not the results of salt1() and salt2(). Those hash on demand after
// unarchiving, so storing hashed salts here would get them hashed twice.
Value saltsValue(const InputValues& salts) {
    Value::Dictionary d{{"saltInput1", Value(salts.saltInput1)}};
    if (salts.saltInput2) d.emplace("saltInput2", Value(*salts.saltInput2));
    return Value(std::move(d));
}

// The first input is mandatory. A dictionary holding only saltInput2 yields nullopt, while one
// holding only saltInput1 yields values with an absent second input.
std::optional<InputValues> saltsFrom(const Value* v) {
    if (v == nullptr) return std::nullopt;
    auto first = dataAt(*v, "saltInput1");
    if (!first) return std::nullopt;
    return InputValues{std::move(*first), dataAt(*v, "saltInput2")};
}

// Credential identifiers are raw bytes, so the map is written as an array of dictionaries, each
// carrying its identifier as a member.
Value perCredentialValue(const PerCredential& map) {
    Value::Array entries;
    for (const auto& [credentialID, salts] : map) {
        Value entry = saltsValue(salts);
        // Sits beside the salt members instead of wrapping them, which lets perCredentialFrom hand
        // the same entry to saltsFrom.
        entry["credentialID"] = Value(credentialID);
        entries.push_back(std::move(entry));
    }
    return Value(std::move(entries));
}

// Entries lacking an identifier or a first salt input are skipped one by one: three entries with
// one damaged give a map of two. An empty array gives an engaged, empty map; only a missing or
// non-array value gives nullopt.
std::optional<PerCredential> perCredentialFrom(const Value* v) {
    if (v == nullptr || v->asArray() == nullptr) return std::nullopt;
    PerCredential map;
    for (const Value& entry : *v->asArray()) {
        auto credentialID = dataAt(entry, "credentialID");
        auto salts = saltsFrom(&entry);
        // emplace does not overwrite, so if an identifier occurs twice the earlier entry stays.
        if (credentialID && salts) map.emplace(std::move(*credentialID), std::move(*salts));
    }
    return map;
}

Value keyValue(const JWXSymmetricKey& key) { return Value(Data(key.begin(), key.end())); }

// Inverse of keyValue: the stored bytes are copied into a new key buffer.
std::optional<JWXSymmetricKey> keyAt(const Value& v, std::string_view key) {
    auto bytes = dataAt(v, key);
    if (!bytes) return std::nullopt;
    return JWXSymmetricKey(bytes->begin(), bytes->end());
}

}  // namespace

// Absent extensions leave no key behind, so an object without any becomes an empty dictionary.
Value JWXPublicKeyCredentialAssertionExtensionInputs::archivedValue() const {
    Value::Dictionary d;
    if (prf) {
        Value::Dictionary p;
        if (prf->inputValues) p.emplace("inputValues", saltsValue(*prf->inputValues));
        if (prf->perCredentialInputValues) p.emplace("perCredentialInputValues", perCredentialValue(*prf->perCredentialInputValues));
        // Written even when p is empty, so a PRF request with no salts survives the round trip as
        // present.
        d.emplace("prf", Value(std::move(p)));
    }
    if (largeBlob) {
        // The variant's alternative is stored as a word under "operation", and fromArchivedValue
        // picks the alternative by that word. Only a write carries "data".
        if (const auto* write = std::get_if<LargeBlob::Write>(&largeBlob->operation))
            d.emplace("largeBlob", Value(Value::Dictionary{{"operation", Value("write")}, {"data", Value(write->data)}}));
        else
            d.emplace("largeBlob", Value(Value::Dictionary{{"operation", Value("read")}}));
    }
    return Value(std::move(d));
}

// The result is never null. Unreadable extensions just stay absent, so callers can use the object
// without a check.
std::shared_ptr<JWXPublicKeyCredentialAssertionExtensionInputs>
JWXPublicKeyCredentialAssertionExtensionInputs::fromArchivedValue(const Value& value) {
    auto inputs = std::make_shared<JWXPublicKeyCredentialAssertionExtensionInputs>();
    // Any dictionary under "prf" makes the extension present, even if neither of its members can
    // be read.
    if (const Value* p = value.find("prf"); p != nullptr && p->isDictionary())
        inputs->prf = PRF{saltsFrom(p->find("inputValues")), perCredentialFrom(p->find("perCredentialInputValues"))};
    if (const Value* b = value.find("largeBlob"); b != nullptr && b->isDictionary()) {
        const Value* operation = b->find("operation");
        const std::string* name = operation != nullptr ? operation->asString() : nullptr;
        if (name != nullptr && *name == "read") inputs->largeBlob = LargeBlob{LargeBlob::Read{}};
        // A write needs its bytes: "write" without readable data leaves largeBlob absent instead
        // of becoming a write of zero bytes. An empty but present data value is still a valid
        // write.
        if (auto data = dataAt(*b, "data"); name != nullptr && *name == "write" && data)
            inputs->largeBlob = LargeBlob{LargeBlob::Write{std::move(*data)}};
    }
    return inputs;
}

Value JWXPublicKeyCredentialRegistrationExtensionInputs::archivedValue() const {
    Value::Dictionary d;
    if (prf) {
        // The flag is written in both states, so the reader's default applies only when the entry
        // is missing or not a boolean.
        Value::Dictionary p{{"shouldCheckForSupport", Value(prf->shouldCheckForSupport)}};
        if (prf->inputValues) p.emplace("inputValues", saltsValue(*prf->inputValues));
        if (prf->perCredentialInputValues) p.emplace("perCredentialInputValues", perCredentialValue(*prf->perCredentialInputValues));
        d.emplace("prf", Value(std::move(p)));
    }
    // The requirement is stored as a word, not as the enumerator's number, so reordering the enum
    // does not affect existing archives. The reader accepts exactly these two spellings.
    if (largeBlob)
        d.emplace("largeBlob", Value(Value::Dictionary{
            {"supportRequirement", Value(largeBlob->supportRequirement == LargeBlob::SupportRequirement::required ? "required" : "preferred")}}));
    return Value(std::move(d));
}

std::shared_ptr<JWXPublicKeyCredentialRegistrationExtensionInputs>
JWXPublicKeyCredentialRegistrationExtensionInputs::fromArchivedValue(const Value& value) {
    auto inputs = std::make_shared<JWXPublicKeyCredentialRegistrationExtensionInputs>();
    // The initialiser follows the member order of the registration PRF: flag, common inputs,
    // per-credential inputs. Reordering that struct's members means reordering this line.
    if (const Value* p = value.find("prf"); p != nullptr && p->isDictionary())
        inputs->prf = PRF{boolAt(*p, "shouldCheckForSupport").value_or(true), saltsFrom(p->find("inputValues")),
                          perCredentialFrom(p->find("perCredentialInputValues"))};
    if (const Value* b = value.find("largeBlob"); b != nullptr && b->isDictionary()) {
        const Value* requirement = b->find("supportRequirement");
        const std::string* name = requirement != nullptr ? requirement->asString() : nullptr;
        // Any other word leaves largeBlob absent; it is not treated as "preferred".
        if (name != nullptr && (*name == "required" || *name == "preferred"))
            inputs->largeBlob = LargeBlob{*name == "required" ? LargeBlob::SupportRequirement::required
                                                              : LargeBlob::SupportRequirement::preferred};
    }
    return inputs;
}

Value JWXPublicKeyCredentialAssertionExtensionOutputs::archivedValue() const {
    Value::Dictionary d;
    if (prf) {
        // secret1 is a plain member here, so a PRF output has it whenever the output exists; only
        // secret2 is conditional.
        Value::Dictionary p{{"secret1", keyValue(prf->secret1)}};
        if (prf->secret2) p.emplace("secret2", keyValue(*prf->secret2));
        d.emplace("prf", Value(std::move(p)));
    }
    if (largeBlob) {
        if (const auto* read = std::get_if<LargeBlob::Read>(&largeBlob->result)) {
            Value::Dictionary b{{"result", Value("read")}};
            // A read that found no blob is stored as "read" without data, which keeps it apart
            // from a read that returned zero bytes.
            if (read->data) b.emplace("data", Value(*read->data));
            d.emplace("largeBlob", Value(std::move(b)));
        } else {
            d.emplace("largeBlob", Value(Value::Dictionary{
                {"result", Value("write")}, {"success", Value(std::get<LargeBlob::Write>(largeBlob->result).success)}}));
        }
    }
    return Value(std::move(d));
}

std::shared_ptr<JWXPublicKeyCredentialAssertionExtensionOutputs>
JWXPublicKeyCredentialAssertionExtensionOutputs::fromArchivedValue(const Value& value) {
    auto outputs = std::make_shared<JWXPublicKeyCredentialAssertionExtensionOutputs>();
    if (const Value* p = value.find("prf"); p != nullptr && p->isDictionary()) {
        // Without secret1 there is no PRF output, so a secret2 on its own is ignored.
        if (auto first = keyAt(*p, "secret1")) outputs->prf = PRF{std::move(*first), keyAt(*p, "secret2")};
    }
    if (const Value* b = value.find("largeBlob"); b != nullptr && b->isDictionary()) {
        const Value* result = b->find("result");
        const std::string* name = result != nullptr ? result->asString() : nullptr;
        // Missing data is a legitimate read result, so the blob output is created either way.
        if (name != nullptr && *name == "read") outputs->largeBlob = LargeBlob{LargeBlob::Read{dataAt(*b, "data")}};
        // A write has no such neutral case: without a boolean "success" the output stays absent,
        // so a damaged entry is not reported as a failed write.
        if (auto success = boolAt(*b, "success"); name != nullptr && *name == "write" && success)
            outputs->largeBlob = LargeBlob{LargeBlob::Write{*success}};
    }
    return outputs;
}

// Unlike the assertion outputs, both secrets are optional here, and support can be reported
// without either of them.
Value JWXPublicKeyCredentialRegistrationExtensionOutputs::archivedValue() const {
    Value::Dictionary d;
    if (prf) {
        Value::Dictionary p{{"isSupported", Value(prf->isSupported)}};
        if (prf->secret1) p.emplace("secret1", keyValue(*prf->secret1));
        if (prf->secret2) p.emplace("secret2", keyValue(*prf->secret2));
        d.emplace("prf", Value(std::move(p)));
    }
    if (largeBlob) d.emplace("largeBlob", Value(Value::Dictionary{{"isSupported", Value(largeBlob->isSupported)}}));
    return Value(std::move(d));
}

std::shared_ptr<JWXPublicKeyCredentialRegistrationExtensionOutputs>
JWXPublicKeyCredentialRegistrationExtensionOutputs::fromArchivedValue(const Value& value) {
    auto outputs = std::make_shared<JWXPublicKeyCredentialRegistrationExtensionOutputs>();
    // The two secrets are read independently, so either may be present alone. An unreadable flag
    // counts as unsupported, but the output itself remains present.
    if (const Value* p = value.find("prf"); p != nullptr && p->isDictionary())
        outputs->prf = PRF{boolAt(*p, "isSupported").value_or(false), keyAt(*p, "secret1"), keyAt(*p, "secret2")};
    // Presence depends on the dictionary alone: an empty one reads back as present and
    // unsupported.
    if (const Value* b = value.find("largeBlob"); b != nullptr && b->isDictionary())
        outputs->largeBlob = LargeBlob{boolAt(*b, "isSupported").value_or(false)};
    return outputs;
}
