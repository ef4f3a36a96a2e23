// What this library keeps on the web engine's back-forward list items: the translation
// context's snapshot of the page as it was left (its translation state, target and page locale,
// URL) and a highlight the browser attached to the page (any object of the caller's). One of
// each per item, held strongly for the item's lifetime; a value never set, or set to none,
// reads as none.
#pragma once

#include <memory>
#include <optional>

#include "Outside/WebEngine/BackForwardListItem.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationContext.h"

std::optional<KRTTranslationContextSnapshot> _lumora_translationContextSnapshot(const outside::webengine::BackForwardListItem& item);
void _lumora_setTranslationContextSnapshot(outside::webengine::BackForwardListItem& item, std::optional<KRTTranslationContextSnapshot> snapshot);

std::shared_ptr<void> lumora_highlight(const outside::webengine::BackForwardListItem& item);
void lumora_setHighlight(outside::webengine::BackForwardListItem& item, std::shared_ptr<void> highlight);

// The item as the translation context keeps snapshots on it (none for no item).
std::shared_ptr<KRTTranslationContextSnapshotStoring> lumora_translationContextSnapshotStore(
    std::shared_ptr<outside::webengine::BackForwardListItem> item);
