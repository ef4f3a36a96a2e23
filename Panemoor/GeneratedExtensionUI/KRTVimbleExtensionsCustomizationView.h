// The view in which the person looks after one generated extension: its icon (symbol on a
// coloured tile, changed in the colour and symbol picker), its name, its description, a field
// for a change asked in words, the websites it may run on with the permission granted on each,
// and the toolbar's delete, cancel and confirm ("Try", "Update", "Done") buttons.
//
// Name, colour and symbol are edited in the model's own state and written through the bindings
// only when the person confirms; the website permissions are edited in place through the
// bindings into the controller's permissions storage, and the model only compares them with the
// snapshot it takes each time the view appears. The view acts on the controller only through
// the bridge in its environment.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/UI/ColorScheme.h"
#include "Outside/UI/InlineMarkup.h"
#include "Outside/UI/UI.h"
#include "Outside/Velloway/Agents/KRTAgentInstructions.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtension.h"
#include "Panemoor/GeneratedExtensionUI/ClickjackingProtection.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsController.h"

struct KRTVimbleExtensionsCustomizationView {
    using Bridge = KRTVimbleExtensionsController::Bridge;
    using PermissionsStorage = KRTVimbleExtensionsController::PermissionsStorage;
    // The permission values are the controller's storage's, named here too: the storage cannot
    // see this view (it lies below it).
    using Permission = PermissionsStorage::Permission;
    using DomainEntry = PermissionsStorage::DomainEntry;
    using Color = KRTVimbleExtension::Color;

    // The permission's cases in declaration (and menu) order, and the title each shows (looked
    // up on every call). A C++ enumeration has no members of its own, so both stand here.
    static const std::vector<Permission>& allCases();
    static std::string localizedTitle(Permission permission);
    // The colour a tile, swatch or selection mark of an extension colour is drawn in.
    static outside::ui::Color displayColor(Color color);

    // The value for the user-reported action "report a concern".
    static constexpr std::int64_t kReportConcernAction = 2;
    // The scrolling area's fixed height once three or more permission rows are shown.
    static constexpr double kScrollingHeight = 532;
    static constexpr double kWidth = 360;

    struct Inputs {
        bool isInitialPresentation = false;
        bool hasExtensionBeenSaved = false;
        outside::ui::Binding<std::string> selectedSymbol;
        outside::ui::Binding<Color> selectedColor;
        outside::ui::Binding<std::string> extensionName;
        outside::ui::Binding<std::string> extensionDescription;
        outside::ui::Binding<std::vector<DomainEntry>> domainPermissions;
        outside::ui::Binding<Permission> otherWebsitesPermission;
        bool showOtherWebsitesPicker = true;
        std::optional<std::string> startingPrompt;
        std::optional<std::string> errorMessage;
    };

    // The inputs bound to an extension and a permissions storage (the storage's flag copied).
    static Inputs inputsFor(const KRTVimbleExtensionPtr& extension, const std::shared_ptr<PermissionsStorage>& storage,
                            bool isInitialPresentation, bool hasExtensionBeenSaved, std::optional<std::string> startingPrompt,
                            std::optional<std::string> errorMessage);

    // The disclaimer sentence read with the whole lightweight markup syntax (emphasis, code,
    // links and the rest, no extended attributes, relative links against no base); none when
    // it cannot be read, and the section then shows nothing.
    static std::optional<outside::ui::MarkedUpText> parseDisclaimer(const std::string& markup);
    static std::string disclaimerMarkup();

    // How the scroll view is sized for `rows` permission rows (the other-websites row counted).
    struct ScrollSizing {
        bool scrollingEnabled = false;
        std::optional<double> height;  // none: the content's own height
    };
    static ScrollSizing scrollSizing(std::size_t rows);

    class Model : public std::enable_shared_from_this<Model> {
    public:
        explicit Model(Inputs inputs) : inputs(std::move(inputs)) {}

        Inputs inputs;
        std::shared_ptr<Bridge> bridge;
        std::function<void()> invalidate;

        bool isPromptFocused = false;
        bool isNameFieldFocused = false;
        std::string refinementPromptText;
        bool showDeleteConfirmation = false;
        std::string editingSymbol;
        Color editingColor = Color::blue;
        std::string editingName;
        std::optional<KRTAgentInstructionsPtr> debugAgentInstructions;
        // By the composed form (NFC) of each display name.
        std::map<std::string, Permission> initialDomainPermissions;
        Permission initialOtherWebsitesPermission = Permission::ask;
        bool canFocusTextField = false;
        ClickjackingProtectionPtr clickjackingProtection = std::make_shared<ClickjackingProtection>();

