/*
 * Carries out an automatic password change in a web view: it configures a page interaction agent,
 * serves its requests for AutoFill, one-time codes and retry advice, and has the new password
 * staged or saved. start numbers a run and queues it; the run performs the quirk actions for the
 * page, then hands over to the agent. Success, failure and cancel end in finish, which tears the
 * session down and queues a report built from copied values. passwordChangeTask_ holds the current
 * run's number, and delayed callbacks of a run compare it with their own before acting.
 */
#include "Panemoor/AutomaticPasswordChange/KRTAutomaticPasswordChangeController.h"

#include <algorithm>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <utility>

#include "Outside/Base/AsciiCase.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/Contacts/HandleNormalization.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Contacts/KRTContactStoreManager.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTimeBudget.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/Marrowin/Support/KRTAutomaticPasswordChangeQuirks.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTPageTestController.h"
#include "Outside/Velloway/PasswordChangeLogging/KRTAutomaticPasswordChangeLogging.h"
#include "Panemoor/AutomaticPasswordChange/KRTAutomaticPasswordChangePasswordStaging.h"
#include "Panemoor/ChangePasswordInteractions/ChangePasswordInteractionsPreparation.h"
#include "Panemoor/PageInteraction/WebViewPageLoadWaits.h"
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierTokenizer.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/WebEngine/ContentWorld.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/Base/Coding.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace {

using outside::log::Priv;
using outside::log::Pub;
using ControllerPhase = KRTAutomaticPasswordChangePhase;

constexpr std::int64_t kToolCallLimit = 100;
constexpr std::int64_t kMaxWordsPerParagraph = 15;
constexpr const char* kUserPrompt = "Change my password";
// Chosen when the account snapshot holds a non-empty authenticator key. The plain prompt is still
// passed to the agent's perform as its second argument in that case.
constexpr const char* kUserPromptWithAuthenticator =
    "Change my password. A stored authenticator (TOTP) code is available for AutoFill; if the website doesn't offer an "
    "authenticator app option, continue down the preferred order of verification methods.";

// Results from the delegate, the staging and the task store are sent back through this queue
// before they touch the controller, whose fields have no lock of their own.
outside::dispatch::QueuePtr controllerQueue() { return outside::dispatch::Queue::main(); }
const outside::log::Handle& controllerLog() { return KRTLog::intelligence(); }

// Ends a waiting manual code request or a quirk sequence. It is separate from the cancelled error
// that cancel() reports as the outcome of a whole run.
outside::Error cancellationError() { return outside::Error(std::string(KRTAutomaticPasswordChangeCancellationErrorDomain), 1); }

// An answer that filled nothing and says why; used where AutoFill cannot even be handed to the
// delegate.
KRTAgentTools::ChangePasswordAutoFillResult emptyAutoFillResult(KRTAutoFillFailureReason reason) {
    KRTAgentTools::ChangePasswordAutoFillResult result;
    result.failureReason = reason;
    return result;
}

}  // namespace

namespace {

KRTAgentInstructionsPtr passwordChangeInstructions(const std::string& promptSuffix, std::string path) {
    auto bundle = outside::Bundle::named("Panemoor");
    const std::string useCase(KRTAutomaticPasswordChangeUseCaseIdentifier);
    // The second identifier is the use case with the suffix added, which keeps the agent's and the
    // supervisor's instructions apart. A bundle that cannot be found is passed on as an empty
    // optional.
    return std::make_shared<KRTAgentInstructions>(useCase, useCase + promptSuffix, bundle ? std::optional(*bundle) : std::nullopt,
                                                  std::move(path));
}

}  // namespace

const KRTAgentInstructionsPtr& KRTAutomaticPasswordChangeController::pageInteractionInstructions() {
    // Built on the first call and then shared by all controllers; initialization of a local static
    // is thread-safe in C++.
    static const KRTAgentInstructionsPtr instructions =
        passwordChangeInstructions(".PageInteraction", "AutomaticPasswordChangeInstructions/password-change.md");
    return instructions;
}

const KRTAgentInstructionsPtr& KRTAutomaticPasswordChangeController::supervisorInstructions() {
    static const KRTAgentInstructionsPtr instructions =
        passwordChangeInstructions(".Supervisor", "AutomaticPasswordChangeInstructions/password-change-supervisor.md");
    return instructions;
}

// Reported when a successful run generated a password but the request names no saved account to
// keep it under, except under bulk inference, where the password itself is reported.
outside::Error KRTAutomaticPasswordChangeController::Error::missingSavedAccountID() {
    return outside::Error::withDescription(std::string(kDomain), kMissingSavedAccountIDCode,
                                           "No saved account ID was present, preventing persistance of updated password.");
}

std::shared_ptr<KRTPageLevelAutoFillOneTimeCodeSupplying> KRTAutomaticPasswordChangeController::oneTimeCodeSupplier(
    std::optional<KRTAutoFillAccountInfo> accountInfo, std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> provider,
    std::optional<outside::Date> earliestDate) {
    return KRTAutomaticPasswordChangeOneTimeCodeSupplier::make(std::move(accountInfo), std::move(provider), earliestDate);
}

// Stores its arguments only. The agent is set up in make, because configureAgent calls
// shared_from_this, which works only once a shared_ptr owns the object.
KRTAutomaticPasswordChangeController::KRTAutomaticPasswordChangeController(std::weak_ptr<outside::webengine::WebView> webView,
                                                                           KRTAutomaticPasswordChangeRequestContext requestContext,
                                                                           std::shared_ptr<KRTSearchProvider> defaultSearchEngine)
    : requestContext_(std::move(requestContext)), webView_(std::move(webView)), defaultSearchEngine_(std::move(defaultSearchEngine)) {}

KRTAutomaticPasswordChangeController::~KRTAutomaticPasswordChangeController() {
    // finish already cancels and drops the observation, so this matters for a controller destroyed
    // while a run is still open.
    if (oneTimeCodeDeliveryObservation_) oneTimeCodeDeliveryObservation_->cancel();
}

std::shared_ptr<KRTAutomaticPasswordChangeController> KRTAutomaticPasswordChangeController::make(
    std::weak_ptr<outside::webengine::WebView> webView, KRTAutomaticPasswordChangeRequestContext requestContext,
    std::shared_ptr<KRTSearchProvider> defaultSearchEngine, double initialLoadDuration) {
    std::shared_ptr<KRTAutomaticPasswordChangeController> self(
        new KRTAutomaticPasswordChangeController(webView, std::move(requestContext), std::move(defaultSearchEngine)));
    // Copied into the state before the agent is configured, since configureAgent asks the state
    // for its classifier hint.
    self->state_.hasSnapshottedAuthenticatorKey = self->hasSnapshottedAuthenticatorKey();
    KRTAutoFillQuirksManager::getSharedInstance(self->autoFillQuirksManager_, true);
    // Time already spent on loading the page counts against the change. With a budget of 300
    // seconds and a load of 20 the agent gets 280; a load longer than the budget gives 0, not a
    // negative duration.
    const double totalSeconds = std::max(0.0, KRTAutomaticPasswordChangeTimeBudget::maximumTimePerAutomaticUpgrade() - initialLoadDuration);
    self->agentController_ = KRTPageInteractionAgentController::make(
        pageInteractionInstructions(), supervisorInstructions(), KRTAgentControllerModel::passwordChange(), outside::lm::CachePolicy::InMemory, webView, self->defaultSearchEngine_,
        {}, std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(totalSeconds)));
    self->configureAgent();
    // Collecting the strings reads the contacts, so it is put off until after make has returned.
    // The agent is checked again because finish may have released it by then; start sets the
    // strings once more in any case.
    controllerQueue()->async([self] {
        if (self->agentController_) self->agentController_->setReplacementStringsForContextUpdates(self->sensitiveReplacementStrings());
    });
    return self;
}

// Requires agentController_ to be set, as it is dereferenced unchecked. The handlers capture the
// controller weakly: the controller owns the agent and the agent keeps the handlers, so a strong
// capture would form a cycle and neither would be destroyed.
void KRTAutomaticPasswordChangeController::configureAgent() {
    auto& agent = *agentController_;
    std::weak_ptr<KRTAutomaticPasswordChangeController> weak = shared_from_this();
    agent.setAutoFillContextProvider(weak);
    agent.setRemainingToolCallCount(kToolCallLimit);
    agent.setMaxWordsPerParagraph(kMaxWordsPerParagraph);
    agent.setIncludeClickEventListeners(true);
    agent.setClassifierHint(state_.classifierHintForCurrentPhase());
    agent.setUsesElementActionClassifier(requestContext_.usesElementActionClassifier);
    agent.setSupportsManualOneTimeCodes(requestContext_.supportsManualOneTimeCodes);
    // Under bulk inference the list of domains is not set at all. Otherwise it is set even when it
    // is empty.
    if (!KRTPageTestController::isRunningBulkInference()) agent.setAllowedHighLevelDomains(allowedHighLevelDomainsFromSavedAccountAndQuirks());
    agent.setRetryDelegate(weak);
    agent.setWillPerformInteractionsHandler([weak](const std::vector<Interaction>& interactions, ControllerPhase phase) {
        if (auto self = weak.lock()) self->handleWillPerformInteractions(interactions, phase);
    });
    agent.setDidPerformInteractionsHandler([weak](const std::vector<Interaction>& interactions, std::optional<outside::Date> date) {
        if (auto self = weak.lock()) self->handleDidPerformInteractions(interactions, date);
    });
    agent.setQuirkSequenceHandler([weak](std::function<void()> done) {
        if (auto self = weak.lock()) return self->runQuirkSequenceIfNeeded(std::move(done));
        // done is called even when the controller is gone, so that a caller waiting for the quirks
        // can go on.
        done();
    });
    agent.setDidExtractElementTextHandler([weak](const KRTElementTextResult& text) {
        if (auto self = weak.lock()) self->handleDidExtractElementText(text);
    });
}

