// The deep links that open the password manager app at a given place: from a settings link,
// from parameters, for a sharing group and for setting up the family's sharing group. Built on
// the core library's link builder, whose format the app's link handler reads. Stateless.
#pragma once

#include <map>
#include <string>

#include "Outside/Base/URL.h"

class XJPasswordManagerURL {
public:
    static outside::URL passwordManagerURL();
    static outside::URL passwordManagerURLWithPrefsURL(const outside::URL& prefsURL);
    static outside::URL passwordManagerURLWithParameters(const std::map<std::string, std::string>& parameters);
    static outside::URL passwordManagerURLForSharingGroupWithGroupID(const std::string& groupID);
    static outside::URL passwordManagerURLForKinshareGroupSetup();
    static outside::URL _transformURLIfNecessary(const outside::URL& url) { return url; }
};
