#include "Keystile/RequestPanes/HZDisplayableService.h"

#include "Outside/Marrowin/Support/KRTStringRoutines.h"

std::string HZDisplayableService::name() const {
    if (kind == Case::app) return value;
    return lumora_stringForcingLeftToRightDirection(lumora_stringByRemovingWwwDotPrefix(value));
}