double KRTAutomaticPasswordChangeController::pageLevelAutoFillWatchdogTimeout() const {
    return state_.pageLevelAutoFillWatchdogTimeout(requestContext_.supportsManualOneTimeCodes);
}

// Returns the domains snapshotted with the account and nothing else; no account or no snapshot
// gives an empty set.
std::set<std::string> KRTAutomaticPasswordChangeController::allowedHighLevelDomainsFromSavedAccountAndQuirks() const {
    const auto& info = requestContext_.accountInfo;
    if (!info || !info->snapshottedAllowedHighLevelDomains) return {};
    return *info->snapshottedAllowedHighLevelDomains;
}

std::int64_t KRTAutomaticPasswordChangeController::customUserAgentType() const {
    const auto& host = requestContext_.url.host();
    // A URL without a host has no quirk to look up and gets type 0.
    if (!host || host->empty()) return 0;
    return KRTAutomaticPasswordChangeQuirks::customUserAgentTypeForHost(*host);
}

bool KRTAutomaticPasswordChangeController::hasSnapshottedAuthenticatorKey() const {
    const auto& info = requestContext_.accountInfo;
    // An empty key counts as no key. The result decides which prompt the agent is given.
    return info && info->snapshottedTOTPBase32EncodedKey && !info->snapshottedTOTPBase32EncodedKey->empty();
}

std::map<std::string, KRTAgentControllerMetrics> KRTAutomaticPasswordChangeController::metrics() const {
    // While the agent exists its live metrics are returned; after finish, which releases it, the
    // copy made there is. Before either exists the map is empty.
    if (agentController_) return agentController_->metrics();
    return finishedMetrics_.value_or(std::map<std::string, KRTAgentControllerMetrics>{});
}

std::optional<std::string> KRTAutomaticPasswordChangeController::accountUserName() const {
    const auto& info = requestContext_.accountInfo;
    if (!info) return std::nullopt;
    // A testing name takes precedence as soon as it is set. If it is set but empty the answer is
    // no name, without falling back to the snapshot.
    auto name = info->userNameForTesting ? info->userNameForTesting : info->snapshottedUserName;
    if (!name || name->empty()) return std::nullopt;
    return name;
}

namespace {

// Adds `key` with its stand-in unless it is shorter than two user-perceived characters (a byte
// count would let a single non-Latin letter stand for every occurrence of it in the page) or
// already has one: the first stand-in for a key wins.
void addReplacementString(std::map<std::string, std::string>& map, const std::string& key, std::string_view substitute) {
    if (KRTPasswordChangeClassifierTokenizer::characterCount(key) >= 2) map.emplace(key, std::string(substitute));
}

}  // namespace

std::map<std::string, std::string> KRTAutomaticPasswordChangeController::sensitiveReplacementStrings() const {
    // The order of the additions matters, because the first substitute for a key is kept. An
    // account name that is also one of the user's own email addresses thus keeps the plain sample
    // address, not a numbered one, and handleDidExtractElementText searches for exactly that text.
    std::map<std::string, std::string> map;
    const auto add = [&](const std::string& key, std::string_view substitute) { addReplacementString(map, key, substitute); };
    // A name with an '@' is treated as an email address. handleDidExtractElementText repeats this
    // test, and the two must agree or the name is no longer recognized in the page.
    if (auto name = accountUserName()) add(*name, name->find('@') != std::string::npos ? kSampleEmailAddress : kSampleUserName);
    const auto& info = requestContext_.accountInfo;
    if (info && info->snapshottedPassword && !info->snapshottedPassword->empty()) add(*info->snapshottedPassword, kPasswordSubstitute);
    addMeCardReplacementStrings(map);
    return map;
}

namespace {

// The number's other spellings, given its calling code.
std::vector<std::string> phoneNumberVariants(const std::string& code, const std::string& digits) {
    // The empty separator yields the spelling with all digits run together.
    static const char* const separators[] = {" ", "-", ".", ""};
    std::vector<std::string> variants;
    // Without a calling code no other spellings are built.
    if (code.empty()) return variants;
    if (code == "1" && digits.size() == 10) {
        // 4155550123 splits into 415, 555 and 0123. With the "-" separator it gives 415-555-0123,
        // 1-415-555-0123 and +1-415-555-0123.
        const auto area = digits.substr(0, 3), exchange = digits.substr(3, 3), line = digits.substr(6);
        for (const std::string s : separators) {
            const auto local = area + s + exchange + s + line;
            variants.insert(variants.end(), {local, "1" + s + local, "+1" + s + local});
        }
        // The spellings with the area code in parentheses, such as (415) 555-0123 and
        // +1(415)555-0123. Six for each separator join the three from the loop above, 36 in all.
        for (const std::string s : separators) {
            const auto rest = exchange + s + line;
            variants.insert(variants.end(), {"(" + area + ") " + rest, "(" + area + ")" + rest, "1 (" + area + ") " + rest,
                                             "1(" + area + ")" + rest, "+1 (" + area + ") " + rest, "+1(" + area + ")" + rest});
        }
        return variants;
    }
    // Numbers under other codes are not grouped: code 44 with 2079460123 gives "+44 2079460123",
    // "44-2079460123" and the like, eight in all.
    for (const std::string s : separators) variants.insert(variants.end(), {"+" + code + s + digits, code + s + digits});
    return variants;
}

}  // namespace

void KRTAutomaticPasswordChangeController::addMeCardReplacementStrings(std::map<std::string, std::string>& map) {
    const auto add = [&](const std::string& key, std::string_view substitute) { addReplacementString(map, key, substitute); };
    auto list = KRTContactStoreManager::sharedContactStoreManager()->contactStore()->contactList();
    // Without a contact list or a card for the user there is nothing to add, and the map keeps
    // what it already holds.
    if (!list) return;
    const auto* me = list->me();
    if (!me) return;
    const std::string fullName = std::string(kSampleGivenName) + " " + std::string(kSampleFamilyName);
    const auto& given = me->givenName;
    const auto& middle = me->middleName;
    const auto& family = me->familyName;
    // An empty field needs no check of its own, since keys shorter than two characters are not
    // added.
    add(given, kSampleGivenName);
    add(middle, kSampleMiddleName);
    add(family, kSampleFamilyName);
    // The nickname shares the given name's substitute, and the previous family name shares the
    // family name's, so the text still reads as one person.
    add(me->nickname, kSampleGivenName);
    add(me->previousFamilyName, kSampleFamilyName);
    // The joined forms need both names. With a middle name three longer orders are added as well:
    // given middle family, family given middle, and family, given middle.
    if (!given.empty() && !family.empty()) {
        if (!middle.empty())
            for (const auto& name : {given + " " + middle + " " + family, family + " " + given + " " + middle, family + ", " + given + " " + middle})
                add(name, fullName);
        for (const auto& name : {given + " " + family, family + " " + given, family + ", " + given}) add(name, fullName);
    } else if (!given.empty() || !family.empty()) {
        add(given.empty() ? family : given, fullName);
    }
    // Covers a full name that the card formats differently from the orders built above; if it
    // equals one of them the entry already there stays.
    add(me->fullName(), fullName);
    const auto& emails = me->emailAddresses;
    for (std::size_t i = 0; i < emails.size(); ++i) {
        // A single address gets the sample address as it is. With two or more, each gets its
        // position before the '@', so the first has a 1 there and the second a 2, and the agent
        // can tell them apart.
        const std::string number = emails.size() >= 2 ? std::to_string(i + 1) : std::string();
        const auto at = kSampleEmailAddress.find('@');
        add(emails[i], std::string(kSampleEmailAddress.substr(0, at)) + number + std::string(kSampleEmailAddress.substr(at)));
    }
    const auto& phones = me->phoneNumbers;
    for (std::size_t i = 0; i < phones.size(); ++i) {
        // Counts up from 0100: the first phone gets 0100, the second 0101. The text has four
        // digits for the first 900 phones.
        const std::string lastFour = "0" + std::to_string(100 + i);
        const std::string substitute = "+1 (555) 555-" + lastFour;
        const auto& formatted = phones[i];
        // When the number cannot be formatted or normalized the result is empty text, which add
        // then ignores.
        const auto formattedInternational = outside::contacts::formattedInternationalPhoneNumber(formatted, list->countryCode).value_or("");
        const auto international = outside::contacts::normalizedPhoneHandle(formatted, list->countryCode).value_or("");
        std::string digits;
        for (char c : formatted)
            if (c >= '0' && c <= '9') digits += c;
        add(formatted, substitute);
        add(formattedInternational, substitute);
        add(international, substitute);
        add(digits, substitute);
        // A shorter number is replaced only where it appears whole. The limit also keeps the
        // last-four step below from reaching before the start of the digits.
        if (digits.size() < 7) continue;
        // The calling code is what the normalized number has in front of the typed digits.
        // +14155550123 against 4155550123 leaves "1". If the typed digits already include the
        // code, or start with a 0 that normalization removed, nothing is left over or the ends
        // differ, so the code stays empty and no variants are made.
        std::string code;
        if (!international.empty() && international.front() == '+') {
            const auto rest = international.substr(1);
            if (rest.size() > digits.size() && rest.compare(rest.size() - digits.size(), digits.size(), digits) == 0)
                code = rest.substr(0, rest.size() - digits.size());
        }
        for (const auto& variant : phoneNumberVariants(code, digits)) add(variant, substitute);
        // Pages often show just the end of a number. Those four digits get the same ending as the
        // full substitute, so "ending in 0123" and the whole number still agree. When two phones
        // share their last four digits, the first one's entry stays.
        add(digits.substr(digits.size() - 4), lastFour);
    }
}

