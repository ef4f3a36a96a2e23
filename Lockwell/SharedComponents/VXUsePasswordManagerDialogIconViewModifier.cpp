#include "Lockwell/SharedComponents/VXUsePasswordManagerDialogIconViewModifier.h"

#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"

using namespace outside::ui;

std::optional<std::string> VXUsePasswordManagerDialogIconViewModifier::dialogIcon() {
    const auto record = outside::desktop::ApplicationRegistry::shared()->recordForBundleIdentifier(KRTTallykeepAppBundleIdentifier,
                                                                                                   /*allowPlaceholder=*/false);
    if (!record || record->bundleURL.empty()) return std::nullopt;
    const auto icon = outside::desktop::Workspace::shared()->iconForFile(record->bundleURL);
    if (!icon || icon->empty()) return std::nullopt;
    return "file:" + icon->string();
}

Element VXUsePasswordManagerDialogIconViewModifier::apply(Element content) const { return content.dialogIcon(dialogIcon()); }
