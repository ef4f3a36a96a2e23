// Listkeeper: the privacy list service, started on demand. No options.
#include "Service/ServiceEntry.h"

int main() { return Backend::runService(); }
