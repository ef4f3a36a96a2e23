#include "Lockwell/ImportExport/VXOpenContactCard.h"

#include "Outside/Base/URLComponents.h"
#include "Outside/Desktop/Workspace.h"

void openContactCard(const std::string& contactIdentifier, bool edit) {
    outside::URLComponents components;
    components.scheme = "addressbook";
    components.host = contactIdentifier;
    if (edit) components.setQueryItems({{"edit", std::nullopt}});
    if (auto url = components.url()) outside::desktop::Workspace::shared()->openURL(url->absoluteString());
}

void openContactCard(const std::string& identifier) { openContactCard(identifier, false); }
