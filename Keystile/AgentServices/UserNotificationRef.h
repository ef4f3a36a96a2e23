// Typed forms over the desktop's alerts for processes without windows: the alert level, the
// icon, the answer and the creation error; builds the key dictionary of an alert and reads the
// answer back. The agent asks the person through it (it has no windows of its own).
//
// Values are plain and safe to pass between threads; receiveResponse() blocks its thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"

namespace outside::notifications {
class ModalAlert;
}

class UserNotificationRef {
public:
    enum class AlertLevel { plain, note, caution, stop };
    // The case names the button; `default_` is the default button's.
    enum class Response { default_, alternate, other, cancel };

    // The desktop refused the alert; its error code unchanged.
    struct CreationError {
        std::int32_t notificationError = 0;
    };

    struct IconConfiguration {
        struct ImageReference {
            enum class Kind { bundleIdentifier, utType };
            Kind kind = Kind::bundleIdentifier;
            // The bundle identifier, or the uniform type's identifier.
            std::string identifier;
            static ImageReference bundleIdentifier(std::string identifier) { return {Kind::bundleIdentifier, std::move(identifier)}; }
            static ImageReference utType(std::string typeIdentifier) { return {Kind::utType, std::move(typeIdentifier)}; }
            friend bool operator==(const ImageReference&, const ImageReference&) = default;
        };
        ImageReference icon;
        std::optional<ImageReference> decoration;
        std::int64_t decorationPosition = 0;

        IconConfiguration(ImageReference icon, std::optional<ImageReference> decoration = std::nullopt, std::int64_t decorationPosition = 0)
            : icon(std::move(icon)), decoration(std::move(decoration)), decorationPosition(decorationPosition) {}
    };

    struct Icon {
        std::variant<outside::URL, IconConfiguration> value;
        static Icon url(outside::URL url) { return Icon{std::move(url)}; }
        static Icon configuration(IconConfiguration configuration) { return Icon{std::move(configuration)}; }
        static Icon bundleIdentifier(std::string identifier) {
            return configuration(IconConfiguration(IconConfiguration::ImageReference::bundleIdentifier(std::move(identifier))));
        }
        static Icon utType(std::string typeIdentifier) {
            return configuration(IconConfiguration(IconConfiguration::ImageReference::utType(std::move(typeIdentifier))));
        }
    };

    struct Fields {
        double timeout = 0;  // seconds; 0: stays until answered
        AlertLevel alertLevel = AlertLevel::plain;
        std::optional<Icon> icon;
        std::optional<outside::URL> soundURL;
        std::optional<outside::URL> localizationURL;
        std::string alertHeader;
        std::optional<std::string> alertMessage;
        std::optional<std::string> defaultButtonTitle;
        std::optional<std::string> alternateButtonTitle;
        std::optional<std::string> otherButtonTitle;
    };

    static std::uint64_t flags(AlertLevel level);
    // The answer of a response flags word: its two low bits.
    static Response response(std::uint64_t responseFlags);
    // The key dictionary of an alert with these fields.
    static outside::Value::Dictionary dictionary(const Fields& fields);
    // The icon description the desktop draws.
    static outside::Value::Dictionary iconDictionary(const IconConfiguration& configuration);

    // The desktop's alerts take no allocator: every value, null included, is its default.
    using Allocator = const void*;

    // Creates the alert, which the desktop shows; fails with the desktop's refusal. A timeout
    // of 0 leaves the alert up until it is answered.
    static std::variant<UserNotificationRef, CreationError> create(Allocator allocator, double timeout, AlertLevel alertLevel,
                                                                    std::optional<Icon> icon, std::optional<outside::URL> soundURL,
                                                                    std::optional<outside::URL> localizationURL, std::string alertHeader,
                                                                    std::optional<std::string> alertMessage,
                                                                    std::optional<std::string> defaultButtonTitle,
                                                                    std::optional<std::string> alternateButtonTitle,
                                                                    std::optional<std::string> otherButtonTitle);
    // The same from a dictionary the caller built.
    static std::variant<UserNotificationRef, CreationError> create(Allocator allocator, double timeout, AlertLevel alertLevel,
                                                                    const outside::Value::Dictionary& dictionary);
    // The same from the typed fields gathered in one value.
    static std::variant<UserNotificationRef, CreationError> create(const Fields& fields);

    // Waits for the answer (timeout in seconds, 0: no limit); a failed wait answers cancel.
    Response receiveResponse(double timeout) const;
    void cancel() const;

private:
    explicit UserNotificationRef(std::shared_ptr<outside::notifications::ModalAlert> alert) : alert_(std::move(alert)) {}
    std::shared_ptr<outside::notifications::ModalAlert> alert_;
};
