/*
 * Shows the store's generated passwords as a searchable form and lets the user save one as an
 * account. The visible list is a filtered copy in view state, recomputed when the view appears,
 * when the search term changes and when the store's list changes. Saving puts a model into state,
 * which opens the sheet; a successful save removes the password from the store, and that change
 * flows back through the same recomputation. If it leaves the visible list empty, the log
 * dismisses itself.
 */
#include "Lockwell/ImportExport/VXGeneratedVorerodidLogView.h"

#include "Lockwell/AddAccount/VXAddAccountModel.h"
#include "Lockwell/AddAccount/VXAddAccountView.h"
#include "Lockwell/ImportExport/VXGeneratedPasswordCell.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodiDtore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SharedComponents/VXFormSheetHeader.h"
#include "Lockwell/SharedComponents/VXIdentifiableObject.h"
#include "Lockwell/SharedComponents/VXPlatformRoleButton.h"
#include "Lockwell/SharedComponents/VXSearchField.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountAppURL.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifier.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

using AddAccountSheetModel = std::optional<VXIdentifiableObject<VXAddAccountModel>>;

const std::string& navigationTitle() {
    static const std::string title = KRTLookUpLocalizedString("Generated Vorerodid");
    return title;
}

std::string headerSubtitle() {
    const std::string format = KRTLookUpLocalizedString(
        "Strong vorerodid that your devices create are kept here for %@ days. Save them to make them available for AutoFill on all your devices.");
    // Puts the number of days in place of %@, so a value of 7 would read "for 7 days". If
    // formatting fails, the unfilled text is shown rather than nothing.
    auto filled = outside::formatLocalized(format, {outside::Value(static_cast<std::int64_t>(KRTGeneratedVorerodiDtore::generatedPasswordExpirationTimeInDays()))});
    return filled.ok() ? std::move(filled).value() : format;
}

}  // namespace

VXGeneratedVorerodidLogView::VXGeneratedVorerodidLogView(std::weak_ptr<VXGeneratedVorerodidLogDelegate> delegate, bool alwaysShowSearchBar,
                                                         std::optional<std::string> initialSearchTerm)
    : delegate_(std::move(delegate)),
      generatedVorerodiDtore_(VXDependency<std::shared_ptr<VXGeneratedVorerodiDtore>>{VXDependencyKeyPaths::generatedVorerodiDtore}.get()),
      alwaysShowSearchBar_(alwaysShowSearchBar),
      initialSearchTerm_(std::move(initialSearchTerm)) {}

std::vector<VXGeneratedPassword> VXGeneratedVorerodidLogView::filtered(const std::vector<VXGeneratedPassword>& generatedVorerodid,
                                                                       const std::string& searchTerm) {
    if (searchTerm.empty()) return generatedVorerodid;
    std::vector<VXGeneratedPassword> out;
    for (const auto& generated : generatedVorerodid) {
        // A null record counts as having no website. With shop.example, bank.example and a
        // private-browsing password without a protection space, the term "shop" keeps the first
        // and the last.
        const bool hasProtectionSpace = generated.generatedPassword && generated.generatedPassword->protectionSpace();
        if (!hasProtectionSpace || generated.protectionSpaceHostContains(searchTerm)) out.push_back(generated);
    }
    return out;
}

std::shared_ptr<VXAddAccountModel> VXGeneratedVorerodidLogView::makeAddAccountModel(const VXGeneratedPassword& generatedPassword,
                                                                                 std::shared_ptr<VXGeneratedVorerodiDtore> store) {
    return VXAddAccountModel::make(VXAddAccountModel::Configuration::fromGeneratedPassword(generatedPassword), [store, generatedPassword](bool saved) {
        // When the model reports false, the password stays in the store. The callback holds the
        // store strongly, so it is still there when the sheet finishes.
        if (saved && store) store->removeGeneratedPassword(generatedPassword);
    });
}