        // Each time the view appears: the editing state from the bindings, the permission snapshot.
        void loadEditingState();
        bool hasCustomizationChanges() const;
        bool hasPermissionChanges() const;
        bool isConfirmEnabled() const;
        std::string confirmButtonTitle() const;
        void commitCustomizations();
        std::size_t permissionRowCount() const;

        // The confirm button and Return in the change field; `done` runs when the follow-up
        // (try, reload or refine) has returned, or at once when nothing happens.
        void performConfirmAction(std::function<void()> done = nullptr);
        void cancel();
        // The delete alert's destructive button: awaits the delete callback, then dismisses.
        void confirmDelete(std::function<void()> done = nullptr);
        // Any link of the disclaimer: a concern report; nothing is opened.
        void handleDisclaimerLink();

    private:
        void changed();
        void followUp(std::function<void()> done);
    };

    // The view's rows, each a view of its own.

    // The colour and symbol picker the icon's pencil opens, one section of its symbol grid, and
    // its two kinds of button (KRTVimbleExtensionsColorAndIconPicker.h).
    struct ColorAndIconPickerView;
    struct IconCategory;
    struct ColorCircleButton;
    struct IconGridButton;

    // A rounded rectangle a row is filled, bordered or clipped in.
    struct RoundedRectangle {
        double cornerRadius = 0;
        bool continuousCorners = true;
        bool operator==(const RoundedRectangle&) const = default;
    };

    // The symbol on its coloured tile, with the pencil that opens the colour and symbol picker
    // (which edits the bound symbol and colour; `showIconPicker` is the view's own state).
    struct ExtensionIconView {
        outside::ui::Binding<std::string> selectedSymbol;
        outside::ui::Binding<Color> selectedColor;

        // The symbol's frame in the tile's; the pencil's padding, and its half height at the
        // default text size; the tile's shape; the pencil's shadow and background opacity.
        static constexpr double innerFrameSize = 50;
        static constexpr double outerFrameSize = 96;
        static constexpr double padding = 6;
        static constexpr double defaultPencilButtonHalfHeight = 14;
        inline static const RoundedRectangle clipShape{21, true};
        inline static const outside::ui::Color shadowColor = outside::ui::Color::custom(0x00000026);
        static constexpr double shadowRadius = 4;
        static constexpr double shadowYOffset = 2;
        static constexpr double backgroundColorOpacity = 0.95;

        // The pencil button's half height at a text size (14 at the default one).
        static double scaledPencilButtonHalfHeight(outside::ui::DynamicTypeSize size);
        // What the pencil is drawn on in an appearance.
        static outside::ui::Color pencilButtonBackground(outside::ui::ColorScheme scheme);

        outside::ui::Element body(outside::ui::Context& cx) const;
    };

    // The name, edited in one centred line in a rounded border that widens while focused.
    struct ExtensionNameTextField {
        outside::ui::Binding<std::string> name;
        outside::ui::Binding<bool> isFocused;

        inline static const RoundedRectangle borderShape{12, true};
        inline static const outside::ui::Color unfocusedStrokeBorder = outside::ui::Color::separator();
        inline static const outside::ui::Color focusedStrokeBorder = outside::ui::Color::accent().withOpacity(0.25);
        static constexpr double unfocusedBorderWidth = 1;
        static constexpr double focusedBorderWidth = 2.5;
        // A change of focus eases the border in and out over this many seconds.
        static constexpr double animation = 0.2;
        static constexpr double padding = 10;
        // The ease-in-out curve: the part of the change shown at the part `x` of its time.
        static double easedInOut(double x);

        outside::ui::Element body(outside::ui::Context& cx) const;
    };

    // The description, shown and never edited.
    struct ExtensionDescriptionText {
        outside::ui::Binding<std::string> description;

        outside::ui::Element body(outside::ui::Context& cx) const;
    };

    // The websites and the permission on each, then the one for every other website; nothing at
    // all without a row to show. Choices are written through the bindings at once.
    struct ExtensionPermissionsView {
        outside::ui::Binding<std::vector<DomainEntry>> domainPermissions;
        outside::ui::Binding<Permission> otherWebsitesPermission;
        bool showOtherWebsitesPicker = true;
        double padding = 10;
        RoundedRectangle containerShape{8, true};
        outside::ui::Color containerShapeBorder = outside::ui::Color::quaternarySystemFill();

        // One row: the label, the current choice and the menu of the three.
        struct PermissionsPicker {
            std::string label;
            outside::ui::Binding<Permission> permission;

            outside::ui::Element body(outside::ui::Context& cx) const;
        };

        outside::ui::Element body(outside::ui::Context& cx) const;
    };

    Inputs inputs;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
