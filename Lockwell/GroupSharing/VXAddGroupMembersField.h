// The field of the add-members sheet in which the user types names, numbers or addresses and
// every chosen suggestion becomes a token. VXAddGroupMembersField is the view value (its
// inputs); VXAddGroupMembersField::Coordinator owns the contacts autocompletion (a store and
// its result window), schedules a fetch for every change of the text being typed, cancelling
// the one before, lists the answers in the result window, turns a chosen one into a contact
// token through the model, and follows the model's chosen suggestions and handle availability.
//
// The toolkit has no token field, so TokenField is the least stand-in: placeholder, the value
// (contact tokens and typed text tokens, in order), the availability its token cells are drawn
// with, the window that holds the field and the field's frame in it. The view draws the contact
// tokens as chips (each can be removed), the typed text as a text field, and the result window
// as a list under them while it is shown. The toolkit's text field has no caret to place, so
// the caret steps of choosing a result and of an availability refresh have nothing to move.
//
// Queue contract: the main queue, for the field, the coordinator and the model alike; the
// contacts store answers there.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Lockwell/GroupSharing/VXAddGroupMembersViewModel.h"
#include "Lockwell/Model/VXUserHandle.h"
#include "Outside/Contacts/ContactAutocompleteStore.h"
#include "Outside/Contacts/ContactAutocompleteWindow.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/UI/Element.h"
#include "Outside/UI/Style.h"

namespace outside::ui {
class Context;
}

// How one token is drawn: on a fill of the standard text colour at 15 %; the colour of its text
// says whether its person can join a group (grey while unknown, the accent colour when they
// can, red when not). While unknown, with a spinner, the token is 20 points wider, its text
// moved 8 points to the left, and the 12-point spinner sits with its left edge 20 points left of
// the token's right edge (8 points from that edge).
struct VXAddGroupMembersTokenAttachmentCell {
    static constexpr double kFillOpacity = 0.15;
    static constexpr double kSpinnerSize = 12;
    static constexpr double kSpinnerTrailingMargin = 8;

    std::optional<bool> isAvailable;
    bool spinnerHidden = false;

    outside::ui::Color textColor() const {
        if (!isAvailable) return outside::ui::Color{outside::ui::Color::Kind::gray};
        return *isAvailable ? outside::ui::Color::accent() : outside::ui::Color::red();
    }
    bool showsSpinner() const { return !spinnerHidden && !isAvailable; }
    double extraWidth() const { return showsSpinner() ? kSpinnerSize + kSpinnerTrailingMargin : 0; }
    // Horizontal shift of the text (negative: to the left).
    double textOffset() const { return showsSpinner() ? -8 : 0; }
};

struct VXAddGroupMembersField {
    using Result = outside::contacts::ContactAutocompleteResult;
    // A chosen contact, or text the user typed that has not become one.
    using Token = std::variant<Result, std::string>;

    // The presentation codes of a result row.
    enum RowPresentation : int { unknownRow = 1, unavailableRow = 2, availableRow = 22 };
    // The commands the field passes on while its result window shows.
    enum class Command { moveUp, moveDown, cancelOperation, insertNewline, other };

    struct TokenField {
        std::string placeholderString;
        std::vector<Token> value;
        std::map<VXUserHandle, bool> tokenAvailability;
        // The window that holds the field; null while the field is not on screen.
        std::shared_ptr<outside::contacts::ChildWindowHost> window;
        // The field's bounds in its window (points, the vertical axis pointing up).
        outside::contacts::ContactAutocompleteWindow::Frame frameInWindow{0, 0, 280, 22};
        bool rightToLeft = false;
    };

