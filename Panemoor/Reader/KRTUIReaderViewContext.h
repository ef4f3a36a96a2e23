// What the browser keeps for one reader view and hands to its reader page: the reader
// configuration, the operation mode, the initial article scroll position and the cached top
// scroll offset. Main queue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Outside/Base/Value.h"

using KRTReaderOperationMode = std::int64_t;

class KRTUIReaderViewContext {
public:
    explicit KRTUIReaderViewContext(outside::Value::Dictionary configuration, KRTReaderOperationMode operationMode = 0)
        : configuration_(std::move(configuration)), operationMode_(operationMode) {}

    const outside::Value::Dictionary& configuration() const { return configuration_; }
    void setConfiguration(outside::Value::Dictionary configuration) { configuration_ = std::move(configuration); }
    KRTReaderOperationMode operationMode() const { return operationMode_; }
    void setOperationMode(KRTReaderOperationMode mode) { operationMode_ = mode; }
    const std::optional<outside::Value::Dictionary>& initialArticleScrollPosition() const { return initialArticleScrollPosition_; }
    void setInitialArticleScrollPosition(std::optional<outside::Value::Dictionary> position) { initialArticleScrollPosition_ = std::move(position); }
    std::int64_t cachedTopScrollOffset() const { return cachedTopScrollOffset_; }
    void setCachedTopScrollOffset(std::int64_t offset) { cachedTopScrollOffset_ = offset; }

    // "configuration", "operationMode", "cachedTopScrollOffset", and
    // "initialArticleScrollPosition" when it is set; built afresh on every call.
    outside::Value::Dictionary dictionaryRepresentation() const;

private:
    outside::Value::Dictionary configuration_;
    KRTReaderOperationMode operationMode_;
    std::optional<outside::Value::Dictionary> initialArticleScrollPosition_;
    std::int64_t cachedTopScrollOffset_ = 0;
};
