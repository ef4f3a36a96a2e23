/*
 * Packs one reader view's state into a new dictionary that the caller may change freely.
 */
#include "Panemoor/Reader/KRTUIReaderViewContext.h"

outside::Value::Dictionary KRTUIReaderViewContext::dictionaryRepresentation() const {
    outside::Value::Dictionary dictionary{
        {"configuration", outside::Value(configuration_)},
        {"operationMode", outside::Value(operationMode_)},
        {"cachedTopScrollOffset", outside::Value(cachedTopScrollOffset_)},
    };
    // Without a position the key is left out, not sent as null.
    if (initialArticleScrollPosition_) dictionary.emplace("initialArticleScrollPosition", outside::Value(*initialArticleScrollPosition_));
    return dictionary;
}
