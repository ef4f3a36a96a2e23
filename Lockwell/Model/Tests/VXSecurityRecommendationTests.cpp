// A security recommendation resolved, ordered and compared, and the security types it names.
#include <gtest/gtest.h>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXSecurityRecommendation.h"
#include "Lockwell/Model/VXSecurityType.h"
#include "Lockwell/Tests/Support/RunningAutomaticPasswordChangeManager.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/PasswordRules/KRTPasswordGenerationManager.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradeInfo.h"
#include "Outside/Pinhallow/RequestModel/HZDevice.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace {

using Kind = VXSecurityType::Kind;
using Status = VXSecurityRecommendation::Status;
using Manager = std::shared_ptr<VXAutomaticPasswordChangeManaging>;
// A manager the derivation can ask: its feature switch is the core library's.
using AnyManager = lockwell::testing::RunningAutomaticPasswordChangeManager;

// The manager of the current task's dependencies, as a proxy overrides it.
VXDependencyStoreProxy::Scope managerScope(Manager manager) {
    // The caller has to keep the returned scope in a local for as long as the override is wanted.
    // A null manager is allowed and stands for having none.
    return VXDependencyStoreProxy::Scope(VXDependencyStoreProxy{}.overriding(VXDependencyKeyPaths::automaticPasswordChangeManager, std::move(manager)));
}

// The identifier and the host both derive from the user name, so different users never share an
// account or a site. The password can vary for one user, which is how a fixed account is made.
KRTSavedAccountPtr savedAccount(const std::string& user, const std::string& password = "pw") {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "unique-" + user;
    f.user = user;
    f.password = password;
    outside::marrowin::ProtectionSpace space;
    space.host = user + ".example";
    f.protectionSpaces = {space};
    return KRTSavedAccount::make(std::move(f));
}

// The last argument is the fact that the account is the only one saved for its domain. It is
// stored with the warning, and a recommendation must still know it after the warning is gone.
VXSecurityRecommendation warned(const std::string& user, KRTPasswordWarningIssueTypes issues, bool onlyOfDomain = false) {
    return VXSecurityRecommendation(std::make_shared<const KRTPasswordWarning>(savedAccount(user), issues, onlyOfDomain));
}

TEST(VXSecurityRecommendation, AResolvedOneAnswersFromTheSecurityTypeOfTheFixedAccount) {
    // With two issues the title names the graver one, the compromise.
    const auto leaked = warned("ann", KRTPasswordWarningIssueTypeCompromised | KRTPasswordWarningIssueTypeReused, true);
    EXPECT_EQ(leaked.headline(), "Compromised Password");
    EXPECT_EQ(leaked.titleWithIssueTypes(), "Compromised password");
    EXPECT_TRUE(leaked.body());
    EXPECT_TRUE(leaked.hasBeenCompromised());

    // A generated password makes the fixed account's security type a strong password. The titles
    // and message asserted below come from that type, since the warning is no longer there to
    // supply them.
    const auto resolved = leaked.resolved(savedAccount("ann", KRTPasswordGenerationManager().generatedPasswordMatchingRequirements({})));
    EXPECT_EQ(resolved.status(), Status::resolved);
    EXPECT_EQ(resolved.id(), leaked.id());
    EXPECT_NE(resolved, leaked);
    EXPECT_FALSE(resolved.warning());
    EXPECT_FALSE(resolved.body());
    EXPECT_EQ(resolved.issueTypes(), 0u);
    EXPECT_EQ(resolved.issueTypesSurvivingInvalidSavedCredentials(), 0u);
    EXPECT_FALSE(resolved.hasBeenCompromised());
    EXPECT_FALSE(resolved.isSupersededByInvalidSavedCredentials());
    // The answer is no whichever way the second argument is set.
    for (bool url : {false, true}) EXPECT_FALSE(resolved.canAutomaticallyChangePassword(outside::Date::now(), url));
    EXPECT_EQ(resolved.headline(), "Strong Password");
    EXPECT_EQ(resolved.titleWithIssueTypes(), "Strong Password");
    EXPECT_EQ(resolved.messageWithIssueTypesDescription(), VXSecurityType(Kind::strongPassword).descriptionText());
    // The facts of the original warning outlive it: the only-account flag passed as true above,
    // and the severity and score. Ordering depends on the score staying the same.
    EXPECT_TRUE(resolved.savedAccountIsOnlySavedAccountForHighLevelDomain());
    EXPECT_EQ(resolved.originalSeverity(), KRTPasswordWarningSeverityHighPriority);
    EXPECT_EQ(resolved.originalSeverityScore(), leaked.warning()->severityScore());

    // Resolved again for an account without a password: a new type, the first facts.
    const auto again = resolved.resolved(savedAccount("ann", ""));
    EXPECT_EQ(again.headline(), VXSecurityType(Kind::noPasswordThereforeNoIssue).title());
    EXPECT_EQ(again.messageWithIssueTypesDescription(), VXSecurityType(Kind::noPasswordThereforeNoIssue).descriptionText());
    EXPECT_EQ(again.originalSeverityScore(), leaked.warning()->severityScore());
    EXPECT_TRUE(again.savedAccountIsOnlySavedAccountForHighLevelDomain());
}