void KRTAutomaticPasswordChangeController::setLastAutoFillResult(std::optional<KRTAutoFillValuesResult> result) {
    lastAutoFillResult_ = std::move(result);
    // Clearing the result, or setting one after the agent was released, only stores it; the
    // agent's strings stay as they are.
    if (!lastAutoFillResult_ || !agentController_) return;
    // Starts from the strings the agent already has, so the entries for the account and the
    // contact card, and those of earlier fills, are kept.
    auto map = agentController_->replacementStringsForContextUpdates().value_or(std::map<std::string, std::string>{});
    if (lastAutoFillResult_->formFieldValuesByFormContextID)
        for (const auto& [form, fields] : *lastAutoFillResult_->formFieldValuesByFormContextID)
            for (const auto& [field, value] : fields) map.emplace(value, std::string(kPasswordSubstitute));
    // Unlike the form values above, which leave an existing entry alone so that the user name
    // keeps its own substitute, the generated password and the code overwrite whatever was there.
    if (lastAutoFillResult_->generatedPassword) map[*lastAutoFillResult_->generatedPassword] = std::string(kPasswordSubstitute);
    if (lastAutoFillResult_->oneTimeCode) map[*lastAutoFillResult_->oneTimeCode] = std::string(kPasswordSubstitute);
    agentController_->setReplacementStringsForContextUpdates(std::move(map));
}

// Takes over the phase the agent reports and derives from it what the AutoFill, the classifier and
// the retry checks read later.
void KRTAutomaticPasswordChangeController::handleWillPerformInteractions(const std::vector<Interaction>& interactions, ControllerPhase phase) {
    using Type = KRTAgentTools::ChangePasswordInteractionType;
    state_.currentPhase = phase;
    std::optional<std::string> purpose;
    for (const auto& interaction : interactions) {
        if (interaction.type != Type::autofill) continue;
        // The purposes of several AutoFill interactions are joined with a space and put in lower
        // case: "Email" and "New Password" become "email new password". With no AutoFill among the
        // interactions the purpose is cleared.
        purpose = purpose ? *purpose + " " + interaction.purpose : interaction.purpose;
    }
    state_.currentAutoFillPurpose = purpose ? std::optional<std::string>(outside::asciiLowercase(*purpose)) : std::nullopt;
    // Computed anew on each call, so going back to the sign-in phase makes it false again, and
    // canRetryNavigation then refuses.
    state_.hasTransitionedPastSigningIn = hasFilledLoginCredentials() && phase != ControllerPhase::signingIn;
    if (phase == ControllerPhase::waitingForOneTimeCode) {
        for (const auto& interaction : interactions) {
            if (interaction.type != Type::autofill) continue;
            auto sources = oneTimeCodeSources(std::string_view(interaction.purpose));
            // The sources add up over all calls of a run; finish empties them together with the
            // rest of the one-time code state.
            state_.oneTimeCodeState.sourcesRequestedByAgent.insert(sources.begin(), sources.end());
        }
        if (auto d = delegate()) d->automaticPasswordChangeControllerDidDetectOneTimeCodeField(*this);
    } else if (phase == ControllerPhase::changingPassword) {
        // Only set here; a later phase does not clear it.
        state_.isChangingPassword = true;
    }
    controllerLog().debug("🪜 Phase updated to: {}", {Pub(description(phase))});
    // The hint is read from the state, so it is passed on after the phase and the flags above have
    // been updated.
    if (agentController_) agentController_->setClassifierHint(state_.classifierHintForCurrentPhase());
    if (auto observer = statusObserver())
        observer->automaticPasswordChangeDidUpdateForSavedAccountUniqueID(requestContext_.savedAccountUUID, static_cast<std::int64_t>(phase));
}

void KRTAutomaticPasswordChangeController::handleDidPerformInteractions(const std::vector<Interaction>&,
                                                                        std::optional<outside::Date> lastClickDate) {
    // A missing date leaves the supplier's threshold where it was: at the start of the run or at
    // an earlier click.
    if (lastClickDate && oneTimeCodeSupplier_) oneTimeCodeSupplier_->staleThresholdDate = lastClickDate;
}

void KRTAutomaticPasswordChangeController::handleDidExtractElementText(const KRTElementTextResult& elementText) {
    // Once the name has been seen the answer stays true, and later texts are not searched.
    if (state_.foundMatchingUserNameInViewport) return;
    auto name = accountUserName();
    if (!name) return;
    // The search is for the substitute that the agent's replacement strings give the user name,
    // not for the name itself, and it ignores case.
    const std::string_view replacement = name->find('@') != std::string::npos ? kSampleEmailAddress : kSampleUserName;
    state_.foundMatchingUserNameInViewport =
        outside::asciiLowercase(elementText.content()).find(outside::asciiLowercase(replacement)) != std::string::npos;
}

// Sets the phase without the agent having reported it, as when the user is asked for a code. The
// AutoFill purpose, the flags and the classifier hint stay as they were.
void KRTAutomaticPasswordChangeController::updatePhase(ControllerPhase phase) {
    state_.currentPhase = phase;
    controllerLog().debug("🪜 Phase updated to: {}", {Pub(description(phase))});
    if (auto observer = statusObserver())
        observer->automaticPasswordChangeDidUpdateForSavedAccountUniqueID(requestContext_.savedAccountUUID, static_cast<std::int64_t>(phase));
}

KRTAutomaticPasswordChangeController::ContinuationBox::Continuation KRTAutomaticPasswordChangeController::ContinuationBox::replace(
    Continuation next) {
    // The lock covers only the swap. The previous continuation is handed back instead of being
    // called here, so it runs after the lock is released and may use the box again.
    std::lock_guard lock(mutex_);
    return std::exchange(continuation, std::move(next));
}

KRTCancelWork KRTAutomaticPasswordChangeController::askUserForOneTimeCode(std::function<void(outside::Result<std::string>)> answer) {
    updatePhase(ControllerPhase::waitingForManualOneTimeCodeEntry);
    // At most one request waits at a time. The new one is in the box before the older one is
    // answered with a cancellation, so the older caller is not left waiting.
    auto older = pendingManualOneTimeCodeRequest_->replace([answer = std::move(answer)](outside::Result<std::string> code) {
        if (code) KRTLog::intelligence().notice("Received manual code from the user");
        answer(std::move(code));
    });
    if (older) older(cancellationError());
    // The returned work holds the controller weakly, so keeping it does not keep the controller
    // alive.
    std::weak_ptr<KRTAutomaticPasswordChangeController> weak = shared_from_this();
    return [weak] {
        if (auto self = weak.lock()) self->cancelPendingManualOneTimeCodeRequest();
    };
}

void KRTAutomaticPasswordChangeController::cancelPendingManualOneTimeCodeRequest() {
    // Taking the continuation out of the box before calling it means that it is answered once,
    // whichever of a code, a cancellation or a newer request comes first.
    if (auto waiting = pendingManualOneTimeCodeRequest_->take()) waiting(cancellationError());
}

void KRTAutomaticPasswordChangeController::provideManualOneTimeCode(const std::string& code) {
    auto waiting = pendingManualOneTimeCodeRequest_->take();
    if (!waiting) {
        controllerLog().notice("Received a one-time code with nothing waiting for it; dropping it");
        return;
    }
    waiting(code);
}

void KRTAutomaticPasswordChangeController::start() {
    // A run still in progress is finished as cancelled first, and its report is queued before the
    // new run begins.
    if (passwordChangeTask_) {
        controllerLog().error("Attempting to start a task when one is in process?");
        cancel();
    }
    // The start date also marks the session as open: finish returns at once without it, so it has
    // to be set before any path below can call finish.
    startDate_ = outside::dispatch::wallNow();
    auto d = delegate();
    auto provider = d ? d->oneTimeCodeProviderForAutomaticPasswordChangeController(*this) : nullptr;
    // A new supplier is made for each run with the start of the run as its earliest date; finish
    // drops it.
    oneTimeCodeSupplier_ = KRTAutomaticPasswordChangeOneTimeCodeSupplier::make(requestContext_.accountInfo, provider, startDate_);
    if (agentController_) oneTimeCodeSupplier_->spanRecorder = agentController_;
    if (requestContext_.supportsManualOneTimeCodes) {
        // The controller owns the supplier, so the handler stored in it holds the controller
        // weakly. If the controller is gone, the request is answered with a cancellation straight
        // away.
        std::weak_ptr<KRTAutomaticPasswordChangeController> weak = shared_from_this();
        oneTimeCodeSupplier_->askUserForOneTimeCode = [weak](std::function<void(outside::Result<std::string>)> answer) -> KRTCancelWork {
            auto self = weak.lock();
            if (!self) {
                answer(cancellationError());
                return {};
            }
            return self->askUserForOneTimeCode(std::move(answer));
        };
    }
    // One observation is kept at a time; finish cancels and releases it, so the next run sets up
    // its own.
    if (!oneTimeCodeDeliveryObservation_) {
        auto watcherDelegate = delegate();
        if (auto watched = watcherDelegate ? watcherDelegate->oneTimeCodeProviderForAutomaticPasswordChangeController(*this) : nullptr)
            oneTimeCodeDeliveryObservation_ = watchDeliveredOneTimeCodes(*watched, weak_from_this());
    }
    if (agentController_) agentController_->setReplacementStringsForContextUpdates(sensitiveReplacementStrings());
    // The start date is already set, so finish goes through and a result is still reported. No run
    // number has been taken at this point.
    if (webView_.expired()) return finish(false, std::nullopt);
    if (auto observer = statusObserver()) observer->automaticPasswordChangeDidStartForSavedAccountUniqueID(requestContext_.savedAccountUUID);
    // Each run gets a number of its own, so work queued for an earlier run can tell that it is no
    // longer the current one.
    const auto run = ++runCount_;
    passwordChangeTask_ = run;
    std::weak_ptr<KRTAutomaticPasswordChangeController> weak = shared_from_this();
    controllerQueue()->async([weak, run] {
        auto self = weak.lock();
        // The run may have been cancelled, or replaced by another start, between queueing and this
        // point; it then does nothing.
        if (self && self->passwordChangeTask_ == run) self->runPasswordChange();
    });
}

