// In no layer.
#include "nowhere/lost.h"
