#include "Outside/Desktop/AssociatedDomains.h"

#include <array>
#include <cstdlib>
#include <utility>

#include "Outside/Desktop/ApplicationRegistry.h"

namespace outside::desktop {
namespace {

constexpr std::array<std::pair<AssociatedDomainServiceType, std::string_view>, 7> kNames{{
    {AssociatedDomainServiceType::ActivityContinuation, "activitycontinuation"},
    {AssociatedDomainServiceType::AppLinks, "applinks"},
    {AssociatedDomainServiceType::WebCredentials, "webcredentials"},
    {AssociatedDomainServiceType::MessageFilter, "messagefilter"},
    {AssociatedDomainServiceType::SpamReporting, "spamreporting"},
    {AssociatedDomainServiceType::AuthorizationServices, "authsrv"},
    {AssociatedDomainServiceType::AppClips, "appclips"},
}};

std::optional<AssociatedDomainServiceDetails> declaration(const Value& v, const std::string& appID) {
    AssociatedDomainServiceDetails d;
    d.serviceSpecifier.applicationIdentifier = appID;
    if (const auto* text = v.asString()) {
        auto colon = text->find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == text->size()) return std::nullopt;
        d.serviceSpecifier.serviceType = AssociatedDomains::serviceTypeForName(std::string_view(*text).substr(0, colon));
        d.serviceSpecifier.domain = text->substr(colon + 1);
        d.isApproved = true;
        return d;
    }
    if (!v.asDictionary()) return std::nullopt;
    if (const Value* s = v.find("service"); s && s->asString()) {
        d.serviceSpecifier.serviceType = AssociatedDomains::serviceTypeForName(*s->asString());
    }
    if (const Value* s = v.find("domain"); s && s->asString() && !s->asString()->empty()) {
        d.serviceSpecifier.domain = *s->asString();
    }
    if (const Value* a = v.find("approved")) d.isApproved = a->asBool().value_or(false);
    return d;
}

}  // namespace

std::string_view AssociatedDomains::serviceTypeName(AssociatedDomainServiceType type) {
    for (const auto& [t, name] : kNames) {
        if (t == type) return name;
    }
    return "unknown";
}

AssociatedDomainServiceType AssociatedDomains::serviceTypeForName(std::string_view name) {
    for (const auto& [t, n] : kNames) {
        if (n == name) return t;
    }
    return AssociatedDomainServiceType::Unknown;
}

bool AssociatedDomains::isDeveloperModeEnabled() {
    const char* env = std::getenv("LUMORA_ASSOCIATED_DOMAINS_DEVELOPER_MODE");
    return env && std::string_view(env) == "1";
}

Result<std::vector<AssociatedDomainServiceDetails>> AssociatedDomains::serviceDetailsWithServiceSpecifier(
    const AssociatedDomainServiceSpecifier& specifier, const ApplicationRegistry& registry) {
    std::vector<AssociatedDomainServiceDetails> out;
    for (const auto& app : registry.applications()) {
        const auto appID = app.applicationIdentifier();
        if (specifier.applicationIdentifier && *specifier.applicationIdentifier != appID) continue;
        for (const Value& v : app.associatedDomains) {
            auto d = declaration(v, appID);
            if (!d) continue;
            if (specifier.serviceType && d->serviceSpecifier.serviceType != specifier.serviceType) continue;
            if (specifier.domain && d->serviceSpecifier.domain != specifier.domain) continue;
            out.push_back(std::move(*d));
        }
    }
    return out;
}

}  // namespace outside::desktop