std::shared_ptr<outside::plinthor::AsyncSequence<XJAutoFillOneTimeCodePtr>> KRTAutomaticPasswordChangeController::watchDeliveredOneTimeCodes(
    XJAppAutoFillOneTimeCodeProvider& from, std::weak_ptr<KRTAutomaticPasswordChangeController> controller) {
    // The caller keeps only the returned sequence. The closure refers to the sequence and to
    // itself weakly, and the callback waiting in the sequence holds the closure, so dropping that
    // callback releases the closure too.
    auto observation = std::make_shared<outside::plinthor::AsyncSequence<XJAutoFillOneTimeCodePtr>>(from.verificationCodes());
    std::weak_ptr<outside::plinthor::AsyncSequence<XJAutoFillOneTimeCodePtr>> weakCodes = observation;
    auto watch = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> weakWatch = watch;
    *watch = [controller, weakCodes, weakWatch] {
        auto codes = weakCodes.lock();
        if (!codes) return;
        codes->next([controller, weakWatch, watch = weakWatch.lock()](XJAutoFillOneTimeCodePtr) {
            // Only the fact that a code came is recorded. finish compares it with filledInEntirety
            // to log a code that was received but never completely filled.
            if (auto self = controller.lock()) self->state_.oneTimeCodeState.codeReceived = true;
            // Each callback asks for one code, so the watch is set again after every delivery.
            if (watch) (*watch)();
        });
    };
    (*watch)();
    return observation;
}

void KRTAutomaticPasswordChangeController::runPasswordChange() {
    // Requires a current run. start checks that just before the call, so the optional is not empty
    // here.
    const auto run = *passwordChangeTask_;
    auto self = shared_from_this();
    // Quirks for the page come first, and the agent starts only after they have ended. The closure
    // holds the controller strongly, which keeps it alive over the waits in between.
    auto perform = [self, run] {
        self->runQuirkSequenceIfNeeded([self, run] {
            // Quirk actions can take seconds, so the run is checked again before the agent starts.
            if (self->passwordChangeTask_ != run) return;
            const std::string prompt = self->hasSnapshottedAuthenticatorKey() ? kUserPromptWithAuthenticator : kUserPrompt;
            // finish releases the agent, so a run that finds none ends as unsuccessful.
            if (!self->agentController_) return self->finish(false, std::nullopt);
            self->agentController_->perform(prompt, std::string(kUserPrompt), [self, run](outside::Result<KRTPageInteractionAgentController::Result> result) {
                // An answer that arrives after the run was finished or replaced is dropped;
                // otherwise it would finish the newer run.
                if (self->passwordChangeTask_ != run) return;
                // A result can still be unsuccessful: isSuccess decides, and the error derived
                // from the result is passed along. A perform that failed outright goes to the
                // finish below.
                if (result) {
                    auto error = self->errorForAgentResult(result.value());
                    return self->finish(result.value().isSuccess(), error ? std::optional<outside::Error>(error->error()) : std::nullopt);
                }
                self->finish(false, errorForFailedPerform(result.error()).error());
            });
        });
    };
    // The trigger event is used only to decide on the debug listing of filled values, which is
    // limited to internal installs, so other installs skip the lookup.
    if (!KRTFeatureAvailability::isInternalInstall()) return perform();
    securityUpgradeTriggerEvent([self, run, perform](std::optional<KRTSavedAccountSecurityUpgradeTask::TriggerEvent> event) {
        if (self->passwordChangeTask_ != run) return;
        // With no event the comparison is false, so an unknown origin does not count as a tool
        // session.
        self->isToolInitiatedSession_ = event == KRTSavedAccountSecurityUpgradeTask::TriggerEvent::tool;
        perform();
    });
}

// An empty event stands for missing identifiers, a task that does not exist and a read that failed
// alike. The completion is queued in every case, so the caller never gets it before this method
// returns.
void KRTAutomaticPasswordChangeController::securityUpgradeTriggerEvent(
    std::function<void(std::optional<KRTSavedAccountSecurityUpgradeTask::TriggerEvent>)> completion) const {
    const auto& info = requestContext_.accountInfo;
    const auto* id = info && info->savedAccountUniqueID ? &*info->savedAccountUniqueID : nullptr;
    // The request names its session by the text of its UUID; text that is none names no session.
    const auto sessionID = requestContext_.sessionID ? outside::UUID::fromString(*requestContext_.sessionID) : std::nullopt;
    // The task can be looked up only with an account, a session and a key; lacking one of them,
    // the store is not asked.
    if (!id || !sessionID || !requestContext_.encryptionKey) {
        return controllerQueue()->async([completion = std::move(completion)] { completion(std::nullopt); });
    }
    // A store set on the controller takes precedence over the shared one.
    const auto store = securityUpgradeStore_ ? securityUpgradeStore_ : KRTSavedAccountSecurityUpgradeStore::shared();
    store->task(*id, *sessionID, *requestContext_.encryptionKey,
                [completion = std::move(completion)](outside::Result<std::optional<KRTSavedAccountSecurityUpgradeTask>> task) {
                    std::optional<KRTSavedAccountSecurityUpgradeTask::TriggerEvent> event;
                    // A failed read is logged but does not stop the password change; the run goes
                    // on as if no event were known.
                    if (!task) {
                        controllerLog().error("Failed to read security upgrade task while resolving the session's trigger event: {}",
                                              {Pub(loggerDescription(task.error()))});
                    } else if (task.value()) {
                        event = task.value()->triggerEvent();
                    }
                    controllerQueue()->async([completion, event] { completion(event); });
                });
}

// With no session open only the log line is written, because finish returns when there is no start
// date.
void KRTAutomaticPasswordChangeController::cancel() {
    controllerLog().debug("❌ Canceling current task");
    // The run's work is cancelled by finishing it: finish keeps the agent's snapshots and then
    // ends its session, which cancels what the run still waits for. Ending the session here,
    // before finish, would empty the snapshots and leave the cancelled run's report without
    // them and without the agent's metrics.
    finish(false, KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::cancelled).error());
}

// Ends the session and queues its report. The first call wins: it clears the start date, so a
// later result, error or cancel of the same session returns at the check below.
void KRTAutomaticPasswordChangeController::finish(bool succeeded, std::optional<outside::Error> error) {
    if (!startDate_) return;
    if (agentController_) {
        // Snapshots are collected before the session ends and metrics after it.
        finishedSnapshots_ = agentController_->collectedSnapshots();
        agentController_->finishSession();
        finishedMetrics_ = agentController_->metrics();
    } else {
        finishedSnapshots_.reset();
        finishedMetrics_.reset();
    }
    // Has to come before the one-time code state is reset below, or both flags would be false
    // already.
    if (state_.oneTimeCodeState.codeReceived && !state_.oneTimeCodeState.filledInEntirety)
        controllerLog().info("Received a one-time code during the change, but it was never filled in its entirety.");
    if (oneTimeCodeDeliveryObservation_) oneTimeCodeDeliveryObservation_->cancel();
    oneTimeCodeDeliveryObservation_.reset();
    state_.oneTimeCodeState = {};
    // A user prompt still waiting for a code is answered with a cancellation, so its caller does
    // not wait for a run that is over.
    cancelPendingManualOneTimeCodeRequest();
    agentController_.reset();
    // From here on, callbacks that carry this run's number no longer match and drop out.
    passwordChangeTask_.reset();
    startDate_.reset();
    oneTimeCodeSupplier_.reset();
    state_.hasEverPerformedAutoFill = false;
    // A quirk runs once for each host and pattern; clearing the keys lets a later run perform them
    // again.
    triggeredQuirkKeys_.clear();
    std::optional<std::string> id = requestContext_.accountInfo ? requestContext_.accountInfo->savedAccountUniqueID : std::nullopt;
    // What the report needs is taken now: a start before it is delivered begins afresh, and a
    // report reading the live fields then would deliver the new run's metrics or password.
    FinishedRun run{finishedMetrics_, finishedSnapshots_, generatedStrongPassword_, hasFilledLoginCredentials()};
    // The queued report holds the controller strongly, so it is delivered even if the owner lets
    // go of the controller right after finish.
    auto self = shared_from_this();
    controllerQueue()->async([self, succeeded, id, error, run = std::move(run)] { self->reportResult(succeeded, id, error, run); });
}

std::shared_ptr<KRTAutomaticPasswordChangePasswordStaging> KRTAutomaticPasswordChangeController::staging() const {
    // Without a staging object set on the controller, a new one is made from the request context
    // on each call.
    return staging_ ? staging_ : std::make_shared<KRTAutomaticPasswordChangePasswordStaging>(requestContext_);
}

void KRTAutomaticPasswordChangeController::stageOrSaveGeneratedPassword(std::string generatedPassword,
                                                                        std::function<void(outside::Result<void>)> completion) const {
    staging()->stageOrSaveGeneratedPassword(std::move(generatedPassword), std::move(completion));
}

void KRTAutomaticPasswordChangeController::stageNewPassword(std::string savedAccountUniqueID, std::string newPassword, bool isGeneratedPassword,
                                                            std::function<void(outside::Result<void>)> completion) const {
    staging()->stageNewPassword(std::move(savedAccountUniqueID), std::move(newPassword), isGeneratedPassword, std::move(completion));
}

void KRTAutomaticPasswordChangeController::stageOrUpdatePassword(
    std::string savedAccountUniqueID, std::string newPassword,
    std::function<void(outside::Result<KRTAutomaticPasswordChangeResult>)> completion) const {
    staging()->stageOrUpdatePassword(std::move(savedAccountUniqueID), std::move(newPassword), std::move(completion));
}