TEST(VXSecurityRecommendation, OrdersByTheSeverityScoreThenByTheAccounts) {
    const auto annWeak = warned("ann", KRTPasswordWarningIssueTypeWeak);
    const auto bobWeak = warned("bob", KRTPasswordWarningIssueTypeWeak);
    const auto bobWeakReused = warned("bob", KRTPasswordWarningIssueTypeWeak | KRTPasswordWarningIssueTypeReused);
    const auto catLeaked = warned("cat", KRTPasswordWarningIssueTypeCompromised);
    struct Case {
        const char* name;
        // References, so rows can name the locals above. The temporary in the last row is bound by
        // brace initialisation and therefore lives as long as the array.
        const VXSecurityRecommendation& a;
        const VXSecurityRecommendation& b;
    };
    // Less means graver, so the gravest sorts first. The second row puts bob before ann and the
    // last puts cat before ann, which shows that the score decides before the account does. The
    // last row also resolves twice, to show that the original score is still the one used.
    const Case lessFirst[] = {
        {"same score, by account", annWeak, bobWeak},
        {"more issues are graver", bobWeakReused, annWeak},
        {"a compromise is gravest", catLeaked, bobWeakReused},
        {"a resolved one sorts where its warning did", catLeaked.resolved(catLeaked.savedAccount()).resolved(catLeaked.savedAccount()), annWeak},
    };
    // Checks each operator in its own right, so that one written separately cannot disagree with
    // the others.
    for (const auto& c : lessFirst) {
        EXPECT_TRUE(c.a < c.b) << c.name;
        EXPECT_FALSE(c.b < c.a) << c.name;
        EXPECT_TRUE(c.a <= c.b && c.b > c.a && c.b >= c.a) << c.name;
    }
    // Sorting needs a strict order, in which nothing comes before itself.
    EXPECT_FALSE(annWeak < annWeak);
}

TEST(VXSecurityRecommendation, RecommendationsOfOneWarningAreEqualAndHashAlike) {
    const auto warning = std::make_shared<const KRTPasswordWarning>(savedAccount("ann"), KRTPasswordWarningIssueTypeWeak);
    const VXSecurityRecommendation a(warning), b(warning);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    // The manager makes a new warning object on every update: an equal one makes an equal
    // recommendation; other issues do not.
    const VXSecurityRecommendation again(std::make_shared<const KRTPasswordWarning>(warning->savedAccount(), KRTPasswordWarningIssueTypeWeak));
    EXPECT_EQ(a, again) << "an equal warning object";
    EXPECT_EQ(a.hash(), again.hash());
    EXPECT_NE(a, VXSecurityRecommendation(std::make_shared<const KRTPasswordWarning>(warning->savedAccount(), KRTPasswordWarningIssueTypeReused)));
    // Hiding is part of equality, so a change of that flag alone is seen as a change of the
    // recommendation.
    auto hidden = a;
    hidden.setHidden(true);
    EXPECT_NE(hidden, a);
}

