// What the browser tells a search engine record about the device and the user's region. The
// host supplies one and keeps it alive; records hold it weakly. Implementations answer from any
// thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

class KRTSearchProviderContext {
public:
    using ParameterValues = std::map<std::string, std::string, std::less<>>;
    virtual ~KRTSearchProviderContext() = default;

    // 0 phone, 1 tablet, 2 desktop, 3 a second desktop-class device.
    virtual std::int64_t deviceType() const = 0;
    // Two-letter region code, or nothing.
    virtual std::optional<std::string> countryCode() const = 0;
    virtual bool isChinaDevice() const = 0;
    // A system language identifier such as "ja-jp".
    virtual std::string systemLanguage() const = 0;
    virtual ParameterValues templateParameterValues() const = 0;
    // "carrierName", "carrierCountryCode", "carrierNetworkCode"; nothing off a cellular device.
    virtual std::optional<ParameterValues> carrierTemplateParameterValues() const = 0;
    // 0 Baidu, 1 Sogou, 2 Qihoo, 3 Yandex, 4 Yahoo!, 5 Douyin.
    virtual bool isSearchProviderEnabled(std::int64_t engineIndex) const = 0;
};

// A plain context whose answers are fields; what the browser host and tests fill in.
class KRTStaticSearchProviderContext final : public KRTSearchProviderContext {
public:
    std::int64_t deviceType_ = 2;
    std::optional<std::string> countryCode_;
    bool isChinaDevice_ = false;
    std::string systemLanguage_ = "en-us";
    ParameterValues templateParameterValues_;
    std::optional<ParameterValues> carrierTemplateParameterValues_;
    std::map<std::int64_t, bool> enabledEngines_;  // an engine missing here is enabled

    std::int64_t deviceType() const override { return deviceType_; }
    std::optional<std::string> countryCode() const override { return countryCode_; }
    bool isChinaDevice() const override { return isChinaDevice_; }
    std::string systemLanguage() const override { return systemLanguage_; }
    ParameterValues templateParameterValues() const override { return templateParameterValues_; }
    std::optional<ParameterValues> carrierTemplateParameterValues() const override { return carrierTemplateParameterValues_; }
    bool isSearchProviderEnabled(std::int64_t engineIndex) const override {
        auto found = enabledEngines_.find(engineIndex);
        return found == enabledEngines_.end() || found->second;
    }
};
