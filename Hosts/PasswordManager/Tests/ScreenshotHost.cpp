// The password manager app for the screenshot tests: the same program, except that the
// account's password is never asked for (the test has none to type) and a window is saved as
// a PNG once the saved accounts are shown. Built only with the tests; never installed.
//
// usage: lumora-password-manager-screenshot [--onboarding | --locked | --mini-list | --security LIST] OUTPUT.png [URL...]
//
// --mini-list saves the compact password list's window instead (the app's own screenshot hook,
// LUMORA_MINI_LIST_SCREENSHOT), once it shows the accounts.
// Without an option it saves the main window, after clicking its first account (whose row must
// then be highlighted). --onboarding saves the first-run sheet over it.
// --locked runs with a user who has a password: the window is unlocked, then locked again, and
// the locked window is saved; nothing of the accounts may be left in its accessibility tree.
// --security LIST makes LIST the breached-password list of the compromised check (the setting
// the app's settings choose), clicks the sidebar's Security tile, and saves the main window
// once its rows tell "Compromised".
// --recently-deleted TITLE clicks the sidebar's Deleted tile and saves the main window once
// its list shows TITLE.
// Every saved window is checked the way a person would look at it: within the screen, no
// blank icon place, no text cut short without its full text as a tooltip.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QWidget>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "Lockwell/AutomaticPasswordChange/VXIdleAutomaticPasswordChangeManager.h"
#include "Hosts/PasswordManager/PasswordManagerApp.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXDependencyStore.h"
#include "Lockwell/Tests/Support/NoPasswordAuthenticator.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordBreachSettings.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeError.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/UUID.h"
#include "Outside/Base/PseudoLocale.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LocalAuthentication/LocalAuthenticator.h"
#include "Outside/Marrowin/SecurityUpgrades/Tests/Helpers/StoredSession.h"

namespace {

// A user with a password the test never types: the app starts locked and stays so until the
// program unlocks it.
class LockingAuthenticator final : public outside::auth::LocalAuthenticator {
public:
    bool canEvaluateOwnerAuthentication(outside::Error*) const override { return true; }
    unsigned availableMechanisms(unsigned requested) const override { return requested; }
    std::string userFullName() const override { return "Test User"; }
    void authenticate(std::string, Completion completion, outside::dispatch::QueuePtr) override { completion(false, std::nullopt); }
};

int faults = 0;

void fail(const QString& what) {
    std::fprintf(stderr, "FAIL: %s\n", what.toUtf8().constData());
    ++faults;
}

// Whether a text shown by `w` (a label or a button) is all there, or its full text is its
// tooltip.
bool textFits(QWidget* w, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(w)) {
        // A wrapped label's height for a width is for its whole width, its margins included.
        if (label->wordWrap() ? label->heightForWidth(label->width()) <= label->height() + 1
                              : label->fontMetrics().horizontalAdvance(text) <= label->contentsRect().width())
            return true;
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        if (button->sizeHint().width() <= button->width() + 1) return true;
    }
    return w->toolTip().contains(text);
}

// The scroll area whose viewport holds `w`, if any.
const QScrollArea* scrollAreaAround(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (const auto* area = qobject_cast<const QScrollArea*>(p->parentWidget()); area && area->viewport() == p) return area;
    return nullptr;
}

