// The field of the add-members sheet in which the user types names, numbers or addresses and
// every chosen suggestion becomes a token. VXAddGroupMembersField is the view value (its
// inputs); VXAddGroupMembersField::Coordinator owns the contacts autocompletion (a store and
// its result window), schedules a fetch for every change of the text being typed, cancelling
// the one before, and follows the model's chosen suggestions and handle availability.
//
// The toolkit has no token field, so TokenField is the least stand-in: placeholder, tokens,
// the availability the tokens are drawn with and the window that holds the field; the view
// draws it as the token texts above a text field.
//
// Queue contract: the main queue, for the field, the coordinator and the model alike.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/GroupSharing/VXAddGroupMembersViewModel.h"
#include "Lockwell/Model/VXUserHandle.h"
#include "Outside/Contacts/ContactAutocompleteStore.h"
#include "Outside/Contacts/ContactAutocompleteWindow.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/UI/Element.h"

struct VXAddGroupMembersField {
    using Result = outside::contacts::ContactAutocompleteResult;

    struct TokenField {
        std::string placeholderString;
        std::vector<Result> tokens;
        std::map<VXUserHandle, bool> tokenAvailability;
        // The window that holds the field; null while the field is not on screen.
        std::shared_ptr<outside::contacts::ChildWindowHost> window;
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

        // The field's text changed: its tokens go to the model, the text after them is the
        // new search string.
        void tokenFieldDidChange(std::vector<Result> tokens, std::string text);
        // A shown suggestion was picked: it is added through the model, and when that took
        // it the typed text is cleared. True when it was taken.
        bool didPick(const Result& result);

        void searchStringDidChange();
        void subscribeToModel();
        outside::contacts::ContactAutocompleteFetchRequest makeAutocompleteFetchRequest() const;

        void handleAvailabilityDidChange(const std::map<VXUserHandle, bool>& availability);
        void selectedAutocompleteResultsDidChange(const std::vector<Result>& results);

        void autocompleteFetchDidFinish(const std::shared_ptr<outside::contacts::ContactAutocompleteRequestHandle>& handle,
                                        const outside::Result<std::vector<Result>>& results) override;

    private:
        Coordinator(std::shared_ptr<VXAddGroupMembersViewModel> model, std::shared_ptr<outside::contacts::ContactStore> contacts);
    };

    std::string placeholder;
    std::vector<VXUserHandle> handlesToIgnore;
    std::shared_ptr<VXAddGroupMembersViewModel> model;

    std::shared_ptr<Coordinator> makeCoordinator(std::shared_ptr<outside::contacts::ContactStore> contacts = nullptr) const;
    // Makes the token field, hands it to the coordinator and runs the update step once.
    std::shared_ptr<TokenField> makeTokenField(Coordinator& coordinator) const;
    // The update step: carries the current inputs into the token field and the coordinator.
    void updateTokenField(TokenField& tokenField, Coordinator& coordinator) const;
    // The token texts above a text field bound to the coordinator's search string.
    outside::ui::Element body(const std::shared_ptr<Coordinator>& coordinator) const;
};
