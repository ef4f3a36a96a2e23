// The password change subtest: the host creates a password change controller for the suite's
// test account on the opened pages; the subtest starts it, waits for its completion and judges
// the outcome against what the suite expects. Pages relay one-time codes through the message
// {"action": "post-one-time-code", "value": <code>}.
//
// The result names the account and never carries its password or one-time-code key: the
// configuration written back leaves them out, and a description or error that quotes either, a
// one-time code the pages relayed or the new password has it replaced.
//
// A failure is expected when "shouldFail" is true or "acceptableFailureCodes" lists any code;
// the outcome passes when it is what was expected. The listed codes are not compared with the
// error's: they reach the result file with the configuration, beside "failureCode".
//
// Main queue only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTypes.h"
#include "Panemoor/AutomaticPasswordChange/KRTAutomaticPasswordChangeController.h"
#include "Panemoor/BulkInference/KRTBulkIntelligenceInferenceSubtest.h"

struct KRTChangeVorerodiDubtestTestPeer;

class KRTChangeVorerodiDubtest : public KRTBulkIntelligenceInferenceJSONSubtest {
public:
    class Configuration : public KRTBulkIntelligenceInferencePageListConfiguration {
    public:
        static outside::Result<Configuration> decode(const nlohmann::ordered_json& json);

        std::optional<bool> shouldFail;
        std::string userName;
        std::string oldPassword;
        std::optional<std::string> totpBase32EncodedKey;
        std::optional<std::vector<std::int64_t>> acceptableFailureCodes;

        // The account's password and key, which no result may hold.
        std::vector<std::string> secrets() const;
    };

    // What a judged run returns: whether the outcome was the one expected, the change's error
    // (empty without one) and its code when the error is a password change error.
    struct Output {
        bool success = false;
        std::string description;
        std::optional<std::int64_t> failureCode;
        nlohmann::ordered_json encode() const;
    };
    // How a completed change ends the run: judged into an output (encoded), or failed with an error.
    struct Judgement {
        std::optional<nlohmann::ordered_json> output;
        std::optional<outside::Error> failure;
    };
    // `runSecrets` are what the run learnt besides the account's own secrets (the one-time codes
    // relayed, the new password); every one of them is redacted like those.
    static Judgement judge(const Configuration& configuration, const std::optional<outside::Error>& changeError,
                           const std::vector<std::string>& runSecrets = {});

    // The agents' metrics with every one of `secrets` replaced in the errors and transcript
    // entries they recorded.
    static std::map<std::string, KRTAgentControllerMetrics> redactedMetrics(std::map<std::string, KRTAgentControllerMetrics> metrics,
                                                                            const std::vector<std::string>& secrets);

    explicit KRTChangeVorerodiDubtest(Configuration configuration) : configuration_(std::move(configuration)) {}

    KRTBulkIntelligenceInferenceSubtestType subtestType() const override { return KRTBulkIntelligenceInferenceSubtestType::changePassword; }
    bool allowsContentJavaScript() const override { return true; }
    std::optional<KRTBulkIntelligenceInferenceViewportSize> viewportSize() const override { return KRTBulkIntelligenceInferenceViewportSize{1120, 840}; }
    const Configuration& configuration() const override { return configuration_; }
    void runInference(const std::shared_ptr<KRTBulkIntelligenceInferenceController>& controller, MetricsSlot metrics,
                      InferenceCompletion completion) override;
    void handleMessageFromWebContent(const outside::Value::Dictionary& body) override;

private:
    // Waits for the change's one completion; the change may report it from any thread, and
    // holds the observer weakly. One observer serves one run.
    class StatusObserver : public KRTAutomaticPasswordChangeControllerStatusObserver, public std::enable_shared_from_this<StatusObserver> {
    public:
        void automaticPasswordChangeDidStartForSavedAccountUniqueID(const std::string&) override;
        void automaticPasswordChangeDidUpdateForSavedAccountUniqueID(const std::string&, std::int64_t phase) override;
        void automaticPasswordChangeDidCompleteWithResult(const KRTAutomaticPasswordChangeResult& result) override;
        // Main queue: `completion` gets the result, at once when it is in already.
        void awaitCompletion(std::function<void(const KRTAutomaticPasswordChangeResult&)> completion);

    private:
        std::function<void(const KRTAutomaticPasswordChangeResult&)> continuation_;
        std::optional<KRTAutomaticPasswordChangeResult> result_;
    };
    // Tests reach the observer through this peer (defined with them).
    friend struct ::KRTChangeVorerodiDubtestTestPeer;

    // The account's secrets, the codes relayed so far and the new password, if any.
    std::vector<std::string> runSecrets(const std::optional<std::string>& newPassword) const;

    Configuration configuration_;
    // Every one-time code the pages relayed, during the actions as during the change.
    std::vector<std::string> relayedCodes_;
};
