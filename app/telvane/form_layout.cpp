/*
 * Maps a window size to element positions by fixed pixel offsets from the clamped size, and picks
 * the text style of one status panel's text.
 */
#include "app/telvane/form_layout.h"

#include <algorithm>

TFormLayout FormResize(int W, int H) {
    TFormLayout l;
    l.W = std::max(W, kLayoutMinWidth);
    l.H = std::max(H, kLayoutMinHeight);
    l.pager_height = l.H - 116;
    l.pager_width = l.W - 30;
    l.progress_top = l.H - 56;
    // Rows start 104 pixels above the pager's bottom edge; at the 400-pixel minimum height, T =
    // 284 − 104 = 180.
    const int T = (l.H - 116) - 104;
    l.check_box_row_top = {T, T + 17, T + 34};
    l.detail_caption_top = T;
    l.detail_value_top = T + 19;
    l.reset_button_top = T;
    l.switch_left = l.W - 128;
    return l;
}

TPanelTextStyle StatusBar2DrawPanel(int panel, std::string_view text) {
    TPanelTextStyle s;
    if (panel == 7 && text == kToastText) {
        s.colour = TRgb{255, 0, 0};
        s.bold = true;
    }
    return s;
}
