#include "Hosts/Browser/BrowserPasswordChange.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "Hosts/Browser/BrowserStrongPasswordOffer.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Crypto/Random.h"
#include "Outside/Desktop/OneTimeCodeInbox.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Outside/Marrowin/PasswordRules/KRTPasswordGenerationManager.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeConnection.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeError.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Panemoor/AutomaticPasswordChange/KRTAutomaticPasswordChangeController.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillJavaScriptInjectionController.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillRecords.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillSavedAccountFiller.h"
#include "Panemoor/PageInteraction/KRTElementTextResult.h"
#include "Plinthor/OneTimeCodes/XJAppAutoFillOneTimeCodeProvider.h"

using namespace outside;
using namespace outside::webengine;

namespace lumora::browser {
namespace {

using DataTypes = KRTAutomaticPasswordChangeAutoFillDataTypes;

// A form of one frame's document, as AutoFill read it.
struct PageForm {
    FrameInfo frame;
    KRTAutoFillFormRecord form;
};

bool claimsNewPassword(const KRTAutoFillControlRecord& control) { return control.flag("ControlClaimsToBeNewPasswordViaAutocompleteAttribute"); }
bool isSecure(const KRTAutoFillControlRecord& control) { return control.flag("ControlIsSecureTextField"); }

// The new password field of a form: the one the page marks for a new password, else the
// password field of a form AutoFill reads as a change or a sign-up.
const KRTAutoFillControlRecord* newPasswordControl(const KRTAutoFillFormRecord& form) {
    for (const auto& control : form.controls)
        if (isSecure(control) && claimsNewPassword(control)) return &control;
    const bool changeForm = form.formType == KRTAutoFillFormType::ChangePassword || form.formType == KRTAutoFillFormType::NewAccount ||
                            form.oldPasswordElementID || form.confirmPasswordElementID;
    return changeForm && form.passwordElementID ? form.control(*form.passwordElementID) : nullptr;
}

// The field for the current password: the form's old password, else (outside a change form)
// its password field.
const KRTAutoFillControlRecord* currentPasswordControl(const KRTAutoFillFormRecord& form) {
    if (form.oldPasswordElementID) return form.control(*form.oldPasswordElementID);
    const auto* fresh = newPasswordControl(form);
    for (const auto& control : form.controls)
        if (isSecure(control) && &control != fresh && !claimsNewPassword(control) &&
            (!form.confirmPasswordElementID || control.uniqueID != *form.confirmPasswordElementID))
            return &control;
    return nullptr;
}

std::string hexOf(const Data& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (auto byte : bytes) text += {digits[byte >> 4], digits[byte & 15]};
    return text;
}

KRTAutoFillValuesResult failedFill(KRTAutoFillFailureReason reason) {
    KRTAutoFillValuesResult result;
    result.failureReason = static_cast<std::int64_t>(reason);
    return result;
}

// Prints a change's phases and outcome for the person at the terminal: the account, never a
// password or a code.
class PrintedReports final : public KRTAutomaticPasswordChangeControllerStatusObserver {
public:
    explicit PrintedReports(KRTSavedAccountPtr account) : account_(std::move(account)) {}
    // 0 once the password was changed and saved, else 1.
    int exitStatus() const { return exitStatus_; }
    void automaticPasswordChangeDidStartForSavedAccountUniqueID(const std::string&) override {
        std::cout << "Password change: started for the saved account \"" << account_->user().value_or("") << "\"\n" << std::flush;
    }
    void automaticPasswordChangeDidUpdateForSavedAccountUniqueID(const std::string&, std::int64_t phase) override {
        std::cout << "Password change: " << debugDescription(static_cast<KRTAutomaticPasswordChangePhase>(phase)) << "\n" << std::flush;
    }
    void automaticPasswordChangeDidCompleteWithResult(const KRTAutomaticPasswordChangeResult& result) override {
        if (result.succeeded()) {
            std::cout << "Password change: the new password of \"" << account_->user().value_or("") << "\" is saved\n";
            exitStatus_ = 0;
            return;
        }
        const auto error = result.error().value_or(KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::noNewPassword).error());
        const auto changeError = KRTAutomaticPasswordChangeError::from(error);
        std::cerr << "lumora-browser: the password was not changed: "
                  << (changeError ? description(changeError->code) : error.localizedDescription()) << "\n";
    }

private:
    KRTSavedAccountPtr account_;
    int exitStatus_ = 1;
};

class PasswordChangeHost : public KRTAutomaticPasswordChangeControllerDelegate,
                           public KRTAutomaticPasswordChangeControllerStatusObserver,
                           public std::enable_shared_from_this<PasswordChangeHost> {
public:
    PasswordChangeHost(std::weak_ptr<WebView> view, std::shared_ptr<KRTAutoFillJavaScriptInjectionController> autoFill,
                       KRTSavedAccountPtr account, std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> provider)
        : view_(std::move(view)), autoFill_(std::move(autoFill)), account_(std::move(account)), provider_(std::move(provider)) {}

    std::shared_ptr<KRTAutomaticPasswordChangeController> controller;
    // Where the phases and the one result go; `finished` runs once, after the result is told.
    void setReports(std::shared_ptr<KRTAutomaticPasswordChangeControllerStatusObserver> reports, std::function<void()> finished) {
        reports_ = std::move(reports);
        finished_ = std::move(finished);
    }

    std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> oneTimeCodeProviderForAutomaticPasswordChangeController(KRTAutomaticPasswordChangeController&) override {
        return provider_;
    }
    void automaticPasswordChangeControllerDidDetectOneTimeCodeField(KRTAutomaticPasswordChangeController&) override {
        std::cout << "Password change: the site asks for a one-time code\n";
    }
    std::int64_t userAgentForAutomaticPasswordChangeController(KRTAutomaticPasswordChangeController&) override { return 1; }
    void automaticPasswordChangeControllerLoadURL(KRTAutomaticPasswordChangeController&, const URL& url) override {
        if (auto view = view_.lock()) view->load(url.absoluteString());
    }
    void automaticPasswordChangeControllerPerformPageLevelAutoFill(KRTAutomaticPasswordChangeController& controller,
                                                                   const KRTAutoFillAccountInfo& accountInfo,
                                                                   const std::optional<std::string>& generatedPassword,
                                                                   std::function<void(KRTAutoFillValuesResult)> completion) override;
    void automaticPasswordChangeControllerFirstVisibleFormMatchingPredicate(KRTAutomaticPasswordChangeController&,
                                                                           std::function<bool(const KRTFormMetadata&)> predicate,
                                                                           std::function<void(KRTFormMetadataPtr)> completion) override {
        pageForms([predicate = std::move(predicate), completion = std::move(completion)](std::vector<PageForm> forms) {
            for (const auto& found : forms)
                if (auto metadata = KRTFormMetadataFromRecord(found.form); predicate(*metadata)) return completion(metadata);
            completion(nullptr);
        });
    }

    void automaticPasswordChangeDidStartForSavedAccountUniqueID(const std::string& savedAccountUniqueID) override {
        if (reports_) reports_->automaticPasswordChangeDidStartForSavedAccountUniqueID(savedAccountUniqueID);
    }
    void automaticPasswordChangeDidUpdateForSavedAccountUniqueID(const std::string& savedAccountUniqueID, std::int64_t phase) override {
        if (reports_) reports_->automaticPasswordChangeDidUpdateForSavedAccountUniqueID(savedAccountUniqueID, phase);
    }
    void automaticPasswordChangeDidCompleteWithResult(const KRTAutomaticPasswordChangeResult& result) override {
        auto finished = std::exchange(finished_, nullptr);
        if (!finished) return;
        if (auto reports = std::exchange(reports_, nullptr)) reports->automaticPasswordChangeDidCompleteWithResult(result);
        finished();
    }

private:
    // The visible forms of the page's frames of the account's sites, in reading order.
    void pageForms(std::function<void(std::vector<PageForm>)> completion) {
        auto view = view_.lock();
        if (!view) return completion({});
        auto account = account_;
        autoFill_->formsMetadataInAllFrames(view, KRTFormMetadataRequestType::Normal,
                                            [account, completion = std::move(completion)](std::vector<FrameInfo> frames, std::vector<KRTAutoFillFormRecord> found) {
                                                std::vector<PageForm> forms;
                                                for (std::size_t i = 0; i < found.size() && i < frames.size(); ++i)
                                                    if (found[i].isVisible && KRTAutoFillSavedAccountFiller::credentialOriginForFrame(*account, frames[i]))
                                                        forms.push_back({frames[i], found[i]});
                                                completion(std::move(forms));
                                            });
    }
    void fill(const PageForm& target, Value::Dictionary values, std::function<void(bool)> completion);

    std::weak_ptr<WebView> view_;
    std::shared_ptr<KRTAutoFillJavaScriptInjectionController> autoFill_;
    KRTSavedAccountPtr account_;
    std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> provider_;
    std::shared_ptr<KRTAutomaticPasswordChangeControllerStatusObserver> reports_;
    std::function<void()> finished_;
    KRTPasswordGenerationManager generator_;
};

// Values go to the frame's document as it is now (its mark), to shown fields only, and only
// when the document has the origin of one of the account's sites.
void PasswordChangeHost::fill(const PageForm& target, Value::Dictionary values, std::function<void(bool)> completion) {
    auto view = view_.lock();
    const auto origin = KRTAutoFillSavedAccountFiller::credentialOriginForFrame(*account_, target.frame);
    if (!view || !origin) return completion(false);
    std::weak_ptr<WebView> weakView = view;
    auto autoFill = autoFill_;
    autoFill->documentMark(target.frame, view, [=, values = std::move(values)](Result<std::string> mark) {
        auto view = weakView.lock();
        if (!mark || !view) return completion(false);
        KRTAutoFillJavaScriptInjectionController::FillOptions options;
        options.focusFieldAfterFilling = false;
        options.documentMark = *mark;
        options.onlyShownControls = true;
        autoFill->autoFillControlsByID(target.frame, view, *origin, values, options,
                                       [completion](Result<KRTAutoFillFillResult> filled) { completion(bool(filled)); });
    });
}

// The host's page-level AutoFill: a form asking for a one-time code gets the code the site sent;
// a form with a new password field gets a new password (the one generated earlier in the run,
// or one made to the field's rules) with the current password beside it; a sign-in form gets
// the user name and the current password.
void PasswordChangeHost::automaticPasswordChangeControllerPerformPageLevelAutoFill(KRTAutomaticPasswordChangeController& controller,
                                                                                   const KRTAutoFillAccountInfo& accountInfo,
                                                                                   const std::optional<std::string>& generatedPassword,
                                                                                   std::function<void(KRTAutoFillValuesResult)> completion) {
    auto self = shared_from_this();
    auto supplier = controller.oneTimeCodeSupplier();
    const bool prefersGeneratedCode = controller.pageLevelAutoFillOptions().rawValue & KRTPageLevelAutoFillOptions::prefersGeneratedOneTimeCode;
    pageForms([self, supplier, prefersGeneratedCode, accountInfo, generatedPassword, completion](std::vector<PageForm> forms) {
        if (forms.empty()) return completion(failedFill(KRTAutoFillFailureReason::noFormDetected));
        for (const auto& target : forms) {
            auto codeFields = target.form.oneTimeCodeControls();
            if (codeFields.empty()) continue;
            if (!supplier) return completion(failedFill(KRTAutoFillFailureReason::oneTimeCodeNotReceived));
            const auto field = *codeFields.front();
            const auto url = URL::parse(target.frame.url);
            if (!url) return completion(failedFill(KRTAutoFillFailureReason::noFormDetected));
            return supplier->oneTimeCodeForFieldWithMetadata(
                KRTFormControlMetadataFromRecord(field), *url, prefersGeneratedCode,
                [self, target, field, completion](std::optional<std::string> code, bool generatedFromSeed) {
                    if (!code) return completion(failedFill(KRTAutoFillFailureReason::oneTimeCodeNotReceived));
                    self->fill(target, {{field.uniqueID, Value(*code)}}, [field, code, generatedFromSeed, completion](bool filled) {
                        if (!filled) return completion(failedFill(KRTAutoFillFailureReason::noFormDetected));
                        KRTAutoFillValuesResult result;
                        result.oneTimeCode = code;
                        result.oneTimeCodeControlID = field.uniqueID;
                        result.filledDataTypes.rawValue = DataTypes::oneTimeCode;
                        result.oneTimeCodeAppearsToHaveBeenFilledInItsEntirety = !field.maxLength || *field.maxLength <= 0 ||
                                                                                 static_cast<std::int64_t>(code->size()) >= *field.maxLength;
                        result.filledGeneratedOneTimeCode = generatedFromSeed;
                        if (!generatedFromSeed) result.provenanceOfOneTimeCode.rawValue = KRTAutoFillOneTimeCodeProvenance::textMessage;
                        completion(std::move(result));
                    });
                });
        }
        const auto& password = accountInfo.snapshottedPassword;
        for (const auto& target : forms) {
            const auto* fresh = newPasswordControl(target.form);
            if (!fresh) continue;
            std::string newPassword = generatedPassword.value_or(
                self->generator_.generatedPasswordMatchingRequirements(BrowserStrongPasswordOffer::requirementsForField(target.form, *fresh)));
            if (newPassword.empty()) return completion(failedFill(KRTAutoFillFailureReason::noDataAvailable));
            Value::Dictionary values{{fresh->uniqueID, Value(newPassword)}};
            KRTAutoFillValuesResult result;
            result.generatedPassword = newPassword;
            result.filledDataTypes.rawValue = DataTypes::newPassword;
            for (const auto& control : target.form.controls)
                if (isSecure(control) && &control != fresh &&
                    (claimsNewPassword(control) || (target.form.confirmPasswordElementID && control.uniqueID == *target.form.confirmPasswordElementID)))
                    values[control.uniqueID] = Value(newPassword);
            if (const auto* current = currentPasswordControl(target.form); current && password) {
                values[current->uniqueID] = Value(*password);
                result.filledDataTypes.rawValue |= DataTypes::currentPassword;
            }
            return self->fill(target, std::move(values), [result = std::move(result), completion](bool filled) {
                if (!filled) return completion(failedFill(KRTAutoFillFailureReason::noFormDetected));
                completion(result);
            });
        }
        for (const auto& target : forms) {
            const auto* current = currentPasswordControl(target.form);
            if (!current || !password) continue;
            Value::Dictionary values{{current->uniqueID, Value(*password)}};
            KRTAutoFillValuesResult result;
            result.filledDataTypes.rawValue = DataTypes::currentPassword;
            const auto user = accountInfo.snapshottedUserName;
            if (target.form.usernameElementID && user && !user->empty()) {
                values[*target.form.usernameElementID] = Value(*user);
                result.filledDataTypes.rawValue |= DataTypes::userName;
            }
            return self->fill(target, std::move(values), [result = std::move(result), completion](bool filled) {
                if (!filled) return completion(failedFill(KRTAutoFillFailureReason::noFormDetected));
                completion(result);
            });
        }
        completion(failedFill(KRTAutoFillFailureReason::noFormDetected));
    });
}

std::optional<KRTAgentControllerModel> agentModel(const PasswordChangeOptions& options) {
    if (!options.script) return KRTAgentControllerModel::passwordChange();
    auto script = lm::Script::fromFile(*options.script);
    if (!script) {
        std::cerr << "lumora-browser: " << script.error().localizedDescription() << "\n";
        return std::nullopt;
    }
    return KRTAgentControllerModel::custom("scripted", lm::LanguageModel::make(lm::ScriptedBackend::make(std::move(*script))));
}

// The run's session in the security-upgrade store: one task, the account's, under a fresh
// identifier and key.
std::optional<std::pair<std::string, Data>> startSecurityUpgradeSession(const std::string& accountID) {
    auto identifier = crypto::randomBytes(16);
    auto key = crypto::randomBytes(32);
    if (!identifier || !key) return std::nullopt;
    KRTSavedAccountSecurityUpgradeSession session{hexOf(*identifier), dispatch::wallNow(), {}};
    KRTSavedAccountSecurityUpgradeTask task;
    task.savedAccountUniqueIdentifier = accountID;
    task.update(KRTSavedAccountSecurityUpgradeTask::Status::inProgress(std::nullopt));
    session.tasks.push_back(std::move(task));
    KRTSavedAccountSecurityUpgradeStore::sharedStore()->saveSession(session);
    return std::pair{session.identifier, *key};
}

// Runs the change controller for the account on the page the view shows. The reports hear the
// phases and the one result; `finished` runs after the result, once the run let go of the view.
std::shared_ptr<KRTAutomaticPasswordChangeController> runChange(const std::shared_ptr<WebView>& view,
                                                               std::shared_ptr<KRTAutoFillJavaScriptInjectionController> autoFill,
                                                               const KRTSavedAccountPtr& account, KRTAutomaticPasswordChangeRequestContext request,
                                                               KRTAgentControllerModel model,
                                                               std::shared_ptr<KRTAutomaticPasswordChangeControllerStatusObserver> reports,
                                                               std::function<void()> finished) {
    XJAppAutoFillOneTimeCodeProvider::Environment environment;
    environment.inbox = desktop::OneTimeCodeInbox::shared();
    environment.savedAccountStore = KRTSavedAccountStore::sharedStore();
    if (auto defaults = Defaults::forDomain("com.zantic.Lumora")) environment.sharedDefaults = *defaults;
    auto provider = XJAppAutoFillOneTimeCodeProvider::initWithOptions(0, environment);

    auto host = std::make_shared<PasswordChangeHost>(view, std::move(autoFill), account, provider);
    // The host lives as long as the run: its completion holds it until the result is told.
    host->controller = KRTAutomaticPasswordChangeController::make(view, std::move(request), nullptr, 0, std::move(model));
    auto keep = std::make_shared<std::shared_ptr<PasswordChangeHost>>(host);
    host->setReports(std::move(reports), [keep, finished = std::move(finished)] {
        dispatch::Queue::main()->async([keep, finished] {
            if (*keep) (*keep)->controller.reset();
            keep->reset();
            finished();
        });
    });
    auto controller = host->controller;
    controller->setDelegate(host);
    controller->setStatusObserver(host);
    controller->start();
    return controller;
}

}  // namespace

