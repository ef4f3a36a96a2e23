/*
 * Builds a bar's view tree once, then changes only the row's two item groups and the separator's
 * place in the container. Superviews own their subviews through shared pointers, while the link
 * back up is a raw pointer, so the tree helpers update both sides together. Each setter that
 * alters what is drawn bumps the bar's revision, which the drawing code at the end observes before
 * reading the tree back into UI elements.
 */
#include "Keystile/RequestPanes/HZNavigationControllerBarView.h"

#include <algorithm>

#include "Outside/UI/Observe.h"

using namespace outside::ui;
using Bar = HZNavigationControllerBarView;

namespace {

// Matches by identity, and erasing may destroy the view when the list held its last reference.
void dropView(std::vector<std::shared_ptr<Bar::View>>& views, const Bar::View* view) {
    std::erase_if(views, [view](const auto& held) { return held.get() == view; });
}

}  // namespace

// A null view or the view itself is ignored. Leaving the old superview first keeps a view in one
// place at a time, so adding an existing subview again moves it to the end.
void Bar::View::addSubview(std::shared_ptr<View> view) {
    if (!view || view.get() == this) return;
    view->removeFromSuperview();
    view->superview_ = this;
    subviews_.push_back(std::move(view));
}

void Bar::View::removeFromSuperview() {
    View* from = superview_;
    if (!from) return;
    // Cleared while the object is certainly alive, since the final erase may destroy it and no
    // member may be touched after that.
    superview_ = nullptr;
    if (auto* stack = dynamic_cast<StackView*>(from)) dropView(stack->arranged_, this);
    dropView(from->subviews_, this);  // last: it may hold the only reference to this view
}

// Also moves a view that is already arranged. The old entry is dropped before the index is
// clamped, so with [a, b], inserting a at 2 leaves [b], clamps to 1 and gives [b, a].
void Bar::StackView::insertArrangedSubview(std::shared_ptr<View> view, std::size_t index) {
    if (!view) return;
    View* raw = view.get();
    if (raw->superview_ != this) addSubview(view);
    dropView(arranged_, raw);
    arranged_.insert(arranged_.begin() + static_cast<std::ptrdiff_t>(std::min(index, arranged_.size())), std::move(view));
}

std::shared_ptr<Bar> Bar::initWithFrame(Rect frame) { return _initWithFrame(frame, topBarTopPadding); }

std::shared_ptr<Bar> Bar::initWithFrameForBottomBar(Rect frame) { return _initWithFrame(frame, 0); }

std::shared_ptr<Bar::StackView> Bar::_newBarButtonItemsStackView() {
    auto row = std::make_shared<StackView>();
    row->orientation = StackView::Orientation::horizontal;
    row->alignment = StackView::Alignment::centerY;
    row->distribution = StackView::Distribution::gravityAreas;
    row->detachesHiddenViews = true;
    row->translatesAutoresizingMaskIntoConstraints = false;
    return row;
}

std::shared_ptr<Bar> Bar::_initWithFrame(Rect frame, double topPadding) {
    auto bar = std::shared_ptr<Bar>(new Bar(frame));
    auto container = std::make_shared<StackView>();
    container->orientation = StackView::Orientation::vertical;
    container->alignment = StackView::Alignment::centerX;
    container->distribution = StackView::Distribution::fill;
    container->spacing = 0;
    container->translatesAutoresizingMaskIntoConstraints = false;
    bar->_containerStackView = container;

    auto inner = std::make_shared<View>();  // placed by its autoresizing mask
    container->addArrangedSubview(inner);
    bar->innerView_ = inner;

    auto row = _newBarButtonItemsStackView();
    inner->addSubview(row);
    bar->_itemsStackView = row;

    using A = LayoutAttribute;
    // The bar is not a View and has no anchor method, so its anchors are made from its address,
    // which serves as an identity.
    auto barAnchor = [item = static_cast<const void*>(bar.get())](A attribute) { return LayoutAnchor{item, attribute}; };
    bar->constraints_ = {
        container->anchor(A::top).constraintEqualToAnchor(barAnchor(A::top)),
        container->anchor(A::trailing).constraintEqualToAnchor(barAnchor(A::trailing)),
        container->anchor(A::bottom).constraintEqualToAnchor(barAnchor(A::bottom)),
        container->anchor(A::leading).constraintEqualToAnchor(barAnchor(A::leading)),
        inner->anchor(A::leading).constraintEqualToAnchor(container->anchor(A::leading)),
        inner->anchor(A::trailing).constraintEqualToAnchor(container->anchor(A::trailing)),
        row->anchor(A::top).constraintEqualToAnchor(inner->anchor(A::top), topPadding),
        row->anchor(A::bottom).constraintEqualToAnchor(inner->anchor(A::bottom), -rowInset),
        row->anchor(A::leading).constraintEqualToAnchor(inner->anchor(A::leading), rowInset),
        row->anchor(A::trailing).constraintEqualToAnchor(inner->anchor(A::trailing), -rowInset),
    };
    return bar;
}