// A saved account as the security kind reads it.
struct SavedAccountShape {
    // The defaults describe an account with an ordinary password and nothing else, so a table row
    // names only what differs. Designated initialisers must follow the order of these fields, so
    // moving one breaks the rows that use it.
    std::string password = "pw";
    // Empty means that there is no warning at all.
    std::optional<KRTPasswordWarningIssueTypes> issues;
    bool hidden = false;
    bool passkey = false;
    bool code = false;
    bool incorrectPassword = false;
    bool neverSave = false;
    bool signIn = false;
};

// Builds a saved record from the shape and, if it has issues, a recommendation whose warning
// refers to that same record. The user and host are fixed, so rows differ only in what the shape
// says.
VXAccount accountOf(const SavedAccountShape& shape) {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "unique-ann";
    f.user = "ann";
    f.password = shape.password;
    outside::marrowin::ProtectionSpace space;
    space.host = "ann.example";
    f.protectionSpaces = {space};
    if (shape.passkey) {
        f.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1});
        f.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"ann.example"};
    }
    // The result is dereferenced without a check, so the key must be one the generator accepts.
    if (shape.code) f.totpGenerators = {*KRTTOTPGenerator::initWithBase32EncodedKey("GEZDGNBVGY3TQOJQ")};
    // An incorrect password is not a flag of its own. It is read from the error code that an
    // automatic change left behind when the saved credentials were refused.
    if (shape.incorrectPassword)
        f.automaticSecurityUpgradeInfo =
            KRTAutomaticSecurityUpgradeInfo{true, KRTAutomaticPasswordChangeErrorCode{KRTAutomaticPasswordChangeErrorCode::invalidSavedCredentialsRawValue},
                                            std::nullopt};
    f.userIsNeverSaveMarker = shape.neverSave;
    if (shape.signIn) f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{};
    // Hiding covers all the issues of the shape. Without issues there is nothing to hide, and the
    // flag has no effect.
    if (shape.hidden && shape.issues) f.hiddenWarningIssueTypes = *shape.issues;
    auto record = KRTSavedAccount::make(std::move(f));
    // An account without issues gets no recommendation, rather than one with an empty set of
    // issues.
    if (!shape.issues) return VXAccount(record);
    return VXAccount(record, VXSecurityRecommendation(std::make_shared<const KRTPasswordWarning>(record, *shape.issues)));
}

