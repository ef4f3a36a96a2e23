// The pseudo-random function extension of passkeys in its three forms: the core library's
// (what requests and credentials store), the typed values of the public interface, and the
// object forms for callers of the object interface (the requests' and results' prfObject
// accessors). The conversions between them copy
// every byte unchanged (salts, credential identifiers, secrets; empty bytes stay present),
// keep absence as absence, and keep a per-credential map present, with exactly its keys, even
// when empty. None fails; none changes its source.
//
// The object forms carry the names of their value forms with "Object" added where the two
// would otherwise share one name; the salt pair object is
// HZAuthorizationPublicKeyCredentialPRFAssertionInputValues.
//
// Stateless; any thread. Input objects are immutable once made; the outputs' fields may be
// reassigned by their holder, without locking.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialPRF.h"

class HZAuthorizationPublicKeyCredentialPRFAssertionInputValues {
public:
    HZAuthorizationPublicKeyCredentialPRFAssertionInputValues(outside::Data saltInput1, std::optional<outside::Data> saltInput2)
        : saltInput1_(std::move(saltInput1)), saltInput2_(std::move(saltInput2)) {}
    static std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFAssertionInputValues> initWithSaltInput1(
        outside::Data saltInput1, std::optional<outside::Data> saltInput2) {
        return std::make_shared<const HZAuthorizationPublicKeyCredentialPRFAssertionInputValues>(std::move(saltInput1), std::move(saltInput2));
    }
    const outside::Data& saltInput1() const { return saltInput1_; }
    const std::optional<outside::Data>& saltInput2() const { return saltInput2_; }
    JWXPublicKeyCredentialAssertionExtensionInputs::PRF::InputValues toCore() const { return {saltInput1_, saltInput2_}; }

private:
    outside::Data saltInput1_;
    std::optional<outside::Data> saltInput2_;
};
using HZPRFInputValuesObjectRef = std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFAssertionInputValues>;

class HZAuthorizationPublicKeyCredentialPRFAssertionInputObject {
public:
    using PerCredential = std::map<outside::Data, HZPRFInputValuesObjectRef>;
    HZAuthorizationPublicKeyCredentialPRFAssertionInputObject(HZPRFInputValuesObjectRef inputValues, std::optional<PerCredential> perCredentialInputValues)
        : inputValues_(std::move(inputValues)), perCredentialInputValues_(std::move(perCredentialInputValues)) {}
    static std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFAssertionInputObject> initWithInputValues(
        HZPRFInputValuesObjectRef inputValues, std::optional<PerCredential> perCredentialInputValues) {
        return std::make_shared<const HZAuthorizationPublicKeyCredentialPRFAssertionInputObject>(std::move(inputValues),
                                                                                                  std::move(perCredentialInputValues));
    }
    JWXPublicKeyCredentialAssertionExtensionInputs::PRF toCore() const;
    // Null when absent.
    const HZPRFInputValuesObjectRef& inputValues() const { return inputValues_; }
    const std::optional<PerCredential>& perCredentialInputValues() const { return perCredentialInputValues_; }

private:
    HZPRFInputValuesObjectRef inputValues_;
    std::optional<PerCredential> perCredentialInputValues_;
};

class HZAuthorizationPublicKeyCredentialPRFRegistrationInputObject {
public:
    HZAuthorizationPublicKeyCredentialPRFRegistrationInputObject(bool shouldCheckForSupport, HZPRFInputValuesObjectRef inputValues)
        : shouldCheckForSupport_(shouldCheckForSupport), inputValues_(std::move(inputValues)) {}
    // Always checks for support, with the input values (null allowed) evaluated at once.
    static std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFRegistrationInputObject> initWithInputValues(HZPRFInputValuesObjectRef inputValues) {
        return std::make_shared<const HZAuthorizationPublicKeyCredentialPRFRegistrationInputObject>(true, std::move(inputValues));
    }
    static std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFRegistrationInputObject> checkForSupport() { return initWithInputValues(nullptr); }
    // Never carries per-credential input values.
    JWXPublicKeyCredentialRegistrationExtensionInputs::PRF toCore() const;
    bool shouldCheckForSupport() const { return shouldCheckForSupport_; }
    const HZPRFInputValuesObjectRef& inputValues() const { return inputValues_; }

private:
    bool shouldCheckForSupport_;
    HZPRFInputValuesObjectRef inputValues_;
};

