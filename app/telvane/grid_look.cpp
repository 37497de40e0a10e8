/*
 * Decides how each results-grid cell is painted from its text, row and column alone, keeps the
 * shown column widths in step with the check boxes, and fills the detail panel from the reference
 * table when a row is clicked. column_width is derived from column_size and column_checked by
 * set_columns, except that ColumnResized writes both width arrays directly.
 */
#include "app/telvane/grid_look.h"

#include "common/numbers.h"

namespace {

struct TTextColours {
    std::string_view text;
    TRgb foreground;
    TRgb background;
};

// Column 0: the requirement letter.
constexpr std::array<TTextColours, 3> kRequirementColours{{
    {"M", kClWhite, kClDarkGrey},
    {"O", kClDarkGrey, kClLightGrey},
    {"?", kClDarkGrey, kClWhite},
}};

// Column 1: the verdict.
constexpr std::array<TTextColours, 6> kVerdictColours{{
    {"OK", kClYellow, kClGreen},
    {"NOK", kClYellow, kClRed},
    {"PAR", kClBlack, kClYellow},
    {"???", kClYellow, kClOrange},
    {"MIS", kClYellow, kClPurple},
    {"SUP", kClYellow, kClPurple},
}};

template <std::size_t N>
const TTextColours* FindColours(const std::array<TTextColours, N>& table, std::string_view text) {
    for (const TTextColours& e : table) {
        if (e.text == text) return &e;
    }
    return nullptr;
}

}  // namespace

// The title row returns before any table lookup, so it stays black on silver whatever it holds.
// For example, "OK" in column 1 of row 3 becomes bold yellow on green, centred, and "na" in column
// 2 becomes silver text on the odd-row stripe, left-aligned.
TCellStyle GridCellStyle(std::int32_t col, std::int32_t row, std::string_view text) {
    TCellStyle st;
    if (text == "na") st.text = kClSilver;
    st.background = (row % 2 == 0) ? kClEvenRow : kClOddRow;
    st.align = (col == 0 || col == 1) ? TCellAlign::Centre : TCellAlign::Left;
    st.border_in_background = st.align == TCellAlign::Left;
    if (row == 0) {
        st.text = kClBlack;
        st.background = kClSilver;
        return st;
    }
    const TTextColours* colours = nullptr;
    if (col == 0) colours = FindColours(kRequirementColours, text);
    if (col == 1) colours = FindColours(kVerdictColours, text);
    if (colours != nullptr) {
        st.text = colours->foreground;
        st.background = colours->background;
        st.bold = true;
    }
    // This is applied last, so the row-number column gets white text even when the cell holds
    // "na".
    if (col == kColumnRowNumber) st.text = kClWhite;
    return st;
}

TGridLook::TGridLook(const TResultsGrid& grid) : grid_(grid) {
    SetupColumns();
}

void TGridLook::Start() {
    SetupColumns();
    detail = TDetailPanel{};
}

// column_size has more entries than the grid has columns, so it is zeroed first; only the first
// kGridColumns entries get start widths.
void TGridLook::SetupColumns() {
    column_size.fill(0);
    for (std::int32_t c = 0; c < kGridColumns; ++c) {
        column_size[c] = kGridColumnInfo[c].start_width;
        column_width[c] = kGridColumnInfo[c].start_width;
    }
    column_checked.fill(true);
    set_columns();
}

// Columns from kManagedColumns onward are left alone, so they keep their last width.
void TGridLook::set_columns() {
    for (std::int32_t c = 0; c < kManagedColumns; ++c) {
        column_width[c] = column_checked[c] ? column_size[c] : 0;
    }
}

void TGridLook::CheckBoxClicked(std::int32_t col, bool checked) {
    if (col < 0 || col >= kManagedColumns) return;
    column_checked[col] = checked;
    set_columns();
}

bool TGridLook::CheckBoxClicked(std::string_view element_name, bool checked) {
    for (std::int32_t c = 0; c < kManagedColumns; ++c) {
        if (kGridColumnInfo[c].check_box == element_name) {
            CheckBoxClicked(c, checked);
            return true;
        }
    }
    return false;
}

// A dragged width ignores column_checked: it is shown at once, and set_columns later restores it
// for a ticked box. The returned text is the width even for an out-of-range column; for example,
// 150 gives "150".
std::string TGridLook::ColumnResized(std::int32_t col, std::int32_t width) {
    if (col >= 0 && col < kGridColumns) {
        // Column 9's width is not managed; its entry only records the drag.
        column_size[col] = width;
        column_width[col] = width;
    }
    return std::to_string(width);
}

// A superfluous row, marked "S" in column 0, clears the six values but leaves labels_visible as it
// was.
void TGridLook::CellClicked(std::int32_t row, const TObisTables& tables) {
    std::int32_t table_row = StrToInt(grid_.Cell(kColumnRowNumber, row));
    if (grid_.Cell(0, row) == "S") {
        for (std::string& v : detail.values) v.clear();
        return;
    }
    // Column 9 only ever holds row numbers this program wrote; anything else
    // (an edited or foreign cell) shows row 0 instead of reading past the table.
    if (table_row < 0 || table_row > Max_OBIS_elements) table_row = kRowNotApplicable;
    // table_row can equal Max_OBIS_elements, so DSMR_info_table needs at least Max_OBIS_elements +
    // 1 entries.
    const T_OBIS_information& info = tables.DSMR_info_table[table_row];
    detail.values[0] = info.description;
    detail.values[1] = info.obis_ref.str();
    detail.values[2] = info.attribute.str();
    detail.values[3] = info.class_ID.str();
    detail.values[4] = info.value_format.str();
    detail.values[5] = info.value_unit.str();
    detail.labels_visible = true;
}
