// What the header of a credential request pane shows: a title, a subtitle and an icon, with
// factories for the panes' usual headers. The values live in one observable raw
// configuration (made with the object, never replaced), so a header view that observes them
// is redrawn when one changes; setting a value equal to the one held tells nobody.
//
// Main queue: the panes and the header view that share it run there. Held by shared_ptr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Keystile/RequestPanes/HZCredentialRequestPaneHeaderRawConfiguration.h"

// Which image a security key header shows (1: the library's own security keys image).
enum HZCredentialRequestSecurityKeyPreferredIcon : std::int64_t {
    HZCredentialRequestSecurityKeyPreferredIconSymbol = 0,
    HZCredentialRequestSecurityKeyPreferredIconImage = 1,
};

class HZCredentialRequestPaneHeaderConfiguration {
public:
    HZCredentialRequestPaneHeaderConfiguration() : HZCredentialRequestPaneHeaderConfiguration(std::nullopt, std::nullopt) {}
    HZCredentialRequestPaneHeaderConfiguration(std::optional<std::string> title, std::optional<std::string> subtitle);
    HZCredentialRequestPaneHeaderConfiguration(std::optional<std::string> title, std::optional<std::string> subtitle, std::optional<HZTarnIcon> icon);

    static std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> noCredentialsErrorWithServiceName(const std::string& serviceName);
    static std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> signInFailedErrorWithSubtitle(std::optional<std::string> subtitle);
    static std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> passkeyHeaderWithTitle(std::optional<std::string> title, std::optional<std::string> subtitle);
    static std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> passwordManagerHeaderWithTitle(std::optional<std::string> title,
                                                                                             std::optional<std::string> subtitle);
    static std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> credentialProviderHeaderWithApplicationBundleID(const std::string& applicationBundleID,
                                                                                                std::optional<std::string> title,
                                                                                                std::optional<std::string> subtitle);
    static std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> securityKeyHeaderWithIcon(std::int64_t preferredIcon, std::optional<std::string> title,
                                                                                         std::optional<std::string> subtitle);

    std::optional<std::string> title() const { return raw_->title.get(); }
    void setTitle(std::optional<std::string> title) { raw_->title.set(std::move(title)); }
    std::optional<std::string> subtitle() const { return raw_->subtitle.get(); }
    void setSubtitle(std::optional<std::string> subtitle) { raw_->subtitle.set(std::move(subtitle)); }
    std::optional<HZTarnIcon> icon() const { return raw_->icon.get(); }
    void setIcon(std::optional<HZTarnIcon> icon) { raw_->icon.set(std::move(icon)); }

    const std::shared_ptr<HZCredentialRequestPaneHeaderRawConfiguration>& rawConfiguration() const { return raw_; }

    bool operator==(const HZCredentialRequestPaneHeaderConfiguration& other) const { return *raw_ == *other.raw_; }
    std::size_t hashValue() const { return raw_->hashValue(); }

private:
    std::shared_ptr<HZCredentialRequestPaneHeaderRawConfiguration> raw_;
};
