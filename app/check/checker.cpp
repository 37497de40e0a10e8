/*
 * Drives the terminal check over its inputs. Check_input reads blocks from a byte source and
 * passes them to one of two places: a TCaptureCutter, which hands back plain telegrams, or the
 * frame assembly, which decrypts encrypted frames. Each telegram then goes to Check_one, which
 * runs the shared TCheckSession, gathers notes and advisories through the hooks, counts the
 * telegram in the session figures and writes it in the chosen output form. Every message to the
 * error callback is preceded by a flush of the buffered writer, so standard output and standard
 * error keep their order. telegram_number_, checked_ and any_finding_ run across all inputs, and
 * Finish writes the totals once the last input is read.
 */
#include "checker.h"

#include <cerrno>
#include <cstring>

#include "decrypt/zt_lux_parser.h"
#include "protocol/crc16.h"
#include "protocol/protocol_catalogue.h"
#include "safe_text.h"
#include "telegram/telegram_lines.h"

namespace {

// Input is read in blocks of 64 KiB, so any chunk given to the recorder, the cutter or the frame
// assembly is at most this long.
constexpr std::size_t kReadBlock = 1 << 16;
// Output of a capture is written in blocks of this size (live input is
// written after each telegram): the JSON of one telegram is some 18 KB.
constexpr std::size_t kWriteBlock = 1 << 20;
// The first few "/" that start no telegram are named one by one; the rest
// are counted.
constexpr std::int64_t kTooLongNamed = 3;

// Used when a telegram's header line ends in LF alone and was checked as it came, which happens on
// live input, where no turning is done.
constexpr std::string_view kConvertedNote =
    "the lines end in LF alone: the line ends were probably converted on the way (a text-mode "
    "transfer or an editor), so the CRC cannot match";
// Used in place of the other note when Check_input turned the LF line ends into CR LF before the
// check.
constexpr std::string_view kTurnedNote =
    "the lines ended in LF alone (converted on the way: a text-mode transfer, an editor, a copy "
    "from a log); they were turned into CR LF for the check, and the CRC was judged over that "
    "form";

// Hex text of a byte range, for the system titles and frame counters in messages.
std::string Hex(const std::uint8_t* bytes, std::size_t n) {
    return UTILS_byte_string_to_HEX(std::string_view(reinterpret_cast<const char*>(bytes), n));
}

// How far into an input an encrypted frame's head is looked for.
constexpr std::size_t kFrameHeadSearch = 4096;

// Where an encrypted frame's head lies in bytes (start byte, title length,
// title, 0x82, a sound length, 0x30: both schemes begin so); npos when
// nowhere.
std::size_t Find_frame_head(std::string_view bytes) {
    // Each start byte is a candidate, and the bound keeps every header read inside the buffer. A
    // head cut off at the end of the buffer is not matched yet; it can match on a later call, once
    // Check_input has appended more bytes to its head.
    for (std::size_t p = bytes.find(static_cast<char>(START_BYTE));
         p != std::string_view::npos && p + FRAME_HEADER_LENGTH + 1 <= bytes.size();
         p = bytes.find(static_cast<char>(START_BYTE), p + 1)) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data() + p);
        // All four header tests must hold, and the frame length field must be a valid length.
        if (b[TITLE_LENGTH_POS] == TITLE_LENGTH && b[UNKNOWN_POS] == UNKNOWN_BYTE &&
            b[POS_FOR_30H] == BYTE_30H && Lux_frame_length_valid(Lux_frame_length_field(b)))
            return p;
    }
    return std::string_view::npos;
}