// What a person would see at once in `window`.
void checkWindow(QWidget& window, const QString& name, bool listsReachTheBottom) {
    if (const QScreen* screen = window.screen()) {
        const QRect frame = window.frameGeometry();
        if (!screen->availableGeometry().contains(frame))
            fail(QString("%1 runs off the screen: %2x%3 at %4,%5").arg(name).arg(frame.width()).arg(frame.height()).arg(frame.x()).arg(frame.y()));
    }
    if (listsReachTheBottom)
        for (QScrollArea* area : window.findChildren<QScrollArea*>()) {
            // The window's own lists: a sheet over it is a window of its own.
            if (area->window() != &window || !area->isVisibleTo(&window) || area->width() < 40) continue;
            const int bottom = area->mapTo(&window, QPoint(0, area->height())).y();
            if (bottom < window.height() - 24) fail(QString("a list ends at %1 of the window's %2 pixels").arg(bottom).arg(window.height()));
        }
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window)) continue;
        if (label->text().isEmpty()) {
            if (label->pixmap().isNull() && !label->property("noPicture").toBool() && label->minimumWidth() > 0 && label->minimumHeight() > 0)
                fail(QString("an icon place of %1x%2 is blank").arg(label->width()).arg(label->height()));
            continue;
        }
        // Rows scrolled out of their list are not on screen to be cut, nor is the part of a row
        // that the list's bottom or top edge hides while it scrolls in.
        if (label->visibleRegion().isEmpty()) continue;
        if (const QScrollArea* area = scrollAreaAround(label)) {
            const QRect inView(label->mapTo(area->viewport(), QPoint(0, 0)), label->size());
            if (!area->viewport()->rect().contains(inView)) continue;
        }
        const QRect place(label->mapTo(&window, QPoint(0, 0)), label->size());
        if (place.right() > window.width() || place.bottom() > window.height())
            fail(QString("\"%1\" runs out of the window at %2,%3").arg(label->text()).arg(place.right()).arg(place.bottom()));
        if (!textFits(label, label->text())) fail(QString("\"%1\" is cut short without a tooltip").arg(label->text()));
    }
    int lengthened = 0;
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&window) || button->text().isEmpty()) continue;
        if (!textFits(button, button->text())) fail(QString("the button \"%1\" is cut short without a tooltip").arg(button->text()));
        if (button->text().startsWith('[')) ++lengthened;
    }
    // The pseudo-locale must have reached the window, or the checks above prove nothing.
    if (outside::pseudoLocaleIsOn()) {
        for (QLabel* label : window.findChildren<QLabel*>())
            if (label->isVisibleTo(&window) && label->text().startsWith('[')) ++lengthened;
        if (lengthened < 3) fail(QString("%1 shows only %2 lengthened texts").arg(name).arg(lengthened));
    }
}

// The list row (a frame named "Row") that shows the text `title`.
QWidget* rowShowing(QWidget& window, const QString& title) {
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->text() != title || !label->isVisibleTo(&window)) continue;
        for (QWidget* w = label; w && w != &window; w = w->parentWidget())
            if (w->objectName() == "Row") return w;
    }
    return nullptr;
}

void collectAccessibleTexts(QAccessibleInterface* face, QStringList& out, int depth) {
    if (!face || depth > 64) return;
    for (auto t : {QAccessible::Name, QAccessible::Description, QAccessible::Value, QAccessible::Help})
        if (const QString text = face->text(t); !text.isEmpty()) out << text;
    for (int i = 0; i < face->childCount(); ++i) collectAccessibleTexts(face->child(i), out, depth + 1);
}

// Saves the window, and beside it each of its buttons alone (OUTPUT-button-N.png): OCR takes
// a dark fill among light ground for a picture, so the light title of a prominent button or a
// selected tile is read from the button's own picture.
bool save(QWidget& window, const std::string& output) {
    if (!window.grab().toImage().save(QString::fromStdString(output), "PNG")) return false;
    QString base = QString::fromStdString(output);
    if (base.endsWith(".png")) base.chop(4);
    int index = 0;
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        // Sheets are windows of their own, saved on their own.
        if (button->window() != &window || !button->isVisibleTo(&window) || button->visibleRegion().isEmpty()) continue;
        if (!button->grab().toImage().save(QString("%1-button-%2.png").arg(base).arg(++index), "PNG")) return false;
    }
    return true;
}

QDialog* shownSheet() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

// Clicks the visible button that shows `text` (a label inside it); false when there is none.
bool clickButtonShowing(QWidget& window, const QString& text) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != &window && !top->isVisible()) continue;
        for (QLabel* label : top->findChildren<QLabel*>()) {
            if (label->text() != text || !label->isVisibleTo(top)) continue;
            for (QWidget* w = label; w && w != top; w = w->parentWidget())
                if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                    button->click();
                    return true;
                }
        }
        for (QAbstractButton* button : top->findChildren<QAbstractButton*>())
            if (button->text() == text && button->isVisibleTo(top)) {
                button->click();
                return true;
            }
    }
    return false;
}

// Stores one past automatic fix: a session acknowledged an
// hour ago whose one task changed the account `savedAccountID` successfully.
// The app's own store is written, before the security list first reads it.
std::string pastFixAccountID, failedFixAccountID;

