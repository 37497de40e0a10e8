/*
 * Wraps TUsbPlainCutter, remembers whether any "/" has passed, and on a break reports where the
 * dropped telegram began.
 */
#include "links/capture_cutter.h"

void TCaptureCutter::Feed(std::string_view chunk, const TTelegram& telegram,
                          const TTooLong& too_long) {
    if (!slash_seen_ && chunk.find('/') != std::string_view::npos) slash_seen_ = true;
    cutter_.Feed(chunk, telegram, too_long);
}

std::int64_t TCaptureCutter::Break() {
    // Read before Drop_pending discards what waits.
    const std::int64_t cut = Telegram_begun() ? static_cast<std::int64_t>(pending_offset()) : -1;
    cutter_.Drop_pending();
    return cut;
}
