// A capture or recording file cut into telegrams for the window's replay,
// with the same cut as the terminal checker: a recording's chunks are
// decoded and fed, chunk by chunk, to the capture cutter (plain protocols) or
// to the frame reader (encrypted protocols); a break in a recording drops
// the telegram it cut. Telegrams wait in a queue of their own until the
// replay hands them over, so none is lost or replaced; the file is fed only
// while the queue is short, so memory stays flat however long the file is.
//
// Plain C++: the window feeds it the file's bytes and takes its telegrams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "links/capture_cutter.h"
#include "links/frame_assembly.h"
#include "links/recording_format.h"

class ZT_AES_Encryption;

struct TReplayTelegram {
    std::string text;
    // The recorded time of the chunk that completed it (seconds since 1970);
    // a raw capture has none: time is the telegram's number from 0.
    double time = 0;
};

class TFileReplay {
  public:
    // Encrypted input is read with these keys; `frame` is told of every
    // frame found, decrypted or not, as it is found.
    void Set_encryption(T_encryptions type, ZT_AES_Encryption* keys,
                        std::function<void(const TEncryptedFrame&)> frame);

    // The next bytes of the file; Finish at its end.
    void Feed(std::string_view bytes);
    void Finish();

    // More of the file is wanted (the queue is short and the file not done).
    bool Wants_bytes() const { return !finished_ && queue_.size() < kQueueTarget; }
    bool Has_telegram() const { return !queue_.empty(); }
    // The oldest telegram waiting; Has_telegram must be true.
    const TReplayTelegram& Front() const { return queue_.front(); }
    void Pop() { queue_.pop_front(); }
    // Every telegram has been taken and the file is done.
    bool Done() const { return finished_ && queue_.empty(); }

    bool Is_recording() const { return kind_ == TKind::Recording; }
    bool Damaged() const { return decoder_.Damaged(); }
    std::uint64_t bytes_fed() const { return bytes_; }
    // Telegrams (and encrypted frames) found so far, and those cut by a break.
    std::int64_t found() const { return found_; }
    std::int64_t cut_by_break() const { return cut_; }
    // Telegrams whose LF line ends were turned into CR LF before the check.
    std::int64_t lf_turned() const { return lf_turned_; }
    // What waits at the end, from a telegram's "/" on (plain input).
    bool Telegram_begun() const { return cutter_.Telegram_begun(); }
    bool Slash_seen() const { return cutter_.slash_seen(); }
    bool Frame_begun() const { return assembly_.lux_parser.lux_parse_frame_ptr() > 0; }

    static constexpr std::size_t kQueueTarget = 32;

  private:
    enum class TKind { Unknown, Plain, Recording };
    void Take(std::string_view chunk);
    void Break();
    void Decode();
    // A telegram's time: its chunk's in a recording, its number in a capture.
    double Time_now() const {
        return kind_ == TKind::Recording ? chunk_time_ : static_cast<double>(found_ - 1);
    }

    TKind kind_ = TKind::Unknown;
    std::string head_;  // the first bytes, until the kind is known
    TRecordingDecoder decoder_;
    TCaptureCutter cutter_;
    TFrameAssembly assembly_;
    T_encryptions type_ = no_enctryption;
    ZT_AES_Encryption* keys_ = nullptr;
    std::function<void(const TEncryptedFrame&)> frame_;
    std::deque<TReplayTelegram> queue_;
    double chunk_time_ = 0;
    bool finished_ = false;
    std::uint64_t bytes_ = 0;
    std::int64_t found_ = 0;
    std::int64_t cut_ = 0;
    std::int64_t lf_turned_ = 0;
};
