/*
 * Exercises the model behind the automatic password fix: its texts and sections, its recorded
 * results, its selection and the way it follows a manager. The first tests use a model without
 * store or manager and call it directly, several through static functions that need no instance.
 * Later ones script a manager whose answers the test sets, and the fixture adds an account store
 * and a scheduler. Results are recorded under account ids along with a section for each account,
 * and a revision counter tells readers that session state has moved on. Changes announced by the
 * manager are taken up on a later turn of the main queue, so those tests run the scheduler before
 * they look.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "Lockwell/Tests/Support/RunningAutomaticPasswordChangeManager.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Tests/Support/VXSecurityRecommendationTestAccess.h"
#include "Lockwell/Tests/Support/VXAutomaticSecurityUpgradesViewModelTestAccess.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesViewModel.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/SavedAccountRecords.h"
#include "Outside/Desktop/NetworkPathEvaluator.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeError.h"
#include "Outside/Marrowin/SecurityUpgrades/Tests/Helpers/StoredSession.h"

namespace automatic_upgrade_model_tests {

using Model = VXAutomaticSecurityUpgradesViewModel;
using Entry = Model::Entry;
using Status = Entry::Status;
using Section = Model::ResultSectionType;
using State = Model::UpgradesSectionState;
namespace codes = KRTAutomaticPasswordChangeErrorCodes;

// Shared by entry() and session() below, so entries built by hand and entries read from a session
// carry the same session id. The dereference relies on the text parsing as a UUID.
const outside::UUID sessionID = *outside::UUID::fromString("6B1F0C3E-2D4A-4B7E-9C11-0A5D3E2F7B90");

KRTAutomaticPasswordChangeErrorCode code(std::int64_t raw) { return {raw}; }

// Upgrade info is added by copying the fields of a plain record and making a new record from them.
// Tests that swap an account for its corrected form count on the same user giving the same id,
// with or without the info.
VXAccount account(const std::string& user, std::optional<KRTAutomaticSecurityUpgradeInfo> info = std::nullopt) {
    const VXAccount plain = lockwell::testing::savedAccountRecord(user, "shop.example");
    if (!info) return plain;
    KRTSavedAccount::Fields fields = plain.savedAccountRecord()->fields();
    fields.automaticSecurityUpgradeInfo = info;
    return VXAccount(KRTSavedAccount::make(std::move(fields)));
}

// The values go in by position, so a change to the order of Entry's members needs a matching
// change here. The issue type is weak, while task() below uses reused, which lets a test tell
// where an entry's type came from.
Entry entry(const VXAccount& of, Status status) { return Entry{sessionID, of, false, KRTPasswordWarningIssueTypeWeak, std::move(status), false}; }

Entry entry(const std::string& user, Status status) { return entry(account(user), std::move(status)); }

// Lists the keys, which are account ids and not entry ids. They come in the container's own order,
// which need not be the order of recording.
std::vector<std::string> displayedIDs(const Model& model) {
    std::vector<std::string> ids;
    for (const auto& [id, shown] : model.displayedResultsByID.get()) ids.push_back(id);
    return ids;
}

TEST(AutomaticSecurityUpgradesViewModelTest, AnEntryIsIdentifiedByItsSessionFollowedByItsAccount) {
    const Entry shown = entry("ada", Status::of(Status::Case::queued));
    // The two parts are joined without a separator. An account therefore has a different entry id
    // in each session, while the recorded results, keyed by account id alone, hold one entry for
    // it.
    EXPECT_EQ(shown.id(), "6B1F0C3E-2D4A-4B7E-9C11-0A5D3E2F7B90" + shown.account.id());
}

TEST(AutomaticSecurityUpgradesViewModelTest, AnEntryInProgressReadsItsPhaseAndVerboseOnlyTellsTheUnknownAndTheManualCodeApart) {
    using Phase = KRTAutomaticPasswordChangePhase;
    // A missing phase and the value 7, which the model does not recognise, both fall back to the
    // text for signing in. Verbose mode differs from plain mode in just those rows and the manual
    // code row, so the first four rows repeat the same text in both columns.
    const struct {
        std::optional<Phase> phase;
        const char* plain;
        const char* verbose;
    } cases[] = {
        {Phase::signingIn, "Signing in…", "Signing in…"},
        {Phase::waitingForOneTimeCode, "Waiting for code…", "Waiting for code…"},
        {Phase::navigating, "Navigating website…", "Navigating website…"},
        {Phase::changingPassword, "Saving strong password…", "Saving strong password…"},
        {Phase::waitingForManualOneTimeCodeEntry, "Waiting for code…", "Waiting for manual code…"},
        {std::nullopt, "Signing in…", "Signing in (nil or unknown phase)…"},
        {static_cast<Phase>(7), "Signing in…", "Signing in (nil or unknown phase)…"},
    };
    for (const auto& c : cases) {
        const Entry shown = entry("ada", Status::inProgress(c.phase));
        EXPECT_EQ(shown.statusText(false), c.plain);
        EXPECT_EQ(shown.statusText(true), c.verbose);
    }
}

TEST(AutomaticSecurityUpgradesViewModelTest, EachStatusFallsInTheSectionOfItsFirstMatchingRule) {
    // Success and four different errors cover the five sections. An entry that is queued, in
    // progress or merely recommended has no result yet and lands in the same section as an error
    // without a section of its own, such as a locked account.
    const struct {
        Status status;
        Section section;
    } cases[] = {
        {Status::success(), Section::success},
        {Status::failed(code(codes::invalidCredentials)), Section::invalidCredentials},
        {Status::failed(code(codes::unableToSignInWithOneTimeCode)), Section::oneTimeCode},
        {Status::failed(code(codes::websiteError)), Section::retryable},
        {Status::failed(code(codes::accountLocked)), Section::other},
        {Status::inProgress(KRTAutomaticPasswordChangePhase::navigating), Section::other},
        {Status::of(Status::Case::queued), Section::other},
        {Status::of(Status::Case::changeRecommended), Section::other},
    };
    for (const auto& c : cases) EXPECT_EQ(Model::sectionType(c.status), c.section) << static_cast<int>(c.section);
}

TEST(AutomaticSecurityUpgradesViewModelTest, GroupingFollowsRecordedSectionsFirstAndKeepsTheInputOrder) {
    // This model starts with no recorded sections, so the first groupings below depend on status
    // alone.
    Model model = VXAutomaticSecurityUpgradesViewModelTestAccess::value(nullptr, nullptr);
    const Entry mapped = entry("ada", Status::success());
    const Entry first = entry("bob", Status::of(Status::Case::queued));
    const Entry fixed = entry("cy", Status::success());
    const Entry second = entry("dee", Status::of(Status::Case::unknown));
    EXPECT_TRUE(model.resultSections({}).empty());

    // The input is bob queued, cy fixed, dee unknown. The success section comes first although cy
    // is second in the input, and bob stays ahead of dee within the other section. Sections
    // without entries are left out, which is why there are two and not five.
    auto sections = model.resultSections({first, fixed, second});
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0], (Model::ResultSection{Section::success, {fixed}}));
    EXPECT_EQ(sections[1], (Model::ResultSection{Section::other, {first, second}}));

    // A reader of the grouping hears of a change of the recorded sections.
    int regroupings = 0;
    auto reader = outside::ObservationTracking::track([&] { (void)model.groupedResultSections({mapped}); }, [&regroupings] { ++regroupings; });
    // The entry's status is success, which would group under success by itself. Recording
    // retryable for its account overrides that, and the write reaches the tracked reader because
    // the grouping read the recorded sections.
    model.sectionByID.set({{mapped.account.id(), Section::retryable}});
    EXPECT_EQ(regroupings, 1);
    sections = model.groupedResultSections({mapped});
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].sectionType, Section::retryable);
}

TEST(AutomaticSecurityUpgradesViewModelTest, RecordingKeepsOneResultPerAccountAndAssignsSectionsOnlyWhenAsked) {
    Model model = VXAutomaticSecurityUpgradesViewModelTestAccess::value(nullptr, nullptr);
    const VXAccount ada = account("ada");
    // The flag asks for sections to be assigned anew. It is false here, but the account has no
    // section yet, so it still gets one, and an entry in progress falls under other.
    model.recordDisplayedResults({entry(ada, Status::inProgress(std::nullopt))}, false);
    EXPECT_EQ(model.sectionByID.get().at(ada.id()), Section::other);

    // A website error alone would be retryable. The section from the first recording stays, so a
    // row does not jump between sections while a session is running.
    model.recordDisplayedResults({entry(ada, Status::failed(code(codes::websiteError)))}, false);
    EXPECT_EQ(model.sectionByID.get().at(ada.id()), Section::other) << "a running session keeps the recorded section";

    // With the flag true the section is worked out again from the new status. The result replaces
    // the earlier one because both have the same account id, so the count stays at 1 after three
    // recordings.
    model.recordDisplayedResults({entry(ada, Status::success())}, true);
    ASSERT_EQ(model.displayedResultsByID.get().count(), 1u);
    EXPECT_EQ(model.displayedResultsByID.get().begin()->second.status, Status::success());
    EXPECT_EQ(model.sectionByID.get().at(ada.id()), Section::success);
    EXPECT_EQ(model.entries(Section::success).size(), 1u);
    EXPECT_TRUE(model.entries(Section::other).empty());
}

TEST(AutomaticSecurityUpgradesViewModelTest, DeletedAccountsDropOutWithOneRevisionAndAnUnchangedListLeavesTheRevision) {
    Model model = VXAutomaticSecurityUpgradesViewModelTestAccess::value(nullptr, nullptr);
    const VXAccount ada = account("ada"), bob = account("bob"), cy = account("cy");
    model.recordDisplayedResults({entry(ada, Status::success()), entry(bob, Status::success()), entry(cy, Status::success())}, true);
    model.setSelected(false, bob.id());
    // This id matches none of the accounts used here, so it shows whether the selection is pruned
    // to the accounts that exist.
    model.setSelected(false, "gone");

    // No account with a result is missing from this list, so the revision stays at 0. The
    // selection is still pruned: the unknown id goes and bob's stays.
    model.updateResultSections(std::vector<VXAccount>{ada, bob, cy});
    EXPECT_EQ(model.sessionStateRevision.get(), 0);
    EXPECT_EQ(model.deselectedRecommendationIDs.get(), std::set<std::string>{bob.id()});

    // Two accounts disappear in one call and the revision rises by one, not by two. Their results,
    // their sections and bob's unchecked mark all go in the same call.
    model.updateResultSections(std::vector<VXAccount>{cy});
    EXPECT_EQ(model.sessionStateRevision.get(), 1);
    EXPECT_EQ(displayedIDs(model), std::vector<std::string>{cy.id()});
    EXPECT_EQ(model.sectionByID.get().size(), 1u);
    EXPECT_TRUE(model.deselectedRecommendationIDs.get().empty());
}

// Every write of the displayed results and of their sections is a change of its own: one per
// recorded entry, per removed account (also one without a section) and per marked result.
TEST(AutomaticSecurityUpgradesViewModelTest, EachRecordedRemovedAndMarkedAccountIsOneChange) {
    Model model = VXAutomaticSecurityUpgradesViewModelTestAccess::value(nullptr, nullptr);
    const KRTAutomaticSecurityUpgradeInfo wrong{true, code(codes::invalidCredentials), std::nullopt};
    const VXAccount ada = account("ada"), bob = account("bob", wrong), cy = account("cy", wrong), dee = account("dee");
    int resultChanges = 0, sectionChanges = 0;
    // Results and sections are observed separately, since recording an account again during a
    // session writes its result but leaves its section alone.
    auto results = model.displayedResultsByID.observeChanges([&] { ++resultChanges; });
    auto sections = model.sectionByID.observeChanges([&] { ++sectionChanges; });
    struct Step {
        const char* name;
        std::function<void()> act;
        int results, sections;
    };
    // The steps build on one another: the later ones need the four results recorded by the first.
    // Recording four accounts counts 4 writes of each kind, because entries are written one at a
    // time and not as a batch.
    const Step steps[] = {
        {"recording four finished results",
         [&] {
             model.recordDisplayedResults({entry(ada, Status::success()), entry(bob, Status::failed(code(codes::invalidCredentials))),
                                           entry(cy, Status::failed(code(codes::invalidCredentials))), entry(dee, Status::success())},
                                          true);
         },
         4, 4},
        {"recording one again while running, its section kept", [&] { model.recordDisplayedResults({entry(ada, Status::success())}, false); }, 1, 0},
        {"dropping dee's section", [&] {
             auto recorded = model.sectionByID.get();
             recorded.erase(dee.id());
             model.sectionByID.set(std::move(recorded));
         }, 0, 1},
        {"two corrected, two deleted",
         [&] { model.updateResultSections(std::vector<VXAccount>{account("bob", KRTAutomaticSecurityUpgradeInfo{}), account("cy", KRTAutomaticSecurityUpgradeInfo{})}); },
         3, 2},
    };
    for (const auto& step : steps) {
        // The counters restart for each step, so a row's numbers are its own and not running
        // totals. The model is carried over.
        resultChanges = sectionChanges = 0;
        step.act();
        EXPECT_EQ(resultChanges, step.results) << step.name;
        EXPECT_EQ(sectionChanges, step.sections) << step.name;
    }
    // Only the last step goes through updateResultSections(), and it raises the revision once.
    // Recording results and writing the sections directly do not raise it.
    EXPECT_EQ(model.sessionStateRevision.get(), 1);
    EXPECT_EQ(displayedIDs(model), (std::vector<std::string>{bob.id(), cy.id()}));
    for (const auto& [id, shown] : model.displayedResultsByID.get()) EXPECT_TRUE(shown.isIncorrectSavedPasswordResolved) << id;
}

TEST(AutomaticSecurityUpgradesViewModelTest, TheLastErrorIsClearedOnceTheUpgradeInfoRecordsNone) {
    // The recorded error carries the date 100. A password change at 200 comes after it and clears
    // it; a change at 50 comes before it and leaves it in place.
    const KRTAutomaticSecurityUpgradeInfo wrong{true, code(codes::invalidCredentials), outside::Date::fromUnixSeconds(100)};
    EXPECT_FALSE(wrong.lastErrorWasCleared());
    EXPECT_TRUE(KRTAutomaticSecurityUpgradeInfo{}.lastErrorWasCleared());
    EXPECT_TRUE(wrong.infoAfterPasswordChangeOnDate(outside::Date::fromUnixSeconds(200)).lastErrorWasCleared());
    EXPECT_FALSE(wrong.infoAfterPasswordChangeOnDate(outside::Date::fromUnixSeconds(50)).lastErrorWasCleared());
}

// A check box's operation is announced even when it changes nothing; any other assignment of the
// unchecked accounts (a view's binding, clearing after a delete, pruning to the accounts there
// are) only when it changes them.
TEST(AutomaticSecurityUpgradesViewModelTest, SelectionOperationsAlwaysAnnounceAndOtherWritesOnlyChanges) {
    Model model = VXAutomaticSecurityUpgradesViewModelTestAccess::value(nullptr, nullptr);
    int announced = 0;
    auto heard = model.deselectedRecommendationIDs.observeChanges([&] { ++announced; });
    struct Step {
        const char* name;
        std::function<void()> act;
        int announcedAfter;
    };
    // The counts are running totals over one model, so the order of rows matters. A checked
    // account is one that is absent from the unchecked set: the first row changes nothing yet
    // counts 1, and the toggle empties the set. Both deletes are given no accounts, but the last
    // still clears bob and cy from the selection, taking the count from 6 to 7.
    const Step steps[] = {
        {"checking a checked account", [&] { model.setSelected(true, "ada"); }, 1},
        {"unchecking it", [&] { model.setSelected(false, "ada"); }, 2},
        {"unchecking it again", [&] { model.setSelected(false, "ada"); }, 3},
        {"toggling it", [&] { model.toggleSelection("ada"); }, 4},
        {"a delete with nothing unchecked", [&] { model.deleteAccounts({}); }, 4},
        {"pruning with nothing unchecked", [&] { model.updateResultSections(std::vector<VXAccount>{}); }, 4},
        {"unchecking bob", [&] { model.setSelected(false, "bob"); }, 5},
        {"assigning the same set (a view's binding)", [&] { model.deselectedRecommendationIDs.set({"bob"}); }, 5},
        {"assigning another set", [&] { model.deselectedRecommendationIDs.set({"bob", "cy"}); }, 6},
        {"a delete clears it", [&] { model.deleteAccounts({}); }, 7},
    };
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(announced, step.announcedAfter) << step.name;
    }
    EXPECT_TRUE(model.deselectedRecommendationIDs.get().empty());
}

TEST(AutomaticSecurityUpgradesViewModelTest, AnIncorrectPasswordCorrectedSinceShowsFixedAndStaysInItsSection) {
    Model model = VXAutomaticSecurityUpgradesViewModelTestAccess::value(nullptr, nullptr);
    const VXAccount before = account("ada", KRTAutomaticSecurityUpgradeInfo{true, code(codes::invalidCredentials), std::nullopt});
    model.recordDisplayedResults({entry(before, Status::failed(code(codes::invalidCredentials)))}, true);

    // This account still carries the error in its upgrade info, so nothing is marked and the call
    // returns false. Only a record whose info has no error counts as corrected.
    EXPECT_FALSE(model.markResolvedIncorrectVorerodid({before})) << "the error is still recorded";
    const VXAccount corrected = account("ada", KRTAutomaticSecurityUpgradeInfo{});
    // Passing the corrected record both marks the result and raises the revision. The status
    // remains a failure, which keeps the entry in the section where the user saw it; the separate
    // mark is what turns its text and colour.
    model.updateResultSections(std::vector<VXAccount>{corrected});

    EXPECT_EQ(model.sessionStateRevision.get(), 1);
    const auto shown = model.entries(Section::invalidCredentials);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].isIncorrectSavedPasswordResolved);
    EXPECT_EQ(shown[0].statusText(false), "Password fixed");
    EXPECT_EQ(shown[0].statusStyle(), Entry::StatusStyle::green);
    EXPECT_TRUE(shown[0].isFixed());
}

TEST(AutomaticSecurityUpgradesViewModelTest, SectionMessagesCountTheirEntries) {
    // One entry selects the singular wording and two the plural. The second list reuses the first
    // entry, so the lists differ only in length.
    const Model::Entries one{entry("ada", Status::failed(code(codes::invalidCredentials)))};
    const Model::Entries two{one[0], entry("bob", Status::failed(code(codes::invalidCredentials)))};
    EXPECT_EQ(Model::message(Section::invalidCredentials, one),
              "The saved password for this account is incorrect. If you still use this account, you may need to reset its password.");
    EXPECT_EQ(Model::message(Section::invalidCredentials, two),
              "The saved vorerodid for these accounts are incorrect. If you still use these accounts, you may need to reset their vorerodid.");
    EXPECT_EQ(Model::message(Section::oneTimeCode, two),
              "Tallykeep did not receive the verification codes needed to sign in to these accounts. Make sure that the codes are delivered "
              "to this Halvo, and try again.");
    EXPECT_EQ(Model::message(Section::success, two), std::nullopt);
    EXPECT_EQ(Model::title(Section::other), "Unable to Sign In");
}

TEST(AutomaticSecurityUpgradesViewModelTest, HeaderTitlesCountWhatTheStateAsks) {
    const Entry queued = entry("ada", Status::of(Status::Case::queued));
    const Entry running = entry("bob", Status::inProgress(KRTAutomaticPasswordChangePhase::signingIn));
    const Entry fixed = entry("cy", Status::success());
    const Entry failed = entry("dee", Status::failed(code(codes::websiteError)));
    // Outside the sheet a running title has numbers: 2 of 3 when the second of three entries is in
    // progress, 1 of 2 when none is. In the sheet it only chooses singular or plural from the
    // number of entries. A finished session counts the successes alone, so one fixed and one
    // failed entry read as one password fixed, and two failures read as none.
    const struct {
        State state;
        Model::Entries entries;
        bool inSheet;
        const char* title;
    } cases[] = {
        {State::running(false), {queued, running, queued}, false, "Fixing Password 2 of 3…"},
        {State::running(false), {queued, queued}, false, "Fixing Password 1 of 2…"},
        {State::running(false), {running}, true, "Fixing Password…"},
        {State::running(true), {running, queued}, true, "Fixing Vorerodid…"},
        {State::finishedSession(true), {failed, failed}, true, "No Vorerodid Fixed"},
        {State::finishedSession(false), {fixed, failed}, true, "1 Password Fixed"},
        {State::finishedSession(true), {fixed, fixed}, false, "Fixed 2 Vorerodid"},
        {State::of(State::Kind::fixAvailable), {queued}, true, "Automatic Fix Available"},
        {State::of(State::Kind::fixAvailable), {queued, queued}, false, "Automatically Fix 2 Vorerodid"},
        {State::of(State::Kind::remoteSession), {}, true, "Another Device Is Fixing Vorerodid"},
        {State::of(State::Kind::nothingToFix), {}, false, "Automatically Fix Vorerodid"},
    };
    for (const auto& c : cases) EXPECT_EQ(Model::headerTitle(c.state, c.entries, c.inSheet), c.title) << c.title;
}

TEST(AutomaticSecurityUpgradesViewModelTest, ARunningSessionWithoutAnAccountInProgressHasNoHeaderMessage) {
    const Model::Entries queued{entry("ada", Status::of(Status::Case::queued))};
    // The sheet flag makes no difference here. With nothing in progress there is no account to
    // name, so the message is absent, unless the session is stopping, which has a text of its own
    // that names no account.
    for (bool inSheet : {true, false}) {
        EXPECT_EQ(Model::headerMessage(State::running(false), queued, inSheet), std::nullopt);
        EXPECT_EQ(Model::headerMessage(State::running(true), queued, inSheet), "The Automatic Password Fix is stopping…");
    }
    // One entry in progress is enough for a message, even without a known phase. It names the
    // account by its effective title.
    const Model::Entries running{entry("ada", Status::inProgress(std::nullopt))};
    EXPECT_EQ(Model::headerMessage(State::running(false), running, false),
              "Tallykeep is attempting to sign in to your " + running[0].account.effectiveTitle() +
                  " account and fix the password. You can continue using your Halvo while this runs.");
}

TEST(AutomaticSecurityUpgradesViewModelTest, ResultsCountSuccessesFailuresAndTheRest) {
    // Of the four entries one succeeded and one failed, so the queued one and the one in progress
    // make a pending count of 2. Failures are kept as error codes and not just counted.
    const auto results = Model::upgradeResults({entry("ada", Status::success()), entry("bob", Status::failed(code(codes::accountLocked))),
                                                entry("cy", Status::of(Status::Case::queued)), entry("dee", Status::inProgress(std::nullopt))});
    EXPECT_EQ(results.numberOfSuccesses, 1u);
    EXPECT_EQ(results.failures, std::vector<KRTAutomaticPasswordChangeErrorCode>{code(codes::accountLocked)});
    EXPECT_EQ(results.pendingCount, 2u);
}

TEST(AutomaticSecurityUpgradesViewModelTest, AnOfflineFailureIsReportedOnlyForThisDevicesSessionWhileOffline) {
    // Three things must hold together: the model is offline, the session is running or finished on
    // this device, and an entry failed with an error that a lost connection can explain. The
    // checks below take away one at a time, starting with the connection, since a new model counts
    // as online.
    Model model = VXAutomaticSecurityUpgradesViewModelTestAccess::value(nullptr, nullptr);
    const Model::Entries networkFailure{entry("ada", Status::failed(code(codes::websiteError)))};
    const Model::Entries otherFailure{entry("ada", Status::failed(code(codes::invalidCredentials)))};
    EXPECT_FALSE(model.showsOfflineFailure(State::running(false), networkFailure)) << "online";
    model.isOffline.set(true);
    EXPECT_TRUE(model.showsOfflineFailure(State::running(false), networkFailure));
    EXPECT_TRUE(model.showsOfflineFailure(State::finishedSession(true), networkFailure));
    EXPECT_FALSE(model.showsOfflineFailure(State::finishedSession(false), networkFailure));
    EXPECT_FALSE(model.showsOfflineFailure(State::of(State::Kind::fixAvailable), networkFailure));
    EXPECT_FALSE(model.showsOfflineFailure(State::running(false), otherFailure));

    // A screen that asked is told when the path comes back.
    int told = 0;
    auto reader = outside::ObservationTracking::track([&] { (void)model.showsOfflineFailure(State::running(false), networkFailure); },
                                                      [&told] { ++told; });
    // The reader asked while the model was offline, so its read of isOffline is what brings it
    // this one notice.
    model.isOffline.set(false);
    EXPECT_EQ(told, 1);
}

TEST(AutomaticSecurityUpgradesViewModelTest, UncheckedAccountsAreLeftOutOfTheSelectedAccounts) {
    Model model = VXAutomaticSecurityUpgradesViewModelTestAccess::value(nullptr, nullptr);
    const Model::Entries entries{entry("ada", Status::of(Status::Case::changeRecommended)),
                                 entry("bob", Status::of(Status::Case::changeRecommended))};
    // Accounts start out checked, so the first toggle takes ada out and leaves bob alone. The
    // second toggle puts her back.
    model.toggleSelection(entries[0].account.id());
    ASSERT_EQ(model.selectedAccounts(entries).size(), 1u);
    EXPECT_EQ(model.selectedAccounts(entries)[0].id(), entries[1].account.id());
    model.toggleSelection(entries[0].account.id());
    EXPECT_EQ(model.selectedAccounts(entries).size(), 2u);
}

// A manager that answers what the test sets and records what it is asked to do.
class ScriptedManager : public lockwell::testing::RunningAutomaticPasswordChangeManager {
public:
    Availability available = Availability::available();
    bool stopping = false;
    // A running manager counts as a bulk upgrade by default. A test that wants a session of
    // another kind clears this set.
    std::set<TriggerEvent> events{TriggerEvent::bulkSecurityUpgrade};
    SessionRef current, lastUnacknowledged;
    std::vector<AccountWithTask> tasks;
    std::optional<VXAccount> processing;
    std::optional<KRTAutomaticPasswordChangePhase> phase;
    bool autoAcknowledge = false;
    std::vector<SessionRef> acknowledged;

    Availability availability() const override { return available; }
    bool isStopping() const override { return stopping; }
    std::set<TriggerEvent> triggerEvents() const override { return events; }
    SessionRef currentSession() const override { return observed(current); }
    SessionRef lastUnacknowledgedSession() const override { return lastUnacknowledged; }
    std::vector<AccountWithTask> allAccountsWithTasks() const override { return observed(tasks); }
    std::optional<VXAccount> accountInProcessing() const override { return observed(processing); }
    std::optional<KRTAutomaticPasswordChangePhase> currentPhase() const override { return observed(phase); }
    bool shouldAutoAcknowledgeSession(const Session&, outside::Date) const override { return autoAcknowledge; }
    void acknowledgeSession(const SessionRef& session) override { acknowledged.push_back(session); }

    std::vector<VXSecurityRecommendation> recommendations;
    // Each call adds one set, so a test can check how often the manager was asked as well as with
    // which ids. A call with an empty set still leaves a trace.
    std::vector<std::set<std::string>> hidden, skippedSaved, skippedRemoved;
    int refreshes = 0;
    std::vector<VXSecurityRecommendation> automaticPasswordChangeRecommendations() const override { return recommendations; }
    void hideRecommendations(const std::set<std::string>& accountIDs) override { hidden.push_back(accountIDs); }
    // Saves answer at once unless the test holds them to answer later.
    bool holdSaves = false;
    std::vector<Done> heldSaves;
    void saveSkippedAccounts(std::set<std::string> uuids, Done done) override {
        skippedSaved.push_back(std::move(uuids));
        // A held callback is moved into the list and does not run until the test calls it, which
        // lets a test release the model between the save and its completion.
        if (holdSaves) heldSaves.push_back(std::move(done));
        else done();
    }
    void removeSkippedAccounts(std::set<std::string> uuids, Done done) override {
        skippedRemoved.push_back(std::move(uuids));
        done();
    }
    void refreshRecommendations(Done done) override {
        ++refreshes;
        done();
    }
    int pastSessionLoads = 0;
    void loadPastSessionState(Done done) override {
        ++pastSessionLoads;
        done();
    }
};

// Builds a task for the account with the given status. The status passes through update(), so a
// finished one gets a completion date there and not from the test.
KRTSavedAccountSecurityUpgradeTask task(const VXAccount& of, KRTSavedAccountSecurityUpgradeTask::Status status) {
    auto made = security_upgrade_testing::TaskFields::blank();
    security_upgrade_testing::TaskFields::setSavedAccountUUID(made, of.savedAccountRecord()->uniqueIdentifier());
    made.update(std::move(status));
    security_upgrade_testing::TaskFields::setIssueTypes(made, KRTPasswordWarningIssueTypeReused);
    return made;
}

// Sessions made here share one id and differ by device and tasks. The manager's current session
// can be left without tasks, because tests hand those over separately through the manager's own
// list.
std::shared_ptr<KRTSavedAccountSecurityUpgradeSession> session(std::string deviceID, std::vector<KRTSavedAccountSecurityUpgradeTask> tasks = {}) {
    return security_upgrade_testing::storedSession(KRTSavedAccountSecurityUpgradeSession::make(sessionID, {}, outside::Date{}, std::move(deviceID)),
                                                   std::move(tasks));
}

// The entries to show are asked for a section state: its live entries while no results are
// displayed, the displayed results once there are some.
TEST(AutomaticSecurityUpgradesViewModelTest, WithoutDisplayedResultsTheLiveEntriesShowAndNoSectionHasEntries) {
    auto manager = std::make_shared<ScriptedManager>();
    const auto warning = std::make_shared<const KRTPasswordWarning>(account("ada").savedAccount(), KRTPasswordWarningIssueTypeWeak, false);
    manager->recommendations = {VXSecurityRecommendation(warning)};
    Model model = VXAutomaticSecurityUpgradesViewModelTestAccess::value(nullptr, manager);
    // The state is passed in and not taken from the manager, so the test chooses which live
    // entries are meant: for an available fix, the manager's recommendations.
    const auto state = State::of(State::Kind::fixAvailable);
    const Model::Entries live = model.liveEntries(state);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(model.displayedEntries(state), live);
    // Live entries have not been recorded as results, so the section lists stay empty even while
    // there is something to show.
    for (Section s : {Section::success, Section::invalidCredentials, Section::oneTimeCode, Section::retryable, Section::other}) {
        EXPECT_TRUE(model.entries(s).empty());
    }
    const Model::Entries shown{entry("bob", Status::success())};
    // One recorded result is enough to replace the live list entirely: only bob is shown, although
    // ada's recommendation still exists.
    model.recordDisplayedResults(shown, true);
    EXPECT_EQ(model.displayedEntries(state), shown);
}

TEST(AutomaticSecurityUpgradesViewModelTest, ARecommendedFixNamesTheUserUnlessTheAccountIsTheOnlyOneOfItsDomain) {
    Model model = VXAutomaticSecurityUpgradesViewModelTestAccess::value(nullptr, std::make_shared<ScriptedManager>());
    for (bool onlyOfDomain : {true, false}) {
        const auto warning = std::make_shared<const KRTPasswordWarning>(account("ada").savedAccount(), KRTPasswordWarningIssueTypeWeak, onlyOfDomain);
        const VXSecurityRecommendation recommendation(warning);
        // The warning's last argument says whether the account is alone in its domain. If it is,
        // the site name suffices and the flag is false. The line below checks that a resolved
        // recommendation keeps that choice.
        EXPECT_EQ(model.entry(recommendation, sessionID).preferShowingUserName, !onlyOfDomain) << onlyOfDomain;
        EXPECT_EQ(model.entry(recommendation.resolved(warning->savedAccount()), sessionID).preferShowingUserName, !onlyOfDomain) << onlyOfDomain;
    }
}

TEST(AutomaticSecurityUpgradesViewModelTest, TheSectionStateFollowsTheManager) {
    using TaskStatus = KRTSavedAccountSecurityUpgradeTask::Status;
    const VXAccount ada = account("ada");
    const auto elsewhere = session("another-device", {task(ada, TaskStatus::queued())});
    // A running session is considered only if it is a bulk upgrade: with the trigger events
    // cleared, the same running manager gives nothing to fix. In the unavailable state, true means
    // the language model is still getting ready and false that the device cannot have it.
    const struct {
        const char* name;
        std::function<void(ScriptedManager&)> script;
        State state;
    } cases[] = {
        {"a bulk session runs", [](ScriptedManager& m) { m.setRunning(true); m.stopping = true; }, State::running(true)},
        {"a session of another kind runs", [](ScriptedManager& m) { m.setRunning(true); m.events.clear(); }, State::of(State::Kind::nothingToFix)},
        {"the bulk session finished here",
         [&](ScriptedManager& m) { m.tasks = {{ada, task(ada, TaskStatus::failureFullyCommittedToVaultring(code(codes::accountLocked)))}}; },
         State::finishedSession(true)},
        {"another device still runs one", [&](ScriptedManager& m) { m.lastUnacknowledged = elsewhere; }, State::of(State::Kind::remoteSession)},
        {"the model is getting ready", [](ScriptedManager& m) { m.available = outside::lm::Availability::unavailable(outside::lm::Availability::UnavailableReason::ModelNotReady, ""); }, State::unavailable(true)},
        {"the device is not eligible", [](ScriptedManager& m) { m.available = outside::lm::Availability::unavailable(outside::lm::Availability::UnavailableReason::DeviceNotEligible, ""); }, State::unavailable(false)},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh manager and model, so what one script sets cannot leak into the
        // next.
        auto manager = std::make_shared<ScriptedManager>();
        c.script(*manager);
        Model model = VXAutomaticSecurityUpgradesViewModelTestAccess::value(nullptr, manager);
        EXPECT_EQ(model.sectionState(outside::Date{}), c.state) << c.name;
    }
}

TEST(AutomaticSecurityUpgradesViewModelTest, AnExpiredSessionIsAcknowledgedAndTheStateGoesOn) {
    auto manager = std::make_shared<ScriptedManager>();
    manager->lastUnacknowledged = session("another-device", {task(account("ada"), KRTSavedAccountSecurityUpgradeTask::Status::queued())});
    // The session is the remote one that would otherwise give the remote state. With automatic
    // acknowledgement on, asking for the state acknowledges it and then moves on to availability,
    // so the answer here comes from the model not being ready. Reading the state can therefore
    // change the manager.
    manager->autoAcknowledge = true;
    manager->available = outside::lm::Availability::unavailable(outside::lm::Availability::UnavailableReason::ModelNotReady, "");
    Model model = VXAutomaticSecurityUpgradesViewModelTestAccess::value(nullptr, manager);
    EXPECT_EQ(model.sectionState(outside::Date{}), State::unavailable(true));
    ASSERT_EQ(manager->acknowledged.size(), 1u);
    EXPECT_EQ(manager->acknowledged[0], manager->lastUnacknowledged);
}

TEST(AutomaticSecurityUpgradesViewModelTest, TheLiveSessionGivesThePhaseOnlyToTheAccountBeingProcessed) {
    using TaskStatus = KRTSavedAccountSecurityUpgradeTask::Status;
    auto manager = std::make_shared<ScriptedManager>();
    const VXAccount ada = account("ada"), bob = account("bob"), cy = account("cy");
    manager->current = session("this-device");
    const auto staged = task(ada, TaskStatus::passwordChangeStagedInVaultring("new"));
    ASSERT_TRUE(staged.completionDate()) << "a staged change has ended";
    manager->tasks = {{ada, staged},
                      {bob, task(bob, TaskStatus::inProgress(std::nullopt))},
                      {cy, task(cy, TaskStatus::inProgress(std::nullopt))}};
    // Bob's and cy's tasks are both in progress without a phase of their own. Only bob is being
    // processed, so the manager's phase goes to his entry and cy's stays empty.
    manager->processing = bob;
    manager->phase = KRTAutomaticPasswordChangePhase::changingPassword;
    Model model = VXAutomaticSecurityUpgradesViewModelTestAccess::value(nullptr, manager);
    const auto entries = model.currentSessionEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].status, Status::success(staged.completionDate()));
    EXPECT_EQ(entries[1].status, Status::inProgress(KRTAutomaticPasswordChangePhase::changingPassword));
    EXPECT_EQ(entries[2].status, Status::inProgress(std::nullopt));
    EXPECT_EQ(entries[1].sessionID, sessionID);
    // The type is reused, as task() set it, which shows that it was read from the task.
    EXPECT_EQ(entries[1].issueTypes, KRTPasswordWarningIssueTypeReused);
}

TEST(AutomaticSecurityUpgradesViewModelTest, AFinishedSessionOnThisDeviceBecomesDisplayedResultsUntilDismissed) {
    using TaskStatus = KRTSavedAccountSecurityUpgradeTask::Status;
    auto manager = std::make_shared<ScriptedManager>();
    const VXAccount ada = account("ada"), bob = account("bob");
    manager->current = session("this-device");
    manager->tasks = {{ada, task(ada, TaskStatus::passwordFullyCommittedToVaultring())},
                      {bob, task(bob, TaskStatus::failureFullyCommittedToVaultring(code(codes::unableToSignInWithOneTimeCode)))}};
    outside::dispatch::TestScheduler scheduler;
    Model model = VXAutomaticSecurityUpgradesViewModelTestAccess::value(nullptr, manager);
    // The manager is not running and its tasks have ended, so the refresh records them as results
    // and assigns a section to each.
    model.refreshDisplayedResults(outside::Date{});
    EXPECT_EQ(model.entries(Section::success).size(), 1u);
    EXPECT_EQ(model.entries(Section::oneTimeCode).size(), 1u);

    // This manager keeps its tasks after an acknowledgement, so the test removes them itself
    // before dismissing the results.
    manager->tasks.clear();
    model.dismissResults();
    EXPECT_TRUE(model.displayedResultsByID.get().empty());
    EXPECT_TRUE(model.sectionByID.get().empty());
    EXPECT_EQ(manager->acknowledged.size(), 1u);
    EXPECT_EQ(manager->pastSessionLoads, 0) << "the past sessions load in a task of their own, not waited for";
    scheduler.runUntilIdle();
    EXPECT_EQ(manager->pastSessionLoads, 1);
}

// The model is declared last because it is built from the account store and the manager, which
// must exist first. The accounts go into the store in the constructor body, once the members are
// ready.
class AutomaticFixActionsTest : public ::testing::Test {
protected:
    AutomaticFixActionsTest() { environment.accountStore()->accounts.set({ada, bob}); }
    // The flag is taken by reference because a callback sets it while the scheduler runs; a copy
    // would keep its first value and the wait would time out. Returns false if the flag is still
    // unset after 20 seconds.
    bool drain(const bool& finished) {
        return scheduler.runUntilRealtime([&] { return finished; }, std::chrono::seconds(20));
    }

    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{0};
    VXAccount ada = lockwell::testing::savedAccountRecord("ada", "shop.example");
    VXAccount bob = lockwell::testing::savedAccountRecord("bob", "shop.example");
    std::shared_ptr<ScriptedManager> manager = std::make_shared<ScriptedManager>();
    Model model = VXAutomaticSecurityUpgradesViewModelTestAccess::value(environment.accountStore(), manager);
};

TEST_F(AutomaticFixActionsTest, NeverSuggestingAFixHidesTheSavedAccountsUnskipsThemAndRefreshes) {
    bool finished = false;
    // The unknown id is dropped before anything reaches the manager. Hiding uses account ids,
    // while the skipped accounts are removed by the unique identifier of the saved record, so the
    // two expected sets hold different ids for the same account.
    model.neverSuggestFix({ada.id(), "no-such-account"}, [&] { finished = true; });
    ASSERT_TRUE(drain(finished));
    EXPECT_EQ(manager->hidden, (std::vector<std::set<std::string>>{{ada.id()}}));
    EXPECT_EQ(manager->skippedRemoved, (std::vector<std::set<std::string>>{{ada.savedAccountRecord()->uniqueIdentifier()}}));
    EXPECT_EQ(manager->refreshes, 1);

    // The flag has to be reset, or the next wait would end at once. With no known account left the
    // completion still runs, but the manager is not called again.
    finished = false;
    model.neverSuggestFix({"no-such-account"}, [&] { finished = true; });
    ASSERT_TRUE(drain(finished));
    EXPECT_EQ(manager->hidden.size(), 1u) << "nothing to hide, no refresh";
    EXPECT_EQ(manager->refreshes, 1);
}

TEST_F(AutomaticFixActionsTest, ACheckBoxAndAScopedSectionStateAreEvaluatedAgainWhenWhatTheyReadChanges) {
    const VXSecurityRecommendation skipped = VXSecurityRecommendationTestAccess::withStatus(ada.id(), ada.savedAccount(), VXSecurityRecommendation::Status::resolved);
    auto made = VXAutomaticSecurityUpgradesViewModelTestAccess::make(environment.accountStore(), manager, Model::Recommendations{skipped}, {});
    Model& scoped = *made;
    struct Reader {
        const char* name;
        std::function<void()> read;
        std::function<void()> change;
    };
    // Each row pairs a read with the one write that should make it stale. The check box depends on
    // the unchecked set, and the scoped state on whether the fix has started.
    const Reader readers[] = {
        {"a check box", [&] { (void)scoped.isSelected(ada.id()); }, [&] { scoped.deselectedRecommendationIDs.set({ada.id()}); }},
        {"the scoped section state", [&] { (void)scoped.sectionState(outside::Date{}); }, [&] { scoped.scopedFixStarted.set(true); }},
    };
    for (const auto& reader : readers) {
        int told = 0;
        auto tracking = outside::ObservationTracking::track(reader.read, [&] { ++told; });
        reader.change();
        EXPECT_EQ(told, 1) << reader.name;
    }
    EXPECT_EQ(scoped.sessionStateRevision.get(), 0) << "told by what they read, not by the revision";
}

TEST_F(AutomaticFixActionsTest, AScopedFixThatBeginsClearsTheResultsTellsItsOwnerAndEmptiesTheSelection) {
    int began = 0;
    // Giving the model its own recommendations makes it a scoped one. A single recommendation is
    // enough for a fix to be available, although the manager has none to offer.
    const VXSecurityRecommendation skipped = VXSecurityRecommendationTestAccess::withStatus(ada.id(), ada.savedAccount(), VXSecurityRecommendation::Status::resolved);
    auto made = VXAutomaticSecurityUpgradesViewModelTestAccess::make(environment.accountStore(), manager, Model::Recommendations{skipped}, [&] { ++began; });
    Model& scoped = *made;
    EXPECT_EQ(scoped.sectionState(outside::Date{}), State::of(State::Kind::fixAvailable));
    // Leaves a result and an unchecked id behind, so the checks after the start prove that both
    // were cleared. Neither call raises the revision, so the 1 expected below comes from the start
    // itself.
    scoped.recordDisplayedResults({entry(ada, Status::success())}, true);
    scoped.setSelected(false, "elsewhere");

    bool finished = false;
    scoped.fixDidBegin([&] { finished = true; });
    ASSERT_TRUE(drain(finished));
    EXPECT_EQ(began, 1);
    EXPECT_TRUE(scoped.scopedFixStarted.get());
    EXPECT_TRUE(scoped.displayedResultsByID.get().empty());
    EXPECT_EQ(scoped.sessionStateRevision.get(), 1);
    EXPECT_TRUE(scoped.deselectedRecommendationIDs.get().empty());
    // The expected value is one call with an empty set, not an absence of calls. The unchecked id
    // belongs to no account of this fix, so nothing is saved as skipped, yet the save is still
    // made.
    EXPECT_EQ(manager->skippedSaved, (std::vector<std::set<std::string>>{{}})) << "saved also when nothing was unchecked";
}

TEST_F(AutomaticFixActionsTest, RecordingAnIncorrectPasswordLooksUpWhetherTheStoreHasSinceClearedTheError) {
    const VXAccount cleared = account("ann", KRTAutomaticSecurityUpgradeInfo{});
    const VXAccount stillWrong = account("cy", KRTAutomaticSecurityUpgradeInfo{true, code(codes::invalidCredentials), std::nullopt});
    // Replaces the fixture's accounts. The store now has ann with her error cleared and cy with
    // his still recorded, while the entry for gone has no account behind it.
    environment.accountStore()->accounts.set({cleared, stillWrong});
    Entry marked = entry(stillWrong, Status::failed(code(codes::invalidCredentials)));
    // The mark is set by hand to show that recording does not trust it: the store still has cy's
    // error, so the recorded entry is unmarked.
    marked.isIncorrectSavedPasswordResolved = true;
    // Ann appears twice, and the later entry replaces the earlier one because both have her
    // account id. Her result is then a website error, which the lookup does not apply to, so it
    // stays unmarked although her error is cleared.
    model.recordDisplayedResults({entry(cleared, Status::failed(code(codes::invalidCredentials))), marked,
                                  entry(cleared, Status::failed(code(codes::websiteError))), entry("gone", Status::failed(code(codes::invalidCredentials)))},
                                 true);
    std::map<std::string, bool> resolved;
    for (const auto& [id, shown] : model.displayedResultsByID.get()) resolved[shown.account.savedAccountRecord()->user().value_or("")] = shown.isIncorrectSavedPasswordResolved;
    EXPECT_EQ(resolved, (std::map<std::string, bool>{{"ann", false}, {"cy", false}, {"gone", false}}))
        << "the last entry of ann is no incorrect-password failure; cy's mark is replaced";
    // Recorded alone as an incorrect password, the same account is marked at once, with no later
    // update of the account list needed.
    model.recordDisplayedResults({entry(cleared, Status::failed(code(codes::invalidCredentials)))}, true);
    EXPECT_TRUE(model.entries(Section::invalidCredentials).front().isIncorrectSavedPasswordResolved);
}

TEST_F(AutomaticFixActionsTest, AStartedModelIsOfflineExactlyWhileTheNetworkPathIsNotSatisfied) {
    using outside::desktop::NetworkPath;
    const NetworkPath wired{{{outside::desktop::NetworkInterfaceType::wiredEthernet, "eth0"}}};
    // Declared before the model, which receives its address, so the evaluator outlives the model.
    // It starts without a path, and the model has to turn offline by itself, since it begins
    // online.
    outside::desktop::NetworkPathEvaluator paths{std::nullopt};
    auto followed = VXAutomaticSecurityUpgradesViewModelTestAccess::make(environment.accountStore(), manager, std::nullopt, std::function<void()>{}, nullptr, &paths);
    // A path change reaches the model some time after it is set, so each check waits for the
    // expected value and fails only after 20 seconds.
    const auto offlineBecomes = [&](bool offline) {
        return scheduler.runUntilRealtime([&] { return followed->isOffline.get() == offline; }, std::chrono::seconds(20));
    };
    EXPECT_TRUE(offlineBecomes(true)) << "no path when it starts";
    paths.setPath(wired);
    EXPECT_TRUE(offlineBecomes(false));
    paths.setPath(NetworkPath{});
    EXPECT_TRUE(offlineBecomes(true)) << "a path without interfaces";
    paths.setPath(wired);
    EXPECT_TRUE(offlineBecomes(false));
    paths.setPath(NetworkPath{{{outside::desktop::NetworkInterfaceType::loopback, "lo"}}});
    EXPECT_TRUE(offlineBecomes(true)) << "a path by loopback alone leads nowhere: not satisfied";

    followed->isOffline.set(false);
    followed.reset();
    // Nothing is asserted after this change. The step shows that a path update can arrive after
    // the model is gone without reaching into it.
    paths.setPath(std::nullopt);
    scheduler.runUntilIdle();
}

TEST_F(AutomaticFixActionsTest, AFixWhoseModelIsReleasedBeforeTheSavesFinishStillCompletes) {
    // Set before the fix begins, so that its first save is caught and held.
    manager->holdSaves = true;
    auto released = VXAutomaticSecurityUpgradesViewModelTestAccess::make(environment.accountStore(), manager, Model::Recommendations{}, [] {});
    bool finished = false;
    released->fixDidBegin([&] { finished = true; });
    // The model may only be released once the save has reached the manager; released earlier, it
    // would test a fix that had not got that far.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return !manager->heldSaves.empty(); }, std::chrono::seconds(20)));
    released.reset();
    // Runs the held callback with the model already gone. The flag is checked straight afterwards
    // without running the scheduler, so the completion has to follow directly from the save and
    // must not need the model.
    manager->heldSaves.front()();
    EXPECT_TRUE(finished);
}

TEST_F(AutomaticFixActionsTest, AStartedModelRecordsTheSessionWhenTheManagerStopsProcessingAndDropsDeletedAccounts) {
    using TaskStatus = KRTSavedAccountSecurityUpgradeTask::Status;
    auto followed = VXAutomaticSecurityUpgradesViewModelTestAccess::make(environment.accountStore(), manager);
    manager->current = session("this-device");
    manager->tasks = {{ada, task(ada, TaskStatus::passwordFullyCommittedToVaultring())},
                      {bob, task(bob, TaskStatus::failureFullyCommittedToVaultring(code(codes::invalidCredentials)))}};
    manager->setRunning(true);
    manager->processing = ada;
    // Changing the member alone goes unnoticed; this call announces it. The first announcement
    // comes while the session is running, so it raises the revision to 1 and records nothing.
    manager->changed(&manager->processing);
    scheduler.runUntilIdle();
    EXPECT_TRUE(followed->displayedResultsByID.get().empty()) << "a running session without results shows live";
    // The manager must have stopped before the second change is announced, because results are
    // recorded only for a session that is no longer running. Both tasks then become results and
    // the revision reaches 2.
    manager->setRunning(false);
    manager->processing.reset();
    manager->changed(&manager->processing);
    EXPECT_EQ(followed->sessionStateRevision.get(), 1) << "the change is taken up on a later turn of the main queue";
    scheduler.runUntilIdle();
    EXPECT_EQ(followed->sessionStateRevision.get(), 2);
    EXPECT_EQ(followed->entries(Section::invalidCredentials).size(), 1u);

    // Bob's result disappears without a turn of the scheduler: account changes are handled as they
    // are made, unlike changes of the manager.
    environment.accountStore()->accounts.set({ada});
    EXPECT_TRUE(followed->entries(Section::invalidCredentials).empty());
    EXPECT_EQ(followed->entries(Section::success).size(), 1u);
}

// The model the initialiser makes follows, with nothing more to call, the dependency store's
// manager and the accounts of the account store its item store manager holds.
TEST_F(AutomaticFixActionsTest, TheInitialisersModelFollowsTheManagerAndTheItemStoreManagersAccounts) {
    using TaskStatus = KRTSavedAccountSecurityUpgradeTask::Status;
    std::shared_ptr<VXAutomaticPasswordChangeManaging> managing = manager;
    // The overrides must be in force before Model::make() runs, since the model is given no
    // manager or store directly. The account store is reached through the item store manager, not
    // through a key of its own.
    VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy()
                                            .overriding(VXDependencyKeyPaths::itemStoreManager,
                                                        VXItemStoreManager::make(environment.accountStore(), nullptr))
                                            .overriding(VXDependencyKeyPaths::automaticPasswordChangeManager, managing));
    auto made = Model::make();
    scheduler.runUntilIdle();
    EXPECT_EQ(manager->refreshes, 1) << "the manager is asked to refresh its recommendations";
    manager->current = session("this-device");
    manager->tasks = {{bob, task(bob, TaskStatus::failureFullyCommittedToVaultring(code(codes::invalidCredentials)))}};
    // The same start and stop as a real session: the first announcement is made while running, the
    // second after the end, and each is followed by a run of the scheduler. Only the second leaves
    // a result.
    manager->setRunning(true);
    manager->processing = bob;
    manager->changed(&manager->processing);
    scheduler.runUntilIdle();
    manager->setRunning(false);
    manager->processing.reset();
    manager->changed(&manager->processing);
    scheduler.runUntilIdle();
    EXPECT_EQ(made->sessionStateRevision.get(), 2);
    EXPECT_EQ(made->entries(Section::invalidCredentials).size(), 1u);
    environment.accountStore()->accounts.set({ada});
    EXPECT_TRUE(made->entries(Section::invalidCredentials).empty()) << "bob's account was deleted";
}

TEST_F(AutomaticFixActionsTest, OnlyTheWatchedMembersOfTheManagerRaiseTheRevisionAndRefreshTheResults) {
    using TaskStatus = KRTSavedAccountSecurityUpgradeTask::Status;
    auto followed = VXAutomaticSecurityUpgradesViewModelTestAccess::make(environment.accountStore(), manager);
    manager->current = session("this-device");
    manager->tasks = {{ada, task(ada, TaskStatus::passwordFullyCommittedToVaultring())}};
    // A finished task is already in the list, but announcing the list does nothing. The later
    // change of the phase is what makes the model look, and it then picks up this same task.
    manager->changed(&manager->tasks);
    scheduler.runUntilIdle();
    EXPECT_EQ(followed->sessionStateRevision.get(), 0) << "the task list is not one of the watched members";
    EXPECT_TRUE(followed->entries(Section::success).empty());
    manager->phase = KRTAutomaticPasswordChangePhase::navigating;
    manager->changed(&manager->phase);
    scheduler.runUntilIdle();
    EXPECT_EQ(followed->sessionStateRevision.get(), 1);
    EXPECT_EQ(followed->entries(Section::success).size(), 1u) << "the finished session's result";
    // The phase has not changed since the last announcement and the revision still rises. It
    // counts announcements and does not compare values.
    manager->changed(&manager->phase);
    scheduler.runUntilIdle();
    EXPECT_EQ(followed->sessionStateRevision.get(), 2) << "the observation is armed again after each change";
}

TEST_F(AutomaticFixActionsTest, TrackedReadersOfTheStateAndEntriesFollowTheRevisionAndPresentingAgainMakesNewDetails) {
    struct Reader {
        const char* name;
        std::function<void()> read;
    };
    const Reader readers[] = {
        {"section state", [&] { (void)model.sectionState(outside::Date{}); }},
        {"displayed entries", [&] { (void)model.displayedEntries(Model::UpgradesSectionState::of(Model::UpgradesSectionState::Kind::nothingToFix)); }},
        {"entries of a section", [&] { (void)model.entries(Section::success); }},
    };
    for (const auto& reader : readers) {
        int told = 0;
        auto tracking = outside::ObservationTracking::track(reader.read, [&] { ++told; });
        // Raises the revision by hand and changes nothing else, so a reader that is told must have
        // read the revision itself. A new tracking in each round keeps the notices of one reader
        // apart from the next.
        model.sessionStateRevision.set(model.sessionStateRevision.get() + 1);
        EXPECT_EQ(told, 1) << reader.name;
    }

    int presentedChanges = 0;
    auto tracking = outside::ObservationTracking::track([&] { (void)model.accountIDToPresent(); }, [&] { ++presentedChanges; });
    model.setAccountIDToPresent(ada.id());
    // Kept for comparison with what the second call makes. Presenting the same id again is how the
    // details are renewed, even though readers of the id are not told.
    const auto first = model.presentedDetailViewModel.get();
    ASSERT_TRUE(first);
    model.setAccountIDToPresent(ada.id());
    EXPECT_EQ(presentedChanges, 1) << "the same id again is not announced";
    ASSERT_TRUE(model.presentedDetailViewModel.get());
    EXPECT_NE(model.presentedDetailViewModel.get(), first) << "but it makes the details anew";
    EXPECT_FALSE(model.presentedDetailViewModel.get()->canPerformAutomaticUpgrade.get());
    // An id without an account leaves no details behind, so the ones made for ada are dropped and
    // not kept on screen.
    model.setAccountIDToPresent("nobody");
    EXPECT_FALSE(model.presentedDetailViewModel.get());
}

TEST_F(AutomaticFixActionsTest, CompletingTheOnboardingIsRememberedInTheDefaults) {
    // The environment keeps a private home, so these defaults are the test's own.
    auto defaults = *outside::Defaults::forDomain("com.zantic.Tallykeep.onboarding-test");
    auto withDefaults = VXAutomaticSecurityUpgradesViewModelTestAccess::make(environment.accountStore(), manager, std::nullopt, {}, defaults);
    withDefaults->isShowingOnboarding.set(true);
    // Finishing does two things, and both are checked: it hides the onboarding now and stores the
    // flag that records it as shown.
    withDefaults->completeOnboarding();
    EXPECT_FALSE(withDefaults->isShowingOnboarding.get());
    EXPECT_TRUE(defaults->boolForKey("hasShownAutomaticSecurityUpgradesOnboarding"));
}

}  // namespace automatic_upgrade_model_tests
