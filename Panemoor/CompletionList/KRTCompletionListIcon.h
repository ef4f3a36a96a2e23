// The icon at the leading edge of a completion row: a site's favicon or a named symbol, a
// highlight that follows the row's, a vertical nudge of the symbol and a size class. The view
// draws a plain symbol, or a symbol on a rounded tile when the search parameters turn graphic
// icons on; a favicon is stretched over the whole space offered. The hosting controller wraps a
// symbol icon and its view for hosts that drive it by name, highlight and offset.
//
// Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/UI.h"

// A published Boolean the icon's highlight follows.
using KRTHighlightSource = std::shared_ptr<outside::Observable<bool>>;

struct KRTCompletionListIconViewImageSize {
    enum Value { small, medium, large };
    // 16, 26 or 28 points; none for any other length.
    static std::optional<Value> fromRawValue(double rawValue);
    static double rawValue(Value size);
};

class KRTCompletionListIcon;

struct KRTCompletionListIconView {
    using ImageSize = KRTCompletionListIconViewImageSize;

    std::shared_ptr<KRTCompletionListIcon> viewModel;

    outside::ui::Element body(outside::ui::Context& cx) const;
    static outside::ui::Element faviconView(const outside::ui::BitmapImage& favicon);
    // The symbol view for the space offered: plain, or on a tile with graphic icons.
    outside::ui::Element iconView(outside::ui::Context& cx) const;
    // The parts of the symbol view for an offered size, without the reader around them.
    static outside::ui::Element symbolLayers(const std::string& symbolName, bool highlighted, double symbolOffset, double width, double height);
};

class KRTCompletionListIcon : public std::enable_shared_from_this<KRTCompletionListIcon> {
public:
    using ImageSize = KRTCompletionListIconViewImageSize::Value;

    static std::shared_ptr<KRTCompletionListIcon> make(std::string symbolName, KRTHighlightSource isHighlighted);
    static std::shared_ptr<KRTCompletionListIcon> make(outside::ui::BitmapImage favicon, KRTHighlightSource isHighlighted);

    // A new view of this icon on every read.
    KRTCompletionListIconView view() { return KRTCompletionListIconView{shared_from_this()}; }

    outside::Observable<std::optional<std::string>> symbolName;
    // Drawn instead of the symbol when present.
    outside::Observable<std::optional<outside::ui::BitmapImage>> favicon;
    outside::Observable<bool> isHighlighted{false};
    outside::Observable<double> symbolOffset{0.0};
    // The size class that suits the icon; set once at creation.
    ImageSize imageSize = KRTCompletionListIconViewImageSize::small;

private:
    KRTCompletionListIcon() = default;
    void tie(KRTHighlightSource source);

    KRTHighlightSource source_;
    outside::Subscription highlightTie_;
};

// Wraps a symbol icon and its view. The highlight follows a source nothing else publishes on,
// so it stays false until the host writes it.
class KRTCompletionListIconHostingController {
public:
    static std::shared_ptr<KRTCompletionListIconHostingController> initWithSymbolName(std::string symbolName);

    // The hosted view, made with the controller and kept.
    const outside::ui::Element& view() const { return hostedView_; }
    std::optional<std::string> symbolName() const { return icon_->symbolName.get(); }
    void setSymbolName(std::optional<std::string> name) { icon_->symbolName.set(std::move(name)); }
    bool isHighlighted() const { return icon_->isHighlighted.get(); }
    void setIsHighlighted(bool highlighted) { icon_->isHighlighted.set(highlighted); }
    double symbolOffset() const { return icon_->symbolOffset.get(); }
    void setSymbolOffset(double offset) { icon_->symbolOffset.set(offset); }
    const std::shared_ptr<KRTCompletionListIcon>& icon() const { return icon_; }

private:
    explicit KRTCompletionListIconHostingController(std::shared_ptr<KRTCompletionListIcon> icon)
        : icon_(std::move(icon)), hostedView_(KRTCompletionListIconView{icon_}) {}
    std::shared_ptr<KRTCompletionListIcon> icon_;
    outside::ui::Element hostedView_;
};
