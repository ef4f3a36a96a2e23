// The localised texts of one web extension: the messages of its "_locales/<code>/messages.json"
// files that fit the user's locale, the predefined messages ("@@extension_id", "@@ui_locale"
// and the four writing-direction messages), and the substitution of "__MSG_name__" references
// and "$name$" / "$1" placeholders.
//
// Immutable once made; thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Base/OwnedFd.h"
#include "Outside/Base/UUID.h"
#include "Outside/Base/Value.h"

class KRTWebExtensionLocalization : public outside::SecureCoding {
public:
    // Loads the messages of the default locale, the user's language and the user's language
    // with region, from the extension's folder. `userLocale` ("en_GB") stands for the user's
    // locale when given; otherwise the user's first preferred language is used.
    static std::shared_ptr<KRTWebExtensionLocalization> initWithBundleURL(const std::filesystem::path& bundleURL,
                                                                          std::string_view defaultLocale,
                                                                          const outside::UUID& uniqueIdentifier,
                                                                          std::string_view extensionIdentifier,
                                                                          std::optional<std::string> userLocale = std::nullopt);
    // The same from the extension's folder open already as `folder` (O_DIRECTORY), named `bundleURL`.
    static std::shared_ptr<KRTWebExtensionLocalization> initWithBundleFolder(const outside::OwnedFd& folder, const std::filesystem::path& bundleURL,
                                                                             std::string_view defaultLocale, const outside::UUID& uniqueIdentifier,
                                                                             std::string_view extensionIdentifier,
                                                                             std::optional<std::string> userLocale = std::nullopt);
    // The sources are taken: their messages move into the localisation.
    static std::shared_ptr<KRTWebExtensionLocalization> initWithRegionalLocalization(
        std::optional<outside::Value::Dictionary> regional, std::optional<outside::Value::Dictionary> language,
        std::optional<outside::Value::Dictionary> defaultLocalization, std::optional<std::string> bestLocale,
        const outside::UUID& uniqueIdentifier);

    const std::optional<outside::Value::Dictionary>& localizationDictionary() const { return dictionary_; }
    const std::optional<std::string>& localeString() const { return localeString_; }
    const outside::UUID& uniqueIdentifier() const { return uniqueIdentifier_; }

    outside::Value::Dictionary localizedDictionaryForDictionary(const outside::Value::Dictionary& dictionary) const;
    std::string localizedStringForString(std::string_view text) const;
    // The message with its placeholders filled; "" for a missing message; nothing for more
    // than nine placeholder values.
    std::optional<std::string> localizedStringForKey(std::string_view key,
                                                     const std::optional<std::vector<std::string>>& placeholders = std::nullopt) const;
    outside::Value::Array _localizedArrayForArray(const outside::Value::Array& array) const;

    static outside::Value::Dictionary _predefinedMessagesForLocale(const std::optional<std::string>& locale,
                                                                  const outside::UUID& uniqueIdentifier);
    static std::string _stringByReplacingNamedPlaceholdersInString(std::string text, const outside::Value::Dictionary& placeholders);
    static std::string _stringByReplacingPositionalPlaceholdersInString(std::string text, const std::vector<std::string>& values);

    // Secure archiving under the keys "localizationDictionary" (dictionaries, arrays and strings
    // only), "localeString", "locale" (the locale's identifier) and "uniqueIdentifier"; an
    // archive that breaks these rules decodes to nothing.
    static bool supportsSecureCoding() { return true; }
    static void registerForCoding();
    std::string_view archiveClassName() const override { return "KRTWebExtensionLocalization"; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
    static std::shared_ptr<KRTWebExtensionLocalization> initWithCoder(outside::KeyedUnarchiver& coder);

    KRTWebExtensionLocalization(std::optional<outside::Value::Dictionary> dictionary, std::optional<std::string> localeString,
                                outside::UUID uniqueIdentifier)
        : dictionary_(std::move(dictionary)), localeString_(std::move(localeString)), uniqueIdentifier_(uniqueIdentifier) {}

private:
    std::optional<outside::Value::Dictionary> dictionary_;
    std::optional<std::string> localeString_;
    outside::UUID uniqueIdentifier_;
};
