// One telegram check with everything it works on: the parsed-telegram record
// the lines fill, the OBIS tables with the requirement matrix, the line
// dispatcher, the results grid and the check itself. The window and the
// terminal checker each make theirs here, so both wire the core the same way
// and differ only in the options below.
#pragma once

#include <cstdint>
#include <string_view>

#include "codes/obis_table.h"
#include "protocol/results_grid.h"
#include "protocol/telegram_check.h"
#include "telegram/line_dispatcher.h"
#include "record/p1_parsed_data.h"

struct TCheckSessionOptions {
    // Somebody reads the grid's rows and the formatted values. Off (the
    // terminal's summary), the check writes no cell and formats no value.
    bool rows_read = true;
    // Local wall-clock time for the running time; empty: the system clock.
    TTelegramCheck::TClock clock;
};

class TCheckSession {
  public:
    explicit TCheckSession(TCheckSessionOptions options = {});
    TCheckSession(const TCheckSession&) = delete;
    TCheckSession& operator=(const TCheckSession&) = delete;

    // As at start-up: an empty record, the matrix of a poly-phase meter with
    // nothing found, both counters at 0 and the running time from now.
    void Start();
    // Another protocol was chosen: its requirements start afresh.
    void Protocol_chosen() { tables.Rebuild(true); }
    // Checks one telegram in parsing mode `mode`; true when the dashboard is
    // to be updated from the record (see TTelegramCheck).
    bool Check(std::string_view telegram, std::int32_t mode) {
        return check.parsuj_P1_frame_z_memo(telegram, mode);
    }

    TP1_parsed_data data;
    TObisTables tables;
    TLineDispatcher dispatcher{data, tables};
    TResultsGrid grid;
    TTelegramCheck check;
};
