/*
 * Builds and draws the common frame of a pane from plain models. loadView creates the columns,
 * their contexts and, if required, the table, then calls viewDidLoad, where a pane adds its header
 * and other pieces through the contexts. body later turns the models into elements, and a column
 * that is on screen is redrawn when its revision changes. User actions leave by two ways: row
 * clicks go to tableViewSelectionDidChange, and cancelling goes to the delegate.
 */
#include "Keystile/RequestPanes/HZCredentialRequestPaneViewController.h"

#include <algorithm>
#include <cmath>

#include "Keystile/RequestPanes/HZLockwellClassBinding.h"
#include "Keystile/RequestPanes/HZViewServiceInterfaceUtilities.h"
#include "Outside/Base/Bundle.h"
#include "Outside/Base/RuntimeClasses.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

// Unlike the key, the value is what the user sees when the bundle is missing, so it must be
// readable text.
std::string localized(const char* key, const char* value) {
    static const auto bundle = outside::Bundle::named("Keystile");
    return bundle ? bundle->localizedString(key, value) : std::string(value);
}

// The table's background: the tertiary system fill, in the appearance the pane is drawn in.
Color tableBackgroundColor() { return Color::tertiarySystemFill(); }

}  // namespace

// Stacks.

HZCredentialRequestStackView::ViewID HZCredentialRequestStackView::addArrangedSubview(Element view) {
    // Identifiers start at 1 and are not reused, even after removeAllArrangedSubviews, so an old
    // one cannot hit a newer view.
    const ViewID identifier = nextIdentifier_++;
    arranged_.push_back({identifier, std::move(view), std::nullopt});
    // The list is a plain vector that nobody can observe; raising the revision is what gets a
    // shown column redrawn. The public fields such as spacing and alignment do not raise it, so
    // changing one alone redraws nothing.
    revision.set(revision.get() + 1);
    return identifier;
}

void HZCredentialRequestStackView::removeAllArrangedSubviews() {
    if (arranged_.empty()) return;
    arranged_.clear();
    revision.set(revision.get() + 1);
}

void HZCredentialRequestStackView::setCustomSpacing(double value, ViewID afterView) {
    const auto found = std::find_if(arranged_.begin(), arranged_.end(), [&](const Arranged& a) { return a.identifier == afterView; });
    // An unknown identifier, such as that of a view since removed, is ignored without a redraw.
    if (found == arranged_.end()) return;
    found->customSpacingAfter = value;
    revision.set(revision.get() + 1);
}

double HZCredentialRequestStackView::spacingAfter(ViewID view) const {
    const auto found = std::find_if(arranged_.begin(), arranged_.end(), [&](const Arranged& a) { return a.identifier == view; });
    // A custom spacing of 0 counts as set. In a column with spacing 15, a view with custom spacing
    // 0 gets 0 after it, and a view with none gets 15.
    return found != arranged_.end() && found->customSpacingAfter ? *found->customSpacingAfter : spacing;
}

Element HZCredentialRequestStack::body(Context& cx) const {
    if (!stack) return EmptyView();
    observe(cx, stack->revision);
    std::vector<Element> column;
    const auto& arranged = stack->arrangedSubviews();
    for (std::size_t i = 0; i < arranged.size(); ++i) {
        column.push_back(arranged[i].view);
        // Gaps are drawn only between views: three views give two gaps. A spacing stored after the
        // last view shows once another view follows it.
        if (i + 1 < arranged.size()) column.push_back(EmptyView().frame(std::nullopt, stack->spacingAfter(arranged[i].identifier)));
    }
    const auto alignment = stack->alignment == HZCredentialRequestStackView::Alignment::leading ? HorizontalAlignment::leading : HorizontalAlignment::center;
    // The column's own spacing is 0 because the gaps are already in it as views; any other value
    // would be added on both sides of each gap.
    Element shown = VStack(std::move(column), 0, alignment);
    if (fillsWidth) shown = shown.frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity));
    // 750 is the default priority, so the style is passed on only when a pane has chosen another.
    if (stack->verticalCompressionResistance != 750) shown = shown.style("verticalCompressionResistancePriority", stack->verticalCompressionResistance);
    if (!stack->accessibilityIdentifier.empty()) shown = shown.accessibilityIdentifier(stack->accessibilityIdentifier);
    return shown;
}

Element _HZStackSpacerView() { return EmptyView().frame(0, 0); }

// Sub-panes.

void HZCredentialRequestSubPane::setCustomSpacingAfter(double value) {
    if (value == customSpacingAfter_) return;
    customSpacingAfter_ = value;
    // Without a living stack the value is only stored. If the stack has dropped the view in the
    // meantime, it no longer finds the identifier and ignores the call.
    if (auto stack = superview_.lock()) stack->setCustomSpacing(value, identifier_);
}

