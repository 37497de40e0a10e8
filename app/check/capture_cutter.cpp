/*
 * Cuts telegrams out of a captured byte stream that arrives in chunks. Text not yet cut stays in
 * gs_ between calls, and consumed_ counts the bytes already dropped before it, so each telegram
 * and each too-long start is reported at its absolute offset in the stream. Break throws away what
 * is pending.
 */
#include "capture_cutter.h"

#include "links/frame_assembly.h"

void TCaptureCutter::Feed(std::string_view chunk, const TTelegram& telegram,
                          const TTooLong& too_long) {
    gs_.append(chunk);
    if (!slash_seen_ && chunk.find('/') != std::string_view::npos) slash_seen_ = true;
    // The walk of TUsbPlainCutter, with the offsets kept.
    std::size_t offset = 0;
    std::size_t bang_from = bang_search_from_;
    // Only the first search may resume where the last call stopped; it is reset at once so that a
    // later call never reuses a stale value.
    bang_search_from_ = 0;
    for (;;) {
        const std::string_view rest = std::string_view(gs_).substr(offset);
        const TUsbPlainMatch m = Usb_plain_locate(rest, bang_from);
        bang_from = 0;
        if (m.start == std::string_view::npos) {
            offset = gs_.size();
            break;
        }
        const std::size_t bang_or_end = m.bang == std::string_view::npos ? rest.size() : m.bang;
        if (bang_or_end - m.start > USB_accumulator_limit) {
            too_long(consumed_ + offset + m.start);
            // Skip one byte past the start, so that a start inside the too-long span is still
            // found; the bang already found is reused, moved to the new rest.
            offset += m.start + 1;
            bang_from = bang_or_end - (m.start + 1);
            continue;
        }
        if (m.length == 0) {
            // The telegram is unfinished: keep it from its start, and remember how far the bang
            // search got from that start, so the next chunk does not search those bytes again.
            bang_search_from_ = bang_or_end - m.start;
            offset += m.start;
            break;
        }
        offset += m.start;
        telegram_.assign(gs_, offset, m.length);
        telegram_ += "\r\n";
        telegram(telegram_, consumed_ + offset);
        offset += m.length;
    }
    gs_.erase(0, offset);
    consumed_ += offset;
}

std::int64_t TCaptureCutter::Break() {
    // -1 when nothing is pending; otherwise the absolute offset where the dropped text began.
    const std::int64_t cut = Telegram_begun() ? static_cast<std::int64_t>(consumed_) : -1;
    consumed_ += gs_.size();
    gs_.clear();
    bang_search_from_ = 0;
    return cut;
}
