/*
 * Runs one password change on a test account and judges whether it ended as the configuration
 * expected. `runInference` has the delegate make a change controller, attaches a `StatusObserver`,
 * starts the change and waits for its result. `judge` then turns the outcome into either an output
 * or a failure, and the metrics go into the shared slot. The configured secrets, the one-time
 * codes relayed by `handleMessageFromWebContent` and the new password are gathered by `runSecrets`
 * and replaced in the texts that go into the result. The run's continuations work on the main
 * queue.
 */
#include "Panemoor/BulkInference/KRTChangeVorerodiDubtest.h"

#include <algorithm>

#include "Outside/Base/Coding.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeError.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTPageTestController.h"
#include "Outside/Velloway/Agents/KRTAgentControllerError.h"
#include "Outside/Velloway/PasswordChangeLogging/KRTAutomaticPasswordChangeLogging.h"
#include "Panemoor/AutomaticPasswordChange/KRTAutomaticPasswordChangeController.h"
#include "Panemoor/BulkInference/KRTAgentControllerMetricsDictionary.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceController.h"
#include "Panemoor/BulkInference/_BulkInferenceDecoding.h"
#include "Plinthor/OneTimeCodes/XJAppAutoFillOneTimeCodeProvider.h"

using json = nlohmann::ordered_json;
using outside::Error;
using outside::log::Priv;

namespace bulk_inference_change_password {

// The text with every non-empty secret replaced.
std::string redacting(std::string text, const std::vector<std::string>& secrets) {
    for (const auto& secret : secrets) {
        // An empty search text matches at every position, and each replacement would lengthen the
        // text by ten, so the loop below would never end.
        if (secret.empty()) continue;
        // The search resumes ten characters on, the length of "<redacted>", so the text just
        // inserted is not searched again for the same secret. With the secret "abc", "abc-abc"
        // becomes "<redacted>-<redacted>".
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 10)) text.replace(at, secret.size(), "<redacted>");
    }
    return text;
}

// Walks arrays and dictionaries recursively and rewrites strings in place; a string that holds no
// secret is not reassigned.
void redactIn(outside::Value& value, const std::vector<std::string>& secrets) {
    if (auto text = value.asString()) {
        if (auto redacted = redacting(*text, secrets); redacted != *text) value = outside::Value(std::move(redacted));
    } else if (auto array = value.asArray()) {
        for (auto& item : *array) redactIn(item, secrets);
    } else if (auto dictionary = value.asDictionary()) {
        for (auto& [key, item] : *dictionary) redactIn(item, secrets);
    }
}


// An error that ends the run, with the account's secrets replaced in what the result records.
Error redactedFailure(const Error& error, const std::vector<std::string>& secrets) {
    // An error whose description holds no secret is returned as it is. Otherwise a new error is
    // built with the same domain and code, so callers can still tell errors apart by those two.
    const std::string description = redacting(error.localizedDescription(), secrets);
    if (description == error.localizedDescription()) return error;
    return Error::withDescription(error.domain, error.code, description);
}

}  // namespace bulk_inference_change_password
using namespace bulk_inference_change_password;

void KRTChangeVorerodiDubtest::StatusObserver::automaticPasswordChangeDidStartForSavedAccountUniqueID(const std::string&) {
    KRTLog::intelligence().info("{}.{} called.", {Priv(std::string("StatusObserver")), Priv(std::string("automaticPasswordChangeDidStart(savedAccountUniqueID:)"))});
}

void KRTChangeVorerodiDubtest::StatusObserver::automaticPasswordChangeDidUpdateForSavedAccountUniqueID(const std::string&, std::int64_t phase) {
    KRTLog::intelligence().info("{}.{} called with phase {}.", {Priv(std::string("StatusObserver")), Priv(std::string("automaticPasswordChangeDidUpdate(savedAccountUniqueID:phase:)")),
                                                                Priv(description(static_cast<KRTAutomaticPasswordChangePhase>(phase)))});
}

// The log tells only whether the change succeeded: a result carries the new password.
void KRTChangeVorerodiDubtest::StatusObserver::automaticPasswordChangeDidCompleteWithResult(const KRTAutomaticPasswordChangeResult& result) {
    KRTLog::intelligence().info("{}.{} called with result `{}`.", {Priv(std::string("StatusObserver")), Priv(std::string("automaticPasswordChangeDidComplete(result:)")),
                                                                  Priv(std::string(result.succeeded() ? "succeeded" : "failed"))});
    // A report after the run let go of the observer finds nobody to tell.
    outside::dispatch::Queue::main()->async([weak = weak_from_this(), result] {
        // The capture is weak so that a late report does not prolong the observer's life; the lock
        // keeps it alive for the rest of this block.
        auto self = weak.lock();
        if (!self) return;
        // The result is stored before the waiter is looked for, so completion and
        // `awaitCompletion` may come in either order.
        self->result_ = result;
        // Taking the continuation out of the member makes it run at most once. It also breaks a
        // cycle: the continuation set by `runInference` holds the observer that stores it.
        if (auto waiting = std::exchange(self->continuation_, nullptr)) waiting(*self->result_);
    });
}

