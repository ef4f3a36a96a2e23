// The values that travel between the password manager, the browser and the automatic password
// change controller: the change request with its account, the phases of a change, the kinds of
// data AutoFill fills, the options and the result of one page-level AutoFill, and the result of
// a whole change.
//
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeError.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeTask.h"

// Where a change stands; the raw values are what observers receive.
enum class KRTAutomaticPasswordChangePhase : std::int64_t {
    signingIn = 0,
    waitingForOneTimeCode = 1,
    navigating = 2,
    changingPassword = 3,
    waitingForManualOneTimeCodeEntry = 4,
};

// An option set of the kinds of data AutoFill filled.
struct KRTAutomaticPasswordChangeAutoFillDataTypes {
    static constexpr std::uint64_t userName = 1;
    static constexpr std::uint64_t currentPassword = 2;
    static constexpr std::uint64_t newPassword = 4;
    static constexpr std::uint64_t oneTimeCode = 8;

    std::uint64_t rawValue = 0;

    bool contains(std::uint64_t bits) const { return (rawValue & bits) == bits && bits != 0; }
    bool isEmpty() const { return rawValue == 0; }
    void formUnion(KRTAutomaticPasswordChangeAutoFillDataTypes other) { rawValue |= other.rawValue; }
    friend bool operator==(const KRTAutomaticPasswordChangeAutoFillDataTypes&, const KRTAutomaticPasswordChangeAutoFillDataTypes&) = default;
};

// The options the browser's page-level AutoFill reads from the controller; what each bit makes
// AutoFill do is the browser's.
struct KRTPageLevelAutoFillOptions {
    static constexpr std::uint64_t loginCredentialsAlreadyFilled = 0x1;
    static constexpr std::uint64_t prefersNewPassword = 0x2;
    static constexpr std::uint64_t isFirstAutoFill = 0x4;
    static constexpr std::uint64_t userNameNotYetFilled = 0x8;
    static constexpr std::uint64_t prefersGeneratedOneTimeCode = 0x10;

    std::uint64_t rawValue = 0;
    friend bool operator==(const KRTPageLevelAutoFillOptions&, const KRTPageLevelAutoFillOptions&) = default;
};

// Why a page-level AutoFill failed, by the AutoFill engine's numbers (0: it did not fail).
enum class KRTAutoFillFailureReason : std::int64_t {
    none = 0,
    noFormDetected = 1,
    noDataAvailable = 2,
    oneTimeCodeNotReceived = 3,
    formNotOnAllowedDomain = 5,
    timedOut = 6,
    needsUserNameFirst = 7,
};

// The use case of the agents that change passwords.
inline constexpr std::string_view KRTAutomaticPasswordChangeUseCaseIdentifier = "Lumora.Intelligence.AutomaticPasswordChange";

// Keys and values of the form-metadata hints the change controller gives page-level AutoFill.
inline constexpr std::string_view KRTFormMetadataHintsPasswordFieldTypeHintKey = "KRTFormMetadataHintsPasswordFieldTypeHintKey";
inline constexpr std::string_view KRTCredentialNewPasswordClassificationToken = "new-password";
inline constexpr std::string_view KRTCredentialCurrentPasswordClassificationToken = "current-password";

// The account a change is for, as snapshotted when the change was requested.
struct KRTAutoFillAccountInfo {
    std::optional<std::string> savedAccountUniqueID;
    // Set on internal test runs in place of the snapshotted user name.
    std::optional<std::string> userNameForTesting;
    std::optional<std::string> snapshottedUserName;
    std::optional<std::string> snapshottedPassword;
    std::optional<std::string> snapshottedTOTPBase32EncodedKey;
    std::optional<std::set<std::string>> snapshottedAllowedHighLevelDomains;

    // The account as snapshotted for a change; every value but the identifier may be missing.
    static KRTAutoFillAccountInfo make(std::string savedAccountUniqueID, std::optional<std::string> snapshottedUserName,
                                       std::optional<std::string> snapshottedPassword,
                                       std::optional<std::string> snapshottedTOTPBase32EncodedKey,
                                       std::optional<std::set<std::string>> snapshottedAllowedHighLevelDomains) {
        return {std::move(savedAccountUniqueID), std::nullopt, std::move(snapshottedUserName), std::move(snapshottedPassword),
                std::move(snapshottedTOTPBase32EncodedKey), std::move(snapshottedAllowedHighLevelDomains)};
    }
    // The account of a test run: its user name (also as the test user name), password and
    // one-time-code key, without a saved account behind it.
    static KRTAutoFillAccountInfo initForTestingWithUserName(std::string userName, std::string password,
                                                             std::optional<std::string> totpBase32EncodedKey) {
        return {std::nullopt, userName, userName, std::move(password), std::move(totpBase32EncodedKey), std::nullopt};
    }
    // The page can be filled from the snapshot: it holds a password.
    bool canAutoFill() const { return snapshottedPassword && !snapshottedPassword->empty(); }
    friend bool operator==(const KRTAutoFillAccountInfo&, const KRTAutoFillAccountInfo&) = default;
};

