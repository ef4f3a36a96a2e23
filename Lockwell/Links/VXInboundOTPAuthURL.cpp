/*
 * Leads a set-up link through the user's choice of account to a stored code generator.
 * presentAccountPicker builds a configuration from the context and publishes a picker whose
 * handler carries copies of what the save needs. saveChosenItem then either answers at once with
 * nothing, or passes the generator to the store and answers through the main queue. The published
 * picker is the state that the model and the view modifier share: setting it shows the sheet,
 * clearing it closes the sheet.
 */
#include "Lockwell/Links/VXInboundOTPAuthURL.h"

#include "Lockwell/AccountDetailViews/VXAccountDetailsEnvironment.h"
#include "Lockwell/BrowserPanels/VXAccountPickerModel.h"
#include "Lockwell/BrowserPanels/VXAccountPickerView.h"
#include "Lockwell/SetupFlows/VXOTPAuthURLServiceNameHints.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

std::size_t VXInboundOTPAuthURLContext::hash() const {
    const std::size_t link = std::hash<std::string>{}(otpAuthURL.absoluteString());
    // A missing page counts as 0. The mixing below depends on order, unlike a plain xor, under
    // which a link and a page with the same text would cancel out to 0.
    const std::size_t page = pageURL ? std::hash<std::string>{}(pageURL->absoluteString()) : 0;
    return link ^ (page + 0x9e3779b97f4a7c15ULL + (link << 6) + (link >> 2));
}

// Returns at most one domain. The page is tested before its host is read, and the host before it
// is dereferenced.
std::set<std::string> VXInboundOTPAuthURLContext::domainNameHintStrings() const {
    if (!pageURL || !pageURL->host()) return {};
    auto domain = outside::highLevelDomain(*pageURL->host());
    if (!domain) return {};
    return {*domain};
}

std::shared_ptr<VXInboundOTPAuthURLModel> VXInboundOTPAuthURLModel::make(std::shared_ptr<KRTSavedAccountStore> savedAccountStore) {
    if (!savedAccountStore) savedAccountStore = KRTSavedAccountStore::sharedStore();
    // The constructor is private, out of reach of std::make_shared, hence the plain new. The
    // object must be owned by a shared_ptr: presentAccountPicker relies on weak_from_this, which
    // would otherwise give an empty pointer and leave the sheet open after an answer.
    return std::shared_ptr<VXInboundOTPAuthURLModel>(new VXInboundOTPAuthURLModel(std::move(savedAccountStore)));
}

VXInboundOTPAuthURLModel::VXInboundOTPAuthURLModel(std::shared_ptr<KRTSavedAccountStore> savedAccountStore)
    : savedAccountStore_(std::move(savedAccountStore)) {}

void VXInboundOTPAuthURLModel::handleChosenItem(const std::optional<VXItem>& item, const VXInboundOTPAuthURLContext& context,
                                                Completion completion) {
    saveChosenItem(savedAccountStore_, item, context, std::move(completion));
}

void VXInboundOTPAuthURLModel::saveChosenItem(const std::shared_ptr<KRTSavedAccountStore>& savedAccountStore,
                                              const std::optional<VXItem>& item, const VXInboundOTPAuthURLContext& context,
                                              Completion completion) {
    const VXAccount* account = item ? item->account() : nullptr;
    KRTSavedAccountPtr saved = account ? account->savedAccount() : nullptr;
    // Each step needs the one before: no item, an item without an account, or an account without a
    // saved account all leave saved null, and then no generator is made. The single test of the
    // generator below therefore also proves that saved is not null.
    auto generator = saved ? KRTTOTPGenerator::initWithOTPAuthURL(context.otpAuthURL) : std::nullopt;
    if (!generator) {
        // This answer is given synchronously, before saveChosenItem returns, while the answer
        // after a save goes through the queue. Callers must cope with both timings.
        completion(std::nullopt);
        return;
    }
    // The store's callback may come on its own queue; the caller hears on the main queue, of
    // the account as stored with its generator.
    savedAccountStore->saveTOTPGenerator(*generator, saved, [saved, completion = std::move(completion)](KRTSavedAccountPtr stored) {
        // If the store hands back no account, the chosen one is reported in its place, so the
        // VXAccount is built from a non-null pointer either way.
        outside::dispatch::Queue::main()->async([account = stored ? stored : saved, completion] { completion(VXAccount(account)); });
    });
}