void HZCredentialRequestSubPane::addToStackView(const std::shared_ptr<HZCredentialRequestStackView>& stack, double spacing,
                                                HZCredentialRequestPaneContext& /*context*/) {
    // The identifier and the stack must be recorded before the spacing is set, since
    // setCustomSpacingAfter uses both to reach the arranged view. Adding the sub-pane to a second
    // stack makes later spacing changes go there.
    identifier_ = stack->addArrangedSubview(view_);
    superview_ = stack;
    setCustomSpacingAfter(spacing);
}

// Contexts.

std::optional<HZCredentialRequestPaneContext::HeaderClass> HZCredentialRequestPaneContext::headerClass() {
    auto bound = HZBindLockwellClass(HZCredentialRequestPaneHeaderBinding(), headerClassName, "addHeaderWithConfiguration", __FILE__);
    // A missing library or class is an installation fault, already reported by the binding; the
    // pane shows without its header, since the process serving the request must not go down.
    if (!bound) return std::nullopt;
    // The cast is unchecked: whatever is registered under the header class name must be a
    // HeaderClassObject, as registerClass makes it. The maker is returned as a copy.
    return static_cast<const HeaderClassObject*>(*bound)->make;
}

void HZCredentialRequestPaneContext::registerClass(const std::string& name, HeaderClass maker) {
    // Registered class objects live as long as the process.
    outside::runtime::registerClass(name, new HeaderClassObject{std::move(maker)});
}

void HZCredentialRequestPaneContext::addSubPane(HZCredentialRequestSubPane& subPane, double customSpacingAfter) {
    subPane.addToStackView(stackView_, customSpacingAfter, *this);
}

void HZCredentialRequestPaneContext::addEmptyViewWithSpacing(double spacing) {
    // The gap before the spacer still belongs to the preceding view, so the two add up: after a
    // view with the default 15, a call with 10 puts the next view 25 points below.
    const auto spacer = stackView_->addArrangedSubview(_HZStackSpacerView());
    stackView_->setCustomSpacing(spacing, spacer);
}

void HZCredentialRequestPaneContext::addHeaderWithConfiguration(std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> configuration) {
    const auto maker = headerClass();
    if (!maker) return;  // reported by the binding; the pane shows without a header
    // The maker may return null; then nothing is added and updateHeaderWithConfiguration does
    // nothing. Columns only grow at the end, so a header meant to stand on top must be added
    // before other pieces.
    header_ = (*maker)(std::move(configuration));
    if (header_) addSubPane(*header_, 0);
}

void HZCredentialRequestPaneContext::updateHeaderWithConfiguration(const std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration>& configuration) {
    if (header_) header_->updateWithConfiguration(configuration);
}

// Panes.

void HZCredentialRequestPaneViewController::loadView() {
    // A second call ends here, so viewDidLoad runs once. The pane counts as loaded as soon as
    // paneHeaderStackView_ is set below. It must already be held by a shared_ptr, because
    // sharedPane() relies on shared_from_this(); a constructor therefore cannot call this.
    if (isViewLoaded()) return;
    // Both columns are made alike (no autoresizing constraints, centred, filling); the header's
    // then stands on its leading edge with its spacing.
    const auto makeColumn = [] {
        auto stack = std::make_shared<HZCredentialRequestStackView>();
        stack->translatesAutoresizingMaskIntoConstraints = false;
        stack->alignment = HZCredentialRequestStackView::Alignment::centerX;
        stack->distribution = HZCredentialRequestStackView::Distribution::fill;
        return stack;
    };
    paneHeaderStackView_ = makeColumn();
    paneHeaderStackView_->alignment = HZCredentialRequestStackView::Alignment::leading;
    paneHeaderStackView_->spacing = headerStackSpacing;
    // Without a table there is no footer column and no footer context; both getters then return
    // null, so the viewDidLoad of such a pane must use the header column only.
    if (isTableViewRequired_) paneFooterStackView_ = makeColumn();
    // The context keeps only a weak pointer to the pane, which owns it, so the two do not keep
    // each other alive.
    headerPaneContext_ = std::make_shared<HZCredentialRequestPaneContext>(sharedPane(), paneHeaderStackView_);
    if (isTableViewRequired_) footerPaneContext_ = std::make_shared<HZCredentialRequestPaneContext>(sharedPane(), paneFooterStackView_);
    if (isTableViewRequired_) {
        // The view is new and has no size yet: the table starts 0 wide and 0 high, and the list
        // takes the width between the view's layout margins when it is laid out.
        tableView_ = std::make_shared<HZCredentialRequestTableView>();
        tableView_->backgroundColor = tableBackgroundColor();
        tableView_->selectionHighlightStyle = HZCredentialRequestTableView::SelectionHighlightStyle::none;
        tableView_->hasHeaderView = false;
        tableView_->tableColumns = {tableColumnIdentifier};
        tableView_->style = HZCredentialRequestTableView::Style::inset;
        // The table holds its delegate weakly too, as the pane owns the table.
        tableView_->delegate = std::static_pointer_cast<const HZCredentialRequestTableViewDelegate>(sharedPane());
        scrollView_ = std::make_shared<HZCredentialRequestScrollView>();
        scrollView_->translatesAutoresizingMaskIntoConstraints = false;
        scrollView_->drawsBackground = false;
        scrollView_->wantsLayer = true;
        scrollView_->cornerRadius = scrollViewCornerRadius;
        scrollView_->documentView = tableView_;
        // Elasticity and height are worked out from the row count once, here, whereas tableBody
        // asks for the rows at each drawing. If the number of rows changes later, these two fields
        // keep their values until they are set again.
        scrollView_->hasVerticalElasticity = hasVerticalElasticity();
        scrollView_->height = tableHeight();
    }
    // Runs last, so that an override finds the columns, contexts and table ready.
    viewDidLoad();
}