TEST(VXSecurityType, TheKindOfAnAccountIsTheFirstRuleThatApplies) {
    const std::string generated = KRTPasswordGenerationManager().generatedPasswordMatchingRequirements({});
    // Without this the rows for generated passwords could fail for the wrong reason: a password
    // not recognised as generated counts as the person's own and gives noIssuesFound.
    ASSERT_TRUE(KRTPasswordGenerationManager::passwordLooksLikePasswordManagerGeneratedPassword(generated));
    constexpr KRTPasswordWarningIssueTypes weak = KRTPasswordWarningIssueTypeWeak, reused = KRTPasswordWarningIssueTypeReused,
                                           leaked = KRTPasswordWarningIssueTypeCompromised,
                                           sharedPasskey = KRTPasswordWarningIssueTypePreviouslySharedPasskey, sharedPassword = 16;
    const auto fix = [](Kind kind) { return VXSecurityType::automaticUpgradeAvailable(kind); };
    struct Case {
        const char* name;
        SavedAccountShape shape;
        // The value of the feature switch while the row is evaluated.
        bool automaticChanges;
        VXSecurityType kind;
    };
    // The rows follow the order of precedence. An incorrect password comes first, and only a
    // compromise that is not hidden gets past it. Next come warnings, then a passkey, then a
    // generated password. A hidden warning gives way to a passkey but still names the kind when
    // there is none, without the offer of an automatic fix. A code changes the kind only for a
    // generated password, and sign-in counts only when no password is saved.
    const Case cases[] = {
        {"incorrect password, no warning, even with a passkey", {.passkey = true, .incorrectPassword = true}, true, Kind::incorrectPassword},
        {"incorrect password: a compromise survives it, never wrapped", {.issues = leaked | weak, .incorrectPassword = true}, true,
         Kind::breachedPassword},
        {"incorrect password: a weak password does not survive it", {.issues = weak, .incorrectPassword = true}, true, Kind::incorrectPassword},
        {"incorrect password: a hidden warning", {.issues = leaked, .hidden = true, .incorrectPassword = true}, true, Kind::incorrectPassword},
        {"breached and weak", {.issues = leaked | weak}, false, Kind::breachedPassword},
        {"weak and reused", {.issues = weak | reused}, false, Kind::weakPassword},
        {"reused", {.issues = reused}, false, Kind::reusedPassword},
        {"password shared before", {.issues = sharedPassword | reused}, false, Kind::previouslySharedPassword},
        {"hidden weak password beside a passkey", {.issues = weak, .hidden = true, .passkey = true}, true, Kind::passkey},
        {"hidden weak password without a passkey", {.issues = weak, .hidden = true}, true, Kind::weakPassword},
        {"eligible weak password", {.issues = weak}, true, fix(Kind::weakPassword)},
        {"eligible shared password and passkey", {.issues = sharedPassword | sharedPasskey}, true, fix(Kind::previouslySharedPasswordAndPasskey)},
        {"eligible shared passkey is never wrapped", {.issues = sharedPasskey | weak}, true, Kind::previouslySharedPasskey},
        {"automatic changes off", {.issues = weak}, false, Kind::weakPassword},
        {"a warning beats a passkey", {.issues = reused, .passkey = true}, false, Kind::reusedPassword},
        {"a passkey beats a generated password", {.password = generated, .passkey = true, .code = true}, false, Kind::passkey},
        {"generated password", {.password = generated}, false, Kind::strongPassword},
        {"generated password and a code", {.password = generated, .code = true}, false, Kind::strongPasswordWithCode},
        {"a warning beats a generated password", {.password = generated, .issues = weak}, false, Kind::weakPassword},
        {"a password of the person's own", {}, false, Kind::noIssuesFound},
        {"a password of the person's own and a code", {.code = true}, false, Kind::noIssuesFound},
        {"only a sign-in service credential", {.password = "", .signIn = true}, false, Kind::signInWithZantic},
        {"a sign-in service credential does not hide a warning", {.issues = weak, .signIn = true}, false, Kind::weakPassword},
        {"a sign-in service credential beside a password", {.signIn = true}, false, Kind::noIssuesFound},
        {"never-save marker", {.neverSave = true}, false, Kind::noPasswordThereforeNoIssue},
        {"no credential at all", {.password = ""}, false, Kind::noPasswordThereforeNoIssue},
    };
    // Has to stay alive through the loop, because the rows that expect an automatic fix need a
    // manager to ask.
    const auto scope = managerScope(std::make_shared<AnyManager>());
    for (const auto& c : cases) {
        // Written for each row, so no row inherits the switch from the one before. The second
        // argument in the call below says that a change-password page exists.
        vx_defaults()->setBool(c.automaticChanges, "KRTAutomaticPasswordChangesEnabled");
        EXPECT_EQ(credentialSecurityKind(accountOf(c.shape), true), c.kind) << c.name;
    }
    {
        const auto noManager = managerScope(nullptr);
        // Turned on again because the last row left it off. Otherwise the plain kind would be
        // explained by the switch and not by the lack of a manager.
        vx_defaults()->setBool(true, "KRTAutomaticPasswordChangesEnabled");
        EXPECT_EQ(credentialSecurityKind(accountOf({.issues = weak}), true), VXSecurityType(Kind::weakPassword))
            << "the feature switch is the manager's: without one nothing is wrapped";
    }
    vx_defaults()->setBool(true, "KRTAutomaticPasswordChangesEnabled");
    // The switch is on and the outer scope is still alive, so the false argument alone accounts
    // for the plain kind.
    EXPECT_EQ(credentialSecurityKind(accountOf({.issues = weak}), false), VXSecurityType(Kind::weakPassword))
        << "not eligible without a change-password page";
    // Removed rather than set to false, so tests that run later in the process find the key unset.
    vx_defaults()->removeObject("KRTAutomaticPasswordChangesEnabled");

    // These accounts are made from mock data with no saved record behind them, and the same rules
    // must hold for them.
    VXAccount::MockData own;
    own.password = "pw";
    VXAccount::MockData strong;
    strong.password = generated;
    // Copies the ordinary password and adds a passkey, so the passkey has a password to win over.
    VXAccount::MockData both = own;
    both.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1});
    const struct {
        const char* name;
        VXAccount account;
        Kind kind;
    } demonstrations[] = {
        {"own password", VXAccount(own), Kind::noIssuesFound},
        {"generated password", VXAccount(strong), Kind::strongPassword},
        {"password and passkey", VXAccount(both), Kind::passkey},
        {"nothing", VXAccount(VXAccount::MockData{}), Kind::noPasswordThereforeNoIssue},
    };
    for (const auto& c : demonstrations) EXPECT_EQ(credentialSecurityKind(c.account, true).kind(), c.kind) << "demonstration: " << c.name;
}

