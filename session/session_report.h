// The session report: one self-contained HTML file (no script, no style
// sheet, picture or font from outside the file) with the session's figures,
// the meter's identity, the problems with their finding texts, the rows of
// the last telegram, and the reception interval histogram and the power
// trend as inline SVG. Text from the meter and from the tables is escaped
// and written as UTF-8; control characters show as \xHH.
//
// The window and the terminal checker make the same report from the same
// session; the window may add its own pictures (extra_html).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/parsing_modes.h"
#include "protocol/results_grid.h"
#include "session/session_figures.h"

struct TReportContext {
    std::string title = "telvane session report";
    // When the report was made, shown in local time.
    std::chrono::system_clock::time_point created = std::chrono::system_clock::now();
    std::string program_version;  // e.g. "telvane-check 21.3.1.31"
    std::string time_zone;        // Local_time_zone_text() unless a test sets its own
    // What was read: file names, a device, a network address (UTF-8).
    std::string input;
    // The protocol the telegrams were checked in; the report names what
    // detection finds for the last telegram when it differs.
    std::int32_t mode = 0;
    T_encryptions encryption = no_enctryption;
    // The last telegram's rows, as the results grid holds them (rows 1 to
    // grid_rows); null when the check did not fill the grid.
    const TResultsGrid* grid = nullptr;
    std::int32_t grid_rows = 0;
    // HTML put in as it is before the end (the window's own pictures); it
    // must keep the file self-contained.
    std::string extra_html;
};

// The computer's time zone: its name where it can be found (TZ,
// /etc/localtime) and the offset now, e.g. "Europe/Amsterdam (UTC+01:00)".
std::string Local_time_zone_text();

// The report as one HTML document.
std::string Session_report_html(const TSessionFigures& session, const TReportContext& context);

// The pictures on their own (an <svg> element each), for a window that shows
// or prints them: the reception interval histogram, and the net power over
// the telegrams of the series. An empty text when there is nothing to draw.
std::string Interval_histogram_svg(const TSessionFigures& session);
std::string Power_trend_svg(const TSessionFigures& session);

// Writes text into the file at path so that no half-written file stays: a
// temporary file in the same folder, written, synced and renamed over path.
// False with error set to the reason in words ("permission denied", "is a
// directory", "no space left on device", ...); the temporary file is
// removed then.
bool Write_file_whole(const std::string& path, std::string_view text, std::string& error);
// Whether Write_file_whole could write at path now (a temporary file is
// made beside it and removed); false with error set as there.
bool File_can_be_written(const std::string& path, std::string& error);