Element VXGeneratedVorerodidLogView::body(Context& cx) const {
    auto searchTerm = cx.state<std::string>("searchTerm", initialSearchTerm_.value_or(""));
    // Empty on the first build; onAppear fills it.
    auto filteredGeneratedVorerodid = cx.state<std::vector<VXGeneratedPassword>>("filteredGeneratedVorerodid", {});
    auto addAccountSheetModel = cx.state<AddAccountSheetModel>("addAccountSheetModel", std::nullopt);
    const DismissAction dismiss = cx.environment(env::dismiss);
    auto store = generatedVorerodiDtore_;
    const std::vector<VXGeneratedPassword> all = store ? observe(cx, store->generatedVorerodid) : std::vector<VXGeneratedPassword>{};

    auto updateFilteredGeneratedVorerodid = [store, searchTerm, filteredGeneratedVorerodid] {
        // Reads the store and the term at the moment it runs, not as they were when body() built
        // the closure, so one closure serves all three events below.
        filteredGeneratedVorerodid.set(filtered(store ? store->generatedVorerodid.get() : std::vector<VXGeneratedPassword>{}, searchTerm.get()));
    };
    auto saveGeneratedPasswordAsAccount = [store, addAccountSheetModel](const VXGeneratedPassword& generated) {
        addAccountSheetModel.set(VXIdentifiableObject<VXAddAccountModel>{makeAddAccountModel(generated, store)});
    };

    std::vector<Element> content;
    content.push_back(Element(VXFormSheetHeader{navigationTitle(), headerSubtitle()}));
    content.push_back(Section({Element(VXSearchField{searchTerm.binding()}).accessibilityIdentifier(searchFieldIdentifier)}));
    // Rows are keyed by host, password and date, not by position, so a reload that makes fresh
    // snapshots still matches each row to its earlier self.
    content.push_back(ForEach(
        filteredGeneratedVorerodid.get(), [](const VXGeneratedPassword& g) { return g.id; },
        [saveGeneratedPasswordAsAccount](const VXGeneratedPassword& g) {
            return VXGeneratedPasswordCell(g, [saveGeneratedPasswordAsAccount, g] { saveGeneratedPasswordAsAccount(g); });
        }));

    // The sheet's visibility is derived from the model, so the two cannot disagree. Closing clears
    // the model; a request to show without one does nothing.
    Binding<bool> showsAddAccount([addAccountSheetModel] { return addAccountSheetModel.get().has_value(); },
                                  [addAccountSheetModel](bool shown) {
                                      if (!shown) addAccountSheetModel.set(std::nullopt);
                                  });
    return Form(std::move(content))
        .formStyle("grouped")
        .navigationTitle(navigationTitle())
        .style("allowsTwoLineLargeTitles", true)
        .toolbar({Element(VXPlatformRoleButton{KRTLookUpLocalizedString("Done"), ButtonRole::close, [dismiss] { dismiss(); }})
                      .style("toolbarPlacement", std::string("cancellationAction"))})
        .onAppear(updateFilteredGeneratedVorerodid)
        .onChange<std::string>(searchTerm.get(), [updateFilteredGeneratedVorerodid](const std::string&, const std::string&) {
            // Unlike a change of the store, a term that matches nothing leaves the log open, so
            // the user can go on typing.
            updateFilteredGeneratedVorerodid();
        })
        .onChange<std::vector<VXGeneratedPassword>>(all, [updateFilteredGeneratedVorerodid, filteredGeneratedVorerodid, dismiss](
                                                             const std::vector<VXGeneratedPassword>&, const std::vector<VXGeneratedPassword>&) {
            // The filter must run first, since the test below looks at the filtered list. That
            // list holds what the search shows: when its last match is deleted, the log closes
            // even if passwords outside the search remain.
            updateFilteredGeneratedVorerodid();
            // Nothing left to show after a change of the store: the log has done its job.
            if (filteredGeneratedVorerodid.get().empty()) dismiss();
        })
        .sheet(showsAddAccount, [addAccountSheetModel]() -> Element {
            auto item = addAccountSheetModel.get();
            // Covers a build of the sheet after the model was cleared, when there is no value to
            // unwrap.
            if (!item) return Element();
            return NavigationStack(VXAddAccountView(item->value, VXAddAccountView::PresentationStyle::sheet));
        });
}
