/*
 * Translates between the public large blob and PRF types and the core library's extension
 * containers, for passkey assertion and registration. Constructors and initWithLargeBlobOutput
 * write into a fresh container; the getters build a new value or object from the container on each
 * call, so nothing is cached and a change made through another holder of the same container shows
 * up in the next call. An extension that is absent from the container comes back as nullopt or
 * null, which is distinct from one that is present with a false flag. Static initialisation
 * registers the factories that rebuild the four holders from archives.
 */
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialExtensions.h"

#include "Keystile/Authorization/HZPublicKeyCredentialRequestSupport.h"

// An absent input must stay nullopt: a default operation in its place would look like a request
// for a large blob.
std::optional<HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput> HZPasskeyAssertionCredentialExtensionInput::largeBlob() const {
    if (!core_->largeBlob) return std::nullopt;
    return HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput{core_->largeBlob->operation};
}

// The base's default constructor has already made a new container, so core_ can be written at once
// and no other holder sees it yet.
HZPasskeyAssertionCredentialExtensionInput::HZPasskeyAssertionCredentialExtensionInput(
    std::optional<HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput> largeBlob,
    std::optional<HZAuthorizationPublicKeyCredentialPRFAssertionInput> prf) {
    if (largeBlob) core_->largeBlob = JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob{std::move(largeBlob->operation)};
    // The optional is handed over as it is, so the helper also receives the case of no PRF input.
    keystile::setPrf(*core_, prf);
}

// Reads back what setPrf stored; the registration input uses the same helper on its own container
// type.
std::optional<HZAuthorizationPublicKeyCredentialPRFAssertionInput> HZPasskeyAssertionCredentialExtensionInput::prf() const {
    return keystile::prfOf(*core_);
}

// Each output is copied only if given. The large blob result is a variant, so its alternative,
// read or write, has to be carried over along with its content.
HZPasskeyAssertionCredentialExtensionOutput::HZPasskeyAssertionCredentialExtensionOutput(
    std::optional<HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput> largeBlob,
    std::optional<HZAuthorizationPublicKeyCredentialPRFAssertionOutput> prf) {
    using Core = JWXPublicKeyCredentialAssertionExtensionOutputs;
    if (largeBlob) {
        // Filled in place: building the optional from a temporary variant trips a false
        // maybe-uninitialized warning of g++ 12.
        auto& blob = core_->largeBlob.emplace();
        // get_if yields null for any alternative but Read, and the else branch then takes the
        // result as a Write. A third alternative would make std::get throw
        // std::bad_variant_access, so adding one means adding a branch here.
        if (const auto* read = std::get_if<HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput::Read>(&largeBlob->result))
            blob.result.emplace<Core::LargeBlob::Read>().data = read->data;
        else
            blob.result.emplace<Core::LargeBlob::Write>().success =
                std::get<HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput::Write>(largeBlob->result).success;
    }
    // The members are filled by position: first, then second.
    if (prf) core_->prf = Core::PRF{prf->first, prf->second};
}

std::optional<HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput> HZPasskeyAssertionCredentialExtensionOutput::largeBlob() const {
    if (!core_->largeBlob) return std::nullopt;
    return HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput::fromCore(*core_->largeBlob);
}

std::optional<HZAuthorizationPublicKeyCredentialPRFAssertionOutput> HZPasskeyAssertionCredentialExtensionOutput::prf() const {
    if (!core_->prf) return std::nullopt;
    return HZAuthorizationPublicKeyCredentialPRFAssertionOutput::fromCore(*core_->prf);
}

// Only `required` maps to supportRequired(); any other requirement held by the container is
// reported as preferred.
std::optional<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput> HZPasskeyRegistrationCredentialExtensionInput::largeBlob() const {
    if (!core_->largeBlob) return std::nullopt;
    return core_->largeBlob->supportRequirement == JWXPublicKeyCredentialRegistrationExtensionInputs::LargeBlob::SupportRequirement::required
               ? HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput::supportRequired()
               : HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput::supportPreferred();
}

std::optional<HZAuthorizationPublicKeyCredentialPRFRegistrationInput> HZPasskeyRegistrationCredentialExtensionInput::prf() const {
    return keystile::prfOf(*core_);
}

// A given output is stored even when its flag says unsupported. With isSupported false,
// largeBlob() later returns a value whose flag is false; with nullopt passed in, it returns
// nullopt.
HZPasskeyRegistrationCredentialExtensionOutput::HZPasskeyRegistrationCredentialExtensionOutput(
    std::optional<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutput> largeBlob,
    std::optional<HZAuthorizationPublicKeyCredentialPRFRegistrationOutput> prf) {
    using Core = JWXPublicKeyCredentialRegistrationExtensionOutputs;
    if (largeBlob) core_->largeBlob = Core::LargeBlob{largeBlob->isSupported};
    // Positional again: the support flag comes first, then the two PRF values.
    if (prf) core_->prf = Core::PRF{prf->isSupported, prf->first, prf->second};
}

