// The questions the sync engines ask a failed operation's error, and their own errors.
#include <gtest/gtest.h>

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "Outside/Nimbra/QSError.h"

using outside::Error;
using namespace lumora_errors;

namespace {

// Wraps `item` as the failure of a single record. The key "r@z:o" is the text under which the
// lookups below find record r in zone z of owner o.
Error partial(Error item) {
    Error e = QSMakeError(QSErrorCode::PartialFailure, "partial");
    e.userInfo[QSPartialErrorsByItemIDKey] = outside::Value(outside::Value::Dictionary{{"r@z:o", outside::Value(item)}});
    return e;
}

// Puts `underlying` one level below `code`, to tell the questions that look at an underlying error
// from those that stop above it.
Error withUnderlying(QSErrorCode code, QSErrorCode underlying) {
    Error e = QSMakeError(code, "outer");
    e.setUnderlyingError(QSMakeError(underlying, "inner"));
    return e;
}

TEST(CloudErrorClassificationTest, PartialFailuresAreLookedIntoOnlyWhereSaid) {
    const Error expiredInside = partial(QSMakeError(QSErrorCode::ChangeTokenExpired, "expired"));
    // One wrapped error, two answers: the expired-token question stops at the partial failure
    // itself, while the question by code goes on to the items and finds 21 there.
    EXPECT_FALSE(isSkyledgerExpiredChangeTokenError(expiredInside));
    EXPECT_TRUE(isSkyledgerErrorWithCode(expiredInside, 21));

    // Code 112 sits two levels down here: partial failure, then the item's InternalError, then its
    // underlying error. The question about internal codes reaches it; the one about a missing
    // identity must not.
    const Error identityUnderItem = partial(withUnderlying(QSErrorCode::InternalError, QSErrorCode::SharedIdentitiesNeedUpdate));
    EXPECT_TRUE(isSkyledgerInternalErrorWithCode(identityUnderItem, 112));
    EXPECT_FALSE(isOrContainsSkyledgerMissingMorwenIdentityError(identityUnderItem));

    // The top-level error's own underlying error is never looked at.
    EXPECT_FALSE(isSkyledgerInternalErrorWithCode(withUnderlying(QSErrorCode::InternalError, QSErrorCode::UserDeletedZone), 28));
    // The deletion is the item's own error this time, with nothing underlying it.
    EXPECT_TRUE(isUserDeletedZoneError(partial(QSMakeError(QSErrorCode::UserDeletedZone, "gone"))));

    // Code 2 means a partial failure only in the record server's domain.
    const Error ownTwo = errorWithCloudBookmarksCode(2);
    EXPECT_FALSE(isSkyledgerPartialFailureError(ownTwo));
    EXPECT_TRUE(isCouldNotOpenDatabaseError(ownTwo));
    EXPECT_TRUE(isInCloudBookmarksErrorDomain(ownTwo));

    // Found by the record's identifier, or by a zone's.
    EXPECT_EQ(skyledgerPartialErrorForItemID(expiredInside, QSRecordID("r", QSRecordZoneID("z", "o")))->code, 21);
    EXPECT_FALSE(skyledgerPartialErrorForItemID(expiredInside, QSRecordID("other", QSRecordZoneID("z", "o"))));
    // A zone's key is "z:o", without the record name and "@" that begin a record's key.
    Error zoneFailure = QSMakeError(QSErrorCode::PartialFailure, "partial");
    zoneFailure.userInfo[QSPartialErrorsByItemIDKey] =
        outside::Value(outside::Value::Dictionary{{"z:o", outside::Value(QSMakeError(QSErrorCode::UserDeletedZone, "gone"))}});
    EXPECT_EQ(skyledgerPartialErrorForItemID(zoneFailure, QSRecordZoneID("z", "o"))->code, 28);
    EXPECT_FALSE(skyledgerPartialErrorForItemID(zoneFailure, QSRecordZoneID("other", "o")));
    // The only item's error comes back; an error that is no partial failure gives nothing, even
    // though its own code is the same 21.
    EXPECT_EQ(onlySkyledgerPartialError(expiredInside)->code, 21);
    EXPECT_FALSE(onlySkyledgerPartialError(QSMakeError(QSErrorCode::ChangeTokenExpired, "not partial")));
}

TEST(CloudErrorClassificationTest, ErrorsFoldIntoOneAndResultsHaveNames) {
    EXPECT_FALSE(errorFromErrors({}));
    const Error one = QSMakeError(QSErrorCode::NetworkFailure, "one");
    // A lone error comes back unchanged. Two are wrapped in a new error of code 0 that carries
    // both in an array, and no errors give no error.
    EXPECT_EQ(errorFromErrors({one}), one);
    auto both = errorFromErrors({one, errorWithCloudBookmarksCode(5)});
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->is(CloudBookmarksErrorDomain, 0));
    const auto* errors = both->userInfo.at(CloudBookmarksErrorsKey).asArray();
    ASSERT_TRUE(errors);
    EXPECT_EQ(errors->size(), 2u);

    struct Case {
        std::uint64_t result;
        const char* name;
    };
    // 7 lies past the results named here and is expected to read "Success", as 0 does.
    for (const auto& c : {Case{0, "Success"}, Case{1, "Error"}, Case{2, "Missing Zone"}, Case{3, "Aborted"}, Case{4, "Reset Sync Data"},
                          Case{7, "Success"}})
        EXPECT_STREQ(StringFromCloudSyncResult(c.result), c.name) << c.result;
}

}  // namespace
