// Beside: links and session are one layer.
#include "session/session_figures.h"
