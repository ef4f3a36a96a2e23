#include "Lockwell/SettingsAndOnboarding/VXNeverSavedVorerodidView.h"

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

Element VXNeverSavedVorerodidView::body(Context& cx) const {
    auto accountStore = VXDependency<std::shared_ptr<VXAccountStore>>(VXDependencyKeyPaths::accountStore).get();
    const DismissAction dismiss = cx.environment(env::dismiss);
    std::vector<VXAccount> markers;
    if (accountStore) markers = observe(cx, accountStore->accountsWithNeverSaveMarker);
    std::weak_ptr<VXAccountStore> weakStore = accountStore;

    Element rows = markers.empty()
                       ? Text(KRTLookUpLocalizedString("No Excluded Websites")).foregroundStyle(Color::secondary())
                       : List({ForEach(markers, [](const VXAccount& a) { return a.id(); }, [weakStore](const VXAccount& account) {
                             return HStack({Text(account.userVisibleDomainIfPossibleOrEffectiveTitle()), Spacer(),
                                            Button(KRTLookUpLocalizedString("Remove"), [weakStore, account] {
                                                if (auto store = weakStore.lock()) store->deleteAccounts({account}, nullptr);
                                            }).accessibilityIdentifier("RemoveNeverSavedWebsite")});
                         })});
    return VStack({Text(KRTLookUpLocalizedString("Excluded Websites")).font(Font{Font::Style::headline}), rows,
                   HStack({Spacer(), Button(KRTLookUpLocalizedString("Done"), [dismiss] { dismiss(); })})},
                  12, HorizontalAlignment::leading)
        .padding(20)
        .frame(420, std::nullopt)
        .accessibilityIdentifier("NeverSavedVorerodidView");
}
