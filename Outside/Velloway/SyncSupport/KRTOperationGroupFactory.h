// Operation groups of the sync engines: a group of one kind is named "CloudBookmarks.<kind>" and
// expects kilobytes each way. The kinds are the callers' own integers, passed on as given.
#pragma once

#include <cstdint>
#include <string>

#include "Outside/Nimbra/QSRecordZone.h"

QSOperationGroup lumora_operationGroupWithKind(std::int64_t kind);
// The same, whose operations run at `qualityOfService` unless one says otherwise. Groups carry
// no background activity of the service here: none of their users asks for one.
QSOperationGroup lumora_operationGroupWithKind(std::int64_t kind, QSOperationConfiguration::QualityOfService qualityOfService);
// The group as the logs write it: its name, or "<no group>" for a group without one.
std::string lumora_logDescription(const QSOperationGroup& group);
