#include "Hosts/Browser/BrowserAccountPicker.h"

#include "Lockwell/BrowserPanels/VXAccountLockablePickerView.h"
#include "Lockwell/BrowserPanels/VXAccountPickerModel.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_set>

#include "Outside/Base/AsciiCase.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/UI/Element.h"
#include "Outside/WebEngine/WebView.h"

using namespace outside;
using namespace outside::webengine;

namespace lumora::browser {

namespace {

// The picker's account store: the accounts of the frame the picker is open for, set by the
// pocket before each picker is made. It never reads the whole saved-account store.
class SiteAccountStore : public VXAccountStore {
public:
    static std::shared_ptr<SiteAccountStore> make(std::shared_ptr<KRTSavedAccountStore> store, std::shared_ptr<KRTAutoFillQuirksManager> quirks) {
        std::shared_ptr<SiteAccountStore> site(new SiteAccountStore(std::move(store), std::move(quirks)));
        site->hasLoadedAccounts.set(true);
        return site;
    }
    void reloadAccounts() override {}
    // An account saved from the picker's new-password sheet joins the frame's accounts and is
    // announced as new, after the sheet has heard of the save (the picker then chooses it).
    void saveAccount(const VXSaveAccountRequest& request, std::function<void(std::optional<VXAccount>)> completion) override {
        std::weak_ptr<VXAccountStore> weak = weak_from_this();
        VXAccountStore::saveAccount(request, [weak, completion = std::move(completion)](std::optional<VXAccount> saved) {
            if (completion) completion(saved);
            auto self = weak.lock();
            if (!self || !saved) return;
            auto listed = self->accounts.get();
            listed.insert(listed.begin(), *saved);
            self->accounts.set(std::move(listed));
            self->newAccountPublisher().send(saved->id());
        });
    }

protected:
    std::string typeName() const override { return "SiteAccountStore"; }

private:
    SiteAccountStore(std::shared_ptr<KRTSavedAccountStore> store, std::shared_ptr<KRTAutoFillQuirksManager> quirks)
        : VXAccountStore(std::move(store), std::move(quirks)) {}
};

// The high-level domain of the page's host, as a saved account reckons its own (an address
// or a host without one stands for itself).
std::optional<std::string> siteDomain(const std::string& url) {
    const auto parsed = URL::parse(url);
    const auto host = parsed ? parsed->host() : std::nullopt;
    if (!host || host->empty()) return std::nullopt;
    if (auto domain = outside::highLevelDomain(*host)) return domain;
    return *host;
}

// The saved accounts the person added the site to (from the picker's prompt): one of their
// additional sites is the frame's high-level domain.
std::vector<KRTSavedAccountPtr> accountsAddedToSite(KRTSavedAccountStore& store, const std::optional<std::string>& site) {
    std::vector<KRTSavedAccountPtr> found;
    if (!site) return found;
    for (const auto& account : store.savedAccounts()) {
        const auto& sites = account->additionalSites();
        if (account->password() && !account->userIsNeverSaveMarker() && std::find(sites.begin(), sites.end(), *site) != sites.end())
            found.push_back(account);
    }
    return found;
}

// The account of the recently used section: of the frame's accounts (the most recently used
// first), the first whose history records a password.
std::optional<VXAccount> accountWithPasswordHistory(const std::vector<KRTSavedAccountMatch>& matches) {
    for (const auto& match : matches)
        for (const auto& entry : match.savedAccount->historyItems())
            if (VXAccountPickerHistoryItem(VXAccount(match.savedAccount), std::make_shared<const KRTSavedAccountPasswordHistoryItem>(entry)).password())
                return VXAccount(match.savedAccount);
    return std::nullopt;
}

// The form's fields that open the picker: its user name and its password.
bool opensPicker(const KRTFormMetadata& form, const KRTFormControlMetadata& control) {
    if (form.formType != KRTAutoFillFormType::AutoFillableLogin || !form.passwordElementID) return false;
    return control.controlUniqueID == *form.passwordElementID || (form.usernameElementID && control.controlUniqueID == *form.usernameElementID);
}

}  // namespace

std::string fillRefusalText(const Error& error) {
    if (error.domain == KRTAutoFillJavaScriptInjectionControllerErrorDomain) {
        switch (static_cast<KRTAutoFillInjectionError>(error.code)) {
            case KRTAutoFillInjectionError::CrossOriginFrame: return "the form's frame is not of the account's website";
            case KRTAutoFillInjectionError::FrameChanged: return "the page changed the form's frame";
            case KRTAutoFillInjectionError::ControlNotShown: return "a field of the form is hidden or off the page";
            case KRTAutoFillInjectionError::NoResult: return "the account has no password";
            case KRTAutoFillInjectionError::ScriptsNotLoaded: return "the form is gone";
        }
    }
    return error.localizedDescription();
}

std::shared_ptr<BrowserAccountPicker> BrowserAccountPicker::make(std::shared_ptr<KRTAutoFillJavaScriptInjectionController> controller,
                                                                 std::shared_ptr<KRTSavedAccountStore> store,
                                                                 std::shared_ptr<KRTAutoFillQuirksManager> quirks) {
    return std::shared_ptr<BrowserAccountPicker>(new BrowserAccountPicker(std::move(controller), std::move(store), std::move(quirks)));
}

BrowserAccountPicker::BrowserAccountPicker(std::shared_ptr<KRTAutoFillJavaScriptInjectionController> controller,
                                           std::shared_ptr<KRTSavedAccountStore> store, std::shared_ptr<KRTAutoFillQuirksManager> quirks)
    : controller_(controller),
      filler_(std::make_shared<KRTAutoFillSavedAccountFiller>(std::move(controller), store, quirks ? quirks->associatedDomainsManager() : nullptr)),
      siteAccounts_(SiteAccountStore::make(store, quirks)),
      items_(VXItemStoreManager::make(siteAccounts_, VXWiFiNetworksStore::make())),
      lock_(VXSecureWindowLockPolicyEnforcer::make()) {}

BrowserAccountPicker::~BrowserAccountPicker() = default;

VXDependencyStoreProxy BrowserAccountPicker::dependencies() const {
    VXDependencyStoreProxy proxy;
    proxy.overriding(VXDependencyKeyPaths::accountStore, siteAccounts_)
        .overriding(VXDependencyKeyPaths::itemStoreManager, items_)
        .overriding(VXDependencyKeyPaths::lockPolicyEnforcer, lock_);
    return proxy;
}

ui::Scene BrowserAccountPicker::scene() {
    std::weak_ptr<BrowserAccountPicker> weak = weak_from_this();
    return ui::Scene::WindowGroup(VXAccountPickerConfiguration::defaultTitle(VXAccountPickerConfiguration::Persona::autoFill), kSceneID,
                                  [weak] {
                                      auto self = weak.lock();
                                      auto model = self ? self->model() : nullptr;
                                      // Behind the password manager's lock screen, as its AutoFill pocket shows it.
                                      if (model) return ui::Element(VXAccountLockablePickerView{model});
                                      return self && self->refusal_ ? self->refusalView(*self->refusal_) : ui::Element();
                                  });
}

// Why the chosen account is not in the form, where the person chose it; OK closes it.
ui::Element BrowserAccountPicker::refusalView(const std::string& text) {
    std::weak_ptr<BrowserAccountPicker> weak = weak_from_this();
    // In a later turn: the window is closed from outside its own button's action.
    auto close = [weak] {
        dispatch::Queue::main()->async([weak] {
            if (auto self = weak.lock(); self && !self->open_) self->dismiss();
        });
    };
    return ui::VStack({ui::Text(std::string("Unable to AutoFill")).font(ui::Font{ui::Font::Style::headline}),
                       ui::Text(text).accessibilityIdentifier("AutoFillRefusalText"),
                       ui::HStack({ui::Spacer(), ui::Button(std::string("OK"), close)
                                                     .keyboardShortcut(ui::KeyboardShortcut::defaultAction())
                                                     .accessibilityIdentifier("AutoFillRefusalOKButton")},
                                  8)},
                      10, ui::HorizontalAlignment::leading)
        .padding(16)
        .accessibilityIdentifier("AutoFillRefusal");
}

void BrowserAccountPicker::setWindows(ui::AppHost* host, ui::qt::Application* windows) { panels_ = {host, windows}; }

void BrowserAccountPicker::attach(const WebViewPtr& webView) { view_ = webView; }

std::shared_ptr<VXAccountPickerModel> BrowserAccountPicker::model() const { return open_ ? open_->model : nullptr; }

std::optional<BrowserAccountPicker::SignInForm> BrowserAccountPicker::target() const {
    return open_ ? std::optional<SignInForm>(open_->target) : std::nullopt;
}

void BrowserAccountPicker::textFieldFocusedWithFrameInfo(const FrameInfo& frame, const KRTFormMetadata& form, const KRTFormControlMetadata& control) {
    showAutoFillButtonIfFillable(frame, form, control);
    if (auto back = std::exchange(focusComingBack_, std::nullopt);
        back && *back == FormOfDocument{frame.frameID, frame.url, frame.documentIdentifier, form.formID, control.controlUniqueID} && !panels_.anyOpen()) {
        report("AutoFill: the focus came back to the form in " + frame.url + " with its window; the account picker stays closed");
        return;
    }
    openPickerFor(frame, form, control);
}

void BrowserAccountPicker::manualAutoFillRequestForControl(const KRTFormControlMetadata& control, const KRTFormMetadata& form,
                                                 const FrameInfo& frame) {
    focusComingBack_.reset();
    openPickerFor(frame, form, control);
}

void BrowserAccountPicker::openPickerFor(const FrameInfo& frame, const KRTFormMetadata& form, const KRTFormControlMetadata& control) {
    if (!opensPicker(form, control)) return;
    // The picker is open for this form already (the person moved between its two fields).
    if (open_ && open_->target.frame.frameID == frame.frameID && open_->target.form.formID == form.formID && isWindowOpen()) return;
    auto view = view_.lock();
    if (!view) return;
    // The form as read with its document's mark, so the fill goes only to the document the
    // person saw; a later focus supersedes this one.
    const std::uint64_t focus = ++focuses_;
    std::weak_ptr<BrowserAccountPicker> weak = weak_from_this();
    const std::string frameID = frame.frameID;
    const std::int64_t formID = form.formID;
    const FormOfDocument field{frame.frameID, frame.url, frame.documentIdentifier, form.formID, control.controlUniqueID};
    filler_->signInForms(view, [weak, focus, frameID, formID, field](std::vector<SignInForm> forms) {
        auto self = weak.lock();
        if (!self || focus != self->focuses_) return;
        for (const auto& found : forms)
            if (found.frame.frameID == frameID && found.form.formID == formID) {
                if (self->present(found) && self->open_) self->open_->openedFrom = field;
                return;
            }
    });
}

// The saved passkeys whose relying party the frame's host belongs to (the host itself or a
// domain it is under), which password matching leaves out.
static std::vector<KRTSavedAccountPtr> passkeysForFrame(KRTSavedAccountStore& store, const FrameInfo& frame) {
    std::vector<KRTSavedAccountPtr> found;
    auto url = URL::parse(frame.url);
    if (!url || !url->host() || url->host()->empty()) return found;
    const std::string host = asciiLowercase(*url->host());
    for (const auto& passkey : store.passkeys()) {
        const auto& relyingParty = passkey->passkeyRelyingPartyID();
        if (!relyingParty || relyingParty->rawValue.empty()) continue;
        const std::string rp = asciiLowercase(relyingParty->rawValue);
        if (host == rp || (host.size() > rp.size() && host.ends_with(rp) && host[host.size() - rp.size() - 1] == '.')) found.push_back(passkey);
    }
    return found;
}

void BrowserAccountPicker::showAutoFillButtonIfFillable(const FrameInfo& frame, const KRTFormMetadata& form,
                                                       const KRTFormControlMetadata& control) {
    if (!opensPicker(form, control)) return;
    auto view = view_.lock();
    if (!view) return;
    if (filler_->matchesForFrame(frame).empty() && passkeysForFrame(*siteAccounts_->savedAccountStore(), frame).empty()) return;
    std::weak_ptr<BrowserAccountPicker> weak = weak_from_this();
    controller_->showAutoFillButtonOfType(KRTAutoFillButtonType::Credentials, control.controlUniqueID, frame, view, [weak](std::optional<Error> error) {
        if (auto self = weak.lock(); self && error) self->report("AutoFill: the field's AutoFill button was not shown: " + error->localizedDescription());
    });
}

void BrowserAccountPicker::textFieldBlurredWithFrameInfo(const FrameInfo& frame, const KRTFormMetadata& form, const KRTFormControlMetadata& control) {
    if (panels_.anyOpen()) focusComingBack_ = FormOfDocument{frame.frameID, frame.url, frame.documentIdentifier, form.formID, control.controlUniqueID};
}

bool BrowserAccountPicker::present(const SignInForm& target) {
    auto matches = filler_->matchesForFrame(target.frame);
    auto passkeys = passkeysForFrame(*siteAccounts_->savedAccountStore(), target.frame);
    if (matches.empty() && passkeys.empty()) {
        report("AutoFill: no saved account for " + target.frame.url);
        return false;
    }
    std::vector<VXAccount> accounts;
    accounts.reserve(matches.size() + passkeys.size());
    std::set<std::string> listed;
    for (const auto& match : matches)
        if (listed.insert(match.savedAccount->uniqueIdentifier()).second) accounts.emplace_back(match.savedAccount);
    for (const auto& passkey : passkeys)
        if (listed.insert(passkey->uniqueIdentifier()).second) accounts.emplace_back(passkey);
    // The accounts the person added this site to from the picker.
    const auto site = siteDomain(target.frame.url);
    for (const auto& added : accountsAddedToSite(*siteAccounts_->savedAccountStore(), site))
        if (listed.insert(added->uniqueIdentifier()).second) accounts.emplace_back(added);
    const std::size_t shown = accounts.size();
    const auto historyAccount = accountWithPasswordHistory(matches);
    // The previous picker goes first, window and all: its model must not hear of the new
    // accounts, and a window shows the model it was opened with.
    dismiss();
    auto siteOnly = std::make_shared<const std::vector<VXAccount>>(std::move(accounts));
    siteAccounts_->accounts.setShared(siteOnly);

    using Persona = VXAccountPickerConfiguration::Persona;
    VXAccountPickerConfiguration configuration;
    configuration.persona = Persona::autoFill;
    // The site's passwords and its passkeys: a passkey the agent offers for a running request
    // of this browser is listed in its own section, and picking it answers that request.
    configuration.credentialTypes = KRTSavedAccountCredentialTypePassword | KRTSavedAccountCredentialTypePasskey;
    configuration.shouldShowAutoFillPasskeys = true;
    configuration.title = VXAccountPickerConfiguration::defaultTitle(Persona::autoFill);
    configuration.titleWhenAutoFillPasskeysAreAvailable = configuration.title;
    configuration.promptString = VXAccountPickerConfiguration::defaultPromptString(Persona::autoFill, KRTSavedAccountCredentialTypePassword);
    configuration.promptStringWhenPasskeysAreAvailable =
        VXAccountPickerConfiguration::defaultPromptString(Persona::autoFill, configuration.credentialTypes);
    configuration.confirmationButtonLabel =
        VXAccountPickerConfiguration::defaultConfirmationButtonLabel(Persona::autoFill, configuration.credentialTypes);
    configuration.isConnectedAppAWebBrowser = true;
    // A new account from the picker is for the frame's origin; an account of another site
    // chosen here asks first whether to add the frame's site to it.
    configuration.suggestedDomainForNewAccount = KRTAutoFillSavedAccountFiller::originOfFrame(target.frame);
    configuration.shouldAllowAddingNewVorerodid = true;
    configuration.savedAccountContext = KRTSavedAccountContext::defaultContext();
    // The accounts of the frame's own site come first, each titled by its user name (the
    // site's name alone would title them all alike), headed as the AutoFill pocket heads them.
    if (site) configuration.domainNameHintStrings = {*site};
    configuration.suggestedAccountsHeaderString = KRTLookUpLocalizedString("Suggested", "Suggested (Section Header)");
    configuration.otherAccountsHeaderString = KRTLookUpLocalizedString("Other");
    configuration.allAccountsHeaderString = KRTLookUpLocalizedString("All Accounts");

    const std::uint64_t presentation = ++presentations_;
    std::weak_ptr<BrowserAccountPicker> weak = weak_from_this();
    // A history entry of the recently used account fills that account's user name with the
    // password the entry records.
    auto onHistoryItem = [weak, presentation](std::optional<VXAccount> account, std::optional<std::string> password) {
        if (!account || !account->savedAccount() || !password) return;
        auto fields = account->savedAccount()->fields();
        fields.password = std::move(password);
        const KRTSavedAccountPtr recorded = KRTSavedAccount::make(std::move(fields));
        dispatch::Queue::main()->async([weak, presentation, recorded] {
            if (auto self = weak.lock()) self->chosen(presentation, recorded, false, Choice::historyEntry);
        });
    };
    auto model = VXAccountPickerModel::make(configuration, nullptr, nullptr, nullptr, historyAccount, std::move(onHistoryItem));
    // The accounts listed while the person searches: every saved account with a password, the
    // frame's first, so that an account of another site can be found and used here.
    std::weak_ptr<VXAccountPickerModel> weakModel = model;
    std::weak_ptr<SiteAccountStore> weakSite = std::static_pointer_cast<SiteAccountStore>(siteAccounts_);
    // Both lists are made once for the presentation and published as they are: the model's
    // listed items and the search's title order are kept for the same lists each time the
    // search text empties or fills.
    auto widened = std::make_shared<std::shared_ptr<const std::vector<VXAccount>>>();
    auto isWidened = std::make_shared<bool>(false);
    auto searching = model->searchText.observe([weakSite, siteOnly, widened, isWidened](const std::string&, const std::string& text) {
        auto store = weakSite.lock();
        if (!store || text.empty() == !*isWidened) return;
        *isWidened = !text.empty();
        if (!*isWidened) return store->accounts.setShared(siteOnly);
        if (!*widened) {
            const auto& saved = store->savedAccountStore()->savedAccounts();
            std::vector<VXAccount> all(*siteOnly);
            all.reserve(siteOnly->size() + saved.size());
            std::unordered_set<std::string_view> known;
            known.reserve(all.size());
            for (const auto& account : all) known.insert(account.id());
            for (const auto& record : saved) {
                if (!record->password() || record->userIsNeverSaveMarker()) continue;
                VXAccount account(record);
                if (known.insert(account.id()).second) all.push_back(std::move(account));
            }
            *widened = std::make_shared<const std::vector<VXAccount>>(std::move(all));
        }
        store->accounts.setShared(*widened);
    });
    // A change of the saved accounts, or a list set by anyone else (an account saved from the
    // picker joins the listed ones), makes the next search gather every account afresh.
    auto relisted = siteAccounts_->accounts.observeChanges([weakSite, siteOnly, widened] {
        auto store = weakSite.lock();
        const auto now = store ? store->accounts.snapshot() : nullptr;
        if (now != siteOnly && now != *widened) widened->reset();
    });
    auto saved = NotificationCenter::defaultCenter().addObserver(std::string(KRTSavedAccountStoreDidChangeNotification),
                                                                 siteAccounts_->savedAccountStore().get(), dispatch::Queue::main(),
                                                                 [widened](const Notification&) { widened->reset(); });
    // The account whose use with this site the prompt asked about: the person confirmed it for
    // the frame's origin with either of the prompt's choices.
    auto askedFor = std::make_shared<std::optional<std::string>>();
    auto asking = model->showAddSiteAlert.observe([weakModel, askedFor](const bool&, const bool& shown) {
        auto picker = weakModel.lock();
        if (!shown || !picker) return;
        if (auto account = picker->selectedAccount()) *askedFor = account->id();
    });
    // Confirming a passkey's row uses the passkey, as activating the row does: a passkey is
    // never filled into the form as if it were a password.
    model->setOnItemChosen([weak, weakModel, presentation, askedFor](std::optional<VXItem> item) {
        auto picker = weakModel.lock();
        const auto selection = picker ? picker->selectedItem.get() : std::nullopt;
        if (item && picker && selection && selection->kind == VXAccountPickerRow::RowTag::Kind::autoFillPasskey) {
            picker->choosePasskeyAccount(selection->identifier);
            return;
        }
        const bool passkeyUsed = !item && picker && picker->isPasskeyChoiceFinished();
        // Acted on in a later turn: the report comes from inside the picker's own action.
        std::optional<KRTSavedAccountPtr> account;
        if (item && item->account()) account = item->account()->savedAccount();
        const bool confirmed = item && item->account() && *askedFor == item->account()->id();
        dispatch::Queue::main()->async([weak, presentation, account, passkeyUsed, confirmed] {
            if (auto self = weak.lock()) self->chosen(presentation, account, passkeyUsed, confirmed ? Choice::confirmedForSite : Choice::account);
        });
    });
    open_ = Open{presentation, target, model, std::nullopt, {}};
    open_->observations.push_back(std::move(searching));
    open_->observations.push_back(std::move(asking));
    open_->observations.push_back(std::move(relisted));
    open_->observations.push_back(std::move(saved));
    report("AutoFill: the account picker shows " + std::to_string(shown) + " saved account" + (shown == 1 ? "" : "s") +
           " for " + target.frame.url);
    showWindow();
    return true;
}

void BrowserAccountPicker::dismiss() {
    open_.reset();
    refusal_.reset();
    closeWindow();
}

bool BrowserAccountPicker::isWindowOpen() const { return panels_.isOpen(kSceneID); }

void BrowserAccountPicker::chosen(std::uint64_t presentation, std::optional<KRTSavedAccountPtr> account, bool passkeyUsed, Choice choice) {
    if (!open_ || open_->presentation != presentation) return;
    const SignInForm target = open_->target;
    // The page's window gets its focus back, and with it the field the picker was opened from.
    if (open_->openedFrom) focusComingBack_ = open_->openedFrom;
    dismiss();
    if (passkeyUsed) {
        report("AutoFill: the chosen passkey went to the passkey request of " + target.frame.url);
        return;
    }
    if (!account || !*account) {
        report("AutoFill: the account picker closed without a choice");
        return;
    }
    auto view = view_.lock();
    if (!view) return;
    std::weak_ptr<BrowserAccountPicker> weak = weak_from_this();
    KRTSavedAccountPtr saved = *account;
    std::optional<std::string> confirmedOrigin;
    if (choice == Choice::confirmedForSite) {
        // The record as the store holds it now (the prompt may have added the site to it); the
        // person confirmed it for the frame's origin as the prompt named it.
        if (auto current = siteAccounts_->savedAccountStore()->savedAccountForUniqueIdentifier(saved->uniqueIdentifier())) saved = current;
        confirmedOrigin = KRTAutoFillSavedAccountFiller::originOfFrame(target.frame);
    } else if (!KRTAutoFillSavedAccountFiller::credentialOriginForFrame(*saved, target.frame)) {
        // An account the person added this site to earlier fills the frames of that site.
        const auto site = siteDomain(target.frame.url);
        const auto& sites = saved->additionalSites();
        if (site && std::find(sites.begin(), sites.end(), *site) != sites.end())
            confirmedOrigin = KRTAutoFillSavedAccountFiller::originOfFrame(target.frame);
    }
    if (choice == Choice::historyEntry) report("AutoFill: a past password of the saved account \"" + saved->user().value_or("") + "\" was chosen");
    filler_->fill(view, target, saved, [weak, target, saved](Result<KRTAutoFillFillResult> filled) {
        auto self = weak.lock();
        if (!self) return;
        const std::string user = saved->user().value_or("");
        if (filled) self->report("AutoFill: filled the saved account \"" + user + "\" into the sign-in form in " + target.frame.url);
        else {
            const std::string why = "The saved account “" + user + "” was not filled: " + fillRefusalText(filled.error()) + ".";
            self->report("AutoFill: the saved account \"" + user + "\" was not filled: " + fillRefusalText(filled.error()));
            // Told in the picker's window too, unless another picker opened meanwhile.
            if (!self->open_) {
                self->refusal_ = why;
                self->panels_.open(kSceneID, 440, 160);
            }
        }
        if (self->onFilled) self->onFilled(saved, filled);
    }, confirmedOrigin);
}

void BrowserAccountPicker::showWindow() {
    panels_.open(kSceneID, 440, 450);
    if (onShown) onShown();
}

void BrowserAccountPicker::closeWindow() { panels_.close(kSceneID); }

void BrowserAccountPicker::report(const std::string& line) const {
    if (onReport) onReport(line);
}

}  // namespace lumora::browser