void changeSavedPassword(const std::shared_ptr<WebView>& view, std::shared_ptr<KRTAutoFillJavaScriptInjectionController> autoFill,
                         const PasswordChangeOptions& options, std::function<void(int)> completion) {
    auto model = agentModel(options);
    if (!model) return completion(1);
    auto store = KRTSavedAccountStore::sharedStore();
    if (auto error = store->openError()) {
        std::cerr << "lumora-browser: cannot open the password store: " << error->localizedDescription() << "\n";
        return completion(1);
    }
    auto quirks = KRTAutoFillQuirksManager::sharedManagerAllowingServerUpdate(false);
    KRTAutoFillSavedAccountFiller finder(autoFill, store, quirks ? quirks->associatedDomainsManager() : nullptr);
    FrameInfo page;
    page.url = view->url();
    page.isMainFrame = true;
    auto matches = finder.matchesForFrame(page);
    if (options.account) std::erase_if(matches, [&](const KRTSavedAccountMatch& m) { return m.savedAccount->user().value_or("") != *options.account; });
    if (matches.size() != 1) {
        for (const auto& m : matches)
            std::cerr << "lumora-browser: saved account \"" << m.savedAccount->user().value_or("") << "\" for " << m.matchedSite << "\n";
        std::cerr << "lumora-browser: " << (matches.empty() ? "no saved account for this page" : "choose the account to change with --account USER")
                  << "\n";
        return completion(1);
    }
    const auto account = matches.front().savedAccount;
    // The agent reads and acts only on pages of the site's high-level domain; an address or a
    // bare suffix has none, so nothing there could ever be read.
    const auto url = URL::parse(view->url());
    const auto domain = url && url->host() ? lumora_highLevelDomainFromHost(*url->host()) : std::nullopt;
    if (!domain || domain->empty()) {
        std::cerr << "lumora-browser: the page's site has no domain name to change a password on\n";
        return completion(1);
    }
    auto session = startSecurityUpgradeSession(account->uniqueIdentifier());
    if (!session) {
        std::cerr << "lumora-browser: no random numbers for the change's session\n";
        return completion(1);
    }

    KRTAutomaticPasswordChangeRequestContext request;
    KRTAutoFillAccountInfo info;
    info.savedAccountUniqueID = account->uniqueIdentifier();
    info.snapshottedUserName = account->user();
    info.snapshottedPassword = account->password();
    info.snapshottedAllowedHighLevelDomains = std::set<std::string>{*domain};
    info.canAutoFill = true;
    request.accountInfo = std::move(info);
    request.savedAccountUUID = account->uniqueIdentifier();
    request.url = *url;
    request.sessionID = session->first;
    request.encryptionKey = session->second;

    auto reports = std::make_shared<PrintedReports>(account);
    (void)runChange(view, std::move(autoFill), account, std::move(request), std::move(*model), reports,
              [reports, completion] { completion(reports->exitStatus()); });
}

