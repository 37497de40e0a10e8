// The window's check and dashboard: the telegram check with its record,
// tables and grid (one TCheckSession, as the terminal checker makes it), the
// grid's look (columns, cell styles, detail panel), the dashboard fed from
// it, the "P1 frame" page's pasted and opened telegrams and encrypted frames,
// the "Decryption" page's last frame, the version notice, and the "Parser"
// page's grid events.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/telvane/grid_look.h"
#include "app/telvane/system_record.h"
#include "app/telvane/window_settings.h"
#include "app/telvane/window_view.h"
#include "common/types.h"
#include "dashboard/dashboard.h"
#include "decrypt/decrypt_diagnostics.h"
#include "links/frame_assembly.h"
#include "protocol/check_session.h"

// How a telegram came to be checked.
enum class TCheckKind {
    Received,  // from a link: its first after reading starts may be cut
    Given,     // pasted or opened by the user: whole
    Again,     // the one on the page, checked with another protocol
};

class TWindowCheck {
  public:
    // The system record gives the protocol (its mode and encryption); the
    // settings give the keys. clock: local wall-clock time.
    TWindowCheck(TWindowOutlet& out, const TSystem_record& system, TWindowSettings& settings,
                 std::function<TDateTime()> clock);
    TWindowCheck(const TWindowCheck&) = delete;
    TWindowCheck& operator=(const TWindowCheck&) = delete;

    // Called when a telegram from a link or the page has been checked: the
    // progress starts again.
    std::function<void()> telegram_arrived;
    // Called after a telegram from a link or the page has been checked (not
    // one checked again), and for every encrypted frame seen.
    std::function<void(std::string_view telegram, TCheckKind kind)> telegram_checked;
    std::function<void(bool decrypted)> frame_checked;
    // Reading started, or "Reset counters": a new session.
    std::function<void()> session_started;

    // Start-up: the session as at start-up, the grid's columns and an empty
    // dashboard shown.
    void Start();
    // Reading switched on: the running time from now (also when the keys are
    // then refused).
    void Restart_running_time();
    // Reading has started: counters, frame counts and version notices anew.
    void Reading_started();
    // Another protocol was chosen: its requirements afresh, the page's hint,
    // and the version notices of another mode cleared.
    void Protocol_chosen();

    // One telegram; input: how it came (plain text, or decrypted from frames
    // of that kind).
    void Check_telegram(std::string_view telegram, T_encryptions input, TCheckKind kind);
    // The last checked telegram and how it came, for "Detect" and a check again.
    const std::string& Last_telegram() const { return last_telegram_; }
    T_encryptions Last_telegram_input() const { return last_telegram_input_; }
    // The last telegram again with the chosen protocol; none: nothing.
    void Check_again();

    // --- "P1 frame" page
    // "Parse P1 frame" with Memo2's text.
    void Parse_memo2(const QString& memo2_text);
    // "Open frame file...".
    void Open_frame_file(const QString& path);
    // An encrypted frame the frame assembly or the page's reader saw.
    void Frame_seen(const TEncryptedFrame& f, const QString& source);

    // --- "Parser" page
    void Reset_counters();
    void Column_check_box_clicked(int column, bool checked);
    void Column_resized(int column, int width);
    void Cell_clicked(int row);

    TCheckSession& Session() { return session_; }
    const TCheckSession& Session() const { return session_; }
    const TGridLook& Look() const { return look_; }
    const TDashboard& Dashboard() const { return dashboard_; }

  private:
    bool Encrypted_protocol() const { return system_.Encryption_type != no_enctryption; }
    // Memo2's text or a file's, with a plain protocol: every telegram in it,
    // in order; the page says when none or several were found.
    void Check_given_text(const QByteArray& text, const QString& name);
    void Show_memo2_hint();
    void Set_frame_note(const QString& text, bool error, int line = 0, int column = 0);
    void Check_frame_text(const QByteArray& utf8_text, const QString& source,
                          const QString& file_name);
    void Check_frame_bytes(std::span<const std::uint8_t> bytes, const QString& source);
    // Bytes in which the reader found no complete frame.
    void Show_unframed(std::span<const std::uint8_t> bytes, const QString& source);
    void Show_frame_counts();
    void Show_grid_source();
    // The check's panels of the status bar after a check of the telegram
    // numbered frames; counters: panels 1 and 4 too (a telegram checked
    // again leaves them).
    void Show_check_status(std::int32_t frames, bool counters);
    void Give_version_notice();
    void Clear_version_notices();

    TWindowOutlet& out_;
    const TSystem_record& system_;
    TWindowSettings& settings_;
    std::function<TDateTime()> clock_;
    TCheckSession session_;
    TGridLook look_{session_.grid};
    TDashboard dashboard_;
    // Why encrypted frames fail; a frame given on the "P1 frame" page is
    // judged on its own, with a reader of its own.
    TDecryptDiagnostics diagnostics_{{}, TDecryptAdvice::Window};
    TFrameAssembly frame_reader_;
    std::int64_t frames_decrypted_ = 0;
    std::int64_t frames_failed_ = 0;
    bool reading_started_ = false;  // since start-up
    // How the telegram the grid shows (last_telegram_) came, and when.
    bool grid_telegram_given_ = false;
    std::int32_t grid_telegram_number_ = 0;
    TDateTime grid_telegram_time_ = 0;
    std::string last_telegram_;
    T_encryptions last_telegram_input_ = no_enctryption;
    // The versions the notice has been given for, in notice_mode_.
    std::int32_t notice_mode_ = -1;
    std::vector<std::string> notices_given_;
};