// `failedID`, when given, failed with an incorrect saved password; an unacknowledged session is
// one of a bulk fix that waits for the person to see its results.
void storePastFix(const std::string& savedAccountID, bool acknowledged, const std::string& failedID = {}) {
    using Task = KRTSavedAccountSecurityUpgradeTask;
    const auto started = outside::Date::now().addingSeconds(-3600);
    auto session = KRTSavedAccountSecurityUpgradeSession::make(outside::UUID::random(), {}, started, "this-device");
    session->isAcknowledged = acknowledged;
    std::vector<Task> tasks;
    auto task = [&](const std::string& id, Task::Status status) {
        auto made = security_upgrade_testing::TaskFields::blank();
        security_upgrade_testing::TaskFields::setSavedAccountUUID(made, id);
        made.update(std::move(status));
        security_upgrade_testing::TaskFields::setCompletionDate(made, started.addingSeconds(60));
        security_upgrade_testing::TaskFields::setTriggerEvent(made, Task::TriggerEvent::bulkSecurityUpgrade);
        tasks.push_back(std::move(made));
    };
    task(savedAccountID, Task::Status::passwordFullyCommittedToVaultring());
    if (!failedID.empty()) task(failedID, Task::Status::failureFullyCommittedToVaultring(KRTAutomaticPasswordChangeErrorCode{KRTAutomaticPasswordChangeErrorCodes::invalidCredentials}));
    security_upgrade_testing::addSession(*KRTSavedAccountSecurityUpgradeStore::shared(), security_upgrade_testing::storedSession(session, std::move(tasks)));
}

// Looks every 100 ms until `ready` holds and then runs `then(true)`, or runs `then(false)` once
// `until` has passed: a loaded machine can take seconds to draw what a click changed.
void whenReady(std::function<bool()> ready, std::chrono::steady_clock::time_point until, std::function<void(bool)> then) {
    if (ready()) return then(true);
    if (std::chrono::steady_clock::now() >= until) return then(false);
    outside::dispatch::Queue::main()->after(std::chrono::milliseconds(100), [ready = std::move(ready), until, then = std::move(then)] {
        whenReady(ready, until, then);
    });
}

std::chrono::steady_clock::time_point inSeconds(int seconds) { return std::chrono::steady_clock::now() + std::chrono::seconds(seconds); }

}  // namespace