void HZCredentialRequestPaneViewController::viewWillAppear() {
    if (!delegate.lock())
        KRTLog::authorization().fault("Attempted to show a subclass of HZCredentialRequestPaneViewController on screen without setting a delegate!");
}

std::int64_t HZCredentialRequestPaneViewController::tableViewNumberOfRowsInSection(const HZCredentialRequestTableView&, std::int64_t) const { return 0; }

std::optional<Element> HZCredentialRequestPaneViewController::tableViewViewForTableColumn(const HZCredentialRequestTableView&, const std::string&,
                                                                                         std::int64_t) const {
    return std::nullopt;
}

double HZCredentialRequestPaneViewController::tableHeight() const {
    const double rows = static_cast<double>(std::max<std::int64_t>(numberOfTableRows(), 0));
    // A negative count was raised to 0 above. No rows give 0 + 6 = 6, one gives 40 + 6 = 46, two
    // give 80 + 20 = 100, and three give 120 + 20 = 140. From four rows on it is 40 * 3.2 + 20 =
    // 148, which leaves part of the fourth row in sight and the rest to scrolling.
    return std::floor(tableRowHeight * std::min(rows, maximumVisibleRows)) + (rows > 1 ? 20 : 6);
}

std::shared_ptr<HZBarButtonItem> HZCredentialRequestPaneViewController::cancelBarButtonItem() {
    // The item may outlive the pane; choosing it then does nothing.
    std::weak_ptr<HZCredentialRequestPaneViewController> weak = sharedPane();
    auto item = std::make_shared<HZBarButtonItem>(localized("Cancel", "Cancel"), 0, [weak] {
        if (auto pane = weak.lock()) pane->cancel();
    });
    item->button()->keyEquivalent.set(KeyboardShortcut::cancelAction());
    return item;
}

void HZCredentialRequestPaneViewController::cancel() {
    // Holding the delegate in a local shared_ptr keeps it alive through the call. With no delegate
    // the cancel is dropped and nobody is told.
    auto target = delegate.lock();
    if (!target) return;
    target->requestPaneViewControllerDismissWithCredential(
        *this, nullptr, outside::Error(std::string(JWXAuthorizationErrorDomain), static_cast<std::int64_t>(JWXAuthorizationErrorCode::userCanceled)));
}

double HZCredentialRequestPaneViewController::tableViewHeightOfRow(std::int64_t) const { return tableRowHeight; }

// Asks the table's delegate rather than this object, so another delegate set on the table supplies
// the views. With no columns the name passed is empty. Returning nothing makes tableBody leave the
// row out.
std::optional<Element> HZCredentialRequestPaneViewController::tableViewRowViewForRow(std::int64_t row) const {
    if (!tableView_) return std::nullopt;
    const auto filler = tableView_->delegate.lock();
    if (!filler) return std::nullopt;
    const std::string column = tableView_->tableColumns.empty() ? std::string() : tableView_->tableColumns.front();
    return filler->tableViewViewForTableColumn(*tableView_, column, row);
}

void HZCredentialRequestPaneViewController::tableViewSelectionDidChange(std::optional<std::int64_t>) {}