// More than half of the telegram's lines (divided at LF, a CR ignored) are
// not text: fewer than half of their bytes are printable characters.
bool Mostly_not_text(std::string_view telegram) {
    // A line counts only when it has at least one byte other than CR. Empty lines therefore add
    // neither to lines nor to not_text.
    std::size_t lines = 0, not_text = 0;
    std::size_t start = 0;
    while (start < telegram.size()) {
        std::size_t end = telegram.find('\n', start);
        if (end == std::string_view::npos) end = telegram.size();
        std::size_t printable = 0, bytes = 0;
        for (std::size_t i = start; i < end; ++i) {
            const unsigned char c = static_cast<unsigned char>(telegram[i]);
            // CR is skipped so that CR LF lines and LF lines are judged alike.
            if (c == '\r') continue;
            ++bytes;
            if ((c >= 0x20 && c < 0x7F) || c == '\t') ++printable;
        }
        if (bytes > 0) {
            ++lines;
            // This is printable/bytes < 1/2 in integers. A 10-byte line with 4 printable bytes is
            // not text (8 < 10); with 5 printable bytes it is text (10 < 10 is false).
            if (2 * printable < bytes) ++not_text;
        }
        // Steps past the LF. When no LF is left, end is the size and the loop ends.
        start = end + 1;
    }
    // A strict majority is needed: 6 of 10 lines gives 12 > 10 (true), while 5 of 10 gives 10 > 10
    // (false).
    return 2 * not_text > lines;
}

}  // namespace

// Only the first LF is looked at. "/X\n..." gives true and "/X\r\n..." gives false; an LF at index
// 0 also counts as converted. If a "!" lies before that LF, the LF is the cutter's own ending, so
// the answer is false.
bool Line_ends_converted(std::string_view telegram) {
    // The first line end tells: the header line's. Only what lies before the
    // "!" counts; the cutter ends every telegram with a CR LF of its own.
    const std::size_t lf = telegram.find('\n');
    return lf != std::string_view::npos && (lf == 0 || telegram[lf - 1] != '\r') &&
           telegram.substr(0, lf).find('!') == std::string_view::npos;
}

// The session is started once, here. Every later Check_one runs on that one started session.
TChecker::TChecker(TCheckOptions options, int out_fd)
    : options_(std::move(options)),
      // The summary shows no row.
      session_({.rows_read = options_.form != TOutputForm::Summary, .clock = {}}),
      out_(out_fd, kWriteBlock) {
    session_.Start();
}

