// The programs may include the window.
#include "ui/lost.h"
#include "checker.h"