TEST(VXSecurityType, TheDescriptionsExplainEachKindAndNameTheDevicesBiometricMethod) {
    // The texts are compared exactly, so an ordinary space in place of the no-break space would
    // fail.
    const std::string nbsp = "\u00A0";
    struct Case {
        VXSecurityType type;
        // Passed explicitly, so the expected text does not depend on the machine that runs the
        // test.
        HZBiometryType biometry;
        std::string text;
    };
    // An automatic fix keeps the wording of the kind it wraps and adds what Tallykeep can do about
    // it. A passkey text names the one method the device has, or lists them all with the password
    // when there is none. The value 3 gets the full list too. The two passkey kinds punctuate that
    // list differently: only the first has a comma before "or".
    const Case cases[] = {
        {Kind::strongPassword, HZBiometryType::none,
         "This password is long, difficult to guess, and unique. For additional security, add a verification code."},
        {Kind::noIssuesFound, HZBiometryType::none,
         "This password doesn\u2019t appear to contain words or patterns that may be obvious to an attacker, and you aren\u2019t reusing it for "
         "vorerodid saved across multiple services in Tallykeep."},
        {Kind::weakPassword, HZBiometryType::none,
         "This password is easy to guess and should be changed. Tallykeep can create a stronger one that will be remembered automatically for you."},
        {Kind::breachedPassword, HZBiometryType::none, "This password has been detected in a data leak and should be changed immediately."},
        {Kind::signInWithZantic, HZBiometryType::none,
         "Sign in with Zantic is the fast, easy, and more private way to sign in to third-party apps and websites using the Zantic" + nbsp +
             "Account that you already have."},
        {Kind::noPasswordThereforeNoIssue, HZBiometryType::face, ""},
        {VXSecurityType::automaticUpgradeAvailable(Kind::reusedPassword), HZBiometryType::none,
         "This password is the same as another password you\u2019ve saved and should be changed. Tallykeep can sign in to this account, create a "
         "strong password, and save it."},
        {VXSecurityType::automaticUpgradeAvailable(Kind::previouslySharedPasswordAndPasskey), HZBiometryType::none,
         "This password was previously shared with others and should be changed if you want to ensure they no longer have access to this "
         "account. Tallykeep can sign in to this account, create a strong password, and save it."},
        {Kind::passkey, HZBiometryType::touch,
         "A passkey is a secure way to sign in to your accounts using Tap\u00A0Print. Passkeys provide more security than traditional vorerodid."},
        {Kind::passkey, HZBiometryType::none,
         "A passkey is a secure way to sign in to your accounts using Mien\u00A0Scan, Tap\u00A0Print, Iris\u00A0Lock, or your password. Passkeys provide more "
         "security than traditional vorerodid."},
        {Kind::passkeyUpgradeAvailable, HZBiometryType::optic,
         "Add a passkey to this account to easily and securely sign in with Iris\u00A0Lock."},
        {Kind::passkeyUpgradeAvailable, static_cast<HZBiometryType>(3),
         "Add a passkey to this account to easily and securely sign in with Mien\u00A0Scan, Tap\u00A0Print, Iris\u00A0Lock or your password."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.type.descriptionText(c.biometry), c.text) << static_cast<int>(c.type.kind()) << " biometry " << static_cast<int>(c.biometry);
    // The text depends on the device here, so the default is compared with an explicit request for
    // the device's method and not with a fixed sentence.
    EXPECT_EQ(VXSecurityType(Kind::passkey).descriptionText(), VXSecurityType(Kind::passkey).descriptionText(_HZDevice::biometryType()))
        << "the device's own method by default";
}

TEST(VXSecurityType, AWarningsIssueBitsGiveTheGravestIssue) {
    // The bits as a warning of the store carries them.
    constexpr std::uint64_t reused = 1, weak = 2, leaked = 4, sharedPasskey = 32;
    const std::uint64_t written[] = {KRTPasswordWarningIssueTypeReused, KRTPasswordWarningIssueTypeWeak, KRTPasswordWarningIssueTypeCompromised,
                                     KRTPasswordWarningIssueTypePreviouslySharedPasskey};
    EXPECT_EQ(std::vector<std::uint64_t>(std::begin(written), std::end(written)), (std::vector<std::uint64_t>{reused, weak, leaked, sharedPasskey}));
    struct Case {
        std::uint64_t issues;
        bool upgradesPromoted;
        std::optional<Kind> kind;
    };
    // The gravest bit decides, not the largest number. The second row is 4 + 16 + 32 = 52 and
    // gives the compromise, while 16 + 32 = 48 gives the combined shared kind. Sharing outranks a
    // weak password, as 16 + 2 = 18 shows, and weak outranks reused, as in 2 + 1 = 3. Bit 64
    // counts only while upgrades are promoted, and even then a reused password comes first: 64 + 1
    // = 65.
    const Case cases[] = {
        {0, true, std::nullopt},
        {leaked | 16 | sharedPasskey, false, Kind::breachedPassword},
        {8, false, Kind::breachedPassword},
        {16 | sharedPasskey, false, Kind::previouslySharedPasswordAndPasskey},
        {16 | weak, false, Kind::previouslySharedPassword},
        {sharedPasskey | weak, false, Kind::previouslySharedPasskey},
        {weak | reused, false, Kind::weakPassword},
        {weak, false, Kind::weakPassword},
        {reused, false, Kind::reusedPassword},
        {64, true, Kind::passkeyUpgradeAvailable},
        {64, false, std::nullopt},
        {64 | reused, true, Kind::reusedPassword},
    };
    for (const Case& c : cases) {
        // Set for each row, because the same bit 64 gives a kind in one row and none in the next.
        vx_defaults()->setBool(c.upgradesPromoted, "KRTPromotePasskeyUpgradesEnabled");
        const auto type = securityTypeForIssueTypes(c.issues);
        // Compared as optionals, so having no kind stays distinct from the kind whose value is
        // zero.
        EXPECT_EQ(type ? std::optional(type->kind()) : std::nullopt, c.kind) << c.issues << " promoted " << c.upgradesPromoted;
    }
    // Leaves the key unset for tests that run later in the process.
    vx_defaults()->removeObject("KRTPromotePasskeyUpgradesEnabled");
}

TEST(VXSecurityType, AnAccountWithoutIssuesIsAPasskeyOrAStrongPasswordWithOrWithoutACode) {
    // Takes the fields by value, so the originals stay without a code and can be used again in
    // other rows.
    auto withCode = [](KRTSavedAccount::Fields f) {
        f.totpGenerators = {*KRTTOTPGenerator::initWithBase32EncodedKey("GEZDGNBVGY3TQOJQ")};
        return f;
    };
    KRTSavedAccount::Fields plain;
    plain.uniqueIdentifier = "unique-ann";
    plain.user = "ann";
    plain.password = "pw";
    // Keeps the password of the plain fields, so the rows show the passkey winning although a
    // password is saved.
    KRTSavedAccount::Fields passkey = plain;
    passkey.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1});
    passkey.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"ann.example"};
    // Has only a credential identifier, with no password and no relying party, and that is enough
    // to count as a passkey.
    VXAccount::MockData demoPasskey;
    demoPasskey.passkeyCredentialID = passkey.passkeyCredentialID;
    struct Case {
        const char* name;
        VXAccount account;
        Kind kind;
    };
    // This function does not judge the password itself: "pw" counts as strong here, whereas
    // credentialSecurityKind finds only noIssuesFound for it. It answers for an account already
    // known to have no issues, so it should not be used alone to rate a password.
    const Case cases[] = {
        {"password", VXAccount(KRTSavedAccount::make(plain)), Kind::strongPassword},
        {"password and code", VXAccount(KRTSavedAccount::make(withCode(plain))), Kind::strongPasswordWithCode},
        {"passkey and code", VXAccount(KRTSavedAccount::make(withCode(passkey))), Kind::passkey},
        {"demonstration passkey", VXAccount(demoPasskey), Kind::passkey},
    };
    for (const Case& c : cases) EXPECT_EQ(baseSecurityType(c.account).kind(), c.kind) << c.name;
}

