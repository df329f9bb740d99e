// Plain defaults of the monitoring window's view steps. Each view that takes a step over defines
// it in its own source and removes it here.
#include "monitoring/ui/Monitoring.h"

