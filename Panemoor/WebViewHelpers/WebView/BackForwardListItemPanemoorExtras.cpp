#include "Panemoor/WebViewHelpers/WebView/BackForwardListItemPanemoorExtras.h"

using outside::webengine::BackForwardListItem;

namespace {

constexpr const char* kTranslationContextSnapshotKey = "com.zantic.Panemoor.TranslationContextSnapshot";
constexpr const char* kHighlightKey = "com.zantic.Panemoor.Highlight";

class ItemSnapshotStore final : public KRTTranslationContextSnapshotStoring {
public:
    explicit ItemSnapshotStore(std::shared_ptr<BackForwardListItem> item) : item_(std::move(item)) {}
    std::optional<KRTTranslationContextSnapshot> _lumora_translationContextSnapshot() override {
        return ::_lumora_translationContextSnapshot(*item_);
    }
    void _lumora_setTranslationContextSnapshot(std::optional<KRTTranslationContextSnapshot> snapshot) override {
        ::_lumora_setTranslationContextSnapshot(*item_, std::move(snapshot));
    }

private:
    std::shared_ptr<BackForwardListItem> item_;
};

}  // namespace

std::optional<KRTTranslationContextSnapshot> _lumora_translationContextSnapshot(const BackForwardListItem& item) {
    auto kept = std::static_pointer_cast<const KRTTranslationContextSnapshot>(item.associatedValue(kTranslationContextSnapshotKey));
    if (!kept) return std::nullopt;
    return *kept;
}

void _lumora_setTranslationContextSnapshot(BackForwardListItem& item, std::optional<KRTTranslationContextSnapshot> snapshot) {
    item.setAssociatedValue(kTranslationContextSnapshotKey, snapshot ? std::make_shared<KRTTranslationContextSnapshot>(std::move(*snapshot)) : nullptr);
}

std::shared_ptr<void> lumora_highlight(const BackForwardListItem& item) { return item.associatedValue(kHighlightKey); }

void lumora_setHighlight(BackForwardListItem& item, std::shared_ptr<void> highlight) { item.setAssociatedValue(kHighlightKey, std::move(highlight)); }

std::shared_ptr<KRTTranslationContextSnapshotStoring> lumora_translationContextSnapshotStore(std::shared_ptr<BackForwardListItem> item) {
    if (!item) return nullptr;
    return std::make_shared<ItemSnapshotStore>(std::move(item));
}
