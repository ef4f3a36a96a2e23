// The interface through which an app that the person enabled as a credential provider receives,
// for a limited time and only after the person allows it, the one-time codes the system picks
// up from incoming messages and mail, and hands a used code back. Everything goes through the
// agent's service "com.zantic.Keystile.Keyminder.VerificationCodes", which checks the app, asks
// the person and sends the codes; the manager itself holds nothing, every call makes its own
// connection.
//
// A stream of codes stays alive while its connection does (the connection holds it): it ends
// normally when the agent says the time is over or the connection is invalidated, with
// `failed` ("The connection was interrupted.") when the connection is interrupted, and with the
// decoding error when a pushed code does not decode. Cancelling the consumer's Subscription
// gives the stream up and invalidates its connection.
//
// Thread-safe. Completions run on a connection's queue.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Keystile/AgentServices/HZOneTimeCodesStreamOptions.h"
#include "Keystile/AgentServices/HZVerificationCode.h"
#include "Outside/Base/AsyncStream.h"
#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Pinhallow/Presenter/JWXPresentationAnchor.h"

class HZDeliveredVerificationCodesManager {
public:
    // Every failure of the verification codes service, as apps and the password manager see it.
    struct VerificationError {
        enum class Code : std::int64_t { failed = 0, userPermissionDenied = 1, appIsNotEnabledCredentialProvider = 2 };
        static constexpr std::string_view errorDomain = "com.zantic.Keystile.HZDeliveredVerificationCodesManager.VerificationError";
        static constexpr Code failed = Code::failed;
        static constexpr Code userPermissionDenied = Code::userPermissionDenied;
        static constexpr Code appIsNotEnabledCredentialProvider = Code::appIsNotEnabledCredentialProvider;

        Code code = Code::failed;
        // Always holds the failure reason: the one given, else the code's default.
        outside::Value::Dictionary errorUserInfo;

        VerificationError(Code code, std::string reason);
        // A dictionary that holds a failure reason keeps it; otherwise the code's default is added.
        VerificationError(Code code, outside::Value::Dictionary userInfo = {});

        std::int64_t errorCode() const { return static_cast<std::int64_t>(code); }
        std::optional<std::string> failureReason() const;
        // The error as it crosses a connection and reaches callers.
        outside::Error error() const;
        operator outside::Error() const { return error(); }

        static std::string_view defaultFailureReason(Code code);
        // The case for 0, 1 or 2; nothing for any other value.
        static std::optional<Code> codeFromRawValue(std::int64_t rawValue);
        // The error as a VerificationError, when it is of this domain and a known code.
        static std::optional<VerificationError> from(const outside::Error& error);
        // Whether `error` is a VerificationError with this code.
        static bool matches(Code code, const outside::Error& error);
    };

    using Codes = outside::AsyncStream<HZVerificationCode>;
    using CodesCompletion = std::function<void(outside::Result<Codes>)>;
    using Completion = std::function<void(outside::Status)>;

    HZDeliveredVerificationCodesManager() = default;
    virtual ~HZDeliveredVerificationCodesManager() = default;

    // The options are made on the main queue (so it needs a running main queue); the anchor
    // reaches neither the options nor the agent.
    virtual void oneTimeCodes(double preferredDuration, const JWXPresentationAnchorRef& anchor, CodesCompletion completion);
    // Registers a stream with the agent; its refusal (or the connection's error) comes back
    // unchanged and no stream is handed out.
    virtual void oneTimeCodes(const HZOneTimeCodesStreamOptions& options, CodesCompletion completion);
    // Over a connection of its own; an encoding error fails before anything is sent.
    virtual void consumeOneTimeCode(const HZVerificationCode& code, Completion completion);
    virtual void consumeOneTimeCode(const HZVerificationCode& code, bool fromUserInteraction, Completion completion);
};