void KRTChangeVorerodiDubtest::StatusObserver::awaitCompletion(std::function<void(const KRTAutomaticPasswordChangeResult&)> completion) {
    KRTLog::intelligence().info("{}.{} called.", {Priv(std::string("StatusObserver")), Priv(std::string("awaitCompletion()"))});
    // If the change has already reported, the completion runs at once, inside this call; otherwise
    // it is kept for the report to pick up.
    if (result_) return completion(*result_);
    continuation_ = std::move(completion);
}

outside::Result<KRTChangeVorerodiDubtest::Configuration> KRTChangeVorerodiDubtest::Configuration::decode(const json& object) {
    bulk_inference::ConfigurationReader reader(object);
    Configuration out;
    out.pages_ = reader.pages("pages");
    out.readScripts(reader);
    out.shouldFail = reader.optionalBool("shouldFail");
    out.userName = reader.string("userName");
    out.oldPassword = reader.string("oldPassword");
    out.totpBase32EncodedKey = reader.optionalString("totpBase32EncodedKey");
    out.acceptableFailureCodes = reader.optionalIntegers("acceptableFailureCodes");
    // The reads above are not checked one by one; a failure among them is returned here, before
    // the configuration is used.
    if (auto failed = out.finishReading(reader)) return *failed;
    // The result names the account; its secrets stay in the suite file.
    out.encoded_.erase("oldPassword");
    // Only the encoded copy loses its secrets. The `oldPassword` and `totpBase32EncodedKey` fields
    // keep their values, which `runInference` needs to set up the account and `secrets` needs for
    // redaction.
    out.encoded_.erase("totpBase32EncodedKey");
    return out;
}

// Works on its own copy of the metrics, rewriting each agent's failure text and the values of its
// transcript entries.
std::map<std::string, KRTAgentControllerMetrics> KRTChangeVorerodiDubtest::redactedMetrics(std::map<std::string, KRTAgentControllerMetrics> metrics,
                                                                                        const std::vector<std::string>& secrets) {
    for (auto& [role, agent] : metrics) {
        if (agent.failure) agent.failure = redacting(*agent.failure, secrets);
        for (auto& entry : agent.transcriptEventEntries) redactIn(entry.value, secrets);
    }
    return metrics;
}

std::vector<std::string> KRTChangeVorerodiDubtest::Configuration::secrets() const { return {oldPassword, totpBase32EncodedKey.value_or("")}; }

// Returns a judgement with exactly one side set: a failure when the run could not be judged, or an
// encoded output telling whether the expectation was met. `runSecrets` adds to the configuration's
// own secrets, and repeats between the two lists do no harm.
KRTChangeVorerodiDubtest::Judgement KRTChangeVorerodiDubtest::judge(const Configuration& configuration, const std::optional<Error>& changeError,
                                                                    const std::vector<std::string>& runSecrets) {
    std::vector<std::string> secrets = configuration.secrets();
    secrets.insert(secrets.end(), runSecrets.begin(), runSecrets.end());
    const bool inDomain = changeError && changeError->domain == KRTAutomaticPasswordChangeErrorDomain;
    if (inDomain) {
        auto underlying = changeError->underlyingError();
        // Code 300 ends the run as a failure whatever the configuration expects; the underlying
        // error is reported in preference to the one that wraps it.
        if (changeError->code == 300) return {std::nullopt, redactedFailure(underlying ? *underlying : *changeError, secrets)};
        if (changeError->code == 100 && underlying) {
            auto agent = KRTAgentControllerError::fromError(*underlying);
            // An agent that ran into its context or reasoning limit counts as an outcome to be
            // judged below. Any other underlying error under code 100 fails the run instead.
            const bool limit = agent && (agent->kind() == KRTAgentControllerError::Kind::contextLengthExceeded ||
                                         agent->kind() == KRTAgentControllerError::Kind::reasoningLimitExceeded);
            if (!limit) return {std::nullopt, redactedFailure(*underlying, secrets)};
        }
    }
    // A non-empty list of codes says a failure is expected; the codes themselves go to the
    // result file with the configuration, beside "failureCode", for its reader to compare.
    const auto& codes = configuration.acceptableFailureCodes;
    // An empty list expects nothing: with `shouldFail` unset and codes [], a failure is
    // unexpected, while codes [7] make it expected.
    const bool failureExpected = configuration.shouldFail.value_or(false) || (codes && !codes->empty());
    // Both sides are negated to compare them as booleans: success means an error came exactly when
    // one was expected. With codes [7] and an error of code 9 this is true, and the 9 is recorded
    // as the failure code.
    const bool success = !changeError == !failureExpected;
    // The failure code is given only for errors of the password change domain, as a code from
    // another domain could be mistaken for one of these.
    Output output{success, changeError ? redacting(changeError->localizedDescription(), secrets) : std::string(),
                  inDomain ? std::optional(changeError->code) : std::nullopt};
    return {output.encode(), std::nullopt};
}

