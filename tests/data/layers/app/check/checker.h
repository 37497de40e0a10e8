// The checker must not include the window program.
#include "app/telvane/window_text.h"
