// clsMonitor is a plain record defined in its header; this file
// keeps the one-file-pair-per-class layout.
#include "support/clsMonitor.h"
