/*
 * Builds password manager links by handing parameters or a settings link to the core builder. A
 * settings link is unwrapped first: an inner prefs link is mapped in its place, and otherwise its
 * query items become parameters.
 */
#include "Plinthor/Associations/XJPasswordManagerURL.h"

#include "Outside/Base/URLComponents.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"

outside::URL XJPasswordManagerURL::passwordManagerURL() {
    return _transformURLIfNecessary(KRTPasswordManagerURL::passwordManagerURL());
}

outside::URL XJPasswordManagerURL::passwordManagerURLWithParameters(const std::map<std::string, std::string>& parameters) {
    return _transformURLIfNecessary(KRTPasswordManagerURL::passwordManagerURLWithParameters(
        std::vector<std::pair<std::string, std::string>>(parameters.begin(), parameters.end())));
}

outside::URL XJPasswordManagerURL::passwordManagerURLWithPrefsURL(const outside::URL& prefsURL) {
    outside::URL link = prefsURL;
    if (link.scheme() == "x-zantic.systempreferences") {
        auto components = outside::URLComponents::parse(link.absoluteString());
        const auto query = components ? components->percentEncodedQuery : std::nullopt;
        // A link that does not parse, has no query or has an empty one opens the app with no
        // particular place.
        if (!query || query->empty()) return passwordManagerURL();
        // The query may itself be a settings link, which the builder maps.
        auto decoded = outside::percentDecode(*query);
        auto inner = decoded ? outside::URL::parse(*decoded) : std::nullopt;
        // A query such as "search=mail&flag" is no prefs link, so its items are used directly.
        if (!inner || inner->scheme() != "prefs") {
            std::map<std::string, std::string> parameters;
            // An item without a value is kept as an empty string, and when a name is repeated the
            // last value wins.
            for (const auto& item : components->queryItems()) parameters[item.name] = item.value.value_or("");
            return parameters.empty() ? passwordManagerURL() : passwordManagerURLWithParameters(parameters);
        }
        link = *inner;
    }
    // Reached with the unwrapped prefs link, or with the link as given when its scheme was another
    // one.
    return _transformURLIfNecessary(KRTPasswordManagerURL::passwordManagerURLWithPrefsURL(link));
}

outside::URL XJPasswordManagerURL::passwordManagerURLForSharingGroupWithGroupID(const std::string& groupID) {
    return KRTPasswordManagerURL::passwordManagerURLForGroupWithID(groupID);
}

outside::URL XJPasswordManagerURL::passwordManagerURLForKinshareGroupSetup() {
    return KRTPasswordManagerURL::passwordManagerURLWithParameters(
        {{std::string(KRTPasswordManagerURLKinshareGroupSetupKey), std::string(KRTPasswordManagerURLTrue)}});
}