std::optional<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutput> HZPasskeyRegistrationCredentialExtensionOutput::largeBlob() const {
    if (!core_->largeBlob) return std::nullopt;
    return HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutput{core_->largeBlob->isSupported};
}

std::optional<HZAuthorizationPublicKeyCredentialPRFRegistrationOutput> HZPasskeyRegistrationCredentialExtensionOutput::prf() const {
    if (!core_->prf) return std::nullopt;
    return prfRegistrationOutput(*core_->prf);
}

// Goes through largeBlob(), so the object and value forms cannot disagree on whether there is an
// input.
std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobAssertionInputObject> HZPasskeyAssertionCredentialExtensionInput::largeBlobObject() const {
    const auto value = largeBlob();
    return value ? HZAuthorizationPublicKeyCredentialLargeBlobAssertionInputObject::fromValue(*value) : nullptr;
}

// The result is never null: a null argument, or an output with neither a write nor read data,
// gives a holder of an empty container, whose largeBlobAssertionOutput() is null.
std::shared_ptr<HZPasskeyAssertionCredentialExtensionOutput> HZPasskeyAssertionCredentialExtensionOutput::initWithLargeBlobOutput(
    const std::shared_ptr<const HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutputObject>& largeBlobOutput) {
    using Core = JWXPublicKeyCredentialAssertionExtensionOutputs;
    auto output = std::make_shared<HZPasskeyAssertionCredentialExtensionOutput>();
    // The write is tested first, so an output that reports both a write and read data is stored as
    // a write and its data is dropped. An output that did not write and has no data leaves the
    // large blob unset instead of storing a write with success false.
    if (largeBlobOutput && largeBlobOutput->didWrite()) output->core_->largeBlob.emplace().result.emplace<Core::LargeBlob::Write>().success = true;
    else if (largeBlobOutput && largeBlobOutput->readData())
        output->core_->largeBlob.emplace().result.emplace<Core::LargeBlob::Read>().data = largeBlobOutput->readData();
    return output;
}

// Built straight from the container, without the value form in between.
std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutputObject> HZPasskeyAssertionCredentialExtensionOutput::largeBlobAssertionOutput() const {
    return core_->largeBlob ? HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutputObject::fromCore(*core_->largeBlob) : nullptr;
}

std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInputObject> HZPasskeyRegistrationCredentialExtensionInput::largeBlobObject() const {
    const auto value = largeBlob();
    return value ? HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInputObject::fromValue(*value) : nullptr;
}

// Null gives a holder without a large blob output, while an output that reports no support is
// stored with a false flag; largeBlobRegistrationOutput() keeps the two apart.
std::shared_ptr<HZPasskeyRegistrationCredentialExtensionOutput> HZPasskeyRegistrationCredentialExtensionOutput::initWithLargeBlobOutput(
    const std::shared_ptr<const HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutputObject>& largeBlobOutput) {
    auto output = std::make_shared<HZPasskeyRegistrationCredentialExtensionOutput>();
    if (largeBlobOutput) output->core_->largeBlob = JWXPublicKeyCredentialRegistrationExtensionOutputs::LargeBlob{largeBlobOutput->isSupported()};
    return output;
}

std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutputObject>
HZPasskeyRegistrationCredentialExtensionOutput::largeBlobRegistrationOutput() const {
    return core_->largeBlob ? HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutputObject::_outputWithIsSupported(core_->largeBlob->isSupported)
                            : nullptr;
}

namespace {

// Registers the decoding factory of one holder type. Core must be the container type of that
// Holder, as the decoded container is passed to the holder's constructor.
template <typename Holder, typename Core>
void registerHolder() {
    outside::KeyedArchive::registerClass(std::string(Holder::kClassName),
                                         [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
        // encodeWithCoder writes this key even for a container with no extensions set, so a
        // missing or non-dictionary value is not read as an empty holder but yields null.
        auto value = coder.decodeValue("coreExtensions");
        if (!value || !value->isDictionary()) return nullptr;
        // Should the container come back null, the holder's constructor puts an empty one in its
        // place, so coreExtensions() stays non-null.
        return std::make_shared<Holder>(Core::fromArchivedValue(*value));
    });
}

// Runs once during static initialisation. A new holder type needs its own line here, or its class
// name has no factory to decode it.
const bool passkeyCredentialExtensionsRegistered = [] {
    registerHolder<HZPasskeyAssertionCredentialExtensionInput, JWXPublicKeyCredentialAssertionExtensionInputs>();
    registerHolder<HZPasskeyAssertionCredentialExtensionOutput, JWXPublicKeyCredentialAssertionExtensionOutputs>();
    registerHolder<HZPasskeyRegistrationCredentialExtensionInput, JWXPublicKeyCredentialRegistrationExtensionInputs>();
    registerHolder<HZPasskeyRegistrationCredentialExtensionOutput, JWXPublicKeyCredentialRegistrationExtensionOutputs>();
    return true;
}();

}  // namespace