namespace {

namespace channel = KRTAutomaticPasswordChangeConnection;

KRTAutomaticPasswordChangeResult failedChange(const std::string& savedAccountUniqueID, std::int64_t code) {
    return KRTAutomaticPasswordChangeResult(savedAccountUniqueID, KRTAutomaticPasswordChangeError(code).error());
}

// The password manager's side of the connection: the reports of a change, sent one-way.
class ChannelReports final : public KRTAutomaticPasswordChangeControllerStatusObserver {
public:
    explicit ChannelReports(ipc::Connection::Ptr connection) : connection_(std::move(connection)) {}
    void automaticPasswordChangeDidStartForSavedAccountUniqueID(const std::string& savedAccountUniqueID) override {
        send(channel::kDidStartSelector, {Value(savedAccountUniqueID)});
    }
    void automaticPasswordChangeDidUpdateForSavedAccountUniqueID(const std::string& savedAccountUniqueID, std::int64_t phase) override {
        send(channel::kDidUpdateSelector, {Value(savedAccountUniqueID), Value(phase)});
    }
    void automaticPasswordChangeDidCompleteWithResult(const KRTAutomaticPasswordChangeResult& result) override {
        send(channel::kDidCompleteSelector, {channel::encode(result)});
    }

private:
    void send(std::string_view selector, Value::Array arguments) {
        connection_
            ->remoteObjectProxyWithErrorHandler(
                [](const Error& error) { std::cerr << "lumora-browser: a report to the password manager failed: " << error.localizedDescription() << "\n"; })
            .call(std::string(selector), std::move(arguments));
    }
    ipc::Connection::Ptr connection_;
};

// Serves one change at a time, each in a page of its own; the reports go back on the connection.
class ChangeRequestServer : public std::enable_shared_from_this<ChangeRequestServer> {
public:
    ChangeRequestServer(std::function<std::shared_ptr<WebView>()> makeView, std::shared_ptr<KRTAutoFillJavaScriptInjectionController> autoFill,
                        ipc::Connection::Ptr connection)
        : makeView_(std::move(makeView)), autoFill_(std::move(autoFill)), connection_(std::move(connection)),
          reports_(std::make_shared<ChannelReports>(connection_)) {}