// The keys' raw bytes.
class HZAuthorizationPublicKeyCredentialPRFAssertionOutputObject {
public:
    HZAuthorizationPublicKeyCredentialPRFAssertionOutputObject(outside::Data first, std::optional<outside::Data> second)
        : first_(std::move(first)), second_(std::move(second)) {}
    static std::shared_ptr<HZAuthorizationPublicKeyCredentialPRFAssertionOutputObject> initWithFirst(outside::Data first,
                                                                                                   std::optional<outside::Data> second) {
        return std::make_shared<HZAuthorizationPublicKeyCredentialPRFAssertionOutputObject>(std::move(first), std::move(second));
    }
    const outside::Data& first() const { return first_; }
    void setFirst(outside::Data v) { first_ = std::move(v); }
    const std::optional<outside::Data>& second() const { return second_; }
    void setSecond(std::optional<outside::Data> v) { second_ = std::move(v); }

private:
    outside::Data first_;
    std::optional<outside::Data> second_;
};

class HZAuthorizationPublicKeyCredentialPRFRegistrationOutputObject {
public:
    HZAuthorizationPublicKeyCredentialPRFRegistrationOutputObject(bool isSupported, std::optional<outside::Data> first, std::optional<outside::Data> second)
        : isSupported_(isSupported), first_(std::move(first)), second_(std::move(second)) {}
    static std::shared_ptr<HZAuthorizationPublicKeyCredentialPRFRegistrationOutputObject> initWithIsSupported(
        bool isSupported, std::optional<outside::Data> first, std::optional<outside::Data> second) {
        return std::make_shared<HZAuthorizationPublicKeyCredentialPRFRegistrationOutputObject>(isSupported, std::move(first), std::move(second));
    }
    bool isSupported() const { return isSupported_; }
    void setIsSupported(bool v) { isSupported_ = v; }
    const std::optional<outside::Data>& first() const { return first_; }
    void setFirst(std::optional<outside::Data> v) { first_ = std::move(v); }
    const std::optional<outside::Data>& second() const { return second_; }
    void setSecond(std::optional<outside::Data> v) { second_ = std::move(v); }

private:
    bool isSupported_;
    std::optional<outside::Data> first_;
    std::optional<outside::Data> second_;
};

HZAuthorizationPublicKeyCredentialPRFAssertionInput prfAssertionInput(const JWXPublicKeyCredentialAssertionExtensionInputs::PRF& core);
JWXPublicKeyCredentialAssertionExtensionInputs::PRF corePRFAssertionInput(const HZAuthorizationPublicKeyCredentialPRFAssertionInput& value);
std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFAssertionInputObject> prfAssertionInputObject(
    const HZAuthorizationPublicKeyCredentialPRFAssertionInput& value);
JWXPublicKeyCredentialAssertionExtensionInputs::PRF corePRFAssertionInput(const HZAuthorizationPublicKeyCredentialPRFAssertionInputObject& object);
// Never carries per-credential input values.
JWXPublicKeyCredentialRegistrationExtensionInputs::PRF corePRFRegistrationInput(const HZAuthorizationPublicKeyCredentialPRFRegistrationInputObject& object);
// A first secret makes the output supported whatever the core says; without one, a second
// secret is dropped.
HZAuthorizationPublicKeyCredentialPRFRegistrationOutput prfRegistrationOutput(const JWXPublicKeyCredentialRegistrationExtensionOutputs::PRF& core);
std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFRegistrationOutputObject> prfRegistrationOutputObject(
    const HZAuthorizationPublicKeyCredentialPRFRegistrationOutput& value);
std::shared_ptr<HZAuthorizationPublicKeyCredentialPRFAssertionOutputObject> prfAssertionOutputObject(
    const HZAuthorizationPublicKeyCredentialPRFAssertionOutput& value);
// The registration input's object form, for the requests' object accessors.
std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFRegistrationInputObject> prfRegistrationInputObject(
    const HZAuthorizationPublicKeyCredentialPRFRegistrationInput& value);

static_assert(PinhallowConvertible<HZAuthorizationPublicKeyCredentialPRFAssertionInputValues>);
static_assert(PinhallowConvertible<HZAuthorizationPublicKeyCredentialPRFAssertionInputObject>);
static_assert(PinhallowConvertible<HZAuthorizationPublicKeyCredentialPRFRegistrationInputObject>);
