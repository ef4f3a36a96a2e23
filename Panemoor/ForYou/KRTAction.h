// An action of a start page section (its title, image and what it does), for example the
// action that expands or collapses a section. Two actions are the same action when their
// identifiers are equal.
//
// Immutable but for the accessibility identifier; one thread at a time.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Imaging/Image.h"

class KRTAction {
public:
    using Handler = std::function<void()>;

    // A missing identifier becomes a new random UUID string (upper-case).
    static std::shared_ptr<KRTAction> actionWithTitle(std::string title, outside::imaging::ImagePtr image,
                                                      std::optional<std::string> identifier, Handler handler);
    // Empty title, no image, identifier "com.zantic.Lumora.SectionToggleExpanded", a handler
    // that does nothing.
    static std::shared_ptr<KRTAction> toggleSectionExpandedAction();

    void performAction() const;

    const std::string& title() const { return title_; }
    const outside::imaging::ImagePtr& image() const { return image_; }
    const std::string& identifier() const { return identifier_; }
    const std::optional<std::string>& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::optional<std::string> identifier) { accessibilityIdentifier_ = std::move(identifier); }

    bool isEqual(const KRTAction& other) const { return this == &other || identifier_ == other.identifier_; }
    friend bool operator==(const KRTAction& a, const KRTAction& b) { return a.isEqual(b); }
    std::size_t hash() const { return std::hash<std::string>{}(identifier_); }
    std::string description() const;

private:
    KRTAction(Handler handler, std::string title, outside::imaging::ImagePtr image, std::string identifier)
        : handler_(std::move(handler)), title_(std::move(title)), image_(std::move(image)), identifier_(std::move(identifier)) {}

    Handler handler_;
    std::string title_;
    outside::imaging::ImagePtr image_;
    std::string identifier_;
    std::optional<std::string> accessibilityIdentifier_;
};

template <>
struct std::hash<KRTAction> {
    std::size_t operator()(const KRTAction& action) const { return action.hash(); }
};
