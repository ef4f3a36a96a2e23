// What a web browser may rely on of the passkey and security-key providers and requests when
// it runs the ceremonies of its pages: the factories taking the page's client data and the
// browser-only properties of the requests. Each contract is a concept, so browser code can be
// written against it; the static assertions below keep the library's classes fulfilling them.
// A contract holds both of its forms under one name: the object form (client data as the
// shared `HZPublicKeyCredentialClientDataObject`) and the value form (`HZPublicKeyCredentialClientData`).
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Keystile/Authorization/HZAuthorizationPlatformPublicKeyCredentialProvider.h"
#include "Keystile/Authorization/HZAuthorizationSecurityKeyPublicKeyCredentialProvider.h"

template <typename T>
concept HZAuthorizationWebBrowserPlatformPublicKeyCredentialProvider =
    requires(T provider, std::shared_ptr<HZPublicKeyCredentialClientDataObject> clientData, HZPublicKeyCredentialClientData value,
             std::string name, outside::Data userID, std::int64_t requestStyle) {
        { provider.createCredentialRegistrationRequestWithClientData(clientData, name, userID) };
        { provider.createCredentialRegistrationRequestWithClientData(clientData, name, userID, requestStyle) };
        { provider.createCredentialAssertionRequestWithClientData(clientData) };
        { provider.createCredentialRegistrationRequest(value, name, userID) };
        { provider.createCredentialRegistrationRequest(value, name, userID, requestStyle) };
        { provider.createCredentialAssertionRequest(value) };
    };

template <typename T>
concept HZAuthorizationWebBrowserSecurityKeyPublicKeyCredentialProvider =
    requires(T provider, std::shared_ptr<HZPublicKeyCredentialClientDataObject> clientData, HZPublicKeyCredentialClientData value,
             std::string displayName, std::string name, outside::Data userID) {
        { provider.createCredentialRegistrationRequestWithClientData(clientData, displayName, name, userID) };
        { provider.createCredentialAssertionRequestWithClientData(clientData) };
        { provider.createCredentialRegistrationRequest(value, displayName, name, userID) };
        { provider.createCredentialAssertionRequest(value) };
    };

// The client data a request was made with (read-only), in both forms.
template <typename T>
concept HZAuthorizationWebBrowserRequestWithClientData = requires(const T request) {
    { request.clientDataObject() } -> std::convertible_to<std::shared_ptr<HZPublicKeyCredentialClientDataObject>>;
    { request.clientData() } -> std::same_as<std::optional<HZPublicKeyCredentialClientData>>;
};

template <typename T>
concept HZAuthorizationWebBrowserPlatformPublicKeyCredentialAssertionRequest =
    HZAuthorizationWebBrowserRequestWithClientData<T> && requires(T request, bool show) {
        { request.shouldShowHybridTransport() } -> std::same_as<bool>;
        request.setShouldShowHybridTransport(show);
    };

template <typename T>
concept HZAuthorizationWebBrowserPlatformPublicKeyCredentialRegistrationRequest =
    HZAuthorizationWebBrowserRequestWithClientData<T> && requires(T request, bool show) {
        { request.shouldShowHybridTransport() } -> std::same_as<bool>;
        request.setShouldShowHybridTransport(show);
        request.setExcludedCredentials(request.excludedCredentials());
    };

template <typename T>
concept HZAuthorizationWebBrowserSecurityKeyPublicKeyCredentialAssertionRequest = HZAuthorizationWebBrowserRequestWithClientData<T>;

template <typename T>
concept HZAuthorizationWebBrowserSecurityKeyPublicKeyCredentialRegistrationRequest = HZAuthorizationWebBrowserRequestWithClientData<T>;

// A request the browser may hand a local-authentication context it already has (or null).
template <typename T>
concept HZAuthorizationWebBrowserExternallyAuthenticatableRequest = requires(T request) {
    request.setAuthenticatedContext(request.authenticatedContext());
    request.setAuthenticatedContext(nullptr);
};

static_assert(HZAuthorizationWebBrowserPlatformPublicKeyCredentialProvider<HZAuthorizationPlatformPublicKeyCredentialProvider>);
static_assert(HZAuthorizationWebBrowserSecurityKeyPublicKeyCredentialProvider<HZAuthorizationSecurityKeyPublicKeyCredentialProvider>);
static_assert(HZAuthorizationWebBrowserPlatformPublicKeyCredentialAssertionRequest<HZAuthorizationPlatformPublicKeyCredentialAssertionRequest>);
static_assert(
    HZAuthorizationWebBrowserPlatformPublicKeyCredentialRegistrationRequest<HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest>);
static_assert(
    HZAuthorizationWebBrowserSecurityKeyPublicKeyCredentialAssertionRequest<HZAuthorizationSecurityKeyPublicKeyCredentialAssertionRequest>);
static_assert(HZAuthorizationWebBrowserSecurityKeyPublicKeyCredentialRegistrationRequest<
              HZAuthorizationSecurityKeyPublicKeyCredentialRegistrationRequest>);
static_assert(HZAuthorizationWebBrowserExternallyAuthenticatableRequest<HZAuthorizationPlatformPublicKeyCredentialAssertionRequest>);
