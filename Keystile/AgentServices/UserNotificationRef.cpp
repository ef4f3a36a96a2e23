/*
 * Turns typed alert fields into the string-keyed dictionary and flags word that the desktop's
 * alert call takes, and turns its response word back into a button. The create() overloads taking
 * gathered fields or separate arguments both go through dictionary() and end in the one taking a
 * ready dictionary, the single place where a ModalAlert is made. The resulting object holds that
 * alert by shared pointer, so copies wait on and cancel the same alert.
 */
#include "Keystile/AgentServices/UserNotificationRef.h"

#include "Outside/UserNotifications/ModalAlert.h"

using outside::Value;
namespace alert = outside::notifications;

std::uint64_t UserNotificationRef::flags(AlertLevel level) {
    switch (level) {
        case AlertLevel::plain: return alert::kPlainAlertLevel;
        case AlertLevel::note: return alert::kNoteAlertLevel;
        case AlertLevel::caution: return alert::kCautionAlertLevel;
        case AlertLevel::stop: return alert::kStopAlertLevel;
    }
    // Reached only by a value outside the four enumerators, such as one cast from an integer.
    return alert::kPlainAlertLevel;
}

UserNotificationRef::Response UserNotificationRef::response(std::uint64_t responseFlags) {
    // Higher bits are ignored: 0x11 & 0x3 is 1, the same answer as a plain 1. The mask leaves 0 to
    // 3, and whatever in that range is not one of the three button constants counts as cancel.
    switch (responseFlags & 0x3) {
        case alert::kAlertDefaultResponse: return Response::default_;
        case alert::kAlertAlternateResponse: return Response::alternate;
        case alert::kAlertOtherResponse: return Response::other;
        default: return Response::cancel;
    }
}

Value::Dictionary UserNotificationRef::iconDictionary(const IconConfiguration& configuration) {
    using Kind = IconConfiguration::ImageReference::Kind;
    Value::Dictionary icon;
    const auto& main = configuration.icon;
    icon[std::string(main.kind == Kind::bundleIdentifier ? alert::IconServiceKey::applicationBundleIdentifier : alert::IconServiceKey::type)] =
        Value(main.identifier);
    // Without a decoration the position is left out, even when the caller set one.
    if (!configuration.decoration) return icon;
    const auto& decoration = *configuration.decoration;
    icon[std::string(decoration.kind == Kind::bundleIdentifier ? alert::IconServiceKey::decorationBundleIdentifier
                                                               : alert::IconServiceKey::decorationType)] = Value(decoration.identifier);
    icon[std::string(alert::IconServiceKey::decorationPosition)] = Value(configuration.decorationPosition);
    return icon;
}

Value::Dictionary UserNotificationRef::dictionary(const Fields& fields) {
    Value::Dictionary d;
    // An absent optional leaves its key out of the dictionary, while a present but empty string is
    // still written.
    auto put = [&d](std::string_view key, const auto& value) {
        if (value) d[std::string(key)] = Value(*value);
    };
    if (fields.icon) {
        if (const auto* url = std::get_if<outside::URL>(&fields.icon->value)) {
            d[std::string(alert::AlertKey::iconURL)] = Value(url->absoluteString());
        } else {
            // The variant has just two alternatives, so once get_if has found no URL, std::get
            // finds the configuration.
            d["IconConfiguration"] = Value(iconDictionary(std::get<IconConfiguration>(fields.icon->value)));
        }
    }
    if (fields.soundURL) d[std::string(alert::AlertKey::soundURL)] = Value(fields.soundURL->absoluteString());
    if (fields.localizationURL) d[std::string(alert::AlertKey::localizationURL)] = Value(fields.localizationURL->absoluteString());
    // The header has no absent state, so its key is written even when the text is empty.
    d[std::string(alert::AlertKey::alertHeader)] = Value(fields.alertHeader);
    put(alert::AlertKey::alertMessage, fields.alertMessage);
    put(alert::AlertKey::defaultButtonTitle, fields.defaultButtonTitle);
    put(alert::AlertKey::alternateButtonTitle, fields.alternateButtonTitle);
    put(alert::AlertKey::otherButtonTitle, fields.otherButtonTitle);
    return d;
}

std::variant<UserNotificationRef, UserNotificationRef::CreationError> UserNotificationRef::create(const Fields& fields) {
    return create(nullptr, fields.timeout, fields.alertLevel, dictionary(fields));
}

std::variant<UserNotificationRef, UserNotificationRef::CreationError> UserNotificationRef::create(
    Allocator allocator, double timeout, AlertLevel alertLevel, std::optional<Icon> icon, std::optional<outside::URL> soundURL,
    std::optional<outside::URL> localizationURL, std::string alertHeader, std::optional<std::string> alertMessage,
    std::optional<std::string> defaultButtonTitle, std::optional<std::string> alternateButtonTitle, std::optional<std::string> otherButtonTitle) {
    Fields fields;
    fields.timeout = timeout;
    fields.alertLevel = alertLevel;
    fields.icon = std::move(icon);
    fields.soundURL = std::move(soundURL);
    fields.localizationURL = std::move(localizationURL);
    fields.alertHeader = std::move(alertHeader);
    fields.alertMessage = std::move(alertMessage);
    fields.defaultButtonTitle = std::move(defaultButtonTitle);
    fields.alternateButtonTitle = std::move(alternateButtonTitle);
    fields.otherButtonTitle = std::move(otherButtonTitle);
    // dictionary() reads neither the timeout nor the level, so both travel beside its result.
    return create(allocator, timeout, alertLevel, dictionary(fields));
}

std::variant<UserNotificationRef, UserNotificationRef::CreationError> UserNotificationRef::create(Allocator, double timeout, AlertLevel alertLevel,
                                                                                                   const Value::Dictionary& dictionary) {
    std::int32_t error = 0;
    auto made = alert::ModalAlert::create(timeout, flags(alertLevel), dictionary, &error);
    if (!made) return CreationError{error};
    return UserNotificationRef(std::move(made));
}

UserNotificationRef::Response UserNotificationRef::receiveResponse(double timeout) const {
    std::uint64_t responseFlags = 0;
    // The flags are decoded only after a wait that returned 0. With no alert, as in a moved-from
    // object, the answer is cancel at once, and a caller can't tell either of these from a cancel
    // that the response word itself gave.
    if (!alert_ || alert_->receiveResponse(timeout, &responseFlags) != 0) return Response::cancel;
    return response(responseFlags);
}

void UserNotificationRef::cancel() const {
    if (alert_) alert_->cancel();
}
