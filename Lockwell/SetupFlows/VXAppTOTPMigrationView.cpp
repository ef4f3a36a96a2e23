/*
 * Builds the migration sheet by turning the flow model's state into an import list with two sheets
 * over it. The list's callbacks write to the model, the observed changes rebuild the body, and the
 * sheets' bindings read the same model back. Whether a sheet is shown is therefore never stored in
 * the view: closing one clears the model's value behind it.
 */
#include "Lockwell/SetupFlows/VXAppTOTPMigrationView.h"

#include "Lockwell/AccountDetailViews/VXAccountDetailsEnvironment.h"
#include "Lockwell/AccountDetailViews/VXAccountDetailsView.h"
#include "Lockwell/BrowserPanels/VXAccountPickerView.h"
#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/SetupFlows/VXAppTOTPMigrationModel.h"
#include "Lockwell/SetupFlows/VXTOTPMigrationModel.h"
#include "Lockwell/SetupFlows/VXTOTPMigrationView.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

Element VXAppTOTPMigrationView::body(Context& cx) const {
    auto flow = model;
    const DismissAction dismiss = cx.environment(env::dismiss);
    const auto picker = observe(cx, flow->pickerModel);
    // The result is dropped on purpose: the call ties the body to the identifier, while the value
    // is read through `presentedAccountBinding()` below.
    observe(cx, flow->presentedDetailsAccountID);

    // The members are filled by position, so the order matters: show details, choose an account,
    // close, then the import model. The first two closures share ownership of the flow.
    Element list = VXTOTPMigrationView{
        [flow](const VXAccount& account) { flow->presentedDetailsAccountID.set(account.id()); },
        [flow](const KRTTOTPGenerator& generator) { flow->presentPicker(generator); },
        [dismiss] { dismiss(); },
        flow->migrationModel(),
    };
    Binding<bool> pickerShown([flow] { return flow->pickerModel.get().has_value(); },
                              [flow](bool on) {
                                  // Only `false` is acted on. Opening needs a generator to build
                                  // the picker from, which a bare `true` cannot supply, so that
                                  // goes through `presentPicker()`.
                                  if (!on) flow->withdrawPicker();
                              });
    auto presented = flow->presentedAccountBinding();
    Binding<bool> detailsShown([presented] { return presented.get().has_value(); },
                               [presented](bool on) {
                                   // Clearing the account clears the identifier in the model. A
                                   // `true` is ignored here too, as it names no account.
                                   if (!on) presented.set(std::nullopt);
                               });
    return NavigationStack(std::move(list)
                               .sheet(pickerShown,
                                      [picker]() -> Element {
                                          // `picker` is the value observed when this body ran, so
                                          // it can be empty and must be tested before use.
                                          if (!picker) return Element();
                                          return Element(VXAccountPickerView{picker->value})
                                              .id(AnyTag(picker->id()))
                                              .environment(VXAccountDetailsPresentationStyleEnvironmentKey, VXAccountDetailsPresentationStyle::sheet);
                                      })
                               .sheet(detailsShown,
                                      [presented]() -> Element {
                                          // Read when the content is built, so it reflects the
                                          // store at that moment. After an update changes the
                                          // account's identifier, the sheet stays open and the
                                          // content's identity changes with the account.
                                          auto account = presented.get();
                                          if (!account) return Element();
                                          // The account's details as everywhere else, shown read-only.
                                          return Element(VXAccountDetailsView{*account})
                                              .id(AnyTag(account->id()))
                                              .environment(VXAccountDetailsEditingDisabledEnvironmentKey, true);
                                      }))
        .frame(450, 500);
}
