/*
 * Builds the texts of the status bar's check panels: CRC error and frame counts, the phase count,
 * the four M-Bus channel types and the running time between two TDateTime values.
 */
#include "app/telvane/status_texts.h"

#include <cmath>

#include "codes/obis_table.h"

std::string Crc_errors_text(std::int32_t errors) {
    return "CRC errors = " + std::to_string(errors);
}

std::string_view Phases_text(bool poly_phase) {
    return poly_phase ? "3-phases" : "1-phase";
}

std::string Channel_types_text(const std::array<Mbus_submeter_type, 4>& types) {
    std::string s;
    Modbus_types_to_string(types, s);
    return s;
}

std::string Frame_count_text(std::int32_t frames) {
    return "Frame cnt = " + std::to_string(frames);
}

std::string Running_time_text(TDateTime start, TDateTime now) {
    // The difference counts in days, so times 86400 gives seconds.
    const double seconds = (now - start) * 86400.0;
    // The 1e-6 lets a difference that lands just short of a whole second, such as 59.9999999 s,
    // count as 60.
    std::int64_t whole = seconds > 0 ? static_cast<std::int64_t>(std::floor(seconds + 1e-6)) : 0;
    // Only minutes within the hour remain: 3725 s becomes 125 s, which shows as RT=02:05.
    whole %= 3600;
    const int mm = static_cast<int>(whole / 60), ss = static_cast<int>(whole % 60);
    char text[] = "RT=mm:ss";
    text[3] = static_cast<char>('0' + mm / 10);
    text[4] = static_cast<char>('0' + mm % 10);
    text[6] = static_cast<char>('0' + ss / 10);
    text[7] = static_cast<char>('0' + ss % 10);
    return std::string(text, sizeof text - 1);
}
