// Operation groups of the sync engines: a group of one kind is named "CloudBookmarks.<kind>" and
// expects kilobytes each way. The kinds are the callers' own integers, passed on as given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Outside/IPC/ActivityScheduler.h"
#include "Outside/Nimbra/QSRecordZone.h"

QSOperationGroup lumora_operationGroupWithKind(std::int64_t kind);
// The same, whose operations run at `qualityOfService` unless one says otherwise.
QSOperationGroup lumora_operationGroupWithKind(std::int64_t kind, QSOperationConfiguration::QualityOfService qualityOfService);
// The same, for work done in a run of the background activity `ipcActivity`, which the group holds.
QSOperationGroup lumora_operationGroupWithKind(std::int64_t kind, QSOperationConfiguration::QualityOfService qualityOfService,
                                               std::shared_ptr<outside::ipc::Activity> ipcActivity);
// The group as the logs write it: its name, or "<no group>" for a group without one.
std::string lumora_logDescription(const QSOperationGroup& group);
