// A store of values by key that hands dictionaries out and takes any value in: what a reader of
// one dictionary-valued key needs of the browser's key-value defaults. Storing none removes
// the key. Implementations are thread-safe.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/Value.h"

class KRTDictionaryKeyValueStore {
public:
    virtual ~KRTDictionaryKeyValueStore() = default;
    // None when the key holds nothing or something other than a dictionary.
    virtual std::optional<outside::Value::Dictionary> dictionaryForKey(std::string_view key) const = 0;
    virtual void setObject(std::optional<outside::Value> value, std::string_view key) = 0;

    // The store over a key-value defaults domain.
    static std::shared_ptr<KRTDictionaryKeyValueStore> storeWithDefaults(std::shared_ptr<outside::Defaults> defaults) {
        class DefaultsStore final : public KRTDictionaryKeyValueStore {
        public:
            explicit DefaultsStore(std::shared_ptr<outside::Defaults> defaults) : defaults_(std::move(defaults)) {}
            std::optional<outside::Value::Dictionary> dictionaryForKey(std::string_view key) const override { return defaults_->dictionaryForKey(key); }
            void setObject(std::optional<outside::Value> value, std::string_view key) override {
                if (value) defaults_->setObject(std::move(*value), key);
                else defaults_->removeObject(key);
            }

        private:
            std::shared_ptr<outside::Defaults> defaults_;
        };
        return defaults ? std::make_shared<DefaultsStore>(std::move(defaults)) : nullptr;
    }
};
