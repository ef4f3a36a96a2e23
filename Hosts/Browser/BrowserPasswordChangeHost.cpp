/*
 * Answers the change controller's requests about the page: which forms it shows, which address to
 * load and what to fill in. Form lookups go through `pageForms`, which lets through only visible
 * forms in frames that belong to the account's sites, and fills go through `fill`, which checks
 * the frame again before it writes. The controller's reports also pass through here to the
 * observer given to `setReports`, and the first result ends the relay. The work is asynchronous,
 * so callbacks carry their own copies or a shared reference to the host and reach the page through
 * a weak one.
 */
#include "Hosts/Browser/BrowserPasswordChangeHost.h"

#include "Hosts/Browser/BrowserStrongPasswordOffer.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Desktop/OneTimeCodeInbox.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillJavaScriptInjectionController.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillSavedAccountFiller.h"
#include "Plinthor/OneTimeCodes/XJAppAutoFillOneTimeCodeProvider.h"

using namespace outside;
using namespace outside::webengine;

namespace lumora::browser {
namespace {

using DataTypes = KRTAutomaticPasswordChangeAutoFillDataTypes;

bool claimsNewPassword(const KRTFormControlMetadata& control) { return control.flag("ControlClaimsToBeNewPasswordViaAutocompleteAttribute"); }
bool isSecure(const KRTFormControlMetadata& control) { return control.flag("ControlIsSecureTextField"); }

// The new password field of a form: the one the page marks for a new password, else the
// password field of a form AutoFill reads as a change or a sign-up.
const KRTFormControlMetadata* newPasswordControl(const KRTFormMetadata& form) {
    // The page's own mark comes before AutoFill's reading of the form, so a marked field wins even
    // in a form of another type.
    for (const auto& control : form.controls)
        if (isSecure(control) && claimsNewPassword(control)) return &control;
    // An old-password or confirmation field is enough to treat the form as a change, whatever its
    // type says. A plain sign-in form has neither and gives null, which leaves it to the sign-in
    // pass of the page-level fill.
    const bool changeForm = form.formType == KRTAutoFillFormType::ChangePassword || form.formType == KRTAutoFillFormType::NewAccount ||
                            form.oldPasswordElementID || form.confirmPasswordElementID;
    return changeForm && form.passwordElementID ? form.control(*form.passwordElementID) : nullptr;
}

// The field for the current password: the form's old password, else (outside a change form)
// its password field.
const KRTFormControlMetadata* currentPasswordControl(const KRTFormMetadata& form) {
    // A form that names its old password field settles the matter, and the search below is
    // skipped.
    if (form.oldPasswordElementID) return form.control(*form.oldPasswordElementID);
    const auto* fresh = newPasswordControl(form);
    // Takes the first secure field that is not the new one, not marked as new and not the
    // confirmation. With secure fields 7, 8 and 9, where 8 is the new password and 9 confirms it,
    // the answer is 7. The comparison with `fresh` is by address, so both lookups have to work on
    // the same form object.
    for (const auto& control : form.controls)
        if (isSecure(control) && &control != fresh && !claimsNewPassword(control) &&
            (!form.confirmPasswordElementID || control.controlUniqueID != *form.confirmPasswordElementID))
            return &control;
    return nullptr;
}

// Only the reason is set, so a failed answer never names a filled field or a generated password.
KRTAutoFillValuesResult failedFill(KRTAutoFillFailureReason reason) {
    KRTAutoFillValuesResult result;
    result.failureReason = static_cast<std::int64_t>(reason);
    return result;
}

}  // namespace

std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> makeChangeOneTimeCodeProvider() {
    XJAppAutoFillOneTimeCodeProvider::Environment environment;
    environment.inbox = desktop::OneTimeCodeInbox::shared();
    environment.savedAccountStore = KRTSavedAccountStore::sharedStore();
    // The shared defaults are optional: when the domain does not open, the provider is made
    // without them.
    if (auto defaults = Defaults::forDomain("com.zantic.Lumora")) environment.sharedDefaults = *defaults;
    return XJAppAutoFillOneTimeCodeProvider::initWithOptions(0, environment);
}

PasswordChangeHost::PasswordChangeHost(std::weak_ptr<WebView> view, std::shared_ptr<KRTAutoFillJavaScriptInjectionController> autoFill,
                                       KRTSavedAccountPtr account, std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> provider)
    : view_(std::move(view)), autoFill_(std::move(autoFill)), account_(std::move(account)), provider_(std::move(provider)) {}

// Has to be called before the controller starts: a result that finds no `finished` callback is
// dropped.
void PasswordChangeHost::setReports(std::shared_ptr<KRTAutomaticPasswordChangeControllerStatusObserver> reports, std::function<void()> finished) {
        reports_ = std::move(reports);
        finished_ = std::move(finished);
    }

std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> PasswordChangeHost::oneTimeCodeProviderForAutomaticPasswordChangeController(KRTAutomaticPasswordChangeController&) {
    return provider_;
}

void PasswordChangeHost::automaticPasswordChangeControllerDidDetectOneTimeCodeField(KRTAutomaticPasswordChangeController&) {
    if (onOneTimeCodeField) onOneTimeCodeField();
}

void PasswordChangeHost::automaticPasswordChangeControllerLoadURL(KRTAutomaticPasswordChangeController&, const URL& url) {
        // When the page has gone, the request to load is dropped without an answer to the
        // controller.
        if (auto view = view_.lock()) view->load(url.absoluteString());
    }

void PasswordChangeHost::automaticPasswordChangeControllerFirstVisibleFormMatchingPredicate(KRTAutomaticPasswordChangeController&,
                                                                                            std::function<bool(const KRTFormMetadata&)> predicate,
                                                                                            std::function<void(KRTFormMetadataPtr)> completion) {
        // The completion is called once, with the first form the predicate accepts or with null.
        // The form is copied into a shared object, so it outlives the list it was found in.
        pageForms([predicate = std::move(predicate), completion = std::move(completion)](std::vector<PageForm> forms) {
            for (const auto& found : forms)
                if (auto metadata = std::make_shared<const KRTFormMetadata>(found.form); predicate(*metadata)) return completion(metadata);
            completion(nullptr);
        });
    }

void PasswordChangeHost::automaticPasswordChangeDidStartForSavedAccountUniqueID(const std::string& savedAccountUniqueID) {
        if (reports_) reports_->automaticPasswordChangeDidStartForSavedAccountUniqueID(savedAccountUniqueID);
    }

void PasswordChangeHost::automaticPasswordChangeDidUpdateForSavedAccountUniqueID(const std::string& savedAccountUniqueID, std::int64_t phase) {
        if (reports_) reports_->automaticPasswordChangeDidUpdateForSavedAccountUniqueID(savedAccountUniqueID, phase);
    }

void PasswordChangeHost::automaticPasswordChangeDidCompleteWithResult(const KRTAutomaticPasswordChangeResult& result) {
        // The callback is taken out before anything else is called, so a second result, even one
        // that comes in during the report, stops at the check below. The local copy also keeps the
        // callback alive while it runs.
        auto finished = std::exchange(finished_, nullptr);
        if (!finished) return;
        // The observer is let go along with the result, so a later phase is not passed on. It
        // hears the result before `finished` runs, which lets the command read its exit status
        // there.
        if (auto reports = std::exchange(reports_, nullptr)) reports->automaticPasswordChangeDidCompleteWithResult(result);
        finished();
    }

void PasswordChangeHost::pageForms(std::function<void(std::vector<PageForm>)> completion) {
        auto view = view_.lock();
        if (!view) return completion({});
        // Copied so that the callback does not reach into the host, which may be gone by the time
        // the page answers.
        auto account = account_;
        autoFill_->metadataForAllFormsInAllFramesOfWebView(view, KRTFormMetadataRequestType::Normal,
                                                           [account, completion = std::move(completion)](std::vector<FrameInfo> frames, std::vector<KRTFormMetadata> found) {
                                                               std::vector<PageForm> forms;
                                                               // Entry i of one list belongs to entry i of the
                                                               // other, and the loop stops at the shorter. A form
                                                               // in an embedded frame of a site the account does
                                                               // not cover is left out, as is a hidden one.
                                                               for (std::size_t i = 0; i < found.size() && i < frames.size(); ++i)
                                                                   if (found[i].isVisible && KRTAutoFillSavedAccountFiller::credentialOriginForFrame(*account, frames[i]))
                                                                       forms.push_back({frames[i], found[i]});
                                                               completion(std::move(forms));
                                                           });
    }

// Values go to the frame's document as it is now (its mark), to shown fields only, and only
// when the document has the origin of one of the account's sites.
void PasswordChangeHost::fill(const PageForm& target, Value::Dictionary values, std::function<void(bool)> completion) {
    auto view = view_.lock();
    const auto origin = KRTAutoFillSavedAccountFiller::credentialOriginForFrame(*account_, target.frame);
    if (!view || !origin) return completion(false);
    // Asking for the mark takes time, and the page is not kept open for it: if it closes
    // meanwhile, the fill ends with false.
    std::weak_ptr<WebView> weakView = view;
    auto autoFill = autoFill_;
    autoFill->documentMark(target.frame, view, [=, values = std::move(values)](Result<std::string> mark) {
        auto view = weakView.lock();
        if (!mark || !view) return completion(false);
        KRTAutoFillJavaScriptInjectionController::FillOptions options;
        // Leaves the focus alone after the fill.
        options.focusFieldAfterFilling = false;
        options.documentMark = *mark;
        options.onlyShownControls = true;
        // True means that the fill came back without an error; which fields took a value is not
        // looked at here.
        autoFill->autoFillFormWithValues(target.frame, view, *origin, values, options,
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
    // Keeps the host alive until the last callback has run, as the steps below use its `fill` and
    // its password generator.
    auto self = shared_from_this();
    // Outside a run the controller has no supplier of its own: the browser's own one answers
    // then, from delivered codes and the account's seed, without asking the user.
    auto supplier = controller.oneTimeCodeSupplier();
    if (!supplier) supplier = KRTAutomaticPasswordChangeController::oneTimeCodeSupplier(accountInfo, provider_, std::nullopt);
    const bool prefersGeneratedCode = controller.pageLevelAutoFillOptions().rawValue & KRTPageLevelAutoFillOptions::prefersGeneratedOneTimeCode;
    // Three passes go over the whole list, one for each kind of form, and the first pass that
    // finds a target ends the search. The kind therefore counts before the position: a code field
    // in the second form is served before a new password field in the first.
    pageForms([self, supplier, prefersGeneratedCode, accountInfo, generatedPassword, completion](std::vector<PageForm> forms) {
        if (forms.empty()) return completion(failedFill(KRTAutoFillFailureReason::noFormDetected));
        for (const auto& target : forms) {
            auto codeFields = target.form.oneTimeCodeControls();
            // A form without a code field is passed over, and of several code fields only the
            // first is used.
            if (codeFields.empty()) continue;
            const auto field = *codeFields.front();
            const auto url = URL::parse(target.frame.url);
            if (!url) return completion(failedFill(KRTAutoFillFailureReason::noFormDetected));
            return supplier->oneTimeCodeForFieldWithMetadata(
                field, *url, prefersGeneratedCode,
                // The supplier is kept until it has answered.
                [self, target, field, completion, supplier](std::optional<std::string> code, bool generatedFromSeed) {
                    // A code that does not come ends the request; the password passes below are
                    // not tried instead.
                    if (!code) return completion(failedFill(KRTAutoFillFailureReason::oneTimeCodeNotReceived));
                    self->fill(target, {{field.controlUniqueID, Value(*code)}}, [field, code, generatedFromSeed, completion](bool filled) {
                        if (!filled) return completion(failedFill(KRTAutoFillFailureReason::noFormDetected));
                        KRTAutoFillValuesResult result;
                        result.oneTimeCode = code;
                        result.oneTimeCodeControlID = field.controlUniqueID;
                        result.filledDataTypes.rawValue = DataTypes::oneTimeCode;
                        // A field with no limit, or one that is not positive, counts as filled.
                        // Otherwise the code's length is held against the limit: six characters
                        // give true for a limit of 6 and false for a limit of 8.
                        result.oneTimeCodeAppearsToHaveBeenFilledInItsEntirety = !field.maxLength || *field.maxLength <= 0 ||
                                                                                 static_cast<std::int64_t>(code->size()) >= *field.maxLength;
                        result.filledGeneratedOneTimeCode = generatedFromSeed;
                        // A code that was not made from the seed is put down as a text message;
                        // for a seed code the provenance keeps its initial value.
                        if (!generatedFromSeed) result.provenanceOfOneTimeCode.rawValue = KRTAutoFillOneTimeCodeProvenance::textMessage;
                        completion(std::move(result));
                    });
                });
        }
        const auto& password = accountInfo.snapshottedPassword;
        for (const auto& target : forms) {
            const auto* fresh = newPasswordControl(target.form);
            if (!fresh) continue;
            // A password made earlier in the run is used again, so a site that asks for it on a
            // second page gets the same one.
            std::string newPassword = generatedPassword.value_or(
                self->generator_.generatedPasswordMatchingRequirements(BrowserStrongPasswordOffer::requirementsForField(target.form, *fresh)));
            // An empty password is never written into the form; the request fails before a value
            // goes out.
            if (newPassword.empty()) return completion(failedFill(KRTAutoFillFailureReason::noDataAvailable));
            Value::Dictionary values{{fresh->controlUniqueID, Value(newPassword)}};
            KRTAutoFillValuesResult result;
            result.generatedPassword = newPassword;
            result.filledDataTypes.rawValue = DataTypes::newPassword;
            // The other fields for the new password get the same text, or the site would refuse
            // the form. With 8 as the new field and 9 as its confirmation, both receive it.
            for (const auto& control : target.form.controls)
                if (isSecure(control) && &control != fresh &&
                    (claimsNewPassword(control) || (target.form.confirmPasswordElementID && control.controlUniqueID == *target.form.confirmPasswordElementID)))
                    values[control.controlUniqueID] = Value(newPassword);
            // The current password is an extra here: without a field for it, or without a known
            // password, the new one is still filled and the result does not list
            // `currentPassword`.
            if (const auto* current = currentPasswordControl(target.form); current && password) {
                values[current->controlUniqueID] = Value(*password);
                result.filledDataTypes.rawValue |= DataTypes::currentPassword;
            }
            // The result is made ready beforehand but handed over only after the fill worked. If
            // it did not, the answer is a bare failure, so the controller is not told of a
            // password that never reached the page.
            return self->fill(target, std::move(values), [self, result = std::move(result), completion](bool filled) {
                if (!filled) return completion(failedFill(KRTAutoFillFailureReason::noFormDetected));
                completion(result);
            });
        }
        // Reached only when no form asks for a code or a new password.
        for (const auto& target : forms) {
            const auto* current = currentPasswordControl(target.form);
            if (!current || !password) continue;
            Value::Dictionary values{{current->controlUniqueID, Value(*password)}};
            KRTAutoFillValuesResult result;
            result.filledDataTypes.rawValue = DataTypes::currentPassword;
            const auto user = accountInfo.snapshottedUserName;
            // A sign-in step may show the password field alone, so a missing user name field, or a
            // missing or empty name, does not stop the fill; the result then lists only the
            // password.
            if (target.form.usernameElementID && user && !user->empty()) {
                values[*target.form.usernameElementID] = Value(*user);
                result.filledDataTypes.rawValue |= DataTypes::userName;
            }
            return self->fill(target, std::move(values), [result = std::move(result), completion](bool filled) {
                if (!filled) return completion(failedFill(KRTAutoFillFailureReason::noFormDetected));
                completion(result);
            });
        }
        // There were forms, but none with a field this account could fill, for example a search
        // form, or a sign-in form when the password is not known.
        completion(failedFill(KRTAutoFillFailureReason::noFormDetected));
    });
}

}  // namespace lumora::browser
