/*
 * Wires the check to this session's own record, tables, dispatcher and grid, and puts them all
 * back in their start-up state.
 */
#include "protocol/check_session.h"

#include <utility>

TCheckSession::TCheckSession(TCheckSessionOptions options)
    : check(data, tables, dispatcher, grid, std::move(options.clock)) {
    // The same option turns off both grid cells and value formatting.
    check.fill_grid = options.rows_read;
    dispatcher.format_values = options.rows_read;
}

void TCheckSession::Start() {
    data.init();
    tables.Rebuild(true);
    // Both counters and the running time.
    check.Reset_counters();
}