Element HZCredentialRequestPaneViewController::tableBody(const std::string& accessibilityIdentifier) const {
    // The scroll view's table, row by row in its first column.
    const auto& scroll = *scrollView_;
    std::vector<Element> rows;
    if (const auto& model = scroll.documentView) {
        const auto filler = model->delegate.lock();
        const std::int64_t count = filler ? filler->tableViewNumberOfRowsInSection(*model, 0) : 0;
        // The tag is the row's index in the model, not its place on screen. If row 1 of three has
        // no view, rows 0 and 2 are drawn, and a click on the second one shown still reports 2.
        for (std::int64_t row = 0; row < count; ++row)
            if (auto view = tableViewRowViewForRow(row)) rows.push_back(view->frame(std::nullopt, tableViewHeightOfRow(row)).tag(AnyTag(row)));
    }
    // A click on a row is handed to the pane. The table draws no row as selected: with no
    // highlight style its rows show the selection themselves, and the base has none to show.
    std::weak_ptr<const HZCredentialRequestPaneViewController> weak =
        std::static_pointer_cast<const HZCredentialRequestPaneViewController>(shared_from_this());
    Binding<std::optional<std::int64_t>> selection([]() -> std::optional<std::int64_t> { return std::nullopt; },
                                                   [weak](std::optional<std::int64_t> row) {
                                                       // Drawing is const, so the pane is captured as
                                                       // const, while handling a selection may change it;
                                                       // the cast bridges the two. The weak pointer makes a
                                                       // click that arrives after the pane is gone do
                                                       // nothing.
                                                       if (auto self = weak.lock())
                                                           std::const_pointer_cast<HZCredentialRequestPaneViewController>(self)->tableViewSelectionDidChange(row);
                                                   });
    Element table = List(std::move(selection), std::move(rows));
    // Inset is the one table style passed on to the list; with the others the list keeps its
    // default.
    if (scroll.documentView && scroll.documentView->style == HZCredentialRequestTableView::Style::inset) table = table.listStyle("inset");
    // The scroll view draws no background of its own, so the list's own platter is hidden and
    // the table's fill shows behind its rows, in the scroll view's rounded corners.
    if (scroll.documentView)
        table = table.style("scrollContentBackground", std::string("hidden"))
                    .background(Element(ZStack({}))
                                    .style("fill", scroll.documentView->backgroundColor)
                                    .style("cornerRadius", scroll.cornerRadius)
                                    .accessibilityIdentifier("HZCredentialRequestPane.tableBackground"));
    table = table.frame(std::nullopt, scroll.height)
                .style("cornerRadius", scroll.cornerRadius)
                .style("verticalScrollElasticity", scroll.hasVerticalElasticity)
                .accessibilityIdentifier(accessibilityIdentifier);
    // The list stands on the view's layout margins.
    const auto& margins = outside::ui::kDefaultLayoutMargins;
    return VStack({std::move(table)}, 0).padding(EdgeInsets{0, margins.leading, 0, margins.trailing});
}

Element HZCredentialRequestPaneViewController::body(Context&) const {
    // Before loadView the columns are null, so an empty view stands in for the pane.
    if (!isViewLoaded()) return EmptyView();
    Element header = Element(HZCredentialRequestStack{paneHeaderStackView_}).accessibilityIdentifier("HZCredentialRequestPane.header");
    // A pane without a table must leave here: its footer column and scroll view are null, and
    // tableBody dereferences the scroll view. The two spacers share the spare height and so centre
    // the header vertically.
    if (!isTableViewRequired_) return VStack({Spacer(), std::move(header), Spacer()}, 0, HorizontalAlignment::leading);
    // The header and the footer take the view's whole width, and the system spacing is kept
    // below the footer.
    Element footer = Element(HZCredentialRequestStack{paneFooterStackView_}).accessibilityIdentifier("HZCredentialRequestPane.footer");
    return VStack({std::move(header), tableBody(), std::move(footer),
                   Spacer().frame(std::nullopt, outside::ui::kSystemSpacing).accessibilityIdentifier("HZCredentialRequestPane.bottomSpacing")},
                  0, HorizontalAlignment::leading);
}

void HZCredentialRequestBasicPaneViewController::viewDidLoad() {
    headerPaneContext()->addHeaderWithConfiguration(configuration);
    // This pane requires no table and so has no footer column; its footer goes into the header
    // column, below the header.
    const auto footer = paneHeaderStackView()->addArrangedSubview(_HZCredentialRequestBasicPaneFooterView());
    paneHeaderStackView()->setCustomSpacing(0, footer);
}

Element _HZCredentialRequestBasicPaneFooterView() {
    return EmptyView().frame(0, HZViewServiceInterfaceUtilities::continueButtonTitleMargin());
}