void KRTAutomaticPasswordChangeController::updateSavedAccountPassword(std::string uniqueID, std::string newPassword,
                                                                      std::function<void(outside::Result<void>)> completion) const {
    staging()->updateSavedAccountPassword(std::move(uniqueID), std::move(newPassword), std::move(completion));
}

void KRTAutomaticPasswordChangeController::reportResult(bool succeeded, std::optional<std::string> savedAccountUniqueID,
                                                        std::optional<outside::Error> error, const FinishedRun& run) {
    // A claim of success is not accepted unless the login was filled, even if a password was
    // generated; that password is then not stored here.
    if (succeeded && !run.filledLoginCredentials) {
        controllerLog().error("Automatic password change agent reported success without ever filling login credentials.");
        return deliverResult(KRTAutomaticPasswordChangeResult(savedAccountUniqueID, KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::loginCredentialsNeverFilled).error()), run);
    }
    if (succeeded && run.generatedPassword) {
        if (savedAccountUniqueID) {
            // The controller is kept alive until the staging has answered. The result delivered is
            // the one the staging built, or an error result for the account if staging failed.
            auto self = shared_from_this();
            stageOrUpdatePassword(*savedAccountUniqueID, *run.generatedPassword,
                                             [self, id = savedAccountUniqueID, run](outside::Result<KRTAutomaticPasswordChangeResult> staged) {
                                                 // The lambda is mutable so that the staged result
                                                 // can be moved out of it.
                                                 controllerQueue()->async([self, id, run, staged = std::move(staged)]() mutable {
                                                     if (staged) return self->deliverResult(std::move(staged).value(), run);
                                                     controllerLog().error("An error occurred while updating account with newly generated password: {}",
                                                                           {Pub(loggerDescription(staged.error()))});
                                                     self->deliverResult(KRTAutomaticPasswordChangeResult(id, staged.error()), run);
                                                 });
                                             });
            return;
        }
        // Bulk inference may run without a saved account; the generated password is then the
        // result itself instead of an error.
        if (KRTPageTestController::isRunningBulkInference())
            return deliverResult(KRTAutomaticPasswordChangeResult(std::nullopt, *run.generatedPassword), run);
        const auto missing = Error::missingSavedAccountID();
        controllerLog().error("An error occurred while updating account with newly generated password: {}", {Pub(loggerDescription(missing))});
        return deliverResult(KRTAutomaticPasswordChangeResult(std::nullopt, missing), run);
    }
    controllerLog().error("Automatic password change session was completed without generating a password.");
    // Failed runs arrive here as well as successful ones that made no password. A given error,
    // such as a cancellation, is reported as it is; without one the result says that there is no
    // new password.
    deliverResult(KRTAutomaticPasswordChangeResult(savedAccountUniqueID, error ? *error : KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::noNewPassword).error()), run);
}

// Completes the result, tells the observer and then clears what the session left behind. It reads
// metrics, snapshots and password from the run record, because the fields of the controller may
// already belong to a newer run.
void KRTAutomaticPasswordChangeController::deliverResult(KRTAutomaticPasswordChangeResult result, const FinishedRun& run) {
    if (KRTFeatureAvailability::isInternalInstall() && run.metrics) {
        // The final result is added to a copy, so the record of the run stays as it was. Indexing
        // creates the "agent" entry if there was none.
        auto metricsCopy = *run.metrics;
        metricsCopy["agent"].appendTranscriptEventEntry(outside::Value(outside::Value::Dictionary{{"finalResult", outside::Value(finalResultLogEntry(result))}}));
        std::string json = "{";
        bool first = true;
        for (const auto& [name, metrics] : metricsCopy) {
            // The values are already JSON text and are joined as they are: entries a and b give
            // {"a":...,"b":...}, and no metrics give {}.
            json += (first ? "\"" : ",\"") + name + "\":" + metrics.encodedJSON();
            first = false;
        }
        json += "}";
        result.agentLogs = outside::Data(json.begin(), json.end());
    }
    if (KRTFeatureAvailability::isInternalInstall() && run.snapshots && !run.snapshots->empty()) {
        std::map<std::string, outside::Data> snapshots;
        // The pairs hold the data first and the name second. If two share a name, the later one is
        // kept.
        for (const auto& [data, name] : *run.snapshots) snapshots[name] = data;
        result.agentSnapshots = std::move(snapshots);
    }
    auto d = delegate();
    // Without a delegate the user agent type is 0.
    result.userAgent = d ? d->userAgentForAutomaticPasswordChangeController(*this) : 0;
    // The web engine of this desktop sends no load through a privacy relay and has no such
    // flag to read, so the flag is always false.
    result.loadsWentThroughPrivacyRelay = false;
    if (run.metrics) {
        std::set<std::string> tags;
        // The tags of all metrics are combined without duplicates. This happens on all installs,
        // not just internal ones, and an empty set leaves the field absent.
        for (const auto& [name, metrics] : *run.metrics) tags.merge(metrics.modelTags());
        if (!tags.empty()) result.modelTags = std::move(tags);
    }
    if (auto observer = statusObserver()) observer->automaticPasswordChangeDidCompleteWithResult(result);
    // A run started since then keeps what it has filled: clearing the generated password here
    // would lose the new run's password before the new run could save it.
    if (startDate_) {
        // A value equal to the finished run's is a leftover of that run and is cleared; a
        // different one was filled by the newer run and stays.
        if (generatedStrongPassword_ == run.generatedPassword) generatedStrongPassword_.reset();
        return;
    }
    setLastAutoFillResult(std::nullopt);
    generatedStrongPassword_.reset();
}

bool KRTAutomaticPasswordChangeController::canPerformPageLevelAutoFill() const {
    return requestContext_.accountInfo && requestContext_.accountInfo->canAutoFill();
}

bool KRTAutomaticPasswordChangeController::lastAutoFillDidSubmitOneTimeCode() const {
    return lastAutoFillResult_ && lastAutoFillResult_->oneTimeCodeWasSubmittedAutomatically;
}

// Passes the fill to the delegate on the main queue and records what was filled. A newly generated
// password is staged before the caller hears of the fill, so the agent cannot go on to submit a
// password that has not been stored.
void KRTAutomaticPasswordChangeController::performPageLevelAutoFill(
    bool prefersCurrentPasswordIfUnconfident, std::optional<KRTAgentTools::ChangePasswordFieldTypeHint> passwordFieldTypeHintFromClassifier,
    std::function<void(KRTAgentTools::ChangePasswordAutoFillResult)> completion) {
    auto self = shared_from_this();
    controllerQueue()->async([self, prefersCurrentPasswordIfUnconfident, passwordFieldTypeHintFromClassifier, completion = std::move(completion)] {
        const auto& info = self->requestContext_.accountInfo;
        if (!info) return completion(emptyAutoFillResult(KRTAutoFillFailureReason::noDataAvailable));
        auto d = self->delegate();
        if (!d) return completion(emptyAutoFillResult(static_cast<KRTAutoFillFailureReason>(4)));
        // Both values are put into the state before the delegate is called, so they describe this
        // fill while the delegate works on it.
        self->state_.prefersCurrentPasswordIfUnconfident = prefersCurrentPasswordIfUnconfident;
        self->state_.passwordFieldTypeHintFromClassifier = passwordFieldTypeHintFromClassifier;
        // The password generated earlier in the session goes along, so that fills of the new and
        // the confirmation field can use the same one.
        d->automaticPasswordChangeControllerPerformPageLevelAutoFill(*self, *info, self->generatedStrongPassword_, [self, completion](KRTAutoFillValuesResult filled) {
            controllerQueue()->async([self, completion, filled = std::move(filled)] {
                self->state_.hasEverPerformedAutoFill = true;
                // A fill that generated nothing leaves the earlier password in place.
                if (filled.generatedPassword) self->generatedStrongPassword_ = filled.generatedPassword;
                self->setLastAutoFillResult(filled);
                self->logAutoFillFormMetadataEvent(filled);
                self->logAutoFilledValuesForDebugging(filled);
                // Put in a closure because it runs either at once or after the staging. It merges
                // the fill into the state of the run and then answers the caller.
                auto answer = [self, completion, filled] {
                    auto& state = self->state_;
                    state.filledDataTypes.formUnion(filled.filledDataTypes);
                    // These flags are only ever set here, so a later fill without a code does not
                    // undo what an earlier one found.
                    if (filled.oneTimeCodeControlID) state.oneTimeCodeState.fieldDetected = true;
                    if (filled.oneTimeCodeAppearsToHaveBeenFilledInItsEntirety) state.oneTimeCodeState.filledInEntirety = true;
                    if (filled.filledGeneratedOneTimeCode) state.oneTimeCodeState.generatedCodeFilled = true;
                    auto sources = oneTimeCodeSources(filled.provenanceOfOneTimeCode);
                    state.oneTimeCodeState.sourcesFromFormMetadata.insert(sources.begin(), sources.end());
                    KRTAgentTools::ChangePasswordAutoFillResult result;
                    // A failure reason of 0 means that nothing failed; the field is then left
                    // empty, which callers read as success.
                    if (filled.failureReason != 0) result.failureReason = static_cast<KRTAutoFillFailureReason>(filled.failureReason);
                    result.filledDataTypes = filled.filledDataTypes;
                    result.controlIDsSkippedDueToMatchingValue = filled.controlIDsSkippedDueToMatchingValue.value_or(std::set<std::string>{});
                    result.oneTimeCodeAppearsToHaveBeenFilledInItsEntirety = filled.oneTimeCodeAppearsToHaveBeenFilledInItsEntirety;
                    result.didSubmitOneTimeCode = filled.oneTimeCodeWasSubmittedAutomatically;
                    completion(std::move(result));
                };
                if (!filled.generatedPassword) return answer();
                // The run is noted before the staging starts, so a failure that arrives late ends
                // the run it belongs to and not a newer one.
                const auto run = self->passwordChangeTask_;
                self->stageOrSaveGeneratedPassword(*filled.generatedPassword, [self, run, answer](outside::Result<void> staged) {
                    controllerQueue()->async([self, run, answer, staged = std::move(staged)] {
                        if (!staged) {
                            controllerLog().error("Failed to stage or save generated password: {}", {Pub(loggerDescription(staged.error()))});
                            // The new password is in the page but nowhere on disk: the run ends
                            // here, before the agent can submit it.
                            if (run && self->passwordChangeTask_ == run) self->finish(false, staged.error());
                        }
                        // The caller is answered after a failed staging too, so it is not left
                        // waiting.
                        answer();
                    });
                });
            });
        });
    });
}

