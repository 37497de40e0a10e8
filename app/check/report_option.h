// --report FILE: the session report of the run, one self-contained HTML
// file written at the end (after an interrupt too), beside the normal
// output.
#pragma once

#include <string>
#include <string_view>

#include "checker.h"
#include "protocol/parsing_modes.h"

// Whether the report can be written at path at all (its folder exists and
// takes files, path is no folder), asked before the run; false with the
// message for standard error.
bool Report_path_usable(const std::string& path, std::string& message);

// Writes the report of the checker's run; input: what was read, in words.
// False with the message for standard error ("--report FILE: cannot be
// written (REASON)"); no part of the file is left then.
bool Write_check_report(const std::string& path, TChecker& checker, std::string_view input,
                        T_encryptions encryption, std::string& message);
