// Up: protocol is above telegram.
#include "codes/protocols.h"
#include "protocol/telegram_check.h"
