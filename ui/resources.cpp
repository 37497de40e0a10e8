/*
 * Registers the program's compiled-in Qt resources once per process, and builds the resource path
 * of a picture from its name.
 */
#include "ui/resources.h"

#include <QtGlobal>
#include <mutex>

// Q_INIT_RESOURCE names a function of the global namespace.
static void Register_telvane_resources() {
    Q_INIT_RESOURCE(telvane);
}

void Telvane_init_resources() {
    static std::once_flag once;
    // std::call_once makes any later call, from any thread, return without registering again.
    std::call_once(once, Register_telvane_resources);
}

QString Picture_resource_path(std::string_view name) {
    return QStringLiteral(":/pictures/") +
           QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}