    class Coordinator : public outside::contacts::ContactAutocompleteFetchDelegate,
                        public std::enable_shared_from_this<Coordinator> {
    public:
        // Null contacts: the user's. Runs subscribeToModel() before returning.
        static std::shared_ptr<Coordinator> make(std::shared_ptr<VXAddGroupMembersViewModel> model,
                                                 std::shared_ptr<outside::contacts::ContactStore> contacts = nullptr);

        std::shared_ptr<VXAddGroupMembersViewModel> model;
        std::shared_ptr<TokenField> tokenField;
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
        // Counts the changes a view showing the field must follow (tokens, the result window).
        outside::Observable<std::uint64_t> revision{0};

        // The field's value changed by editing: its contact tokens go to the model, the first
        // text token becomes the search string and a fetch is scheduled for it.
        void tokenFieldDidChange(std::vector<Token> value);
        // A result of the window was chosen: it is inserted through the model where the search
        // text stands (or at the front, appended, when the text is not a token). True when the
        // model took it.
        bool didChooseResult(const Result& result);
        // A row is about to be shown: its availability is asked for, and its presentation code.
        int willDisplayResult(const Result& result);
        // True when the command was consumed (only while the result window shows).
        bool doCommand(Command command);

        void searchStringDidChange();
        void hideAutocompleteWindow();
        void positionAutocompleteWindow();
        void subscribeToModel();
        outside::contacts::ContactAutocompleteFetchRequest makeAutocompleteFetchRequest() const;

        // True, false or unknown for a result: a group is available when any member is, else
        // unknown when any member is unknown, else (also without members) unavailable. With no
        // map given, the model's is read.
        std::optional<bool> availability(const Result& result, const std::map<VXUserHandle, bool>* map = nullptr) const;
        VXAddGroupMembersTokenAttachmentCell tokenCell(const Token& token) const;

        void handleAvailabilityDidChange(const std::map<VXUserHandle, bool>& availability);
        void selectedAutocompleteResultsDidChange(const std::vector<Result>& results);

        // The three answers of a fetch.
        void didReceiveResults(const std::shared_ptr<outside::contacts::ContactAutocompleteRequestHandle>& handle,
                               const std::vector<Result>& results);
        void didFinishFetch(const std::shared_ptr<outside::contacts::ContactAutocompleteRequestHandle>& handle);
        void didFailFetch(const outside::Error& error);
        // The store's one delivery: the results then the end of the fetch, or its failure.
        void autocompleteFetchDidFinish(const std::shared_ptr<outside::contacts::ContactAutocompleteRequestHandle>& handle,
                                        const outside::Result<std::vector<Result>>& results) override;

    private:
        Coordinator(std::shared_ptr<VXAddGroupMembersViewModel> model, std::shared_ptr<outside::contacts::ContactStore> contacts);
        void changed() { revision.set(revision.get() + 1); }
        void recomputeUnknownTokens();
    };

    std::string placeholder;
    std::vector<VXUserHandle> handlesToIgnore;
    std::shared_ptr<VXAddGroupMembersViewModel> model;
    // The width the field's holder gives it (points): the lines of tokens wrap there, and the
    // field's frame in its window is this wide.
    double width = 280;

    std::shared_ptr<Coordinator> makeCoordinator(std::shared_ptr<outside::contacts::ContactStore> contacts = nullptr) const;
    // Makes the token field, hands it to the coordinator and runs the update step once.
    std::shared_ptr<TokenField> makeTokenField(Coordinator& coordinator) const;
    // The update step: carries the current inputs into the token field and the coordinator.
    void updateTokenField(TokenField& tokenField, Coordinator& coordinator) const;
    // Lays items of these widths out in lines of at most `lineWidth` points, `spacing` apart,
    // in order; an item wider than a line has a line of its own. The indices of each line.
    static std::vector<std::vector<std::size_t>> wrappedLines(const std::vector<double>& widths, double lineWidth, double spacing);
    // The width a chip of this name takes (an estimate from its length: the view layer does not
    // measure text).
    static double estimatedChipWidth(const std::string& name, const VXAddGroupMembersTokenAttachmentCell& cell);
    static constexpr double kMinimumTextFieldWidth = 80;

    // The chips of the contact tokens and the text field of the typed text, wrapping onto
    // further lines as the field's width is used up (the field grows downward), and the result
    // window under them while it shows. Follows the coordinator's revision.
    outside::ui::Element body(outside::ui::Context& cx, const std::shared_ptr<Coordinator>& coordinator) const;
};