void TChecker::Check_one(std::string_view telegram, std::string_view file,
                         std::optional<std::chrono::sys_seconds> arrival, bool flush, bool turned) {
    // protocol_chosen_ is never reset, so only the first telegram of the whole run picks the mode,
    // not the first of each input. The session is told only after options_.mode has changed.
    if (choose_protocol && !protocol_chosen_) {
        out_.Flush();
        options_.mode = choose_protocol(telegram);
        protocol_chosen_ = true;
        session_.Protocol_chosen();
    }
    session_.Check(telegram, options_.mode);
    // checked_ grows only here. Frames that failed to decrypt therefore do not count toward the
    // --count limit.
    ++checked_;
    // The notes and advisories belong to one telegram; the hooks below append to them.
    notes_.clear();
    advisories_.clear();
    // The turned note wins: after turning, the telegram has CR LF, and the LF-alone test would say
    // nothing.
    if (turned) {
        notes_.emplace_back(kTurnedNote);
    } else if (Line_ends_converted(telegram)) {
        notes_.emplace_back(kConvertedNote);
    }
    if (hooks.telegram_notes) hooks.telegram_notes(telegram, session_.check, session_.data, notes_);
    if (hooks.advisories)
        hooks.advisories(telegram, session_.check, session_.data, arrival, advisories_);

    // Runs after the hooks because Add_to_session reads advisories_ and received_.
    Add_to_session(telegram);
    const TCheckCounts& c = session_.check.counts;
    // A finding is a failed CRC or any nok, unknown or mis count; with strict, any advisory is one
    // too. any_finding_ is only ever set, never cleared.
    const bool findings = !session_.check.crc_ok || c.nok > 0 || c.unknown > 0 || c.mis > 0;
    if (findings || (options_.strict && !advisories_.empty())) any_finding_ = true;

    // The text forms print an advisory when it is new; JSON and CSV keep
    // each telegram whole.
    const bool text_form =
        options_.form == TOutputForm::Rows || options_.form == TOutputForm::Summary;
    // advisory_repeats_ keeps across telegrams the advisories already printed and puts only the
    // new ones into new_advisories_.
    if (text_form) advisory_repeats_.Next_telegram(advisories_, new_advisories_);
    const std::vector<TAdvisory>& printed = text_form ? new_advisories_ : advisories_;
    // With problems_only, a telegram with no problem rows, no printed advisory and no note writes
    // nothing. It has still been counted above.
    const bool shown = !options_.problems_only || Has_problem_rows(session_.check) ||
                       !printed.empty() || !notes_.empty();
    if (shown) {
        TTelegramView v;
        v.number = telegram_number_;
        v.file = file;
        v.check = &session_.check;
        v.data = &session_.data;
        v.notes = &notes_;
        v.advisories = &printed;
        v.problems_only = options_.problems_only;
        switch (options_.form) {
            case TOutputForm::Json:
                Write_json_telegram(out_, rendered_, v);
                break;
            case TOutputForm::Csv:
                // The CSV header is written once for the run, before the first shown row. Finish
                // writes it as well when no row was shown.
                if (!csv_header_done_) Write_csv_header(out_);
                csv_header_done_ = true;
                Write_csv_telegram(out_, rendered_, v);
                break;
            case TOutputForm::Summary:
                Write_header_line(out_, rendered_, telegram_number_, session_.check, session_.data,
                                  options_.colors);
                Write_text_notes(out_, v);
                break;
            case TOutputForm::Rows:
                Write_header_line(out_, rendered_, telegram_number_, session_.check, session_.data,
                                  options_.colors);
                Write_text_rows(out_, rendered_, session_.check, options_.problems_only,
                                options_.colors);
                Write_text_notes(out_, v);
                break;
        }
    }
    // Sources that ask to flush each time get each telegram written at once; otherwise output
    // waits until the writer's 1 MiB block fills.
    if (flush) out_.Flush();
    // The recheck happens only when this check left the grid empty (the summary form) and the
    // figures still want rows. It runs after the output, so what was written comes from the
    // ordinary check.
    if (options_.keep_rows && !session_.check.fill_grid && figures_.Wants_rows())
        Recheck_with_rows(telegram, true);
}

// The grid and value formatting are on for this one parse and off again afterwards. That way the
// next Check_one runs as a summary check again.
void TChecker::Recheck_with_rows(std::string_view telegram, bool learn) {
    session_.check.fill_grid = true;
    session_.dispatcher.format_values = true;
    session_.check.parsuj_P1_frame_z_memo(telegram, options_.mode);
    if (learn) figures_.Learn_texts(TSessionTelegram::Of(telegram, session_, options_.mode));
    // Back to the summary's check; the grid keeps these rows.
    session_.check.fill_grid = false;
    session_.dispatcher.format_values = false;
}

void TChecker::Fill_last_rows() {
    // Does nothing when the grid is already filled (the forms that fill it) or when no telegram
    // has been counted.
    if (session_.check.fill_grid || figures_.checked() == 0) return;
    // The session's copy outlives the check's views into it.
    Recheck_with_rows(figures_.last_telegram(), false);
}

void TChecker::Add_to_session(std::string_view telegram) {
    figures_.Add_telegram(
        TSessionTelegram::Of(telegram, session_, options_.mode, advisories_, received_));
}