void KRTAutomaticPasswordChangeController::performPageLevelAutoFill(
    bool prefersCurrentPasswordIfUnconfident, std::optional<KRTAgentTools::ChangePasswordFieldTypeHint> passwordFieldTypeHintFromClassifier,
    const CallerAbandoned& callerAbandoned, std::function<void(KRTAgentTools::ChangePasswordAutoFillResult)> completion) {
    // The caller is asked once, before anything is queued. A caller that has given up gets an
    // answer with nothing filled, and the delegate is not involved.
    if (callerAbandoned && callerAbandoned()) return completion(emptyAutoFillResult(static_cast<KRTAutoFillFailureReason>(4)));
    performPageLevelAutoFill(prefersCurrentPasswordIfUnconfident, passwordFieldTypeHintFromClassifier, std::move(completion));
}

void KRTAutomaticPasswordChangeController::firstVisibleForm(FormPredicate matching, const CallerAbandoned& callerAbandoned,
                                                            std::function<void(KRTFormMetadataPtr)> completion) {
    // A caller that has given up gets the same null as one for whom no form was found.
    if (callerAbandoned && callerAbandoned()) return completion(nullptr);
    firstVisibleForm(std::move(matching), std::move(completion));
}

void KRTAutomaticPasswordChangeController::firstVisibleForm(FormPredicate matching, std::function<void(KRTFormMetadataPtr)> completion) {
    auto self = shared_from_this();
    controllerQueue()->async([self, matching = std::move(matching), completion = std::move(completion)] {
        auto d = self->delegate();
        // Without a delegate there is no page to search, and the answer is null.
        if (!d) return completion(nullptr);
        d->automaticPasswordChangeControllerFirstVisibleFormMatchingPredicate(*self, matching, [completion](KRTFormMetadataPtr form) {
            // The form is delivered through the queue whichever thread the delegate answers on.
            controllerQueue()->async([completion, form = std::move(form)] { completion(form); });
        });
    });
}

// ---- Retries ------------------------------------------------------------------------------

namespace {

using RetryHint = KRTPasswordChangeClassifierHint;
using RetryNode = KRTPasswordChangeClassifierPrediction::Node;

std::string retryBoolText(bool value) { return value ? "YES" : "NO"; }

// Opens both forms of the message: the one with the classifier's hint and the fixed fallback.
constexpr const char* kNotDoneWithoutNewPassword = "You are NOT done because you did not fill in a new password.";

}  // namespace

std::shared_ptr<const KRTPasswordChangeClassifier> KRTAutomaticPasswordChangeController::retryClassifier() const {
    // No classifier is consulted only on an internal install whose agent does not use the element
    // action classifier. Other installs consult it whatever that setting is.
    const bool consult = (agentController_ && agentController_->usesElementActionClassifier()) || !KRTFeatureAvailability::isInternalInstall();
    if (!consult) return nullptr;
    // The flag tells a classifier deliberately set to null from one that was never set; the shared
    // one is used only in the second case.
    return hasClassifierForRetries_ ? classifierForRetries_ : KRTPasswordChangeClassifier::shared();
}

std::optional<std::string> KRTAutomaticPasswordChangeController::clickInstruction(const std::vector<RetryNode>& nodes) {
    // No nodes means no instruction, and the callers then choose a general wording. A single node
    // gives "click on" with its text in backquotes; two or more give "click on one of:" with the
    // texts separated by commas.
    if (nodes.empty()) return std::nullopt;
    std::string joined;
    for (const auto& node : nodes) joined += (joined.empty() ? "`" : ", `") + node.text + "`";
    return (nodes.size() == 1 ? "click on " : "click on one of: ") + joined;
}

bool KRTAutomaticPasswordChangeController::canRetryNavigation() {
    // Three things must hold: sign-in is behind the agent, an attempt is left, and the login and
    // the new password have not both been filled. The last one keeps a reload from discarding a
    // form that is already filled in.
    const bool canRetry = state_.hasTransitionedPastSigningIn && retryNavigationAttempts_ >= 1 &&
                          !(hasFilledLoginCredentials() && state_.filledDataTypes.contains(KRTAutomaticPasswordChangeAutoFillDataTypes::newPassword));
    if (!canRetry) {
        controllerLog().notice("⛔️ canRetryNavigation returned false: hasTransitionedPastSigningIn={}, retryNavigationAttempts={}, currentPhase={}",
                               {Pub(retryBoolText(state_.hasTransitionedPastSigningIn)), Pub(retryNavigationAttempts_),
                                Pub(state_.currentPhase ? description(*state_.currentPhase) : std::string("nil"))});
    }
    return canRetry;
}

void KRTAutomaticPasswordChangeController::startNavigationToURLForRetry() {
    // The attempt is counted before the delegate is looked up, so it is used up even if no page
    // can be loaded.
    --retryNavigationAttempts_;
    auto d = delegate();
    if (!d) return;
    // Without a quirks manager the retry goes back to the URL of the request.
    const auto target = autoFillQuirksManager_ ? autoFillQuirksManager_->startingURLForRetries(requestContext_.url) : requestContext_.url;
    d->automaticPasswordChangeControllerLoadURL(*this, target);
}

bool KRTAutomaticPasswordChangeController::canRetryAfterNeverRequestingOneTimeCode() const {
    // A field already detected rules the retry out before the login is looked at; after that, a
    // retry needs filled login credentials.
    if (state_.oneTimeCodeState.fieldDetected) {
        controllerLog().notice("⛔️ Skipping one-time code request retry — a one-time code field was already detected");
        return false;
    }
    if (hasFilledLoginCredentials()) return true;
    controllerLog().notice("⛔️ Skipping one-time code request retry — never signed in");
    return false;
}

void KRTAutomaticPasswordChangeController::messageForFinishToolRetryAfterSuccess(const std::string& currentViewportElements,
                                                                                MessageCompletion completion) {
    // The missing sign-in is raised first, since a password change before it has nothing to work
    // on. No classifier is asked in this case.
    if (!hasFilledLoginCredentials()) {
        return completion(std::string(
            "You are NOT done — you never actually signed in (login credentials were not filled in their entirety). Go back and find a "
            "way to sign in first, then retry the password change. DO NOT immediately call `finish_tool` again."));
    }
    // Used when there is no classifier, no prediction or no hint in the prediction, so this method
    // always has a message to give.
    const std::string fallback = std::string(kNotDoneWithoutNewPassword) + " Locate the change password form, fill in a new password, and submit before finishing.";
    auto classifier = retryClassifier();
    if (!classifier) return completion(fallback);
    classifier->classifyElementText(currentViewportElements, RetryHint::finishedWithoutNewPassword, {}, nullptr,
                                    [fallback, completion](std::optional<KRTPasswordChangeClassifierPrediction> prediction) {
                                        auto hint = prediction ? prediction->hintText() : std::nullopt;
                                        if (!hint) return completion(fallback);
                                        completion(std::string(kNotDoneWithoutNewPassword) + " " + *hint +
                                                   ". Try again before finishing. DO NOT immediately invoke `finish_tool`");
                                    });
}

void KRTAutomaticPasswordChangeController::messageForFinishToolRetryAfterUnableToSignIn(const std::string& currentViewportElements,
                                                                                       MessageCompletion completion) {
    // No message means no retry. Unlike the other finish messages this one has no general wording,
    // so the agent is sent back only if a sign-in step was found with confidence.
    const auto none = [completion] {
        controllerLog().notice("⛔️ Skipping sign-in retry — no sign-in flow detected");
        completion(std::nullopt);
    };
    auto classifier = retryClassifier();
    if (!classifier) return none();
    classifier->classifyElementText(currentViewportElements, RetryHint::signingIn, {}, nullptr,
                                    [none, completion](std::optional<KRTPasswordChangeClassifierPrediction> prediction) {
                                        auto action = prediction ? prediction->confidentSignInAction() : std::nullopt;
                                        if (!action) return none();
                                        completion("You are not done. AutoFill `" + action->autoFill.text + "`, and then click on `" +
                                                   action->submit.text + "` to sign in. DO NOT immediately call `finish_tool` again.");
                                    });
}

void KRTAutomaticPasswordChangeController::messageForFinishToolRetryAfterNeverRequestingOneTimeCode(const std::string& currentViewportElements,
                                                                                                   MessageCompletion completion) {
    // Names the controls that send a code when some were found, and otherwise asks for such a
    // control in general terms. Either way the agent gets a message.
    const auto answer = [completion](const std::vector<RetryNode>& senders) {
        const auto instruction = clickInstruction(senders);
        const std::string request = instruction ? "Please " + *instruction + " to have one sent." : "Click the control on this page that sends one.";
        completion("You are not done — you never requested a verification code. " + request +
                   " A code sent by text message (SMS) or email can be filled for the user and is an acceptable way to continue. A "
                   "verification method that isn't shown in the page elements above is not available for this account. DO NOT "
                   "immediately call `finish_tool` again.");
    };
    const auto senders = [](const std::vector<RetryNode>& nodes) {
        std::vector<RetryNode> out;
        // A prediction may offer other things to click; only nodes labelled as sending a code are
        // kept.
        for (const auto& node : nodes)
            if (node.classification == KRTPasswordChangeClassifierLabel::sendOneTimeCode) out.push_back(node);
        return out;
    };
    auto classifier = retryClassifier();
    // Without a classifier the general wording is used.
    if (!classifier) return answer({});
    classifier->classifyElementText(
        currentViewportElements, RetryHint::enteringOneTimeCode, {}, nullptr,
        [classifier, currentViewportElements, answer, senders](std::optional<KRTPasswordChangeClassifierPrediction> prediction) {
            auto found = prediction ? senders(prediction->clickNodes) : std::vector<RetryNode>{};
            // A second look: if the prediction holds no control that sends a code, the classifier
            // is asked directly for the nodes to click in the same elements, and the same filter
            // is applied.
            if (found.empty()) found = senders(classifier->clickNodes(currentViewportElements, RetryHint::enteringOneTimeCode, {}));
            answer(found);
        });
}

