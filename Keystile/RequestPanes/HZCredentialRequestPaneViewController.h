// The frame every credential picker pane shares. A pane stacks a header and sub-panes in one
// column (`paneHeaderStackView`) and, when it was made requiring a table, a table of login
// choices in a scroll view with a second column below it (`paneFooterStackView`). It reports
// its outcome to its delegate; its cancel item reports code 2 of JWXAuthorizationErrorDomain.
//
// Stacks are models: each arranged view has a default spacing after it (the stack's) unless a
// custom spacing was set for it. A sub-pane remembers the stack it was added to and applies a
// new spacing there; `HZCredentialRequestPaneContext` adds sub-panes, spacers and the header,
// whose class ("VXCredentialRequestPaneHeader", drawn by the password manager library) is
// looked up by name the first time a header is added.
//
// Main queue only; nothing is locked but the header class lookup, which runs under the bindings'
// once-only guard (Keystile/RequestPanes/HZLockwellClassBinding.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Keystile/RequestPanes/HZBarButtonItem.h"
#include "Keystile/RequestPanes/HZCredentialRequestPaneHeaderConfiguration.h"
#include "Keystile/RequestPanes/HZNavigationController.h"
#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Pinhallow/RequestModel/JWXLoginChoice.h"
#include "Outside/UI/UI.h"

class JWXCredentialProtocol;
class JWXLocalAuthenticationContext;
class HZCredentialRequestPaneContext;
class HZCredentialRequestPaneViewController;

// A vertical column of views.
class HZCredentialRequestStackView {
public:
    enum class Alignment { centerX, leading };
    // How the arranged views share the stack's length: in gravity areas (the toolkit's default),
    // or filling it (a view grows into room the others leave). A stack as long as its content,
    // as the panes' stacks are, draws the same either way.
    enum class Distribution { gravityAreas, fill };
    using ViewID = std::uint64_t;
    struct Arranged {
        ViewID identifier;
        outside::ui::Element view;
        std::optional<double> customSpacingAfter;
    };

    Alignment alignment = Alignment::centerX;
    Distribution distribution = Distribution::gravityAreas;
    double spacing = 0;
    // Whether the toolkit makes constraints from its frame, the name accessibility tools know it
    // by, and how hard it resists being made shorter than its content (the toolkit's priorities:
    // 750 by default, 1000 required: it keeps its height).
    bool translatesAutoresizingMaskIntoConstraints = true;
    std::string accessibilityIdentifier;
    double verticalCompressionResistance = 750;

    ViewID addArrangedSubview(outside::ui::Element view);
    void removeAllArrangedSubviews();
    void setCustomSpacing(double spacing, ViewID afterView);
    // The custom spacing after a view, or the stack's spacing.
    double spacingAfter(ViewID view) const;
    const std::vector<Arranged>& arrangedSubviews() const { return arranged_; }

    // Counts changes; a shown stack observes it.
    outside::Observable<std::uint64_t> revision{0};

private:
    std::vector<Arranged> arranged_;
    ViewID nextIdentifier_ = 1;
};

struct HZCredentialRequestStack {
    std::shared_ptr<HZCredentialRequestStackView> stack;
    // Drawn as wide as the column it stands in.
    bool fillsWidth = false;
    bool operator==(const HZCredentialRequestStack&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};

class HZCredentialRequestTableView;

// What a table asks of the object that fills it: how many rows a section has and the view of a
// row in a column.
class HZCredentialRequestTableViewDelegate {
public:
    virtual ~HZCredentialRequestTableViewDelegate() = default;
    virtual std::int64_t tableViewNumberOfRowsInSection(const HZCredentialRequestTableView& tableView, std::int64_t section) const = 0;
    virtual std::optional<outside::ui::Element> tableViewViewForTableColumn(const HZCredentialRequestTableView& tableView, const std::string& column,
                                                                           std::int64_t row) const = 0;
};

// A table of rows in named columns, as a model: the pane's list is drawn from it.
class HZCredentialRequestTableView {
public:
    enum class Style { automatic, fullWidth, inset, sourceList, plain };
    enum class SelectionHighlightStyle { none, regular };

