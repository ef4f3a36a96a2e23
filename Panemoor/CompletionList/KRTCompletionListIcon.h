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
#include "Outside/Dispatch/Published.h"
#include "Outside/UI/UI.h"

// A published field of the row models and icons: every write, also of the value it already
// holds, tells the owner's `objectWillChange()` first and then the field's own observers, so a
// field's publisher sends each value written to it.
template <class T>
using KRTCompletionListPublished = outside::Published<T, outside::Announce::always>;

// The publisher of a published Boolean that the icon's highlight follows (a row model's
// `isHighlighted`, say). The icon keeps the publisher alive, not the object that owns it.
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

// Observers of `objectWillChange()` are told before each write of a published field, while it
// still reads as it was; each field's own observers are told after. The highlight follows every
// value its source publishes: a direct write lasts until the source's next value, equal or not. The fields are reached
// through virtual accessors, so a subclass can replace any of them (read, write and in-place
// change all go through the field the accessor returns), and `view()` too.
class KRTCompletionListIcon : public std::enable_shared_from_this<KRTCompletionListIcon> {
public:
    using ImageSize = KRTCompletionListIconViewImageSize::Value;

    static std::shared_ptr<KRTCompletionListIcon> make(std::string symbolName, KRTHighlightSource isHighlighted);
    static std::shared_ptr<KRTCompletionListIcon> make(outside::ui::BitmapImage favicon, KRTHighlightSource isHighlighted);
    virtual ~KRTCompletionListIcon() = default;
    KRTCompletionListIcon(const KRTCompletionListIcon&) = delete;
    KRTCompletionListIcon& operator=(const KRTCompletionListIcon&) = delete;

    // A new view of this icon on every read.
    virtual KRTCompletionListIconView view() { return KRTCompletionListIconView{shared_from_this()}; }

    outside::Subject<void>& objectWillChange() { return objectWillChange_; }
    virtual KRTCompletionListPublished<std::optional<std::string>>& symbolName() { return symbolName_; }
    // Drawn instead of the symbol when present.
    virtual KRTCompletionListPublished<std::optional<outside::ui::BitmapImage>>& favicon() { return favicon_; }
    virtual KRTCompletionListPublished<bool>& isHighlighted() { return isHighlighted_; }
    virtual KRTCompletionListPublished<double>& symbolOffset() { return symbolOffset_; }
    // The size class that suits the icon; set at creation, stored and not published.
    virtual ImageSize& imageSize() { return imageSize_; }

protected:
    // Subclasses start from here and then run `setUp` with their symbol or favicon, as the
    // factory functions do.
    KRTCompletionListIcon() = default;
    void setUp(std::string symbolName, KRTHighlightSource isHighlighted);
    void setUp(outside::ui::BitmapImage favicon, KRTHighlightSource isHighlighted);

private:
    void tie(KRTHighlightSource source);

    outside::Subject<void> objectWillChange_;
    KRTCompletionListPublished<std::optional<std::string>> symbolName_{objectWillChange_, std::nullopt};
    KRTCompletionListPublished<std::optional<outside::ui::BitmapImage>> favicon_{objectWillChange_, std::nullopt};
    KRTCompletionListPublished<bool> isHighlighted_{objectWillChange_, false};
    KRTCompletionListPublished<double> symbolOffset_{objectWillChange_, 0.0};
    ImageSize imageSize_ = KRTCompletionListIconViewImageSize::small;

    KRTHighlightSource source_;
    outside::Subscription highlightTie_;
};

// Wraps a symbol icon and its view. The highlight follows a source nothing else publishes on,
// so it stays false until the host writes it. `initWithSymbolName` is the one way to make one.
//
// Hosts drive it through this C++ interface: the desktop has no object runtime for it to be
// registered in under a class name, so it has none, and no root class to derive from. The
// hosted view stands for the hosting controller: made once with the controller from a view of
// its icon and kept, as the icon is.
class KRTCompletionListIconHostingController {
public:
    static std::shared_ptr<KRTCompletionListIconHostingController> initWithSymbolName(std::string symbolName);

    const outside::ui::Element& view() const { return hostingController_; }
    std::optional<std::string> symbolName() const { return icon_->symbolName().get(); }
    void setSymbolName(std::optional<std::string> name) { icon_->symbolName().set(std::move(name)); }
    bool isHighlighted() const { return icon_->isHighlighted().get(); }
    void setIsHighlighted(bool highlighted) { icon_->isHighlighted().set(highlighted); }
    double symbolOffset() const { return icon_->symbolOffset().get(); }
    void setSymbolOffset(double offset) { icon_->symbolOffset().set(offset); }
    const std::shared_ptr<KRTCompletionListIcon>& icon() const { return icon_; }

private:
    explicit KRTCompletionListIconHostingController(std::shared_ptr<KRTCompletionListIcon> icon)
        : icon_(std::move(icon)), hostingController_(KRTCompletionListIconView{icon_}) {}
    const std::shared_ptr<KRTCompletionListIcon> icon_;
    const outside::ui::Element hostingController_;
};
