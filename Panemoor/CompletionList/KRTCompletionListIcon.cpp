/*
 * Creates completion row icons and draws them. A factory constructs the icon, then setUp chooses
 * its size class, fills either the symbol or the favicon field and ties the highlight to its
 * source; the view's body later reads those fields and picks a drawing. The graphic icons switch
 * is read once when the size is set and again whenever symbol layers are built, so a later change
 * reaches the symbol's drawing but not the stored size.
 */
#include "Panemoor/CompletionList/KRTCompletionListIcon.h"

#include <algorithm>
#include <utility>

#include "Outside/Velloway/Search/KRTResultRanker.h"

using namespace outside::ui;

namespace {

bool graphicIcons() { return KRTResultRanker::searchParameters()->isGraphicIconsInCompletionListEnabled(); }

// Infinite maximum sizes let the content take all the space offered, centred in it.
Frame filling() {
    Frame frame;
    frame.maxWidth = Frame::infinity;
    frame.maxHeight = Frame::infinity;
    frame.alignment = Alignment::center();
    return frame;
}

}  // namespace

// Exact comparison, the inverse of rawValue(): 26 gives medium, 26.5 gives nothing.
std::optional<KRTCompletionListIconViewImageSize::Value> KRTCompletionListIconViewImageSize::fromRawValue(double rawValue) {
    if (rawValue == 16) return small;
    if (rawValue == 26) return medium;
    if (rawValue == 28) return large;
    return std::nullopt;
}

double KRTCompletionListIconViewImageSize::rawValue(Value size) {
    switch (size) {
    case small: return 16;
    case medium: return 26;
    case large: return 28;
    }
    // Reached only by a value outside the enumerators, such as a cast integer, which is then
    // treated as small.
    return 16;
}

namespace {

// Holds a published Boolean that stays false: a highlight source nothing else publishes on.
class _KRTHighlightState {
public:
    // Each state object creates its own observable, so two controllers do not share a highlight.
    KRTHighlightSource isHighlighted = std::make_shared<outside::Observable<bool>>(false);
};

}  // namespace

// Setup runs after construction because it writes through virtual accessors, which would not reach
// a subclass's overrides from the base constructor. Plain new is used because std::make_shared
// cannot call the protected constructor.
std::shared_ptr<KRTCompletionListIcon> KRTCompletionListIcon::make(std::string symbolName, KRTHighlightSource isHighlighted) {
    std::shared_ptr<KRTCompletionListIcon> icon(new KRTCompletionListIcon());
    icon->setUp(std::move(symbolName), std::move(isHighlighted));
    return icon;
}

// The symbol name stays unset here, so if the favicon is cleared later the view falls back to the
// globe symbol.
std::shared_ptr<KRTCompletionListIcon> KRTCompletionListIcon::make(BitmapImage favicon, KRTHighlightSource isHighlighted) {
    std::shared_ptr<KRTCompletionListIcon> icon(new KRTCompletionListIcon());
    icon->setUp(std::move(favicon), std::move(isHighlighted));
    return icon;
}

void KRTCompletionListIcon::setUp(std::string name, KRTHighlightSource source) {
    imageSize() = graphicIcons() ? KRTCompletionListIconViewImageSize::large : KRTCompletionListIconViewImageSize::small;
    symbolName().set(std::move(name));
    tie(std::move(source));
}

void KRTCompletionListIcon::setUp(BitmapImage image, KRTHighlightSource source) {
    // With graphic icons a favicon gets 26 points and a symbol 28; without them both get 16.
    imageSize() = graphicIcons() ? KRTCompletionListIconViewImageSize::medium : KRTCompletionListIconViewImageSize::small;
    favicon().set(std::move(image));
    tie(std::move(source));
}

void KRTCompletionListIcon::tie(KRTHighlightSource source) {
    // With no source the highlight keeps its initial false until someone writes it directly.
    if (!source) return;
    source_ = std::move(source);
    // Takes over the source's present value, so the icon matches it without waiting for the next
    // one.
    isHighlighted().set(source_->get());
    // The icon owns the subscription, so the tie ends with the icon; the source is kept alive.
    highlightTie_ = source_->observe([this](bool, bool now) { isHighlighted().set(now); });
}

Element KRTCompletionListIconView::body(Context& cx) const {
    if (!viewModel) return EmptyView();
    // A favicon wins over the symbol, whose name, highlight and offset are then not read at all.
    if (auto image = observe(cx, viewModel->favicon())) return faviconView(*image);
    return iconView(cx);
}

Element KRTCompletionListIconView::faviconView(const BitmapImage& favicon) {
    return Image(favicon).style("resizable", EdgeInsets{}).style("resizingMode", std::string("stretch")).frame(filling());
}

// Needs a non-null viewModel, which body() has checked. The values are read here and captured by
// copy, so the reader's closure does not refer back to this view or the context.
Element KRTCompletionListIconView::iconView(Context& cx) const {
    const std::string name = observe(cx, viewModel->symbolName()).value_or("globe");
    const bool highlighted = observe(cx, viewModel->isHighlighted());
    const double offset = observe(cx, viewModel->symbolOffset());
    return ZStack({GeometryReader([name, highlighted, offset](GeometryProxy size) {
        return symbolLayers(name, highlighted, offset, size.width, size.height);
    })}, Alignment::center());
}

Element KRTCompletionListIconView::symbolLayers(const std::string& symbolName, bool highlighted, double symbolOffset, double width, double height) {
    // The shorter side sets all proportions, so the symbol fits a space that is not square.
    const double side = std::min(width, height);
    if (!graphicIcons()) {
        // The plain form ignores the highlight and the offset.
        return Image(symbolName).font(Font::system(side)).foregroundStyle(Color::primary()).frame(filling());
    }
    // The tile: a rounded rectangle over the whole offered area, its corners a quarter of the
    // side in both directions and continuous, filled with the tertiary system fill. Tile and
    // symbol both stand on the ultra-thin material.
    Element tile = ZStack({})
                       .frame(filling())
                       .style("fill", Color::tertiarySystemFill())
                       .style("cornerSize", std::pair{side * 0.25, side * 0.25})
                       .style("continuousCorners", true)
                       .environment(env::backgroundMaterial, std::optional<Material>(Material::ultraThin))
                       .accessibilityIdentifier("completionIconTile");
    // For a space of 28 by 40 the side is 28, which gives a 15 point symbol and tile corners of 7.
    // The highlight changes only the symbol's colour, and the offset moves the symbol while the
    // tile stays put.
    Element symbol = Image(symbolName)
                         .font(Font::system(side * 15.0 / 28.0, Font::Weight::medium))
                         .foregroundStyle(highlighted ? Color::primary() : Color::secondary())
                         .frame(filling())
                         .offset(0, symbolOffset)
                         .environment(env::backgroundMaterial, std::optional<Material>(Material::ultraThin));
    // Later layers are drawn on top, so the tile must come first.
    return ZStack({std::move(tile), std::move(symbol)}, Alignment::center());
}

std::shared_ptr<KRTCompletionListIconHostingController> KRTCompletionListIconHostingController::initWithSymbolName(std::string symbolName) {
    // Only the state's publisher goes to the icon; the state itself is not kept.
    KRTHighlightSource source = _KRTHighlightState().isHighlighted;
    return std::shared_ptr<KRTCompletionListIconHostingController>(
        new KRTCompletionListIconHostingController(KRTCompletionListIcon::make(std::move(symbolName), std::move(source))));
}
