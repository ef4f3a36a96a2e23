// The field of the add-members sheet in which the user types names, numbers or addresses and
// every chosen suggestion becomes a token. VXAddGroupMembersField is the view value (its
// inputs); VXAddGroupMembersField::Coordinator owns the contacts autocompletion (a store and
// its result window), schedules a fetch for every change of the text being typed, cancelling
// the one before, lists the answers in the result window, turns a chosen one into a contact
// token through the model, and follows the model's chosen suggestions and handle availability.
//
// The field is the toolkit's token field (VXTokenField, which reports the size its lines of
// tokens need at its width); the coordinator is its delegate. Contact tokens are drawn by
// VXAddGroupMembersTokenAttachmentCell; typed text stays plain text between them. The result
// window is drawn under the field while it shows.
//
// Queue contract: the main queue, for the field, the coordinator and the model alike; the
// answers of the contacts store are taken to the main queue before they touch any state.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/GroupSharing/VXAddGroupMembersViewModel.h"
#include "Lockwell/Model/VXUserHandle.h"
#include "Outside/Contacts/ContactAutocompleteStore.h"
#include "Outside/Contacts/ContactAutocompleteWindow.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/UI/Element.h"
#include "Outside/UI/Style.h"
#include "Outside/UI/TokenField.h"

namespace outside::ui {
class Context;
}

// The token field of the add-members field: as wide as it is given, as tall as its lines of
// tokens need at that width.
class VXTokenField final : public outside::ui::TokenField {
public:
    std::optional<outside::ui::LayoutSize> intrinsicContentSize() const override;
};

// How one token is drawn: on a fill of the standard text colour at 15 %; the colour of its text
// says whether its person can join a group (grey while unknown, the accent colour when they
// can, red when not). While unknown, with a spinner, the token is 20 points wider, its text
// moved 8 points to the left, and the 12-point spinner sits with its left edge 20 points left of
// the token's right edge (8 points from that edge).
class VXAddGroupMembersTokenAttachmentCell final : public outside::ui::TokenAttachmentCell {
public:
    static constexpr double kFillOpacity = 0.15;
    static constexpr double kSpinnerSize = 12;
    static constexpr double kSpinnerTrailingMargin = 8;
    static constexpr double kSpinnerRoom = 20;
    static constexpr double kTextShift = 8;

    explicit VXAddGroupMembersTokenAttachmentCell(std::string text);
    explicit VXAddGroupMembersTokenAttachmentCell(const Archive& archive);

    std::shared_ptr<outside::ui::ProgressIndicator> progressIndicator;
    std::optional<bool> isAvailable;

    std::optional<std::pair<outside::ui::Color, double>> tint() const override;
    outside::ui::Color textColor() const override;
    outside::ui::LayoutSize cellSize() const override;
    outside::ui::ViewRect titleRect(const outside::ui::ViewRect& bounds) const override;
    void draw(const outside::ui::ViewRect& frame, outside::ui::TokenField& view, outside::ui::TokenPainter& painter) override;

private:
    bool showsSpinner() const { return progressIndicator && !isAvailable; }
    void makeProgressIndicator();
};

struct VXAddGroupMembersField {
    using Result = outside::contacts::ContactAutocompleteResult;

    // The presentation codes of a result row.
    enum RowPresentation : int { unknownRow = 1, unavailableRow = 2, availableRow = 22 };

    // The window the field stands in, which holds the result window while it shows.
    class Window final : public outside::ui::ToolkitWindow, public outside::contacts::ChildWindowHost {};