    double width = 0;
    double height = 0;
    outside::ui::Color backgroundColor = outside::ui::Color::clear();
    SelectionHighlightStyle selectionHighlightStyle = SelectionHighlightStyle::regular;
    bool hasHeaderView = true;
    std::vector<std::string> tableColumns;
    Style style = Style::automatic;
    std::weak_ptr<const HZCredentialRequestTableViewDelegate> delegate;
};

// A view that scrolls its document view, as a model.
class HZCredentialRequestScrollView {
public:
    bool translatesAutoresizingMaskIntoConstraints = true;
    bool drawsBackground = true;
    bool wantsLayer = false;
    double cornerRadius = 0;
    bool hasVerticalElasticity = true;
    // Its height constraint.
    double height = 0;
    std::shared_ptr<HZCredentialRequestTableView> documentView;
};

// An empty view with no size of its own.
outside::ui::Element _HZStackSpacerView();

// One piece of a pane.
class HZCredentialRequestSubPane {
public:
    explicit HZCredentialRequestSubPane(outside::ui::Element view) : view_(std::move(view)) {}
    virtual ~HZCredentialRequestSubPane() = default;

    const outside::ui::Element& view() const { return view_; }
    double customSpacingAfter() const { return customSpacingAfter_; }
    // Stores the spacing and, when the view is in a stack, applies it there; an equal value
    // does nothing.
    void setCustomSpacingAfter(double spacing);
    // Appends the view to `stack`, then sets the spacing after it. The base ignores `context`.
    virtual void addToStackView(const std::shared_ptr<HZCredentialRequestStackView>& stack, double spacing, HZCredentialRequestPaneContext& context);

private:
    outside::ui::Element view_;
    double customSpacingAfter_ = 0;
    std::weak_ptr<HZCredentialRequestStackView> superview_;
    HZCredentialRequestStackView::ViewID identifier_ = 0;
};

// The header sub-pane the password manager library draws.
class HZCredentialRequestPaneHeader : public HZCredentialRequestSubPane {
public:
    using HZCredentialRequestSubPane::HZCredentialRequestSubPane;
    virtual void updateWithConfiguration(const std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration>& configuration) = 0;
};

// Shared by its pane, so that a sub-pane added through it can tell whether it is still there.
class HZCredentialRequestPaneContext : public std::enable_shared_from_this<HZCredentialRequestPaneContext> {
public:
    using HeaderClass = std::function<std::shared_ptr<HZCredentialRequestPaneHeader>(std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration>)>;
    static constexpr const char* headerClassName = "VXCredentialRequestPaneHeader";
    // The class object registered under the header class name (Outside/Base/RuntimeClasses.h).
    struct HeaderClassObject {
        HeaderClass make;
    };
    // The library that defines the header class registers it under its name when it is loaded.
    static void registerClass(const std::string& name, HeaderClass maker);
    // The header class, bound through the header's own binding site (HZLockwellClassBinding.h):
    // found once and kept, loading the password manager library the first time. Nothing when
    // the library or the class is missing (reported at fault level by the binding).
    static std::optional<HeaderClass> headerClass();

    HZCredentialRequestPaneContext(const std::shared_ptr<HZCredentialRequestPaneViewController>& pane, std::shared_ptr<HZCredentialRequestStackView> stack)
        : paneViewController_(pane), stackView_(std::move(stack)) {}

    const std::shared_ptr<HZCredentialRequestPaneHeader>& header() const { return header_; }
    std::shared_ptr<HZCredentialRequestPaneViewController> paneViewController() const { return paneViewController_.lock(); }
    const std::shared_ptr<HZCredentialRequestStackView>& stackView() const { return stackView_; }