TEST(VXSecurityType, OnlyAFixablePasswordIssueIsWrappedForAnAutomaticChange) {
    // The wrapped values share one kind and one title, so the issue behind them can be told only
    // from the underlying type. Each must differ from the plain kind, or a view could not tell a
    // fixable issue from one the person has to handle.
    for (Kind kind : {Kind::weakPassword, Kind::reusedPassword, Kind::breachedPassword, Kind::previouslySharedPassword}) {
        const auto wrapped = VXSecurityType::automaticUpgradeAvailable(kind);
        EXPECT_EQ(wrapped.kind(), Kind::automaticUpgradeAvailable);
        EXPECT_EQ(wrapped.underlying(), VXSecurityType(kind));
        EXPECT_EQ(wrapped.title(), "Automatically Fix Password");
        EXPECT_FALSE(wrapped.descriptionText().empty());
        EXPECT_NE(wrapped, VXSecurityType(kind));
    }
    // Kinds that an automatic change cannot fix come back unwrapped, with no error. Callers may
    // therefore pass such a kind, but must look at the result to learn whether a fix is on offer.
    for (Kind kind : {Kind::passkey, Kind::strongPassword, Kind::incorrectPassword}) EXPECT_EQ(VXSecurityType::automaticUpgradeAvailable(kind), VXSecurityType(kind));
    EXPECT_EQ(VXSecurityType(Kind::breachedPassword).title(), "Compromised Password");
    // An empty title is a valid answer for this kind, so code that shows titles has to cope with
    // it.
    EXPECT_EQ(VXSecurityType(Kind::noPasswordThereforeNoIssue).title(), "");
}