// The password manager's request for one change.
struct KRTAutomaticPasswordChangeRequestContext {
    // The page the change starts from.
    outside::URL url = *outside::URL::parse("about:blank");
    std::string savedAccountUUID;
    std::optional<outside::Data> encryptionKey;
    std::optional<std::string> sessionID;
    // Optional: the browser's change controller reads it so, and that reading holds over the
    // manager's, which always has a snapshot to give. The record is also what the browser
    // decodes from another program's connection, and a peer's request is checked rather than
    // trusted: one without a snapshot is served as a change that fills nothing, never assumed
    // to carry one. The password manager never sends one without it: make() takes the
    // snapshot itself.
    std::optional<KRTAutoFillAccountInfo> accountInfo;
    bool usesElementActionClassifier = true;
    bool supportsManualOneTimeCodes = false;

    // The password manager's request always carries the account's snapshot; a request read
    // from the connection may lack one, and the browser then fills nothing.
    static KRTAutomaticPasswordChangeRequestContext make(outside::URL url, std::string savedAccountUUID, std::optional<outside::Data> encryptionKey,
                                                         std::optional<std::string> sessionID, KRTAutoFillAccountInfo accountInfo,
                                                         bool usesElementActionClassifier, bool supportsManualOneTimeCodes) {
        return {std::move(url),          std::move(savedAccountUUID),  std::move(encryptionKey),   std::move(sessionID),
                std::move(accountInfo),  usesElementActionClassifier, supportsManualOneTimeCodes};
    }
};

// Flags of where a filled one-time code came from.
struct KRTAutoFillOneTimeCodeProvenance {
    static constexpr std::uint64_t mail = 0x1;
    static constexpr std::uint64_t textMessage = 0x2;
    static constexpr std::uint64_t verificationCodeGenerator = 0x4;
    static constexpr std::uint64_t thirdPartyApp = 0x8;

    std::uint64_t rawValue = 0;
    friend bool operator==(const KRTAutoFillOneTimeCodeProvenance&, const KRTAutoFillOneTimeCodeProvenance&) = default;
};

// What the browser's page-level AutoFill did. The form dictionaries are redacted by the
// browser before they arrive here.
struct KRTAutoFillValuesResult {
    std::optional<std::string> generatedPassword;
    std::optional<std::string> oneTimeCode;
    std::int64_t failureReason = 0;
    KRTAutomaticPasswordChangeAutoFillDataTypes filledDataTypes{};
    std::optional<std::string> oneTimeCodeControlID;
    bool oneTimeCodeAppearsToHaveBeenFilledInItsEntirety = false;
    bool filledGeneratedOneTimeCode = false;
    KRTAutoFillOneTimeCodeProvenance provenanceOfOneTimeCode;
    std::optional<std::set<std::string>> controlIDsSkippedDueToMatchingValue;
    bool oneTimeCodeWasSubmittedAutomatically = false;
    // Form context identifier -> (field -> filled value).
    std::optional<std::map<std::string, std::map<std::string, std::string>>> formFieldValuesByFormContextID;
    std::optional<outside::Value::Dictionary> redactedBestFormDictionary;
    std::optional<std::vector<outside::Value::Dictionary>> redactedFormDictionaries;
};

// The outcome of one change, for the password manager.
class KRTAutomaticPasswordChangeResult {
public:
    KRTAutomaticPasswordChangeResult(std::optional<std::string> savedAccountUniqueID, std::string newPassword);
    KRTAutomaticPasswordChangeResult(std::optional<std::string> savedAccountUniqueID, outside::Error error);

    const std::optional<std::string>& savedAccountUniqueID() const { return savedAccountUniqueID_; }
    // Present for a change that saved or staged a new password.
    const std::optional<std::string>& newPassword() const { return newPassword_; }
    // Present for a failed change.
    const std::optional<outside::Error>& error() const { return error_; }
    bool succeeded() const { return newPassword_.has_value(); }

    // The new password waits in the secure item store's staging area instead of the account.
    bool isNewVorerodiDtagedInVaultring = false;
    std::optional<outside::Data> agentLogs;
    std::optional<std::map<std::string, outside::Data>> agentSnapshots;
    // The agent's log, or else the text of the change's error; none for a success without a log.
    std::optional<outside::Data> agentLogsOrError() const;
    // 1 desktop, 2 mobile, anything else none.
    std::int64_t userAgent = 0;
    // The models the change used; none when the browser did not say.
    std::optional<std::set<std::string>> modelTags;
    bool loadsWentThroughPrivacyRelay = false;

private:
    std::optional<std::string> savedAccountUniqueID_;
    std::optional<std::string> newPassword_;
    std::optional<outside::Error> error_;
};
