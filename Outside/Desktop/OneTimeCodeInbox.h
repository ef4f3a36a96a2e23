// Where verification codes from text messages and mail arrive on this desktop: the stand-in
// for the messaging and mail services' code detection. A person (through `lumora-one-time-codes`)
// or a test delivers a message text or a mail code; the inbox detects the code (including the
// origin-bound last line "@login.example.com #123456", optionally followed by " @embedded.example"),
// keeps it with its message identifier and time, and remembers which codes were consumed, so a
// used code never comes back after a restart.
//
// The inbox is one binary property list, `<dataHome>/lumora/OneTimeCodes/inbox.plist` (0600, in a
// 0700 directory), changed under an flock on `inbox.lock` and written atomically; codes older
// than kRetention are dropped when it is written. Several processes share it: each inbox looks
// at the file's change time every `pollInterval` and tells its observers when another process
// changed it.
//
// Thread-safe: every method may be called from any thread; observers are called on the inbox's
// serial queue.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Dispatch/Date.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Subscription.h"

namespace outside::desktop {

// Keys of the dictionaries the messaging source hands over for a detected code.
namespace messages_code_key {
inline constexpr std::string_view code = "code";
inline constexpr std::string_view displayCode = "displayCode";
inline constexpr std::string_view GUID = "messageGUID";
inline constexpr std::string_view handle = "handle";
inline constexpr std::string_view machineReadableCode = "machineReadableCode";
inline constexpr std::string_view domain = "domain";
inline constexpr std::string_view domainStrictMatch = "domainStrictMatch";
inline constexpr std::string_view embeddedDomain = "embeddedDomain";
// Flat list: domain, strict flag, domain, strict flag, ...
inline constexpr std::string_view embeddedDomains = "embeddedDomains";
inline constexpr std::string_view timestamp = "timestamp";
}  // namespace messages_code_key

// What a message text says about a code: the code and, for an origin-bound last line, the
// domains it is bound to. Nothing when the text holds no code. Outside input: never trusted.
struct DetectedMessageCode {
    std::string code;
    std::optional<std::string> boundDomain;
    std::optional<std::string> embeddedDomain;
};
std::optional<DetectedMessageCode> detectOneTimeCodeInMessage(std::string_view text);

class OneTimeCodeInbox : public std::enable_shared_from_this<OneTimeCodeInbox> {
public:
    // Codes stay this long; nobody may fill them later anyway.
    static constexpr std::chrono::seconds kRetention{3600};
    static constexpr std::size_t kMaximumMessageLength = 4096;

    struct Options {
        std::filesystem::path directory;  // <dataHome>/lumora/OneTimeCodes when empty
        // How often to look for other processes' deliveries; zero turns that off.
        dispatch::Duration pollInterval = std::chrono::seconds(1);
    };

    struct MailCode {
        std::string code;
        Date timestamp;
        std::int64_t messageID = 0;
    };

    // The process's inbox in the user's data directory.
    static std::shared_ptr<OneTimeCodeInbox> shared();
    static Result<std::shared_ptr<OneTimeCodeInbox>> open(Options options);
    ~OneTimeCodeInbox();

    // Delivery. The message's identifier (GUID) or the mail's message identifier comes back.
    // Refused: what holds a NUL byte or is not UTF-8, a message longer than
    // kMaximumMessageLength or without a code, and a mail code that is not 1 to 32 ASCII
    // letters, digits or hyphens (what the detector finds in a message, and nothing else).
    Result<std::string> deliverMessage(std::string_view text, std::string_view handle, Date received);
    Result<std::int64_t> deliverMail(std::string_view code, Date received);

    // Codes not consumed, newest first, as the messaging source hands them over.
    std::vector<Value::Dictionary> currentMessageCodes() const;
    // The newest mail code not reported as filled.
    std::optional<MailCode> newestUnfilledMailCode() const;

    void consumeMessageCode(std::string_view GUID);
    void markMailCodeFilled(std::int64_t messageID);
    bool autoDeletionEnabled() const;
    void setAutoDeletionEnabled(bool enabled);

    // Called on the inbox's queue after every change (this process's or another's).
    [[nodiscard]] Subscription observe(std::function<void()> observer);
    const dispatch::QueuePtr& queue() const;

    struct Impl;

private:
    explicit OneTimeCodeInbox(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace outside::desktop