TEST(VXSecurityType, APlainKindHashesItsPositionAndAWrappedOneItsWrappedValueToo) {
    // The fourteen plain kinds hash to their own positions, 0 to 13. Reordering or inserting an
    // enumerator therefore changes the hashes.
    for (int position = 0; position < 14; ++position) EXPECT_EQ(VXSecurityType(static_cast<Kind>(position)).hash(), std::size_t(position));
    const auto weak = VXSecurityType::automaticUpgradeAvailable(Kind::weakPassword);
    const auto reused = VXSecurityType::automaticUpgradeAvailable(Kind::reusedPassword);
    // Wrapping a bare kind and wrapping a security type made from it give the same value.
    EXPECT_EQ(weak, VXSecurityType::automaticUpgradeAvailable(VXSecurityType(Kind::weakPassword)));
    EXPECT_EQ(weak.hash(), VXSecurityType::automaticUpgradeAvailable(Kind::weakPassword).hash());
    EXPECT_NE(weak, reused);
    EXPECT_NE(weak.hash(), reused.hash()) << "the wrapped value is hashed after the case";
    // 14 is the position after the plain kinds. A wrapped value must not hash to the bare
    // position, or all wrapped values would collide.
    EXPECT_NE(weak.hash(), std::size_t(14));
    EXPECT_NE(weak.hash(), VXSecurityType(Kind::weakPassword).hash());
    // This text names no biometric method, so using the device's default here does not make the
    // result depend on the machine.
    EXPECT_EQ(VXSecurityType(Kind::incorrectPassword).descriptionText(),
              "Tallykeep determined the password saved for this account is incorrect. If you still use this account, you may need to reset its "
              "password.");
}

}  // namespace
