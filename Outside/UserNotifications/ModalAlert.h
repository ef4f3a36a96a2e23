// Alerts for processes without windows: an alert described by a dictionary of keys (header,
// message, up to three button titles, icon, sound), shown by the desktop, whose answer the
// caller waits for. Here the desktop's notification service (org.freedesktop.Notifications on
// the session bus) shows it as a notification that stays until answered, with one action per
// titled button; closing it without pressing a button is the cancel answer.
//
// Thread-safe; receiveResponse() blocks its thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "Outside/Base/Value.h"

namespace outside::notifications {

// Keys of the alert dictionary.
namespace AlertKey {
inline constexpr std::string_view iconURL = "IconURL";
inline constexpr std::string_view soundURL = "SoundURL";
inline constexpr std::string_view localizationURL = "LocalizationURL";
inline constexpr std::string_view alertHeader = "AlertHeader";
inline constexpr std::string_view alertMessage = "AlertMessage";
inline constexpr std::string_view defaultButtonTitle = "DefaultButtonTitle";
inline constexpr std::string_view alternateButtonTitle = "AlternateButtonTitle";
inline constexpr std::string_view otherButtonTitle = "OtherButtonTitle";
}  // namespace AlertKey

// Keys of an icon description the desktop's icon service draws.
namespace IconServiceKey {
inline constexpr std::string_view applicationBundleIdentifier = "ApplicationBundleIdentifier";
inline constexpr std::string_view type = "Type";
inline constexpr std::string_view decorationBundleIdentifier = "DecorationApplicationBundleIdentifier";
inline constexpr std::string_view decorationType = "DecorationType";
inline constexpr std::string_view decorationPosition = "DecorationPosition";
}  // namespace IconServiceKey

using AlertFlags = std::uint64_t;
// Alert levels (the flags word of a new alert).
inline constexpr AlertFlags kStopAlertLevel = 0;
inline constexpr AlertFlags kNoteAlertLevel = 1;
inline constexpr AlertFlags kCautionAlertLevel = 2;
inline constexpr AlertFlags kPlainAlertLevel = 3;
// The two low bits of an answer's flags.
inline constexpr AlertFlags kAlertDefaultResponse = 0;
inline constexpr AlertFlags kAlertAlternateResponse = 1;
inline constexpr AlertFlags kAlertOtherResponse = 2;
inline constexpr AlertFlags kAlertCancelResponse = 3;

// Error codes of create(): no session bus, no notification service, or an alert without a header.
inline constexpr std::int32_t kAlertErrorNoService = -1;
inline constexpr std::int32_t kAlertErrorRefused = -2;
inline constexpr std::int32_t kAlertErrorInvalid = -3;

class ModalAlert {
public:
    // Shows the alert (`timeout` seconds, 0 for none). Null, with the reason in `error`, when
    // it cannot be shown.
    static std::shared_ptr<ModalAlert> create(double timeout, AlertFlags flags, const Value::Dictionary& dictionary,
                                              std::int32_t* error);
    ~ModalAlert();
    ModalAlert(const ModalAlert&) = delete;
    ModalAlert& operator=(const ModalAlert&) = delete;

    // Waits for the answer (`timeout` seconds, 0 for no limit) and writes its flags; 0 on an
    // answer, an error code when the wait failed. A wait that outlives its limit withdraws the
    // alert and answers cancel.
    std::int32_t receiveResponse(double timeout, AlertFlags* responseFlags);
    // Withdraws the alert; a waiting receiveResponse() answers cancel.
    std::int32_t cancel();

    struct Impl;

private:
    explicit ModalAlert(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace outside::notifications
