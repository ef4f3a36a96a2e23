// Date is a value of the lowest layer (Outside/Dispatch/Date.h), since queues and the test
// clock hand it out; this header stays for the sources that still include it here.
#pragma once

#include "Outside/Dispatch/Date.h"
