// Runs the telegram check over arbitrary text in every mode, several
// telegrams in a row on the same check object, and checks the invariants
// the window and telvane-check rely on.
//
// Input: the first byte picks the mode (0 to 19); the rest is split at each
// 0xFF byte into the telegrams checked one after the other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "app/telvane/grid_look.h"
#include "codes/obis_table.h"
#include "protocol/results_grid.h"
#include "protocol/telegram_check.h"
#include "telegram/line_dispatcher.h"
#include "record/p1_parsed_data.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

struct TFixture {
    explicit TFixture(bool memo) {
        tables.Rebuild(true);
        dispatcher.use_memo = memo;
    }
    TP1_parsed_data data;
    TObisTables tables;
    TResultsGrid grid;
    TLineDispatcher dispatcher{data, tables};
    TTelegramCheck check{data, tables, dispatcher, grid, [] { return 45000.0; }};
    TGridLook look{grid};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) return 0;
    const std::int32_t mode = bytes[0] % kMatrixModes;
    std::string_view rest(reinterpret_cast<const char*>(bytes + 1), size - 1);

    // A fresh object per input keeps runs independent; telegrams within one
    // input share it, as in a capture.
    auto f = std::make_unique<TFixture>(false);
    // The same telegrams on a check whose dispatcher gives lines met before
    // from its line memory must give the same outcome as parsing every line.
    auto g = std::make_unique<TFixture>(true);
    std::int32_t checks = 0;
    std::int32_t largest_grid = f->grid.RowCount();
    for (;;) {
        const std::size_t cut = rest.find('\xFF');
        const std::string_view telegram = rest.substr(0, cut);
        const bool dashboard = f->check.parsuj_P1_frame_z_memo(telegram, mode);
        g->check.parsuj_P1_frame_z_memo(telegram, mode);
        {
            const TCheckCounts& a = f->check.counts;
            const TCheckCounts& b = g->check.counts;
            Check(a.ok == b.ok && a.par == b.par && a.nok == b.nok && a.sup == b.sup &&
                  a.unknown == b.unknown && a.mis == b.mis && a.other == b.other);
            Check(f->check.filled_rows == g->check.filled_rows);
            Check(f->check.finding_codes() == g->check.finding_codes());
            Check(f->check.crc_verdict == g->check.crc_verdict);
            Check(f->check.poly_phase == g->check.poly_phase);
            Check(f->check.channel_types == g->check.channel_types);
            Check(f->check.CRC_error_counter() == g->check.CRC_error_counter());
            Check(f->check.P1_frame_counter == g->check.P1_frame_counter);
            Check(f->data == g->data);
            for (std::int32_t r = 0; r <= f->check.filled_rows; ++r) {
                for (std::int32_t col = 0; col < kGridColumns; ++col)
                    Check(f->grid.Cell(col, r) == g->grid.Cell(col, r));
            }
            for (std::int32_t m = 0; m < kMatrixModes; ++m) {
                for (std::int32_t r = 0; r < kObisRows; ++r) {
                    const T_OBIS_found_mandatory& x = f->tables.DSMR_obis_found_mandatory[m][r];
                    const T_OBIS_found_mandatory& y = g->tables.DSMR_obis_found_mandatory[m][r];
                    Check(x.mandatory == y.mandatory && x.found == y.found);
                }
            }
        }
        Check(dashboard == (checks > 0));
        ++checks;
        Check(f->check.P1_frame_counter == checks);

        // The title row and at least the CRC row; the grid never shrinks.
        const TResultsGrid& grid = f->grid;
        Check(f->check.filled_rows >= 1);
        Check(grid.RowCount() >= f->check.filled_rows + 1);
        Check(grid.RowCount() >= largest_grid);
        largest_grid = grid.RowCount();
        Check(grid.Cell(0, 0) == "M/O");

        // Every filled row has a table row number in 0 to 150 and its counts
        // add up; the rows below are empty.
        const TCheckCounts& c = f->check.counts;
        Check(c.ok + c.par + c.nok + c.sup + c.unknown + c.mis + c.other + 1 ==
              f->check.filled_rows);
        int crc_rows = 0;
        for (std::int32_t r = 1; r <= f->check.filled_rows; ++r) {
            const std::string& n = grid.Cell(kColumnRowNumber, r);
            Check(!n.empty() && n.size() <= 3);
            if (n == "150" && grid.Cell(4, r) == "CRC") ++crc_rows;
            // Style decisions exist for every cell.
            for (std::int32_t col = 0; col < kGridColumns; ++col) (void)f->look.CellStyle(col, r);
        }
        Check(crc_rows == 1);
        for (std::int32_t r = f->check.filled_rows + 1; r < grid.RowCount(); ++r) {
            for (std::int32_t col = 0; col < kGridColumns; ++col) Check(grid.Cell(col, r).empty());
        }
        Check(f->check.crc_ok == (f->data.CRC_correct == 1));
        Check(f->check.crc_verdict == (f->check.crc_ok ? "OK" : "NOK"));

        // Clicking any row shows a table row or empties the values.
        f->look.CellClicked(checks % (grid.RowCount() + 1), f->tables);
        g->look.CellClicked(checks % (grid.RowCount() + 1), g->tables);

        if (cut == std::string_view::npos || checks >= 16) break;
        rest.remove_prefix(cut + 1);
    }
    return 0;
}