// Reads only the constraints tying the row to the inner view. Bottom and trailing constants are
// negative offsets, so their sign is flipped: a constant of -10 becomes an inset of 10.
EdgeInsets Bar::rowInsets() const {
    EdgeInsets insets{0, 0, 0, 0};
    for (const auto& constraint : constraints_) {
        if (constraint.firstItem != _itemsStackView.get() || constraint.secondItem != innerView_.get()) continue;
        switch (constraint.firstAttribute) {
        case LayoutAttribute::top: insets.top = constraint.constant; break;
        case LayoutAttribute::bottom: insets.bottom = -constraint.constant; break;
        case LayoutAttribute::leading: insets.leading = constraint.constant; break;
        case LayoutAttribute::trailing: insets.trailing = -constraint.constant; break;
        default: break;
        }
    }
    return insets;
}

// Replaces the whole leading group; the trailing one is untouched.
void Bar::setLeadingViews(std::vector<Element> views) {
    _itemsStackView->setViews(std::move(views), StackView::Gravity::leading);
    changed();
}

void Bar::setTrailingViews(std::vector<Element> views) {
    _itemsStackView->setViews(std::move(views), StackView::Gravity::trailing);
    changed();
}

// Making the separator neither places it in the container nor bumps the revision.
const std::shared_ptr<Bar::Box>& Bar::separatorView() {
    if (!_separatorView) {
        _separatorView = std::make_shared<Box>();
        _separatorView->boxType = Box::BoxType::separator;
        _separatorView->translatesAutoresizingMaskIntoConstraints = false;
    }
    return _separatorView;
}

void Bar::setSeparatorPlacement(std::int64_t placement) {
    // Compares with the stored value, even one that moved nothing: after 2, then 7, asking for 2
    // again passes this check and places the separator anew.
    if (placement == _separatorPlacement) return;
    _separatorPlacement = placement;
    switch (placement) {
    case belowRow:
    case aboveRow: {
        auto separator = separatorView();  // held: leaving its superview may drop the stack's hold
        separator->removeFromSuperview();
        // The separator is already out of the container here, so appending gives [inner,
        // separator] and inserting at 0 gives [separator, inner].
        if (placement == belowRow) _containerStackView->addArrangedSubview(separator);
        else _containerStackView->insertArrangedSubview(separator, 0);
        break;
    }
    case none:
        if (_separatorView) _separatorView->removeFromSuperview();
        break;
    default: return;  // kept, but the bar stays as it is
    }
    changed();
}

Element HZNavigationBar::body(Context& cx) const {
    if (!bar) return EmptyView();
    observe(cx, bar->revision);
    const auto& items = *bar->itemsStackView();
    std::vector<Element> row = items.viewsInGravity(Bar::StackView::Gravity::leading);
    row.push_back(Spacer());
    for (const auto& view : items.viewsInGravity(Bar::StackView::Gravity::trailing)) row.push_back(view);
    std::vector<Element> column;
    // Follows the arranged order, which is what puts the divider above or below the row. The inner
    // view is arranged once, so moving the row's elements out inside the loop is sound.
    for (const auto& arranged : bar->containerStackView()->arrangedSubviews()) {
        if (arranged == bar->innerView())
            column.push_back(HStack(std::move(row), std::nullopt, VerticalAlignment::center)
                                 .padding(bar->rowInsets())
                                 .accessibilityIdentifier("HZNavigationControllerBarView.row"));
        else if (arranged == bar->separatorViewIfMade())
            column.push_back(Divider().accessibilityIdentifier("HZNavigationControllerBarView.separator"));
    }
    return VStack(std::move(column), bar->containerStackView()->spacing, HorizontalAlignment::center);
}