// Depends on the context alone and reads no model state, which is why it can be static.
VXAccountPickerConfiguration VXInboundOTPAuthURLModel::pickerConfiguration(const VXInboundOTPAuthURLContext& context) {
    using Persona = VXAccountPickerConfiguration::Persona;
    VXAccountPickerConfiguration c;
    c.persona = Persona::addVerificationCode;
    c.title = KRTLookUpLocalizedString("Add Verification Code", "Add Verification Code (title)");
    c.titleWhenAutoFillPasskeysAreAvailable = KRTLookUpLocalizedString("Sign In", "Sign In (view title)");
    c.promptString = KRTLookUpLocalizedString("Choose a password to add this verification code");
    c.suggestedAccountsHeaderString = KRTLookUpLocalizedString("Suggested", "Suggested (Section Header)");
    c.otherAccountsHeaderString = KRTLookUpLocalizedString("Other");
    c.allAccountsHeaderString = KRTLookUpLocalizedString("All Accounts");
    c.confirmationButtonLabel = KRTLookUpLocalizedString("Add Code");
    c.credentialTypes = KRTSavedAccountCredentialTypePassword | KRTSavedAccountCredentialTypePasskey | KRTSavedAccountCredentialTypeSignInWithZantic;
    // The two sets of hints are independent: this one comes from the link, the next from the page.
    // When the page is unknown the second is empty and the link's hints still apply.
    c.serviceNameHintStrings = otpAuthServiceNameHints(context.otpAuthURL);
    c.domainNameHintStrings = context.domainNameHintStrings();
    c.shouldShowAutoFillPasskeys = false;
    c.isConnectedAppAWebBrowser = false;
    c.shouldAllowAddingNewVorerodid = true;
    c.savedAccountContext = KRTSavedAccountContext::defaultContext();
    return c;
}

void VXInboundOTPAuthURLModel::presentAccountPicker(const VXInboundOTPAuthURLContext& context, Completion completion) {
    // The handler goes into the picker that this model publishes, so a strong reference here would
    // form a cycle keeping the model alive for as long as the picker stays published.
    std::weak_ptr<VXInboundOTPAuthURLModel> weak = weak_from_this();
    // The choice is saved even when the model has gone meanwhile; only closing the sheet needs it.
    auto handler = [weak, store = savedAccountStore_, context, completion](std::optional<VXItem> item) {
        // Must come before the picker is withdrawn: withdrawing can release the handler together
        // with the store, context and completion it captured. Nothing captured is used after that.
        saveChosenItem(store, item, context, completion);
        // The sheet closes at once; the save, if any, finishes on its own.
        if (auto self = weak.lock()) self->withdrawPicker();
    };
    pickerModel.set(VXIdentifiableObject<VXAccountPickerModel>{VXAccountPickerModel::make(pickerConfiguration(context), nullptr, std::move(handler))});
}

Element VXHandleInboundOTPAuthURLViewModifier::body(Context& cx) const {
    const auto shown = observe(cx, model->pickerModel);
    auto owner = model;
    Binding<bool> isPresented([owner] { return owner->pickerModel.get().has_value(); },
                              [owner](bool on) {
                                  if (!on) owner->withdrawPicker();
                              });
    return content.sheet(isPresented, [shown]() -> Element {
        if (!shown) return Element();
        // The picker's id becomes the view's identity, so a picker that replaces another starts
        // with fresh view state instead of taking over the old one's.
        return Element(VXAccountPickerView{shown->value})
            .id(AnyTag(shown->id()))
            .environment(VXAccountDetailsPresentationStyleEnvironmentKey, VXAccountDetailsPresentationStyle::sheet);
    });
}

// Both an answer and a dismissal end here, so this may run when no picker is published; it then
// just sets an absent value again.
void VXInboundOTPAuthURLModel::withdrawPicker() { pickerModel.set(std::optional<VXIdentifiableObject<VXAccountPickerModel>>()); }
