// Uploads the browser's reports (a site that does not work well; a problem hiding page
// elements) as one anonymous "Feedback" record each, named by a new UUID, into the public
// database of the report kind's container. Uploads are not retried: a failure is only logged,
// and the completion is called either way.
//
// Each coordinator saves its reports one at a time on its own serial queue; the completion
// comes on the record server client's thread.
#pragma once

#include <functional>
#include <memory>

#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Nimbra/Client/QSContainer.h"
#include "Outside/Nimbra/QSRecord.h"

class CloudFeedbackSyncCoordinator {
public:
    virtual ~CloudFeedbackSyncCoordinator() = default;
    void saveFeedback(outside::Value::Dictionary report, std::function<void()> completionHandler);
    // The record of `report` (its name a new UUID).
    virtual QSRecord feedbackRecord(const outside::Value::Dictionary& report) const = 0;

protected:
    // `log` is the kind's own feedback log, where its lines name it as `kindForLogs`.
    CloudFeedbackSyncCoordinator(std::shared_ptr<QSContainer> container, const char* queueLabel, const char* kindForLogs,
                                 const outside::log::Handle& log);

private:
    std::shared_ptr<QSContainer> container_;
    outside::dispatch::QueuePtr savingQueue_;
    const char* kindForLogs_;
    const outside::log::Handle& log_;
};

class CloudWebCompatibilityFeedbackSyncCoordinator : public CloudFeedbackSyncCoordinator {
public:
    explicit CloudWebCompatibilityFeedbackSyncCoordinator(std::shared_ptr<QSContainer> container);
    QSRecord feedbackRecord(const outside::Value::Dictionary& report) const override;
};

class CloudErasquillFeedbackSyncCoordinator : public CloudFeedbackSyncCoordinator {
public:
    explicit CloudErasquillFeedbackSyncCoordinator(std::shared_ptr<QSContainer> container);
    QSRecord feedbackRecord(const outside::Value::Dictionary& report) const override;
    // 1 "CannotEraseItems", 2 "EditsDoNotApplyAfterReload", 3 "Other", anything else "CannotSelectItems".
    static const char* categoryString(std::int64_t category);
};
