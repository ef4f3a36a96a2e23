// A verification-code set-up link that reached the app, and what happens to it: the model
// publishes an account picker (the view modifier shows it as a sheet), and once the user chose
// the saved account the link belongs to, the code generator made from the link is stored on
// that account and the caller is told which account it was (or that nothing was saved).
//
// Main queue only: the model, the picker's handler and the completion run there; the save
// runs on the store's queue and its completion comes back on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Lockwell/BrowserPanels/VXAccountPickerConfiguration.h"
#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXItem.h"
#include "Lockwell/SharedComponents/VXIdentifiableObject.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/UI.h"

class KRTSavedAccountStore;
class VXAccountPickerModel;

struct VXInboundOTPAuthURLContext {
    outside::URL otpAuthURL;
    // The web page the link came from, when known.
    std::optional<outside::URL> pageURL;

    friend bool operator==(const VXInboundOTPAuthURLContext&, const VXInboundOTPAuthURLContext&) = default;
    std::size_t hash() const;

    // The registrable domain of the page's host, for suggesting accounts; empty when there is
    // no page, no host or no such domain.
    std::set<std::string> domainNameHintStrings() const;
};

class VXInboundOTPAuthURLModel : public std::enable_shared_from_this<VXInboundOTPAuthURLModel> {
public:
    using Completion = std::function<void(std::optional<VXAccount>)>;

    // Over the shared saved-account store when none is given.
    static std::shared_ptr<VXInboundOTPAuthURLModel> make(std::shared_ptr<KRTSavedAccountStore> savedAccountStore = nullptr);

    // While present, the picker sheet is up; setting it absent dismisses the sheet.
    outside::Observable<std::optional<VXIdentifiableObject<VXAccountPickerModel>>> pickerModel;

    // Publishes a picker for choosing the account that receives the link's code (replacing a
    // picker already shown). `completion` is called once for each answer of the picker, after
    // the code was saved to the chosen account, or with nothing when nothing was saved; the
    // sheet closes at the answer, without waiting for the save.
    void presentAccountPicker(const VXInboundOTPAuthURLContext& context, Completion completion);
    // As dismissing the sheet does: the picker goes without answering.
    void withdrawPicker();

    // What the picker offers for `context`: accounts with passwords, passkeys or sign-in
    // service accounts, suggested by the link's issuer and the page's domain.
    static VXAccountPickerConfiguration pickerConfiguration(const VXInboundOTPAuthURLContext& context);

    // The picker's answer for `context`: with no item, a Wi-Fi network, demonstration data or a
    // link that makes no generator, `completion` gets nothing at once; otherwise the generator
    // is saved on the chosen account and `completion` gets that account once the store is done.
    void handleChosenItem(const std::optional<VXItem>& item, const VXInboundOTPAuthURLContext& context, Completion completion);
    // The same over a given store, needing no model.
    static void saveChosenItem(const std::shared_ptr<KRTSavedAccountStore>& savedAccountStore, const std::optional<VXItem>& item,
                               const VXInboundOTPAuthURLContext& context, Completion completion);

private:
    explicit VXInboundOTPAuthURLModel(std::shared_ptr<KRTSavedAccountStore> savedAccountStore);

    std::shared_ptr<KRTSavedAccountStore> savedAccountStore_;
};

// Shows the account picker of `model` as a sheet over its content while one is published;
// closing the sheet withdraws the picker. The app root view applies it to the main window:
//   Element(VXHandleInboundOTPAuthURLViewModifier{rootModel->inboundOTPAuthModel, content})
struct VXHandleInboundOTPAuthURLViewModifier {
    std::shared_ptr<VXInboundOTPAuthURLModel> model;
    outside::ui::Element content;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
