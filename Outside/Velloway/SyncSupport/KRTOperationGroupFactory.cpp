/*
 * Builds operation groups in layers, each overload filling in one more setting on top of the
 * simpler one, so the name and expected sizes are set in a single place.
 */
#include "Outside/Velloway/SyncSupport/KRTOperationGroupFactory.h"

#include <string>

QSOperationGroup lumora_operationGroupWithKind(std::int64_t kind) {
    QSOperationGroup group;
    // The kind is not checked against a list: 7 gives "CloudBookmarks.7", and a negative number
    // keeps its sign.
    group.name = "CloudBookmarks." + std::to_string(kind);
    group.expectedSendSize = QSOperationGroup::TransferSize::Kilobytes;
    group.expectedReceiveSize = QSOperationGroup::TransferSize::Kilobytes;
    return group;
}

QSOperationGroup lumora_operationGroupWithKind(std::int64_t kind, QSOperationConfiguration::QualityOfService qualityOfService) {
    QSOperationGroup group = lumora_operationGroupWithKind(kind);
    group.defaultConfiguration.qualityOfService = qualityOfService;
    return group;
}

QSOperationGroup lumora_operationGroupWithKind(std::int64_t kind, QSOperationConfiguration::QualityOfService qualityOfService,
                                               std::shared_ptr<outside::ipc::Activity> ipcActivity) {
    QSOperationGroup group = lumora_operationGroupWithKind(kind, qualityOfService);
    // The group shares ownership of the activity; a null pointer simply leaves it without one.
    group.ipcActivity = std::move(ipcActivity);
    return group;
}

std::string lumora_logDescription(const QSOperationGroup& group) { return group.name.empty() ? std::string("<no group>") : group.name; }
