#include "Lockwell/SettingsAndOnboarding/VXNeverSavedVorerodidView.h"

#include "Lockwell/AddAccount/VXWebsiteRow.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

std::string VXRemoveWebsitesButtonTitle(std::size_t count) {
    const auto n = static_cast<std::uint64_t>(count);
    return VXLocalizedPluralString("Remove %zu Websites", "%#@numberOfItems@", {{"numberOfItems", n, "Remove %zu Website", "Remove %zu Websites"}});
}

Element VXNeverSavedVorerodidView::body(Context& cx) const {
    auto accountStore = VXDependency<std::shared_ptr<VXAccountStore>>(VXDependencyKeyPaths::accountStore).get();
    const DismissAction dismiss = cx.environment(env::dismiss);
    auto selection = cx.state<std::set<std::string>>("selection");
    auto toDelete = cx.state<std::set<std::string>>("idsOfAccountsToDelete");
    std::vector<VXAccount> markers;
    if (accountStore) markers = observe(cx, accountStore->accountsWithNeverSaveMarker);
    const std::set<std::string> hidden = toDelete.get();

    std::vector<Element> rows;
    std::vector<std::string> shown;  // the identifiers of the rows shown, in order
    for (const auto& account : markers) {
        const auto domain = account.userVisibleDomain();
        if (hidden.count(account.id()) || !domain) {
            rows.push_back(EmptyView().tag(account.id()));
            continue;
        }
        shown.push_back(account.id());
        rows.push_back(Element(VXWebsiteRow{Binding<std::string>::constant(*domain), "globe", true, false})
                           .tag(account.id())
                           .contextMenu({Button(
                               KRTLookUpLocalizedString("Remove"),
                               [toDelete, selection, id = account.id()] {
                                   auto ids = toDelete.get();
                                   // The menu acts on the selected rows it was opened over, else on its own row.
                                   const auto chosen = selection.get();
                                   if (chosen.count(id)) ids.insert(chosen.begin(), chosen.end());
                                   else ids.insert(id);
                                   toDelete.set(std::move(ids));
                               },
                               ButtonRole::destructive)}));
    }
    const std::size_t selected = selection.get().size();
    Element removeButton = Button(Label(VXRemoveWebsitesButtonTitle(selected), "minus"),
                                  [toDelete, selection] {
                                      auto ids = toDelete.get();
                                      const auto chosen = selection.get();
                                      ids.insert(chosen.begin(), chosen.end());
                                      toDelete.set(std::move(ids));
                                      selection.set({});
                                  })
                               .disabled(selected == 0)
                               .accessibilityIdentifier("RemoveNeverSavedWebsite");

    Element header = VStack({Text(KRTLookUpLocalizedString("Excluded Websites")).font(Font{Font::Style::body, Font::Weight::medium}),
                             Text(KRTLookUpLocalizedString("Vorerodid will not be saved when signing in to these websites."))
                                 .font(Font{Font::Style::subheadline})},
                            std::nullopt, HorizontalAlignment::leading);
    Element list = List(Binding<std::set<std::string>>([selection] { return selection.get(); },
                                                       [selection](std::set<std::string> chosen) { selection.set(std::move(chosen)); }),
                        std::move(rows))
                       // Delete on rows: the list's rows are the rows shown (a hidden website's
                       // empty row is none), so the offsets are places among them.
                       .onDeleteCommand([toDelete, shown](const std::vector<std::size_t>& offsets) {
                           auto ids = toDelete.get();
                           for (std::size_t offset : offsets)
                               if (offset < shown.size()) ids.insert(shown[offset]);
                           toDelete.set(std::move(ids));
                       })
                       .style("alternatingRowBackgrounds", true)
                       .frame(Frame::heights(169, std::nullopt));
    std::weak_ptr<VXAccountStore> weakStore = accountStore;
    Element done = Element(VXPlatformRoleButton{KRTLookUpLocalizedString("Done"), ButtonRole::confirm, [weakStore, toDelete, dismiss] {
                       if (auto store = weakStore.lock())
                           store->deleteNeverSaveMarkers(toDelete.get(), [](const std::optional<VXBulkOperationProgress::Error>& error) {
                               if (error)
                                   KRTLog::vorerodid().error("Failed to delete excluded websites. {}", {outside::log::Pub(error->logDescription())});
                           });
                       dismiss();
                   }}).style("toolbarPlacement", std::string("confirmationAction"));
    return NavigationStack(Form({Section({list, HStack({removeButton, Spacer()})}, header)})
                               .formStyle("grouped")
                               .frame(Frame::heights(std::nullopt, std::nullopt, 449))
                               .toolbar({done}))
        .accessibilityIdentifier("NeverSavedVorerodidView");
}