    void addSubPane(HZCredentialRequestSubPane& subPane, double customSpacingAfter);
    void addEmptyViewWithSpacing(double spacing);
    // Makes the header, keeps it in place of an earlier one and adds it with spacing 0.
    // Without the header class the pane has no header.
    void addHeaderWithConfiguration(std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> configuration);
    void updateHeaderWithConfiguration(const std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration>& configuration);

private:
    std::shared_ptr<HZCredentialRequestPaneHeader> header_;
    std::weak_ptr<HZCredentialRequestPaneViewController> paneViewController_;
    std::shared_ptr<HZCredentialRequestStackView> stackView_;
};

class HZCredentialRequestPaneViewControllerDelegate {
public:
    using CredentialCompletion = std::function<void(std::shared_ptr<const JWXCredentialProtocol>, std::optional<outside::Error>)>;
    virtual ~HZCredentialRequestPaneViewControllerDelegate() = default;
    virtual void requestPaneViewControllerDismissWithCredential(HZCredentialRequestPaneViewController& pane,
                                                                std::shared_ptr<const JWXCredentialProtocol> credential,
                                                                std::optional<outside::Error> error) = 0;
    virtual void requestPaneViewControllerDidRequestCredentialForLoginChoice(HZCredentialRequestPaneViewController& pane, JWXLoginChoicePtr loginChoice,
                                                                            std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext,
                                                                            CredentialCompletion completion) = 0;
    // Optional: answer true when handled. A credential handed to the client before the sheet
    // closes, and the closing that follows it.
    virtual bool requestPaneViewControllerDeliverCredentialToClient(HZCredentialRequestPaneViewController&, std::shared_ptr<const JWXCredentialProtocol>,
                                                                    std::optional<outside::Error>) {
        return false;
    }
    virtual bool requestPaneViewControllerDismiss(HZCredentialRequestPaneViewController&) { return false; }
    // Requests for another pane; nothing by default.
    virtual void requestPaneViewControllerRequiresPINEntryInterface(HZCredentialRequestPaneViewController&) {}
    virtual void requestPaneViewControllerRequiresNewPINEntryInterface(HZCredentialRequestPaneViewController&) {}
    virtual void requestPaneViewControllerPresentManualPasswordEntryInterface(HZCredentialRequestPaneViewController&) {}
    virtual void requestPaneViewControllerPresentExpandedLoginChoiceInterface(HZCredentialRequestPaneViewController&) {}
    virtual void requestPaneViewControllerNeedsReload(HZCredentialRequestPaneViewController&) {}
    virtual void requestPaneViewControllerPresentSecurityKeyView(HZCredentialRequestPaneViewController&) {}
};

class HZCredentialRequestPaneViewController : public HZViewController, public HZCredentialRequestTableViewDelegate {
public:
    static constexpr double tableRowHeight = 40;
    static constexpr double maximumVisibleRows = 3.2;
    static constexpr double headerStackSpacing = 15;
    static constexpr double scrollViewCornerRadius = 8;
    static constexpr const char* tableColumnIdentifier = "column0";

    explicit HZCredentialRequestPaneViewController(bool isTableViewRequired) : isTableViewRequired_(isTableViewRequired) {}

    bool isTableViewRequired() const { return isTableViewRequired_; }
    std::weak_ptr<HZCredentialRequestPaneViewControllerDelegate> delegate;

    // Builds the stacks and their contexts (once). A pane whose rows must be known when the
    // table is made (its height and elasticity) prepares them first, then calls this.
    virtual void loadView();
    bool isViewLoaded() const { return paneHeaderStackView_ != nullptr; }
    virtual void viewDidLoad() {}
    // Logs a fault when no delegate was set; the pane is shown anyway.
    virtual void viewWillAppear();