void KRTAutomaticPasswordChangeController::messageForFinishToolRetryAfterCannotFindChangePasswordForm(
    const std::string& currentViewportElements, const std::set<std::string>& excludingClickedSignatures, MessageCompletion completion) {
    const auto answer = [completion](const std::optional<std::string>& instruction) {
        // Without a classifier, a prediction or a node to click, the agent is told to try another
        // approach instead of being sent to a named control.
        if (!instruction)
            return completion(std::string("You are not done. Try another approach to find the change password form. DO NOT immediately call `finish_tool` again."));
        completion("You are not done. Go back to the page and " + *instruction +
                   " to navigate to the change password form. DO NOT immediately call `finish_tool` again.");
    };
    auto classifier = retryClassifier();
    if (!classifier) return answer(std::nullopt);
    // The signatures of earlier clicks are matched to nodes in the current elements and excluded,
    // so the agent is not sent back to a link it has already followed. Without earlier clicks the
    // matching is skipped.
    auto excluded = excludingClickedSignatures.empty()
                        ? std::set<std::string>{}
                        : KRTAgentTools::changePasswordInteractions::recentlyClickedNodeIdentifiers(excludingClickedSignatures, currentViewportElements);
    classifier->classifyElementText(currentViewportElements, RetryHint::navigatingToChangePassword, std::move(excluded), nullptr,
                                    [answer](std::optional<KRTPasswordChangeClassifierPrediction> prediction) {
                                        answer(prediction ? clickInstruction(prediction->clickNodes) : std::nullopt);
                                    });
}

// ---- AutoFill diagnostics -----------------------------------------------------------------

namespace {

// The internal test accounts whose filled values may be listed.
bool isInternalTestAccount(const std::string& userName) {
    // Lower case makes the comparison ignore case. The second form needs both the prefix and the
    // domain, so the domain alone does not qualify.
    const std::string name = outside::asciiLowercase(userName);
    const auto endsWith = [&](std::string_view suffix) {
        // The size is checked first because the position passed to compare would wrap around for a
        // name shorter than the suffix.
        return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return endsWith("@apc-test.example") || (name.rfind("apc-test+", 0) == 0 && endsWith("@example.com"));
}

}  // namespace

void KRTAutomaticPasswordChangeController::logAutoFillFormMetadataEvent(const KRTAutoFillValuesResult& result) {
    if (!KRTFeatureAvailability::isInternalInstall()) return;
    // What AutoFill saw and why it failed, as the agent's transcript keeps it: a record of its
    // fields in their order, an absent one left out.
    struct AutoFillFormMetadataEvent {
        std::string type = "autoFillFormMetadata";
        std::int64_t failureReason = 0;
        std::optional<std::string> selectedForm;
        std::optional<std::vector<std::string>> allForms;

        KRTAgentTranscriptEventEntry encoded() const {
            // The type and the failure reason are always written, the reason even when it is 0;
            // the two form fields follow only if present.
            KRTAgentTranscriptEventEntry::Record event{{"type", outside::Value(type)}, {"failureReason", outside::Value(failureReason)}};
            if (selectedForm) event.emplace_back("selectedForm", outside::Value(*selectedForm));
            if (allForms) {
                outside::Value::Array forms;
                for (const auto& form : *allForms) forms.push_back(outside::Value(form));
                event.emplace_back("allForms", outside::Value(std::move(forms)));
            }
            return KRTAgentTranscriptEventEntry(event);
        }
    };
    // JSON text with sorted keys; a dictionary that cannot be written is left out, unsaid.
    const auto serialized = [](const outside::Value& dictionary) -> std::optional<std::string> {
        // A form that fails to encode is dropped on its own, and the rest of the event is kept.
        auto text = outside::json::encode(dictionary, false, true);
        if (!text) return std::nullopt;
        return std::move(*text);
    };
    AutoFillFormMetadataEvent event;
    event.failureReason = result.failureReason;
    if (result.redactedBestFormDictionary) event.selectedForm = serialized(outside::Value(*result.redactedBestFormDictionary));
    if (result.redactedFormDictionaries) {
        // The list exists as soon as the result has form dictionaries, so "no form could be
        // written" shows as an empty list and "no forms reported" as an absent one.
        event.allForms.emplace();
        for (const auto& form : *result.redactedFormDictionaries)
            if (auto json = serialized(outside::Value(form))) event.allForms->push_back(*json);
    }
    // The event is encoded inside the callback passed to the agent; with the agent released
    // nothing is recorded.
    if (agentController_) agentController_->addTranscriptEventEntryToMetrics([&] { return event.encoded(); });
}

std::set<std::string> KRTAutomaticPasswordChangeController::valuesForDebugListing(const KRTAutoFillValuesResult& result) {
    // A set lists each value once and in sorted order, so a password filled into two fields
    // appears a single time and the listing does not show which field it came from.
    std::set<std::string> values;
    if (result.formFieldValuesByFormContextID)
        for (const auto& [form, fields] : *result.formFieldValuesByFormContextID)
            for (const auto& [field, value] : fields) values.insert(value);
    if (result.generatedPassword) values.insert(*result.generatedPassword);
    if (result.oneTimeCode) values.insert(*result.oneTimeCode);
    return values;
}

void KRTAutomaticPasswordChangeController::writeDebugListing(const std::set<std::string>& values) {
    // A fill without values writes no empty listing.
    if (values.empty()) return;
    std::string joined;
    for (const auto& value : values) joined += (joined.empty() ? "" : ", ") + value;
    // The listing holds the new password and the one-time code, so its only argument is
    // private: the log writes "<private>" in its place unless private log data is shown on
    // this device. With the gates before it (internal installs, test accounts or harness and
    // tool sessions, a debug flag that is off by default) that is the safe form of a line whose
    // purpose is to show what was filled; no plain line of the controller carries a filled value.
    controllerLog().debug("✏️ AutoFilled: [{}]", {outside::log::Priv(joined)});
}

void KRTAutomaticPasswordChangeController::logAutoFilledValuesForDebugging(const KRTAutoFillValuesResult& result) const {
    const std::string userName = accountUserName().value_or("");
    if (!KRTFeatureAvailability::isInternalInstall()) return;
    // One of three is enough: bulk inference, a session started by a tool, or an internal test
    // account. This comes after the internal install check, so a test account on another install
    // lists nothing.
    if (!KRTPageTestController::isRunningBulkInference() && !isToolInitiatedSession_ && !isInternalTestAccount(userName)) return;
    if (!lumora_boolForKey(*vx_defaults(), KRTAutomaticPasswordChangeDebugLogAutoFilledDataKey, false)) return;
    writeDebugListing(valuesForDebugListing(result));
}

// ---- Quirk sequences ----------------------------------------------------------------------

namespace {

// Comes between two actions, not before the first or after the last: three actions have two
// pauses.
constexpr auto kQuirkActionPause = std::chrono::milliseconds(500);
constexpr auto kQuirkNavigationLimit = std::chrono::seconds(10);
// Time between two looks at the page, so a wait of ten seconds makes at most about a hundred of
// them.
constexpr auto kQuirkNavigationPoll = std::chrono::milliseconds(100);
// The longest pause a quirk's wait may ask for. The seconds come from the quirk tables the
// server sends: a wait longer than this (or not a number) would hold the run, and its page,
// for as long as the tables say, so it is cut to this, and one below zero is no wait.
constexpr double kQuirkWaitLimitSeconds = 10;

outside::dispatch::Duration quirkWaitDuration(double seconds) {
    // The negated comparison also catches a value that is not a number, since a comparison with
    // one is false. So -1 and NaN give no wait, 3 gives three seconds, and 25 is cut to ten.
    if (!(seconds > 0)) return outside::dispatch::Duration::zero();
    return std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(std::min(seconds, kQuirkWaitLimitSeconds)));
}

// Quirk patterns are ICU regular expressions, matched without regard to case anywhere in the URL.
std::shared_ptr<icu::RegexPattern> compileQuirkPattern(const std::string& pattern, UErrorCode& status) {
    UParseError parseError;
    // ICU hands over ownership of the pattern it creates, so it goes into a smart pointer at once.
    // Errors come back in status, which the caller still needs for the name of the error.
    std::shared_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), UREGEX_CASE_INSENSITIVE, parseError, status));
    if (U_FAILURE(status)) return nullptr;
    return compiled;
}

bool quirkPatternOccursIn(const icu::RegexPattern& pattern, const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(icu::UnicodeString::fromUTF8(text), status));
    if (U_FAILURE(status)) return false;
    const bool found = matcher->find(0, status);
    return U_SUCCESS(status) && found;
}

outside::Error quirkError(std::int64_t code) {
    return outside::Error(std::string(KRTAutomaticPasswordChangeController::QuirkExecutionError::kDomain), code);
}

}  // namespace

