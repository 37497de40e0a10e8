/*
 * Formats the build's major and minor version macros as "major.minor"; empty when either is
 * undefined.
 */
#include "common/version.h"

#include <cstdio>

std::string getVersion_short() {
#if defined(TELVANE_VERSION_MAJOR) && defined(TELVANE_VERSION_MINOR)
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.%d", TELVANE_VERSION_MAJOR, TELVANE_VERSION_MINOR);
    return buf;
#else
    return {};
#endif
}
