#include "Cloakwise/MessageTypes.h"

namespace Cloakwise {

std::string_view messageErrorName(MessageError error) {
    switch (error) {
    case MessageError::None: return "None";
    case MessageError::DecodingFailure: return "DecodingFailure";
    case MessageError::DownloadFailed: return "DownloadFailed";
    case MessageError::UpdateFailed: return "UpdateFailed";
    }
    return "Invalid";
}

}  // namespace Cloakwise
