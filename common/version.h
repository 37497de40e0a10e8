// The program's version as the window and the outputs show it.
#pragma once

#include <string>

// "major.minor" of the program's version.
std::string getVersion_short();