void TChecker::Report_failed_frame(const TEncryptedFrame& f, std::string_view file) {
    // A frame that could not be decrypted always counts as a finding.
    any_finding_ = true;
    // With a diagnosis hook and keys, the hook's causes are counted and a non-empty Text replaces
    // the plain report. An empty Text falls through to the plain report below, already counted.
    if (hooks.frame_diagnosis && decryption != nullptr) {
        const TDecryptDiagnosis diagnosis = hooks.frame_diagnosis(f, telegram_number_, *decryption);
        figures_.Add_frame_failed(diagnosis.Causes);
        const std::string& why = diagnosis.Text;
        if (!why.empty()) {
            out_.Flush();
            error(Safe_text(file, TTextKind::Name) + ": " + Safe_text(why, TTextKind::Name) +
                  "; not checked");
            return;
        }
    }
    // Counts the failure only when the hook path above did not, so each failed frame is counted
    // once.
    if (!hooks.frame_diagnosis || decryption == nullptr) figures_.Add_frame_failed();
    std::string text = Safe_text(file, TTextKind::Name);
    text += ": frame ";
    text += std::to_string(telegram_number_);
    text += ": cannot be decrypted (wrong key or damaged frame), system title ";
    text += Hex(f.system_title.data(), f.system_title.size());
    bool printable = true;
    // The title is also shown as quoted text when every byte is printable ASCII.
    for (std::uint8_t b : f.system_title) printable = printable && b >= 0x20 && b < 0x7F;
    if (printable) {
        text += " (\"";
        text.append(f.system_title.begin(), f.system_title.end());
        text += "\")";
    }
    // The counter is written most significant byte first: 0x0000012C gives the bytes 00, 00, 01,
    // 2C in that order.
    const std::uint8_t counter[4] = {static_cast<std::uint8_t>(f.frame_counter >> 24),
                                     static_cast<std::uint8_t>(f.frame_counter >> 16),
                                     static_cast<std::uint8_t>(f.frame_counter >> 8),
                                     static_cast<std::uint8_t>(f.frame_counter)};
    text += ", frame counter ";
    text += Hex(counter, 4);
    text += "; not checked";
    out_.Flush();
    error(text);
}

// Once the recorder has failed, chunks are dropped silently. The failure is reported only on the
// chunk where it first appears.
void TChecker::Record(std::string_view chunk) {
    if (recorder->failed()) return;
    recorder->Chunk(chunk);
    if (!recorder->failed()) return;
    // The first failure is told at once; the run goes on without recording.
    out_.Flush();
    error(Safe_text(recorder->failure(), TTextKind::Name));
}

