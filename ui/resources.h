// The program's built-in sounds and pictures, compiled in as Qt resources:
// ":/sounds/<name>.wav" and ":/pictures/<name>.png".
#pragma once

#include <QString>
#include <string_view>

// Makes the resources available. They live in a static library, whose
// registration the linker would otherwise leave out; call before the first
// use (safe to call again).
void Telvane_init_resources();

// The resource path of a device picture by its name, e.g. "none.png".
QString Picture_resource_path(std::string_view name);