    void start(KRTAutomaticPasswordChangeRequestContext request) {
        const auto id = request.savedAccountUUID;
        if (running_) return reports_->automaticPasswordChangeDidCompleteWithResult(failedChange(id, KRTAutomaticPasswordChangeErrorCodes::otherError));
        auto store = KRTSavedAccountStore::sharedStore();
        auto account = store->openError() ? nullptr : store->savedAccountForUniqueIdentifier(id);
        if (!account) return reports_->automaticPasswordChangeDidCompleteWithResult(failedChange(id, KRTAutomaticPasswordChangeErrorCodes::missingSavedAccount));
        if (!request.sessionID || !request.encryptionKey || request.encryptionKey->empty())
            return reports_->automaticPasswordChangeDidCompleteWithResult(failedChange(id, KRTAutomaticPasswordChangeErrorCodes::missingEncryptionKey));
        noteTask(*request.sessionID, id);
        running_ = id;
        view_ = makeView_();
        const auto url = request.url.absoluteString();
        std::weak_ptr<ChangeRequestServer> weak = weak_from_this();
        view_->load(url, [weak, account, request = std::move(request)](Status loaded) mutable {
            auto self = weak.lock();
            if (!self) return;
            if (!loaded) {
                std::cerr << "lumora-browser: the change's page did not load: " << loaded.error().localizedDescription() << "\n";
                return self->finish(failedChange(request.savedAccountUUID, KRTAutomaticPasswordChangeErrorCodes::websiteError));
            }
            auto reports = self->reports_;
            self->controller_ = runChange(self->view_, self->autoFill_, account, std::move(request), KRTAgentControllerModel::passwordChange(),
                                          reports, [weak] {
                                              if (auto self = weak.lock()) self->done();
                                          });
        });
    }
    void cancel(const std::string& savedAccountUniqueID) {
        if (running_ != savedAccountUniqueID) return;
        if (controller_) controller_->cancel();
        else finish(failedChange(savedAccountUniqueID, KRTAutomaticPasswordChangeErrorCodes::cancelled));
    }
    void provideManualOneTimeCode(const std::string& code, const std::string& savedAccountUniqueID) {
        if (running_ == savedAccountUniqueID && controller_) controller_->provideManualOneTimeCode(code);
    }
    // The password manager went away: a change under way stops.
    void end() {
        if (controller_) controller_->cancel();
        controller_.reset();
        view_.reset();
        running_.reset();
    }

private:
    // The staging finds the change's task in this process's own store of sessions, kept in
    // memory: the password manager's store holds the session of record.
    static void noteTask(const std::string& sessionID, const std::string& savedAccountUniqueID) {
        auto upgrades = KRTSavedAccountSecurityUpgradeStore::sharedStore();
        KRTSavedAccountSecurityUpgradeSession session{sessionID, dispatch::wallNow(), {}};
        for (const auto& stored : upgrades->sessions())
            if (stored.identifier == sessionID) session = stored;
        std::erase_if(session.tasks, [&](const auto& task) { return task.savedAccountUniqueIdentifier == savedAccountUniqueID; });
        KRTSavedAccountSecurityUpgradeTask task;
        task.savedAccountUniqueIdentifier = savedAccountUniqueID;
        task.update(KRTSavedAccountSecurityUpgradeTask::Status::inProgress(std::nullopt));
        session.tasks.push_back(std::move(task));
        upgrades->saveSession(std::move(session));
    }
    // A change that ended before its run began.
    void finish(const KRTAutomaticPasswordChangeResult& result) {
        reports_->automaticPasswordChangeDidCompleteWithResult(result);
        done();
    }
    void done() {
        controller_.reset();
        view_.reset();
        running_.reset();
    }