// Returns kExitUsage on a read error or an empty non-live input, and kExitFindings when nothing
// was found. It returns kExitGood otherwise, including when the count was reached.
int TChecker::Check_input(TByteSource& source, const std::string& name) {
    const std::string shown = Safe_text(name, TTextKind::Name);
    if (options_.name_files &&
        (options_.form == TOutputForm::Rows || options_.form == TOutputForm::Summary)) {
        out_.Put("file ");
        out_.Put(shown);
        out_.Put('\n');
    }
    const bool live = source.Live();
    // The computer's clock when the last chunk came, on live input.
    std::optional<std::chrono::sys_seconds> arrival;
    const bool flush = source.Flush_each();
    // A new cutter for each input, so a telegram never spans two inputs.
    TCaptureCutter cutter;
    // A frame cannot run on from one input into the next.
    assembly_.lux_parser.lux_parse_init();
    // The read buffer lives on the heap.
    std::unique_ptr<char[]> block(new char[kReadBlock]);
    std::uint64_t total = 0;
    std::int64_t found = 0;
    std::int64_t too_long = 0;
    bool stopped = false;
    // Input that is not P1 text is named once: encrypted frames read as
    // text, binary data.
    std::string head;
    // Each of the two "not P1 text" messages is given at most once per input.
    bool head_told = false, not_text_told = false;
    const auto telegram = [&](std::string_view t, std::uint64_t) {
        // A single chunk can complete several telegrams, so the count is checked again for each
        // one.
        if (Count_reached()) return;
        ++telegram_number_;
        ++found;
        // A telegram copied with LF line ends is checked as it was before
        // the copy; a meter's own bytes are checked as they came.
        if (!live && Telegram_lines_end_in_lf(t)) {
            // turned_ is reused for every turned telegram, and Check_one gets a view into it.
            Telegram_lf_to_crlf(t, turned_);
            Check_one(turned_, name, arrival, flush, true);
        } else {
            Check_one(t, name, arrival, flush);
        }
        // A telegram with a good CRC is text enough.
        if (!not_text_told && !session_.check.crc_ok && Mostly_not_text(t)) {
            not_text_told = true;
            out_.Flush();
            error(shown + ": telegram " + std::to_string(telegram_number_) +
                  ": its lines are mostly not printable text; the input does not look like P1 "
                  "text (binary data, encrypted frames, or a serial port at the wrong speed)");
        }
    };
    const auto give_up = [&](std::uint64_t offset) {
        // The first three unmatched "/" are named by offset. With 5 of them, offsets are given for
        // 3 and the end of the input reports "2 more".
        if (++too_long > kTooLongNamed) return;
        out_.Flush();
        error(shown + ": the \"/\" at byte " + std::to_string(offset) +
              " starts no telegram: no \"!\" follows within " +
              std::to_string(USB_accumulator_limit) + " bytes");
    };
    // An encrypted frame takes a telegram number whether or not it decrypts, but only a decrypted
    // frame is checked and counted toward --count.
    const auto frame = [&](const TEncryptedFrame& f) {
        if (Count_reached()) return;
        ++telegram_number_;
        ++found;
        if (f.decrypted) {
            figures_.Add_frame_decrypted();
            if (hooks.frame_decrypted) hooks.frame_decrypted(f, telegram_number_);
            Check_one(f.telegram, name, arrival, flush);
        } else {
            Report_failed_frame(f, name);
        }
    };
    while (!Count_reached()) {
        const TReadResult r = source.Read(block.get(), kReadBlock);
        if (r.status == TReadStatus::Data) {
            total += r.count;
            // Live input is stamped with the clock now; any other source gives its own time, which
            // may be none.
            received_ =
                live ? std::optional(std::chrono::system_clock::now()) : source.Received_at();
            // arrival is set only on live input, in whole seconds. For any other source the
            // advisory hook gets none.
            if (live) arrival = std::chrono::floor<std::chrono::seconds>(*received_);
            const std::string_view chunk(block.get(), r.count);
            // Every chunk is recorded before it is parsed.
            if (recorder != nullptr) Record(chunk);
            // With decryption set, every chunk goes to the assembly and the cutter sees nothing.
            // Its end-of-input reports are then skipped.
            if (decryption) {
                assembly_.Encrypted_feed(chunk, decryption->type, decryption->keys, frame);
            } else {
                // Without keys, the first 4096 bytes are collected and searched again from the
                // start after each chunk, until a frame head is found or the limit is reached. The
                // offset found is an offset in the input, because head holds the input's first
                // bytes.
                if (!head_told && head.size() < kFrameHeadSearch) {
                    head.append(chunk.substr(0, kFrameHeadSearch - head.size()));
                    const std::size_t at = Find_frame_head(head);
                    if (at != std::string::npos) {
                        head_told = true;
                        out_.Flush();
                        error(shown + ": byte " + std::to_string(at) +
                              " begins like an encrypted frame (system title " +
                              Hex(reinterpret_cast<const std::uint8_t*>(head.data()) + at +
                                      TITLE_START_POS,
                                  TITLE_LENGTH) +
                              "), which is read as text without --dk: choose an encrypted "
                              "protocol (LU, AT) and give its decryption key with --dk (and "
                              "the authentication key with --ak for AT)");
                    }
                }
                cutter.Feed(chunk, telegram, give_up);
            }
            continue;
        }
        // An empty record marks the break in the recording. Any frame or telegram begun before the
        // break is dropped.
        if (r.status == TReadStatus::Gap) {
            // What had begun before the break cannot be completed by what
            // comes after it.
            if (recorder != nullptr) Record({});
            out_.Flush();
            if (decryption) {
                if (assembly_.lux_parser.Frame_begun())
                    error(shown + ": frame cut by the break in the input, not checked");
                assembly_.lux_parser.lux_parse_init();
            } else {
                // cut is negative when nothing was pending, so no message is given.
                const std::int64_t cut = cutter.Break();
                if (cut >= 0)
                    error(shown + ": the telegram at byte " + std::to_string(cut) +
                          " was cut by the break in the input, not checked");
            }
            continue;
        }
        if (r.status == TReadStatus::Error) {
            out_.Flush();
            std::string text = shown + ": cannot be read (" + std::strerror(r.error) + ")";
            // A read error ends this input at once, without the end-of-input reports; EISDIR gets
            // its own wording.
            if (r.error == EISDIR) text = shown + ": is a directory";
            error(text);
            return kExitUsage;
        }
        // A hang-up falls through to the break; stopped is set only for Stopped.
        if (r.status == TReadStatus::HangUp) {
            out_.Flush();
            error(shown + ": the device has gone away; reading stopped");
        }
        stopped = r.status == TReadStatus::Stopped;
        break;
    }
    out_.Flush();
    // Reports the count of "/" beyond those already named one by one.
    if (too_long > kTooLongNamed) {
        error(shown + ": " + std::to_string(too_long - kTooLongNamed) +
              " more \"/\" start no telegram");
    }
    // Reaching the count skips every report about incomplete or missing telegrams.
    if (Count_reached()) return kExitGood;
    // "Empty" applies only to a finished non-live input that gave no bytes at all.
    if (total == 0 && !live && !stopped) {
        error(shown + ": empty input");
        return kExitUsage;
    }
    const std::string when = live || stopped ? " when reading stopped, not checked"
                                             : " at the end of the capture, not checked";
    if (decryption) {
        if (assembly_.lux_parser.Frame_begun()) error(shown + ": incomplete frame" + when);
    } else if (cutter.Telegram_begun()) {
        // A pending telegram that holds a "!" was closed but lacks its CRC characters.
        const std::string& pending = cutter.pending();
        error(shown + ": incomplete telegram at byte " + std::to_string(cutter.pending_offset()) +
              " (" + std::to_string(pending.size()) + " bytes, " +
              (pending.find('!') != std::string::npos ? "CRC characters missing"
                                                      : "no closing \"!\"") +
              ")" + when);
    }
    // found counts telegrams and encrypted frames, decrypted or not. With 1 byte read the message
    // says "1 byte".
    if (found == 0) {
        const std::string bytes = std::to_string(total) + (total == 1 ? " byte" : " bytes");
        if (decryption) {
            error(shown + ": no telegram found (no encrypted frame in " + bytes + ")");
        } else {
            error(
                shown + (live ? ": no telegram received (" : ": no telegram found (") + bytes +
                (cutter.slash_seen() ? " read, a \"/\" among them" : " read, no \"/\" among them") +
                ")");
        }
        return kExitFindings;
    }
    return kExitGood;
}

// Each form writes its totals in its own way, and the result of the final flush is returned.
bool TChecker::Finish() {
    switch (options_.form) {
        case TOutputForm::Json:
            Write_totals_json(out_, figures_.totals());
            break;
        case TOutputForm::Csv: {
            // The CSV stays one table; its totals go to standard error.
            if (!csv_header_done_) Write_csv_header(out_);
            csv_header_done_ = true;
            TBufferedWriter text(TBufferedWriter::kInMemory);
            Write_totals_text(text, figures_.totals());
            std::string all = text.Take_text();
            // The last newline is dropped before the text is passed to the error callback.
            if (!all.empty() && all.back() == '\n') all.pop_back();
            out_.Flush();
            error(all);
            break;
        }
        case TOutputForm::Rows:
        case TOutputForm::Summary:
            Write_totals_text(out_, figures_.totals(), options_.colors);
            break;
    }
    return out_.Flush();
}