    class Coordinator : public outside::ui::TokenFieldDelegate,
                        public outside::contacts::ContactAutocompleteFetchDelegate,
                        public outside::contacts::ContactAutocompleteWindowDelegate,
                        public std::enable_shared_from_this<Coordinator> {
    public:
        // Null contacts: the user's. Runs subscribeToModel() before returning.
        static std::shared_ptr<Coordinator> make(std::shared_ptr<VXAddGroupMembersViewModel> model,
                                                 std::shared_ptr<outside::contacts::ContactStore> contacts = nullptr);

        std::shared_ptr<VXAddGroupMembersViewModel> model;
        std::shared_ptr<VXTokenField> tokenField;
        std::vector<VXUserHandle> handlesToIgnore;
        const std::shared_ptr<outside::contacts::ContactAutocompleteWindow> autocompleteWindow;
        std::shared_ptr<outside::contacts::ContactAutocompleteStore> autocompleteStore;
        std::shared_ptr<outside::contacts::ContactAutocompleteRequestHandle> scheduledRequest;
        struct DisplayedResults {
            std::shared_ptr<outside::contacts::ContactAutocompleteRequestHandle> requestHandle;
            std::vector<Result> results;
        };
        std::optional<DisplayedResults> displayedCompletionResults;
        std::vector<outside::Subscription> subscriptions;
        std::string searchString;

        // The field's text changed by editing: its contact tokens go to the model, the first
        // text token becomes the search string and a fetch is scheduled for it.
        void controlTextDidChange(outside::ui::TokenField& field) override;
        // Up, Down, Escape and Return work the result window while it shows.
        bool doCommand(outside::ui::TokenField& field, const std::string& selector) override;
        std::any representedObjectForEditingString(outside::ui::TokenField& field, const std::string& editingString) override;
        outside::ui::TokenStyle styleForRepresentedObject(outside::ui::TokenField& field, const std::any& object) override;
        std::optional<std::string> displayStringForRepresentedObject(outside::ui::TokenField& field, const std::any& object) override;
        std::optional<std::string> editingStringForRepresentedObject(outside::ui::TokenField& field, const std::any& object) override;
        std::shared_ptr<outside::ui::TokenAttachmentCell> attachmentCellForRepresentedObject(
            outside::ui::TokenField& field, const std::any& object, std::shared_ptr<outside::ui::TokenAttachmentCell> proposed) override;

        // A result of the window was chosen: it is inserted through the model where the search
        // text stands (or at the front, appended, when the text is not a token). True when the
        // model took it.
        bool didChooseResult(const Result& result);
        // A row is about to be shown: its availability is asked for, and its presentation code.
        int willDisplayResult(const Result& result);
        // The result window's rows: shown, and chosen.
        void willDisplayResult(outside::contacts::ContactAutocompleteWindow& window, std::size_t row) override;
        void didChooseResult(outside::contacts::ContactAutocompleteWindow& window, const Result& result) override;
        void scheduleFetch();
        void hideAutocompleteWindow();
        void positionAutocompleteWindow();
        void subscribeToModel();
        outside::contacts::ContactAutocompleteFetchRequest makeAutocompleteFetchRequest() const;

        // True, false or unknown for a result: a group is available when any member is, else
        // unknown when any member is unknown, else (also without members) unavailable. With no
        // map given, the model's is read.
        std::optional<bool> availability(const Result& result, const std::map<VXUserHandle, bool>* map = nullptr) const;

        void handleAvailabilityDidChange(const std::map<VXUserHandle, bool>& availability);
        void selectedAutocompleteResultsDidChange(const std::vector<Result>& results);

        // The store's answers to a fetch, on any queue: its results (several deliveries of one
        // request add up, the first of a newer one replaces them), its end, or its failure
        // (logged where it arrives). Each is handled on the main queue.
        void didReceiveResults(const std::shared_ptr<outside::contacts::ContactAutocompleteRequestHandle>& handle,
                               const std::vector<Result>& results) override;
        void didFinishFetch(const std::shared_ptr<outside::contacts::ContactAutocompleteRequestHandle>& handle) override;
        void didFailFetch(const outside::Error& error) override;

        // Counts the changes a view showing the field must follow (its height, the result window).
        outside::Observable<std::uint64_t>& revision() { return revision_; }

    private:
        Coordinator(std::shared_ptr<VXAddGroupMembersViewModel> model, std::shared_ptr<outside::contacts::ContactStore> contacts);
        void changed() { revision_.set(revision_.get() + 1); }
        std::vector<Result> contactTokens() const;
        void recomputeUnknownTokens();
        // The answers of a fetch, on the main queue.
        void showResults(const std::shared_ptr<outside::contacts::ContactAutocompleteRequestHandle>& handle, const std::vector<Result>& results);
        void fetchDidEnd(const std::shared_ptr<outside::contacts::ContactAutocompleteRequestHandle>& handle);
        void fetchDidFail();
        outside::Observable<std::uint64_t> revision_{0};
        // The map being announced, while an availability refresh makes the tokens' cells.
        const std::map<VXUserHandle, bool>* announcedAvailability_ = nullptr;
    };

    std::string placeholder;
    std::vector<VXUserHandle> handlesToIgnore;
    std::shared_ptr<VXAddGroupMembersViewModel> model;
    // The width the field's holder gives it (points): the lines of tokens wrap there, and the
    // field's frame in its window is this wide.
    double width = 280;

    std::shared_ptr<Coordinator> makeCoordinator(std::shared_ptr<outside::contacts::ContactStore> contacts = nullptr) const;
    // Makes the token field, hands it to the coordinator and runs the update step once.
    std::shared_ptr<VXTokenField> makeTokenField(Coordinator& coordinator) const;
    // The update step: carries the current inputs into the token field and the coordinator.
    void updateTokenField(VXTokenField& tokenField, Coordinator& coordinator) const;

    // The token field, as tall as its lines need at its width (it grows downward), and the
    // result window under it while it shows. Follows the coordinator's revision.
    outside::ui::Element body(outside::ui::Context& cx, const std::shared_ptr<Coordinator>& coordinator) const;
};
