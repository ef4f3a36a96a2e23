// The model of a selection of Wi-Fi networks moved beside the other Wi-Fi types; this path
// stays for the code that still includes it here.
#pragma once

#include "Lockwell/WiFiAndCodes/VXMultipleWiFiDetailsModel.h"
