// Where the main window puts its elements, and how the status bar draws its
// panels: plain numbers, so the rules hold without any widget.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/types.h"

// --- Layout rule (FormResize) -------------------------------------------------

// The window's designed client area at first start.
inline constexpr int kDesignedClientWidth = 1280;
inline constexpr int kDesignedClientHeight = 740;
// Below these the layout stays as it is at this size.
inline constexpr int kLayoutMinWidth = 800;
inline constexpr int kLayoutMinHeight = 400;

struct TFormLayout {
    int W = 0, H = 0;  // the size the rule worked with, at least 800 x 400
    // Page set AdvOfficePager1.
    int pager_width = 0, pager_height = 0;
    // Progress bar AdvSmoothProgressBar1.
    int progress_top = 0;
    // The three rows of column check boxes on the "Parser" page, and the
    // two rows of detail-panel labels: captions at T, values at T + 19.
    std::array<int, 3> check_box_row_top{};
    int detail_caption_top = 0;
    int detail_value_top = 0;
    // "Reset counters".
    int reset_button_top = 0;
    // Reading switch Slider_read_P1.
    int switch_left = 0;
};

// The rule with W and H the window's width and height.
TFormLayout FormResize(int W, int H);

// Check boxes of each row, by grid column: the first row holds
// "Mandatory/Optional", "Required OBIS", "Units"; the second "Result",
// "OBIS", "Description"; the third "Unparsed P1 line", "Value", "Remarks".
inline constexpr std::array<std::array<std::int32_t, 3>, 3> kCheckBoxRows = {{
    {0, 3, 6},
    {1, 4, 7},
    {2, 5, 8},
}};

// Detail-panel labels HTMLabel1 to HTMLabel12: the caption and the value
// label of each of the six entries of the panel, in the panel's order.
inline constexpr std::array<int, 6> kDetailCaptionLabels = {2, 3, 5, 7, 9, 11};
inline constexpr std::array<int, 6> kDetailValueLabels = {1, 4, 6, 8, 10, 12};

// --- Status bar StatusBar2 -------------------------------------------------------

enum class TPanelDrawing : std::uint8_t { Centred, Window, Plain };

struct TStatusPanelInfo {
    int width;
    TPanelDrawing drawing;
};

inline constexpr std::array<TStatusPanelInfo, 9> kStatusPanelInfo = {{
    {130, TPanelDrawing::Centred},  // 0 frame size
    {100, TPanelDrawing::Centred},  // 1 CRC errors
    {80, TPanelDrawing::Centred},   // 2 phases
    {100, TPanelDrawing::Centred},  // 3 M-Bus channels, column width
    {120, TPanelDrawing::Centred},  // 4 frame count
    {80, TPanelDrawing::Window},    // 5 running time
    {20, TPanelDrawing::Plain},     // 6
    {110, TPanelDrawing::Window},   // 7 timing
    {50, TPanelDrawing::Plain},     // 8
}};

inline constexpr std::string_view kToastText = "Toast !";
inline constexpr std::string_view kTimingOkText = "Timing OK";

// How StatusBar2DrawPanel draws the text of a panel the window draws
// itself: panel 7 in red bold for exactly "Toast !", black otherwise; panel 5
// in the status bar's own font. The text starts 2 pixels from the panel's
// left edge at its top, clipped to the panel.
struct TPanelTextStyle {
    TRgb colour{0, 0, 0};
    bool bold = false;
    int left_inset = 2;
};
TPanelTextStyle StatusBar2DrawPanel(int panel, std::string_view text);
