// Allowed: down one layer, and a header beside the file.
#include "telegram/upward.h"
#include "ok.h"
