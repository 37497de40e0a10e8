/*
 * Implements the non-virtual helpers of TWindowOutlet. Status panels get their texts together with
 * tooltips, and Status_tip picks the tooltip from the panel number and, for panels 3 and 7, from
 * the text itself. Messages go to standard error when quiet, to the dialog when one is set, and
 * otherwise answer with their first button's result.
 */
#include "app/telvane/window_view.h"

#include "app/telvane/form_layout.h"
#include "app/telvane/window_text.h"

namespace {

// What the status-bar panels mean.
QString Status_tip(int panel, const QString& text) {
    switch (panel) {
        case 1:
            return QStringLiteral(
                "Telegrams whose CRC was wrong since start-up, reading start "
                "or the last counter reset");
        case 3:
            // After a column is dragged the panel shows its width until the next telegram.
            if (!text.contains(QLatin1Char(',')))
                return QStringLiteral("Width of the column last dragged");
            return QStringLiteral(
                "Device type on each M-Bus channel 1 to 4 (x: no device on that channel)");
        case 4:
            return QStringLiteral(
                "Telegrams checked since start-up, reading start or the last "
                "counter reset");
        case 5:
            return QStringLiteral(
                "RT=: running time since start-up, reading start or the last "
                "counter reset (minutes:seconds)");
        case 7:
            // Panel 7 has tooltips for just these two texts; any other text gets an empty tooltip.
            if (text == QLatin1String(kToastText.data(), kToastText.size())) {
                return QStringLiteral("No telegram for 10 s (16 s with a radio receiver)");
            }
            if (text == QLatin1String(kTimingOkText.data(), kTimingOkText.size())) {
                return QStringLiteral(
                    "The last telegram came within 10 s of the one before "
                    "(16 s with a radio receiver)");
            }
            return {};
        default:
            return {};
    }
}
}  // namespace

void TWindowOutlet::Set_status_panel(int panel, const QString& text) {
    // An out-of-range panel is ignored; unchanged text returns early, so there is neither a
    // recomputed tooltip nor a change notification.
    if (panel < 0 || panel >= kStatusPanels) return;
    if (view.status_panels[panel] == text) return;
    view.status_panels[panel] = text;
    view.status_tips[panel] = Status_tip(panel, text);
    Status_panel_changed(panel);
}

int TWindowOutlet::Show_message(const TMessage& message) {
    // quiet wins over a set dialog and yields mrNone whatever the buttons.
    if (quiet) {
        Write_to_stderr(Plain_text_from_html(message.html));
        return mrNone;
    }
    if (dialog) return dialog(message);
    // Without a dialog, e.g. Error_message's single button answers mrOK.
    return message.buttons.empty() ? mrNone : message.buttons.front().result;
}

void TWindowOutlet::Error_message(const QString& text) {
    // The text is escaped before <br> is inserted, so the inserted tags survive while a "<" in the
    // text shows as written.
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    Show_message({QString::fromLatin1(kMessageCaption), html, {{QStringLiteral("OK"), mrOK}}});
}