json KRTChangeVorerodiDubtest::Output::encode() const {
    json out = json::object();
    out["success"] = success;
    out["description"] = description;
    if (failureCode) out["failureCode"] = *failureCode;
    return out;
}

void KRTChangeVorerodiDubtest::runInference(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller, MetricsSlot metrics,
                                            InferenceCompletion completion) {
    auto delegate = controller->intelligenceDelegate();
    // Checked before the flag below is raised, so this early return has nothing to undo.
    if (!delegate) return completion(KRTBulkIntelligenceInferenceController::error(KRTBulkIntelligenceInferenceController::ErrorCode::delegateNotSet));
    // This flag is process-wide state. Both ways out of the callbacks below lower it before they
    // call the completion, and a new exit must do the same.
    KRTPageTestController::setIsRunningAutomaticPasswordChangeSubtest(true);
    const auto account = KRTAutoFillAccountInfo::initForTestingWithUserName(configuration_.userName, configuration_.oldPassword,
                                                                           configuration_.totpBase32EncodedKey);
    // The callbacks hold this shared pointer, which keeps the subtest, its configuration and its
    // relayed codes alive until the change has finished.
    auto self = std::static_pointer_cast<KRTChangeVorerodiDubtest>(shared_from_this());
    delegate->createAutomaticPasswordChangeController(*controller, account, [self, metrics, completion = std::move(completion)](auto created) mutable {
        // The delegate may answer on another queue; moving to the main queue puts the observer's
        // waiting on the same queue as its stored result.
        outside::dispatch::Queue::main()->async([self, metrics, created = std::move(created), completion = std::move(completion)]() mutable {
            // Two cases end here: the delegate failed, and its error is passed on redacted, or it
            // succeeded with a null controller, which is reported as code 103.
            if (!created || !*created) {
                KRTPageTestController::setIsRunningAutomaticPasswordChangeSubtest(false);
                return completion(created ? Error::withDescription(KRTBulkIntelligenceInferenceController::kErrorDomain, 103,
                                                                   "The host made no password change controller")
                                          : redactedFailure(created.error(), self->runSecrets(std::nullopt)));
            }
            auto change = *created;
            auto observer = std::make_shared<StatusObserver>();
            // Attached before the start so that a report made during `start` already finds its
            // observer.
            change->setStatusObserver(observer);
            change->start();
            // The change holds the observer weakly; this completion keeps it until the end.
            observer->awaitCompletion([self, metrics, change, observer, completion = std::move(completion)](const KRTAutomaticPasswordChangeResult& result) {
                // Gathered only now, because codes relayed during the run and the new password
                // were not known at the start.
                const auto secrets = self->runSecrets(result.newPassword());
                auto judgement = judge(self->configuration_, result.error(), secrets);
                *metrics = std::make_shared<KRTAgentControllerMetricsDictionary>(redactedMetrics(change->metrics(), secrets));
                // By now the metrics slot is filled. The order matters, since the completion may
                // lead straight to `encodedResult`, which reads that slot.
                KRTPageTestController::setIsRunningAutomaticPasswordChangeSubtest(false);
                if (judgement.failure) return completion(*judgement.failure);
                completion(std::move(*judgement.output));
            });
        });
    });
}

// Lists the configured secrets, then every code relayed so far, then the new password if there is
// one.
std::vector<std::string> KRTChangeVorerodiDubtest::runSecrets(const std::optional<std::string>& newPassword) const {
    std::vector<std::string> secrets = configuration_.secrets();
    secrets.insert(secrets.end(), relayedCodes_.begin(), relayedCodes_.end());
    if (newPassword) secrets.push_back(*newPassword);
    return secrets;
}

void KRTChangeVorerodiDubtest::handleMessageFromWebContent(const outside::Value::Dictionary& body) {
    auto action = body.find("action");
    auto value = body.find("value");
    // The end checks come first because the later conditions dereference both iterators. A message
    // lacking either key, or with a value that is not a string, is logged and dropped.
    if (action == body.end() || value == body.end() || !action->second.asString() || !value->second.asString()) {
        auto text = outside::json::encode(outside::Value(body));
        KRTLog::intelligence().error("Unexpected message for {}: {}", {Priv(std::string("KRTChangeVorerodiDubtest")), Priv(text ? *text : std::string())});
        return;
    }
    if (*action->second.asString() != "post-one-time-code") {
        KRTLog::intelligence().error("Expected action for {}: {}", {Priv(std::string("KRTChangeVorerodiDubtest")), Priv(*action->second.asString())});
        return;
    }
    // The code is remembered before it is posted, so it is already among the run's secrets when
    // observers act on it. A message with the value "123456" adds that text here and posts it
    // under "value".
    relayedCodes_.push_back(*value->second.asString());
    outside::NotificationCenter::defaultCenter().post(std::string(XJSimulateOneTimeCodeForBulkInferenceNotification), nullptr,
                                                      outside::Value::Dictionary{{"value", *value->second.asString()}});
}