    std::function<std::shared_ptr<WebView>()> makeView_;
    std::shared_ptr<KRTAutoFillJavaScriptInjectionController> autoFill_;
    ipc::Connection::Ptr connection_;
    std::shared_ptr<ChannelReports> reports_;
    std::optional<std::string> running_;
    std::shared_ptr<WebView> view_;
    std::shared_ptr<KRTAutomaticPasswordChangeController> controller_;
};

}  // namespace

void serveChangeRequests(std::function<std::shared_ptr<WebView>()> makeView, std::shared_ptr<KRTAutoFillJavaScriptInjectionController> autoFill,
                         std::function<void(int)> completion) {
    // Our copy is closed on exec, so the engine's processes never hold the password manager's end open.
    const int descriptor = ::fcntl(kChangeRequestDescriptor, F_DUPFD_CLOEXEC, kChangeRequestDescriptor + 1);
    if (descriptor < 0) {
        std::cerr << "lumora-browser: no password manager connection on descriptor " << kChangeRequestDescriptor << "\n";
        return completion(2);
    }
    ::close(kChangeRequestDescriptor);
    auto adopted = ipc::Connection::adopt(OwnedFd(descriptor));
    if (!adopted) {
        std::cerr << "lumora-browser: " << adopted.error().localizedDescription() << "\n";
        return completion(2);
    }
    auto connection = *adopted;
    auto server = std::make_shared<ChangeRequestServer>(std::move(makeView), std::move(autoFill), connection);
    auto requests = std::make_shared<ipc::MethodTable>();
    // The requests run on the main queue, where the pages live.
    const auto onMain = [weak = std::weak_ptr<ChangeRequestServer>(server)](std::function<void(ChangeRequestServer&)> work) {
        dispatch::Queue::main()->async([weak, work = std::move(work)] {
            if (auto server = weak.lock()) work(*server);
        });
    };
    const auto malformed = [] { std::cerr << "lumora-browser: a malformed request from the password manager was ignored\n"; };
    requests->on(std::string(channel::kStartSelector), [onMain, malformed](ipc::Invocation& call) {
        auto request = channel::decodeRequestContext(call.arguments.at(0));
        if (!request) return malformed();
        onMain([request = std::move(*request)](ChangeRequestServer& server) mutable { server.start(std::move(request)); });
    });
    requests->on(std::string(channel::kCancelSelector), [onMain, malformed](ipc::Invocation& call) {
        const auto* id = call.arguments.at(0).asString();
        if (!id) return malformed();
        onMain([id = *id](ChangeRequestServer& server) { server.cancel(id); });
    });
    requests->on(std::string(channel::kProvideManualOneTimeCodeSelector), [onMain, malformed](ipc::Invocation& call) {
        const auto* code = call.arguments.at(0).asString();
        const auto* id = call.arguments.at(1).asString();
        if (!code || !id) return malformed();
        onMain([code = *code, id = *id](ChangeRequestServer& server) { server.provideManualOneTimeCode(code, id); });
    });
    connection->setRemoteObjectInterface(channel::controllerStatusObserverInterface());
    connection->setExportedInterface(channel::requestHandlingInterface());
    connection->setExportedObject(requests);
    // The server lives until the password manager goes away; then the browser ends.
    auto keep = std::make_shared<std::shared_ptr<ChangeRequestServer>>(server);
    auto ended = [keep, completion = std::move(completion)] {
        dispatch::Queue::main()->async([keep, completion] {
            if (!*keep) return;
            (*keep)->end();
            keep->reset();
            completion(0);
        });
    };
    connection->setInterruptionHandler(ended);
    connection->setInvalidationHandler(ended);
    connection->resume();
}

}  // namespace lumora::browser
