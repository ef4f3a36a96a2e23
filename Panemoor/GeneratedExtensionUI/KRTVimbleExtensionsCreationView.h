// The view in which the person starts the creation of a generated extension: a root page with a
// prompt field ("Describe something else…"), a page per suggestion category, and a results page
// that lists the store extensions matching the submitted prompt above a "Create Extension" row.
// A submission searches the store, then asks the creation policy agent whether the request may
// proceed; a declined request shows the agent's message in place of the "Create Extension" row.
// The confirm button ("Next", "View", "Create") submits, opens a store result, or hands the
// prompt to the controller through the bridge and closes the window.
//
// The view talks to the controller only through the bridge in its environment. Its state is a
// `Model` held for the view's identity; the model's work runs on the main queue and writes only
// into the model it was started from.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/UUID.h"
#include "Outside/Desktop/StoreComponents.h"
#include "Outside/UI/UI.h"
#include "Outside/Velloway/Agents/KRTAgentController.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationPolicyAgentController.h"
#include "Panemoor/GeneratedExtensionAgents/KRTWareyardExtensionSearchController.h"
#include "Panemoor/GeneratedExtensionUI/ClickjackingProtection.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsSystemColors.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsController.h"
#include "Panemoor/WebViewHelpers/Interface/KRTWareyardLockupView.h"

struct KRTVimbleExtensionsSuggestionCategory {
    outside::UUID id;
    std::string title;
    std::string description;
    std::vector<std::string> prompts;
    std::string systemImage;
    outside::ui::Color iconColor;

    bool operator==(const KRTVimbleExtensionsSuggestionCategory& other) const { return id == other.id; }
};

struct KRTVimbleExtensionsCreationView {
    using Bridge = KRTVimbleExtensionsController::Bridge;

    struct Destination {
        enum class Kind { category, results };
        Kind kind = Kind::results;
        std::optional<KRTVimbleExtensionsSuggestionCategory> category;

        static Destination results() { return {Kind::results, std::nullopt}; }
        static Destination forCategory(KRTVimbleExtensionsSuggestionCategory c) { return {Kind::category, std::move(c)}; }
        // Two category pages are one when their categories have the same identifier (a page
        // built without a category equals only another such page).
        bool operator==(const Destination& other) const {
            if (kind != other.kind) return false;
            if (kind == Kind::results) return true;
            if (!category || !other.category) return category.has_value() == other.category.has_value();
            return category->id == other.category->id;
        }
    };

    struct FocusedPromptField {
        enum class Kind { primary, suggestion };
        Kind kind = Kind::primary;
        int index = 0;

        static FocusedPromptField primary() { return {Kind::primary, 0}; }
        static FocusedPromptField suggestion(int i) { return {Kind::suggestion, i}; }
        bool operator==(const FocusedPromptField& other) const {
            return kind == other.kind && (kind == Kind::primary || index == other.index);
        }
    };

    // A row of the results list: a store result (by its lockup view's identity) or the
    // "Create Extension" row.
    struct SelectableItem {
        enum class Kind { wareyardResult, customLockup };
        Kind kind = Kind::customLockup;
        std::uintptr_t identity = 0;

        static SelectableItem wareyardResult(std::uintptr_t id) { return {Kind::wareyardResult, id}; }
        static SelectableItem customLockup() { return {Kind::customLockup, 0}; }
        bool operator==(const SelectableItem&) const = default;
    };

    // The view's state and its actions. Main queue only.
    class Model : public std::enable_shared_from_this<Model> {
    public:
        Model(std::optional<std::string> startingPrompt, std::optional<std::string> errorMessage);

        std::vector<Destination> path;
        std::vector<KRTWareyardLockupView> wareyardResultViews;
        outside::UUID customLockupViewID = outside::UUID::random();
        std::optional<KRTAgentInstructionsPtr> debugAgentInstructions;
        bool fetchingWareyardResults = false;
        bool checkingCreationPolicyAgent = false;
        std::string prompt;
        std::string editableResultsPrompt;
        std::string focusedSuggestionText;
        std::optional<FocusedPromptField> focusedPromptField;
        std::optional<FocusedPromptField> lastFocusedPromptField;
        std::optional<FocusedPromptField> submittedFromField;
        bool isListFocused = false;
        std::optional<SelectableItem> wareyardResultSelection;
        bool isListScrolled = false;
        ClickjackingProtectionPtr clickjackingProtection = std::make_shared<ClickjackingProtection>();
        std::string submittedPrompt;
        const std::optional<std::string> startingPrompt;
        std::optional<std::string> errorMessage;
        // Set once the prompt has been handed to the controller: a second confirmation while
        // the window closes hands nothing over again.
        bool didHandOverPrompt = false;

        static constexpr double intelligencePromptDividerTopPadding = 12;

        std::shared_ptr<Bridge> bridge;
        // Re-evaluates the view; set by the view.
        std::function<void()> invalidate;

        // Derived values.
        const std::string& activePromptText() const;
        bool promptChangedSinceSubmission() const;
        bool isShowingResults() const;
        bool isShowingCategory() const;
        struct ConfirmTitle {
            const char* title;
            const char* accessibilityIdentifier;
        };
        ConfirmTitle confirmButtonTitle() const;
        bool isConfirmButtonEnabled() const;

        // Actions.
        void submitPrompt();
        void fetchWareyardResults(bool thenCheckPolicy);
        void runInitialPolicyCheck();
        void appeared();
        void listFocusChanged(bool focused);
        void focusedPromptFieldChanged(std::optional<FocusedPromptField> value);
        void pathChanged(const std::vector<Destination>& oldPath, const std::vector<Destination>& newPath);
        void confirmButtonTapped();
        void handleItemTapped(SelectableItem item);
        void cancel();

    private:
        // Counts submissions; the search and the check of an earlier one that answer late write
        // nothing, so a newer request's page never shows an older request's results.
        std::uint64_t submission_ = 0;
        void changed();
        void createExtension();
    };

    std::optional<std::string> startingPrompt;
    std::optional<std::string> errorMessage;

    bool operator==(const KRTVimbleExtensionsCreationView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};

// Pages, prompt fields and rows of the results list as keys of sets and maps: a case's number,
// then its payload (a category page: 0 then the category's identifier; results: 1; a suggestion
// field: 1 then its index; the primary field: 0).
template <>
struct std::hash<KRTVimbleExtensionsCreationView::Destination> {
    std::size_t operator()(const KRTVimbleExtensionsCreationView::Destination& d) const noexcept;
};
template <>
struct std::hash<KRTVimbleExtensionsCreationView::FocusedPromptField> {
    std::size_t operator()(const KRTVimbleExtensionsCreationView::FocusedPromptField& f) const noexcept;
};
template <>
struct std::hash<KRTVimbleExtensionsCreationView::SelectableItem> {
    std::size_t operator()(const KRTVimbleExtensionsCreationView::SelectableItem& item) const noexcept;
};

// The environment value through which the controller hands the view its bridge.
inline const outside::ui::EnvironmentKey<std::shared_ptr<KRTVimbleExtensionsController::Bridge>> kVimbleExtensionsBridgeKey{
    "vimbleExtensionsBridge", nullptr};
