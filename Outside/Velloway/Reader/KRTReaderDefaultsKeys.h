// Keys of the browser's defaults (lumora_browserDefaults) that the reader uses.
#pragma once

// The date the person last turned on the reader or a page's translation.
inline constexpr const char* KRTReaderOrTranslationLastActivatedKey = "ReaderOrTranslationLastActivatedDate";
