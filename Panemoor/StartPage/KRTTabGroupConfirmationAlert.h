// The sheet that asks before a tab group is deleted (or, for a shared group someone else owns,
// left): its title, explanation and confirm button depend on whether the group is shared and
// who owns it; it names the site of the group's representative tab and counts its tabs. A
// group without a representative site is confirmed at once, with no sheet.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/Folioset/TabCollection/QNTabGroupManager.h"
#include "Outside/UI/SheetWindow.h"
#include "Outside/UI/UI.h"

class KRTTabGroupConfirmationAlert;

class KRTTabGroupConfirmationAlertDelegate {
public:
    virtual ~KRTTabGroupConfirmationAlertDelegate() = default;
    // A URL that stands for the group better than its own representative URL; none: no
    // better one.
    virtual std::optional<outside::URL> representativeURLForTabGroupConfirmationAlert(const KRTTabGroupConfirmationAlert& /*alert*/) {
        return std::nullopt;
    }
};

// The alert as shown: its message, its explanation and its buttons, Cancel first.
struct KRTTabGroupConfirmationAlertContent {
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;
};

// The alert's panel; `onResponse` gets the index of the button chosen (Escape is Cancel).
struct KRTTabGroupConfirmationAlertView {
    KRTTabGroupConfirmationAlertContent alert;
    std::function<void(std::size_t)> onResponse;
    bool operator==(const KRTTabGroupConfirmationAlertView&) const { return false; }
    outside::ui::Element body(outside::ui::Context& cx) const;
};

class KRTTabGroupConfirmationAlert : public std::enable_shared_from_this<KRTTabGroupConfirmationAlert> {
public:
    using ResultHandler = std::function<void(bool confirmed)>;
    static constexpr std::int64_t kDeleteConfirmationRole = 4;

    static std::shared_ptr<KRTTabGroupConfirmationAlert> deleteConfirmationAlertWithTabGroup(
        QNTabGroup tabGroup, std::shared_ptr<QNTabGroupManager> manager, std::weak_ptr<KRTTabGroupConfirmationAlertDelegate> delegate);

    // Confirmed at once without a sheet when there is nothing to name; otherwise the sheet over
    // the window (its window-system identifier): Cancel, Escape or closing it answers false,
    // the confirm button true. A sheet that cannot be shown answers false.
    void presentFromWindow(const std::string& window, ResultHandler resultHandler);

    const QNTabGroup& tabGroup() const { return tabGroup_; }
    const std::shared_ptr<QNTabGroupManager>& tabGroupManager() const { return tabGroupManager_; }
    std::int64_t role() const { return role_; }
    void setRole(std::int64_t role) { role_ = role; }
    std::shared_ptr<KRTTabGroupConfirmationAlertDelegate> delegate() const { return delegate_.lock(); }

    bool automaticallyConfirm() const { return automaticallyConfirm_; }
    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    const std::string& confirmButtonTitle() const { return confirmButtonTitle_; }
    // None when the alert confirms by itself.
    const std::optional<KRTTabGroupConfirmationAlertContent>& alert() const { return alert_; }
    const std::shared_ptr<outside::ui::SheetWindow>& sheet() const { return sheet_; }

private:
    KRTTabGroupConfirmationAlert(QNTabGroup tabGroup, std::shared_ptr<QNTabGroupManager> manager,
                                 std::weak_ptr<KRTTabGroupConfirmationAlertDelegate> delegate);
    std::string representativeHost() const;
    void initializeStringsForDeleteConfirmation();
    void configureAlert();
    void handleResult(bool result);

    std::optional<KRTTabGroupConfirmationAlertContent> alert_;
    bool automaticallyConfirm_ = false;
    std::string confirmButtonTitle_;
    std::string message_;
    // Kept from presentation to the first result.
    ResultHandler resultHandler_;
    std::string title_;
    QNTabGroup tabGroup_;
    std::shared_ptr<QNTabGroupManager> tabGroupManager_;
    std::int64_t role_ = 0;
    std::weak_ptr<KRTTabGroupConfirmationAlertDelegate> delegate_;
    std::shared_ptr<outside::ui::SheetWindow> sheet_;
};