int main(int argc, char** argv) {
    enum class Shot { main, onboarding, locked, miniList, security, history, fixResults, quitWhileChanging, recentlyDeleted } shot = Shot::main;
    std::string deletedTitle;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--onboarding") == 0) shot = Shot::onboarding;
    if (argc > 1 && std::strcmp(argv[1], "--locked") == 0) shot = Shot::locked;
    if (argc > 1 && std::strcmp(argv[1], "--mini-list") == 0) shot = Shot::miniList;
    if (argc > 1 && std::strcmp(argv[1], "--quit-while-changing") == 0) {
        // A manager that says a change runs: the window's close must ask first.
        shot = Shot::quitWhileChanging;
        struct Changing final : VXIdleAutomaticPasswordChangeManager {
            bool isRunning() const override { return true; }
        };
        auto changing = std::make_shared<Changing>();
        VXDependencyStore::shared().setAutomaticPasswordChangeManager(changing);
    }
    if (argc > 2 && std::strcmp(argv[1], "--security") == 0) {
        shot = Shot::security;
        KRTPasswordBreachSettings::setBreachedPasswordListPath(std::filesystem::path(argv[2]));
        ++first;
    }
    if (argc > 2 && std::strcmp(argv[1], "--recently-deleted") == 0) {
        shot = Shot::recentlyDeleted;
        deletedTitle = argv[2];
        ++first;
    }
    if (argc > 2 && std::strcmp(argv[1], "--history") == 0) {
        shot = Shot::history;
        pastFixAccountID = argv[2];
        // The list offers the history only while automatic password changes are on.
        vx_defaults()->setBool(true, "KRTAutomaticPasswordChangesEnabled");
        ++first;
    }
    if (argc > 3 && std::strcmp(argv[1], "--fix-results") == 0) {
        shot = Shot::fixResults;
        pastFixAccountID = argv[2];
        failedFixAccountID = argv[3];
        // The list shows the automatic fix card only in bulk mode, which comes with automatic
        // password changes being on.
        vx_defaults()->setBool(true, "KRTAutomaticPasswordChangesEnabled");
        first += 2;
    }
    if (shot != Shot::main) ++first;
    if (argc <= first) {
        std::fputs("usage: lumora-password-manager-screenshot [--onboarding | --locked | --mini-list | --security LIST | --history ID] OUTPUT.png "
                   "[URL...]\n",
                   stderr);
        return 2;
    }
    const std::string output = argv[first];

    if (shot == Shot::locked)
        outside::auth::LocalAuthenticator::setDefaultFactory([] { return std::make_shared<LockingAuthenticator>(); });
    else
        outside::auth::LocalAuthenticator::setDefaultFactory([] { return std::make_shared<NoPasswordAuthenticator>(); });

    outside::passwordmanager::AppOptions options;
    bool saved = false;
    if (shot == Shot::miniList) {
        // The app saves the list's window itself and ends.
        ::setenv("LUMORA_MINI_LIST_SCREENSHOT", output.c_str(), 1);
        outside::dispatch::Queue::main()->after(std::chrono::seconds(90), [] {
            std::fputs("FAIL: the compact list did not show its accounts within 90 seconds\n", stderr);
            outside::dispatch::stopMain(1);
        });
        argv[first] = argv[0];
        const int status = outside::passwordmanager::runPasswordManager(argc - first, argv + first, options);
        return std::filesystem::exists(output) ? status : 1;
    }
    options.onAccountsShown = [&](QWidget& window) {
        switch (shot) {
        case Shot::main: {
            checkWindow(window, "The main window", /*listsReachTheBottom=*/true);
            // Then an account is clicked: its row is highlighted (and the next one is not) and
            // its details are shown.
            QPointer<QWidget> clicked = rowShowing(window, "Grocer"), other = rowShowing(window, "Mailbox");
            if (!clicked || !other) {
                fail("the accounts \"Grocer\" and \"Mailbox\" are not rows of a list");
                saved = save(window, output);
                return true;
            }
            const QPointF at(10, clicked->height() / 2.0);
            QMouseEvent press(QEvent::MouseButtonPress, at, clicked->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(clicked, &press);
            auto highlighted = [&window, clicked, other] {
                if (!clicked || !other) return false;
                const QImage image = window.grab().toImage();
                auto colourOf = [&](QWidget* row) {
                    const QPoint p = row->mapTo(&window, QPoint(row->width() - 6, row->height() / 2));
                    return image.pixelColor(QPoint(int(p.x() * image.devicePixelRatio()), int(p.y() * image.devicePixelRatio())));
                };
                return colourOf(clicked) != colourOf(other);
            };
            whenReady(highlighted, inSeconds(20), [&window, &saved, &output](bool shown) {
                if (!shown) fail("the clicked row is not highlighted");
                checkWindow(window, "The main window with an account shown", false);
                saved = save(window, output);
                outside::dispatch::stopMain(0);
            });
            return false;
        }
        case Shot::onboarding:
            if (QDialog* sheet = shownSheet()) {
                checkWindow(*sheet, "The onboarding sheet", false);
                saved = save(*sheet, output);
            } else {
                std::fputs("FAIL: no onboarding sheet is shown\n", stderr);
                ++faults;
            }
            return true;
        case Shot::locked: break;
        case Shot::miniList: return true;  // handled before the app starts
        case Shot::quitWhileChanging: {
            window.close();
            // The question, among the dialogs shown (the first-run sheet is one too).
            auto questionShown = [] {
                QDialog* question = nullptr;
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    auto* dialog = qobject_cast<QDialog*>(top);
                    if (!dialog || !dialog->isVisible()) continue;
                    for (QLabel* label : dialog->findChildren<QLabel*>())
                        if (label->text().contains("A password change is in progress.")) question = dialog;
                }
                return question;
            };
            // Shown once its buttons are there too: the dialog is filled in after it appears.
            auto questionReady = [questionShown] {
                QDialog* question = questionShown();
                if (!question) return false;
                for (QAbstractButton* button : question->findChildren<QAbstractButton*>())
                    if (button->isVisibleTo(question) && button->text().contains("Quit")) return true;
                return false;
            };
            whenReady(questionReady, inSeconds(20), [&window, &saved, &output, questionShown](bool) {
                QDialog* question = questionShown();
                if (!question) {
                    fail("closing the window while a change runs asked nothing");
                    saved = save(window, output);
                    outside::dispatch::stopMain(1);
                    return;
                }
                checkWindow(*question, "The question before quitting during a change", false);
                saved = save(*question, output);
                // "Don’t Quit" (the default button) keeps the window.
                clickButtonShowing(*question, QString::fromUtf8("Don’t Quit"));
                outside::dispatch::Queue::main()->after(std::chrono::milliseconds(400), [&window] {
                    if (!window.isVisible()) fail("the window went although the person chose not to quit");
                    outside::dispatch::stopMain(0);
                });
            });
            return false;
        }
        case Shot::history:
        case Shot::fixResults: {
            const bool results = shot == Shot::fixResults;
            if (results) storePastFix(pastFixAccountID, false, failedFixAccountID);
            else storePastFix(pastFixAccountID, true);
            // As a person goes there: the sidebar's Security tile, then the list's History button.
            if (!clickButtonShowing(window, "Security")) {
                fail("the sidebar has no Security tile");
                saved = save(window, output);
                return true;
            }
            static std::shared_ptr<std::function<void()>> keptHistoryWait;
            auto waitForHistory = std::make_shared<std::function<void()>>();
            *waitForHistory = [&window, &saved, &output, results, weakWait = std::weak_ptr<std::function<void()>>(waitForHistory),
                               tries = std::make_shared<int>(0)] {
                // The sheet that shows the past fix, else any other one shown (the first-run pages).
                QDialog* sheet = nullptr;
                bool shown = false;
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    auto* dialog = qobject_cast<QDialog*>(top);
                    if (!dialog || !dialog->isVisible()) continue;
                    if (!sheet) sheet = dialog;
                    for (QLabel* label : dialog->findChildren<QLabel*>())
                        if (label->isVisibleTo(dialog) && label->text().contains("Password fixed")) {
                            sheet = dialog;
                            shown = true;
                        }
                    if (shown) break;
                }
                if (!shown && *tries > 100) {
                    fail(results ? "the automatic fix sheet did not show the fix's results" : "the history of automatic fixes did not show the past fix");
                    saved = save(sheet ? *static_cast<QWidget*>(sheet) : window, output);
                    outside::dispatch::stopMain(1);
                    return;
                }
                if (!shown) {
                    // The pages of the first-run sheet are gone through as a person would.
                    if (sheet && *tries % 3 == 0) clickButtonShowing(*sheet, "Continue");
                    if (!sheet && *tries % 5 == 0) clickButtonShowing(window, results ? "Show Details" : "History");
                    ++*tries;
                    if (auto again = weakWait.lock()) outside::dispatch::Queue::main()->after(std::chrono::milliseconds(200), *again);
                    return;
                }
                checkWindow(*sheet, results ? "The results of an automatic fix" : "The history of automatic fixes", false);
                saved = save(*sheet, output);
                outside::dispatch::stopMain(0);
            };
            keptHistoryWait = waitForHistory;
            (*waitForHistory)();
            return false;
        }
        case Shot::recentlyDeleted: {
            // As a person goes there: a click on the sidebar's Deleted tile once it shows; the
            // list is looked at once it shows the deleted account (within the deadline below).
            auto waitForRow = std::make_shared<std::function<void()>>();
            auto clicked = std::make_shared<bool>(false);
            *waitForRow = [&window, &saved, &output, &deletedTitle, clicked, weakWait = std::weak_ptr<std::function<void()>>(waitForRow)] {
                if (!*clicked) *clicked = clickButtonShowing(window, "Deleted");
                if (!*clicked || !rowShowing(window, QString::fromStdString(deletedTitle))) {
                    if (auto again = weakWait.lock()) outside::dispatch::Queue::main()->after(std::chrono::milliseconds(200), *again);
                    return;
                }
                checkWindow(window, "The recently deleted list", false);
                saved = save(window, output);
                outside::dispatch::stopMain(0);
            };
            static std::shared_ptr<std::function<void()>> keptDeletedWait;
            keptDeletedWait = waitForRow;
            (*waitForRow)();
            return false;
        }
        case Shot::security: {
            // The warnings are worked out off the main queue: looked for until the deadline below.
            auto waitForRows = std::make_shared<std::function<void()>>();
            *waitForRows = [&window, &saved, &output, weakWait = std::weak_ptr<std::function<void()>>(waitForRows)] {
                QStringList texts;
                for (QLabel* label : window.findChildren<QLabel*>())
                    if (label->isVisibleTo(&window)) texts << label->text();
                if (!texts.join('\n').contains("Compromised")) {
                    if (auto again = weakWait.lock()) outside::dispatch::Queue::main()->after(std::chrono::milliseconds(200), *again);
                    return;
                }
                checkWindow(window, "The security recommendations", false);
                saved = save(window, output);
                outside::dispatch::stopMain(0);
            };
            static std::shared_ptr<std::function<void()>> keptWait;
            keptWait = waitForRows;
            // As a person goes there: a click on the sidebar's Security tile.
            QAbstractButton* tile = nullptr;
            for (QLabel* label : window.findChildren<QLabel*>()) {
                if (label->text() != "Security" || !label->isVisibleTo(&window)) continue;
                for (QWidget* w = label; w && w != &window && !tile; w = w->parentWidget()) tile = qobject_cast<QAbstractButton*>(w);
            }
            if (!tile) {
                fail("the sidebar has no Security tile");
                saved = save(window, output);
                return true;
            }
            tile->click();
            (*waitForRows)();
            return false;
        }
        }
        // Unlocked first, so the accounts are on screen (and in the accessibility tree) before
        // the lock; then locked, and what is left is looked at.
        auto enforcer = VXDependency<std::shared_ptr<VXSecureWindowLockPolicyEnforcer>>{VXDependencyKeyPaths::lockPolicyEnforcer}.get();
        enforcer->unlock();
        // What the window tells assistive technologies, its children's texts included.
        auto toldTexts = [&window] {
            QStringList texts;
            collectAccessibleTexts(QAccessible::queryAccessibleInterface(&window), texts, 0);
            for (QWidget* w : window.findChildren<QWidget*>()) collectAccessibleTexts(QAccessible::queryAccessibleInterface(w), texts, 64);
            return texts.join('\n');
        };
        static const char* const secrets[] = {"Mailbox", "Grocer", "alice", "bob", "mail.example"};
        // Each step is looked for until a deadline: a loaded machine can take seconds to draw it.
        whenReady([toldTexts] { return toldTexts().contains("Mailbox"); }, inSeconds(20),
                  [&window, enforcer, toldTexts, &saved, &output](bool unlocked) {
                      if (!unlocked) {
                          std::fputs("FAIL: the unlocked window does not tell its accounts\n", stderr);
                          ++faults;
                      }
                      enforcer->lock();
                      auto lockedShown = [toldTexts] {
                          const QString told = toldTexts();
                          for (const char* secret : secrets)
                              if (told.contains(secret)) return false;
                          return told.contains("Unlock");
                      };
                      whenReady(lockedShown, inSeconds(20), [&window, toldTexts, &saved, &output](bool) {
                          const QString left = toldTexts();
                          for (const char* secret : secrets)
                              if (left.contains(secret)) fail(QString("the locked window still tells \"%1\"").arg(secret));
                          checkWindow(window, "The locked window", false);
                          saved = save(window, output);
                          outside::dispatch::stopMain(0);
                      });
                  });
        return false;
    };
    // A window that never gets to its accounts fails the test instead of hanging it.
    outside::dispatch::Queue::main()->after(std::chrono::seconds(90), [output] {
        std::fputs("FAIL: the accounts were not shown within 90 seconds\n", stderr);
        // What was on the screen instead, beside the picture that was not made.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible()) {
                save(*top, output + ".timeout.png");
                break;
            }
        ++faults;
        outside::dispatch::stopMain(1);
    });
    // The program name stays; the options and the output path are not links to open.
    argv[first] = argv[0];
    const int status = outside::passwordmanager::runPasswordManager(argc - first, argv + first, options);
    if (!saved) {
        std::fprintf(stderr, "lumora-password-manager-screenshot: could not save %s\n", output.c_str());
        return 1;
    }
    return faults ? 1 : status;
}

// The desktop bus and font libraries keep process-lifetime caches that the leak checker
// reports at exit; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1\nleak:libfontconfig\n";
}