// Finds the first entry for the page shown that matches its URL and has not run yet, and marks it
// as used. No web view, no host, no manager or no quirk all mean that there is nothing to run.
std::optional<KRTPasswordChangeQuirkEntry> KRTAutomaticPasswordChangeController::nextPasswordChangeQuirkEntry() {
    auto view = webView_.lock();
    if (!view || view->url().empty()) return std::nullopt;
    auto url = outside::URL::parse(view->url());
    if (!url || !url->host() || url->host()->empty()) return std::nullopt;
    const std::string host = lumora_stringByRemovingWwwDotPrefix(*url->host());
    if (!autoFillQuirksManager_) return std::nullopt;
    auto quirk = autoFillQuirksManager_->passwordChangeQuirk(host);
    if (!quirk) return std::nullopt;
    for (const auto& entry : quirk->entries) {
        const std::string key = host + "|" + entry.urlPattern;
        if (triggeredQuirkKeys_.count(key)) continue;
        if (!entry.matches(*url)) continue;
        // An entry skipped here is not marked, so it can still run once the login has been filled.
        if (entry.onlyAfterSigningIn && !hasFilledLoginCredentials()) continue;
        // Marked before its actions run, so an entry that fails or that leads back to the same
        // page is not started a second time in this run.
        triggeredQuirkKeys_.insert(key);
        return entry;
    }
    return std::nullopt;
}

void KRTAutomaticPasswordChangeController::runQuirkSequenceIfNeeded(std::function<void()> done) {
    auto entry = nextPasswordChangeQuirkEntry();
    // done is called on every path: at once without a quirk, and after the sequence whether it
    // succeeded or not. A failed quirk is logged, and the password change goes on.
    if (!entry) return done();
    controllerLog().debug("⏩ Running quirk sequence");
    performQuirkActions(entry->actions, [done = std::move(done)](outside::Result<void> result) {
        if (!result) controllerLog().error("❌ Quirk sequence aborted failed: {}", {Pub(lumora_privacyPreservingDescription(result.error()))});
        done();
    });
}

namespace {

// The state that the steps of one quirk sequence share. It holds the controller weakly, so a pause
// between steps does not keep the controller alive.
struct QuirkSequence {
    std::weak_ptr<KRTAutomaticPasswordChangeController> controller;
    // The run the sequence belongs to: once it is cancelled or finished, the next pause ends the
    // sequence.
    std::optional<std::uint64_t> run;
    std::vector<KRTPasswordChangeQuirkAction> actions;
    std::function<void(outside::Result<void>)> completion;

    std::shared_ptr<KRTAutomaticPasswordChangeController> currentController() const {
        auto owner = controller.lock();
        // Null covers both a destroyed controller and one that has moved on to another run or
        // none.
        return owner && owner->isCurrentRun(run) ? owner : nullptr;
    }
};

// Each pending step holds the sequence; nothing holds it once it has answered.
// The first step starts at once and decides itself what its run's end means for it; the pause
// before each later step fails, ending the sequence, once the run is cancelled or over.
void runQuirkStep(const std::shared_ptr<QuirkSequence>& sequence, std::size_t index) {
    // Past the last action the sequence has succeeded; an empty list of actions succeeds at once.
    if (index >= sequence->actions.size()) return sequence->completion(outside::Result<void>());
    auto perform = [sequence, index](const std::shared_ptr<KRTAutomaticPasswordChangeController>& controller) {
        controller->performQuirkAction(sequence->actions[index], sequence->run, [sequence, index](outside::Result<void> result) {
            // The first failing action ends the sequence with its own error, and the later ones
            // are not run.
            if (!result) return sequence->completion(std::move(result));
            runQuirkStep(sequence, index + 1);
        });
    };
    if (index == 0) {
        // Only the existence of the controller is checked here, not the run, because the action
        // receives the run number and can check it.
        auto controller = sequence->controller.lock();
        if (!controller) return sequence->completion(cancellationError());
        return perform(controller);
    }
    controllerQueue()->after(kQuirkActionPause, [sequence, perform] {
        // The check follows the pause, so a run cancelled during it does not perform its next
        // action.
        auto controller = sequence->currentController();
        if (!controller) return sequence->completion(cancellationError());
        perform(controller);
    });
}

// A wait for a page ends by a match or by its time limit, also when its run was cancelled.
struct NavigationWait {
    std::weak_ptr<outside::webengine::WebView> webView;
    std::shared_ptr<icu::RegexPattern> pattern;
    // Fixed when the wait begins, so repeated looks share one limit instead of each getting a new
    // one.
    outside::dispatch::TimePoint deadline;
    std::function<void(outside::Result<void>)> completion;
};

// Looks at the page once and either answers or arranges the next look. The order counts: once the
// deadline has passed the wait times out, even if the page would match by then.
void attemptNavigationWait(const std::shared_ptr<NavigationWait>& wait) {
    auto view = wait->webView.lock();
    if (!view) return wait->completion(quirkError(KRTAutomaticPasswordChangeController::QuirkExecutionError::kNoWebViewCode));
    const auto now = outside::dispatch::now();
    if (now >= wait->deadline) return wait->completion(quirkError(KRTAutomaticPasswordChangeController::QuirkExecutionError::kWaitForNavigationTimedOutCode));
    // A page still loading is not matched, so the actions that follow do not start on a
    // half-loaded page.
    if (!view->isLoading() && !view->url().empty() && quirkPatternOccursIn(*wait->pattern, view->url())) return wait->completion(outside::Result<void>());
    // A page that is not loading answers the page-load wait at once: the next look comes after
    // a short pause, so an unchanging page is not polled in a busy loop.
    waitForNavigationToAllowedDomain(*view, std::nullopt, wait->deadline - now, [wait](bool) {
        // Whether the page-load wait succeeded is ignored, as the next look checks the URL and the
        // deadline itself.
        controllerQueue()->after(kQuirkNavigationPoll, [wait] { attemptNavigationWait(wait); });
    });
}

}  // namespace

void KRTAutomaticPasswordChangeController::performQuirkActions(std::vector<KRTPasswordChangeQuirkAction> actions,
                                                               std::function<void(outside::Result<void>)> completion) {
    // The run number is taken when the sequence starts and stays with it, so a later run cannot
    // continue an older sequence.
    runQuirkStep(std::make_shared<QuirkSequence>(QuirkSequence{shared_from_this(), passwordChangeTask_, std::move(actions), std::move(completion)}), 0);
}

void KRTAutomaticPasswordChangeController::performQuirkAction(const KRTPasswordChangeQuirkAction& action,
                                                              std::function<void(outside::Result<void>)> completion) {
    // Without a run number from a sequence, the action belongs to whatever run is current at the
    // time of the call.
    performQuirkAction(action, passwordChangeTask_, std::move(completion));
}

// Performs one action and answers once it has ended. Scripts and page waits do not look at the
// run; timed waits and AutoFill do, and fail when it has ended.
void KRTAutomaticPasswordChangeController::performQuirkAction(const KRTPasswordChangeQuirkAction& action, std::optional<std::uint64_t> run,
                                                              std::function<void(outside::Result<void>)> completion) {
    using Kind = KRTPasswordChangeQuirkAction::Kind;
    auto view = webView_.lock();
    // All kinds of action need the web view, even a plain wait.
    if (!view) return completion(quirkError(QuirkExecutionError::kNoWebViewCode));
    switch (action.kind) {
    case Kind::runScript:
        view->callAsyncJavaScript(action.text, {}, std::nullopt, outside::webengine::ContentWorld::defaultClientWorld(),
                                  [completion](outside::Result<outside::Value> value) {
                                      // The script's return value is discarded; only its error
                                      // matters to the sequence.
                                      if (!value) return completion(std::move(value).error());
                                      completion(outside::Result<void>());
                                  });
        return;
    case Kind::waitForNavigation: {
        UErrorCode status = U_ZERO_ERROR;
        auto pattern = compileQuirkPattern(action.text, status);
        // A pattern that does not compile fails the action right away with ICU's name for the
        // error, instead of running into the time limit.
        if (!pattern)
            return completion(outside::Error::withDescription("KRTAutomaticPasswordChangeController.QuirkPattern", 1, u_errorName(status)));
        attemptNavigationWait(std::make_shared<NavigationWait>(
            NavigationWait{view, std::move(pattern), outside::dispatch::now() + kQuirkNavigationLimit, std::move(completion)}));
        return;
    }
    case Kind::wait: {
        // The run is checked before the wait and again after it: the first check spares a finished
        // run the wait, and the second catches a cancellation during it.
        if (!isCurrentRun(run)) return completion(cancellationError());
        std::weak_ptr<KRTAutomaticPasswordChangeController> weak = shared_from_this();
        controllerQueue()->after(quirkWaitDuration(action.seconds), [weak, run, completion] {
                                     auto self = weak.lock();
                                     if (!self || !self->isCurrentRun(run)) return completion(cancellationError());
                                     completion(outside::Result<void>());
                                 });
        return;
    }
    case Kind::autoFill: {
        // An AutoFill for a run that is no longer in progress answers as a cancelled one.
        std::weak_ptr<KRTAutomaticPasswordChangeController> weak = shared_from_this();
        // Passed on as the test for an abandoned caller, so for an ended run the fill is refused
        // before it reaches the delegate.
        const CallerAbandoned runEnded = [weak, run] {
            auto self = weak.lock();
            return !self || !self->isCurrentRun(run);
        };
        performPageLevelAutoFill(false, std::nullopt, runEnded, [completion](KRTAgentTools::ChangePasswordAutoFillResult result) {
            // An absent failure reason counts as success. Otherwise the reason is attached to the
            // error as a number; for an ended run that is the 4 which the refusal carries.
            if (!result.failureReason) return completion(outside::Result<void>());
            completion(quirkError(QuirkExecutionError::kAutoFillFailedCode)
                           .set("failureReason", outside::Value(static_cast<std::int64_t>(*result.failureReason))));
        });
        return;
    }
    }
}