    const std::shared_ptr<HZCredentialRequestStackView>& paneHeaderStackView() const { return paneHeaderStackView_; }
    const std::shared_ptr<HZCredentialRequestStackView>& paneFooterStackView() const { return paneFooterStackView_; }
    const std::shared_ptr<HZCredentialRequestPaneContext>& headerPaneContext() const { return headerPaneContext_; }
    const std::shared_ptr<HZCredentialRequestPaneContext>& footerPaneContext() const { return footerPaneContext_; }

    virtual std::int64_t numberOfTableRows() const { return 0; }
    // The table's rows: none in the base, and no view for any; a pane with rows overrides these
    // together with `numberOfTableRows`.
    std::int64_t tableViewNumberOfRowsInSection(const HZCredentialRequestTableView& tableView, std::int64_t section) const override;
    std::optional<outside::ui::Element> tableViewViewForTableColumn(const HZCredentialRequestTableView& tableView, const std::string& column,
                                                                   std::int64_t row) const override;
    // A row's height (the base's rows are all `tableRowHeight` high) and the view drawn for the
    // row: the row's view in the first column by default.
    virtual double tableViewHeightOfRow(std::int64_t row) const;
    virtual std::optional<outside::ui::Element> tableViewRowViewForRow(std::int64_t row) const;
    // A click on a row; the base keeps no selection of its own.
    virtual void tableViewSelectionDidChange(std::optional<std::int64_t> selectedRow);
    // Only when the table is required, made when the view loads: the table in its scroll view.
    const std::shared_ptr<HZCredentialRequestScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<HZCredentialRequestTableView>& tableView() const { return tableView_; }
    void setTableView(std::shared_ptr<HZCredentialRequestTableView> tableView) { tableView_ = std::move(tableView); }
    // In whole points: 40 per row up to 3.2 rows, plus 20 for more than one row, else 6.
    double tableHeight() const;
    bool hasVerticalElasticity() const { return numberOfTableRows() > 3; }

    // A new item each time: "Cancel", Escape, cancelling the pane.
    std::shared_ptr<HZBarButtonItem> cancelBarButtonItem();
    // Reports no credential and code 2 of JWXAuthorizationErrorDomain to the delegate.
    void cancel();

    // The pane's content: the header column, and the table and footer column when required.
    outside::ui::Element body(outside::ui::Context& cx) const override;

protected:
    // The table in its scroll view, on the view's layout margins, as the pane draws it between
    // its header and its footer, known to accessibility tools by `accessibilityIdentifier`.
    outside::ui::Element tableBody(const std::string& accessibilityIdentifier = "HZCredentialRequestPane.table") const;

private:
    std::shared_ptr<HZCredentialRequestPaneViewController> sharedPane() {
        return std::static_pointer_cast<HZCredentialRequestPaneViewController>(shared_from_this());
    }
    const bool isTableViewRequired_;
    std::shared_ptr<HZCredentialRequestStackView> paneHeaderStackView_;
    std::shared_ptr<HZCredentialRequestStackView> paneFooterStackView_;
    std::shared_ptr<HZCredentialRequestPaneContext> headerPaneContext_;
    std::shared_ptr<HZCredentialRequestPaneContext> footerPaneContext_;
    std::shared_ptr<HZCredentialRequestScrollView> scrollView_;
    std::shared_ptr<HZCredentialRequestTableView> tableView_;
};

// A pane made only of a header, with an empty footer as high as the continue button's margin.
class HZCredentialRequestBasicPaneViewController : public HZCredentialRequestPaneViewController {
public:
    explicit HZCredentialRequestBasicPaneViewController(std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> configuration)
        : HZCredentialRequestPaneViewController(false), configuration(std::move(configuration)) {}
    std::shared_ptr<HZCredentialRequestPaneHeaderConfiguration> configuration;
    void viewDidLoad() override;
};

// Zero wide, `continueButtonTitleMargin` high.
outside::ui::Element _HZCredentialRequestBasicPaneFooterView();
