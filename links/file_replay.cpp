/*
 * Decides from the first bytes whether the input is a recording or a raw capture. A recording's
 * bytes go through the decoder, whose events Decode turns into Take calls and breaks; a capture's
 * bytes go straight to Take. Take hands text to the frame assembly when encryption is set,
 * otherwise to the capture cutter, and queues each telegram with its time.
 */
#include "links/file_replay.h"

#include "protocol/crc16.h"
#include "telegram/telegram_lines.h"

void TFileReplay::Set_encryption(T_encryptions type, ZT_AES_Encryption* keys,
                                 std::function<void(const TEncryptedFrame&)> frame) {
    // Without keys the replay stays plain whatever type was asked for, so Take never dereferences
    // a null keys_.
    type_ = keys != nullptr ? type : no_enctryption;
    keys_ = keys;
    frame_ = std::move(frame);
}

void TFileReplay::Feed(std::string_view bytes) {
    bytes_ += bytes.size();
    if (kind_ == TKind::Unknown) {
        head_.append(bytes);
        // Bytes are held until there are as many as the magic line, so a magic split across feeds
        // is still recognised.
        if (head_.size() < kRecordingMagic.size()) return;
        kind_ = Is_recording_start(head_) ? TKind::Recording : TKind::Plain;
        const std::string head = std::move(head_);
        // A moved-from string's contents are unspecified, so head_ is cleared explicitly.
        head_.clear();
        if (kind_ == TKind::Plain) {
            Take(head);
        } else {
            // Only the bytes after the magic reach the decoder.
            decoder_.Feed(std::string_view(head).substr(kRecordingMagic.size()));
            Decode();
        }
        return;
    }
    if (kind_ == TKind::Plain) {
        Take(bytes);
    } else {
        decoder_.Feed(bytes);
        Decode();
    }
}

void TFileReplay::Finish() {
    // Later calls do nothing, so an ended recording is not finished twice.
    if (finished_) return;
    if (kind_ == TKind::Unknown) {
        // Shorter than the magic line: a raw capture.
        kind_ = TKind::Plain;
        const std::string head = std::move(head_);
        head_.clear();
        Take(head);
    } else if (kind_ == TKind::Recording) {
        decoder_.Finish();
        Decode();
    }
    finished_ = true;
}

void TFileReplay::Decode() {
    for (;;) {
        const TRecordingEvent e = decoder_.Next();
        switch (e.kind) {
            case TRecordingEvent::TKind::Chunk:
                chunk_time_ = e.time;
                // A chunk of length 0 is a break: the telegram in progress is dropped.
                if (e.length == 0) Break();
                break;
            case TRecordingEvent::TKind::Bytes:
                Take(e.bytes);
                break;
            default:
                return;
        }
    }
}

void TFileReplay::Take(std::string_view chunk) {
    if (type_ != no_enctryption) {
        assembly_.Encrypted_feed(chunk, type_, *keys_, [this](const TEncryptedFrame& f) {
            ++found_;
            if (frame_) frame_(f);
            // found_ goes up before Time_now is read, so in a capture the first telegram gets time
            // 0; every frame counts, but only decrypted ones are queued.
            if (f.decrypted) queue_.push_back({std::string(f.telegram), Time_now()});
        });
        return;
    }
    cutter_.Feed(
        chunk,
        [this](std::string_view telegram, std::uint64_t) {
            ++found_;
            // A telegram copied with LF line ends is checked as it was before
            // the copy, as the terminal checker does with files.
            if (Telegram_lines_end_in_lf(telegram)) {
                std::string turned;
                Telegram_lf_to_crlf(telegram, turned);
                ++lf_turned_;
                queue_.push_back({std::move(turned), Time_now()});
                return;
            }
            queue_.push_back({std::string(telegram), Time_now()});
        },
        [](std::uint64_t) {});
}

void TFileReplay::Break() {
    if (type_ != no_enctryption) {
        // A break counts as a cut only when the reader held part of a frame.
        if (Frame_begun()) ++cut_;
        assembly_.lux_parser.lux_parse_init();
    } else if (cutter_.Break() >= 0) {
        ++cut_;
    }
}
