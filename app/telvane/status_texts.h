// The texts of the status bar's check panels, made from the counters and
// facts the telegram check keeps (protocol/telegram_check.h): panel 1 the CRC
// errors, 2 the phases, 3 the M-Bus channel types, 4 the frame count, 5 the
// running time (panel 7's "Timing OK" is kTimingOkText of form_layout.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/types.h"
#include "record/p1_parsed_data.h"

// Panels of the status bar StatusBar2 (panel 0 belongs to the links).
inline constexpr std::int32_t kStatusPanels = 9;

// "CRC errors = N".
std::string Crc_errors_text(std::int32_t errors);
// "3-phases" for a meter with lines of phase L2 or L3, "1-phase" otherwise.
std::string_view Phases_text(bool poly_phase);
// The M-Bus channel summary, e.g. "1-G,2-x,3-?,4-x".
std::string Channel_types_text(const std::array<Mbus_submeter_type, 4>& types);
// "Frame cnt = N": the number of the telegram shown, counted from 0.
std::string Frame_count_text(std::int32_t frames);
// "RT=mm:ss": whole seconds from start to now, minutes counted within the
// hour; a clock set back shows 00:00 rather than a negative time.
std::string Running_time_text(TDateTime start, TDateTime now);
