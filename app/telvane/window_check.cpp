/*
 * Checks P1 telegrams and encrypted frames that are pasted into Memo2, opened from a file or
 * checked again, and shows the results in the window's view, status panels, grid and dashboard
 * through the outlet. Text input is cut into telegrams and each goes through Check_telegram. Frame
 * input is turned into bytes, fed to the frame reader with the keys of the settings, and only its
 * first frame is shown and, once decrypted, checked as a telegram. The frame counts, the
 * diagnostics' remembered frame counters and the version notices given so far are state shared by
 * these paths, and Reading_started and Protocol_chosen set that state back.
 */
#include "app/telvane/window_check.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <optional>

#include "app/telvane/form_layout.h"
#include "app/telvane/status_texts.h"
#include "app/telvane/window_text.h"
#include "common/date_time.h"
#include "decrypt/frame_text.h"
#include "links/usb_link.h"
#include "protocol/protocol_catalogue.h"
#include "protocol/protocol_hints.h"

namespace {

// Where the bytes of an encrypted frame came from.
constexpr char kSourcePasted[] = "pasted text";

// The most bytes "Open frame file..." reads: a frame has at most 4096, its
// hexadecimal text three times that; a file this large is no frame file.
constexpr qint64 kFrameFileMax = 1 << 20;

// Eight uppercase hexadecimal digits, then the decimal value in brackets: 255 gives "000000FF
// (255)". toUpper runs before the second arg, so only the hexadecimal part can change case.
QString Counter_text(std::uint32_t counter) {
    return QStringLiteral("%1 (%2)").arg(counter, 8, 16, QLatin1Char('0')).toUpper().arg(counter);
}

// The causes of a diagnosis, one a line, each beginning with a capital.
QString Reason_text(const TDecryptDiagnosis& d) {
    // An empty cause still adds a line of its own, so the count of lines equals the count of
    // causes.
    QStringList lines;
    for (const std::string& t : d.Cause_texts) {
        QString line = QString::fromStdString(t);
        if (!line.isEmpty()) line[0] = line[0].toUpper();
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

QString From_std(std::string_view s) {
    return Text_from_tables(s);
}

// The terminal's version note, with the protocols named as the lists name them.
QString Version_notice(const TVersionHint& hint, std::int32_t mode) {
    // Code and value side by side, as "X(50)" for code "X" and value "50", so found and expected
    // read alike.
    const QString found = From_std(hint.Code) + '(' + From_std(hint.Value) + ')';
    const QString expected =
        From_std(hint.Expected_code) + '(' + From_std(hint.Expected_value) + ')';
    QString text = QStringLiteral(
                       "%1: the telegram is of version %2, the chosen protocol %3 "
                       "expects %4; ")
                       .arg(found, From_std(hint.Value), Mode_name_text(mode), expected);
    // With no matching mode the sentence ends by saying so, never with an empty list.
    if (hint.Matching_modes.empty())
        return text + QStringLiteral("no protocol of the lists expects it");
    QStringList names;
    for (std::int32_t m : hint.Matching_modes) names.append(Mode_name_text(m));
    return text + QStringLiteral("it fits ") + names.join(QStringLiteral(", "));
}

}  // namespace

// session_ is built with clock_, which is valid only while clock_ is declared before session_ in
// the class. An empty clock falls back to NowLocal.
TWindowCheck::TWindowCheck(TWindowOutlet& out, const TSystem_record& system,
                           TWindowSettings& settings, std::function<TDateTime()> clock)
    : out_(out),
      system_(system),
      settings_(settings),
      clock_(clock ? std::move(clock) : [] { return NowLocal(); }),
      session_({.rows_read = true, .clock = clock_}) {}

// Sets the session, the column look and the dashboard back, then refreshes the CRC panel, the
// columns, the grid, the detail and the summary and running-time panels.
void TWindowCheck::Start() {
    session_.Start();
    look_.Start();
    dashboard_ = TDashboard{};
    out_.Set_status_panel(1, From_std(Crc_errors_text(session_.check.CRC_error_counter())));
    out_.Changed(vpColumns);
    out_.Grid_changed(session_.grid.RowCount());
    out_.Changed(vpDetail);
    // The M-Bus channel summary and the running time.
    out_.Set_status_panel(3, From_std(Modbus_types_to_string(session_.data)));
    out_.Set_status_panel(5, QStringLiteral("RT=00:00"));
}

void TWindowCheck::Restart_running_time() {
    session_.check.Start_time = clock_();
}

// From here on the counts read "since reading started" rather than "since start-up".
void TWindowCheck::Reading_started() {
    // The counts of decrypted and failed frames start again, and so do the
    // frame counters the diagnostics compare.
    reading_started_ = true;
    frames_decrypted_ = 0;
    frames_failed_ = 0;
    diagnostics_.Reset();
    Show_frame_counts();
    session_.check.Reading_started();
    Clear_version_notices();
    // session_started is an optional callback and is called only when set.
    if (session_started) session_started();
}

void TWindowCheck::Protocol_chosen() {
    session_.Protocol_chosen();
    Show_memo2_hint();
    // notice_mode_ is the mode recorded at the last clearing, so choosing the same protocol again
    // keeps the notices already given.
    if (system_.DSMR_mode != notice_mode_) Clear_version_notices();
}

void TWindowCheck::Check_again() {
    if (last_telegram_.empty()) return;
    // A copy is needed because Check_telegram reassigns last_telegram_ from the view it is given,
    // which must not point into that same string.
    const std::string telegram = last_telegram_;
    Check_telegram(telegram, last_telegram_input_, TCheckKind::Again);
}

void TWindowCheck::Parse_memo2(const QString& memo2_text) {
    // A telegram begins with "/", which is no hexadecimal digit: a telegram
    // that reading left in Memo2 is still checked as text.
    const QString trimmed = memo2_text.trimmed();
    // In an encrypted mode the untrimmed text goes on as hexadecimal; the trimmed copy only
    // decides whether it is a telegram.
    if (Encrypted_protocol() && !trimmed.startsWith(QLatin1Char('/'))) {
        Check_frame_text(memo2_text.toUtf8(), QString::fromLatin1(kSourcePasted), {});
        return;
    }
    // The old note is cleared first; a single telegram checked without a name sets no new note.
    Set_frame_note({}, false);
    Check_given_text(Telegram_from_memo_text(memo2_text), {});
}

void TWindowCheck::Check_given_text(const QByteArray& text, const QString& name) {
    // Telegrams as a cable cuts them: from a "/" to the first "!" after it
    // and the four CRC characters.
    const std::vector<std::string> telegrams = Usb_plain_split_capture(
        std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    // A name, when given, starts every note, as in "frame.txt: checked as a telegram".
    const QString prefix = name.isEmpty() ? QString() : name + QStringLiteral(": ");
    if (telegrams.empty()) {
        Set_frame_note(prefix + QStringLiteral("no telegram found (a telegram runs from \"/\" "
                                               "to \"!\" and its four CRC characters); "
                                               "nothing was checked"),
                       true);
        return;
    }
    // Each telegram is checked as given input with no encryption; the last one checked is what the
    // grid and the dashboard show.
    for (const std::string& telegram : telegrams)
        Check_telegram(telegram, no_enctryption, TCheckKind::Given);
    if (telegrams.size() > 1) {
        Set_frame_note(prefix + QStringLiteral("%1 telegrams checked in order; the grid shows "
                                               "the last")
                                    .arg(telegrams.size()),
                       false);
    } else if (!name.isEmpty()) {
        Set_frame_note(prefix + QStringLiteral("checked as a telegram"), false);
    }
}

void TWindowCheck::Show_memo2_hint() {
    // The hint follows the chosen protocol, so Protocol_chosen calls this again after each choice.
    out_.view.memo2_hint =
        Encrypted_protocol()
            ? QStringLiteral(
                  "Paste an encrypted frame as hexadecimal digits (blanks and line "
                  "breaks may stand between them) or open a frame file, then press "
                  "\"Parse P1 frame\". The keys are those of the \"Decryption\" page.")
            : QStringLiteral(
                  "Paste a whole P1 telegram here, from its header line \"/...\" to the line "
                  "\"!\" with its four CRC characters (several telegrams are checked one "
                  "after another), then press \"Parse P1 frame\".");
    out_.Changed(vpFrameNote);
}

// line and column mark the place of an error in Memo2, as the hexadecimal reading reports it.
void TWindowCheck::Set_frame_note(const QString& text, bool error, int line, int column) {
    out_.view.frame_note = text;
    out_.view.frame_note_error = error;
    out_.view.memo2_error_line = line;
    out_.view.memo2_error_column = column;
    out_.Changed(vpFrameNote);
}

void TWindowCheck::Open_frame_file(const QString& path) {
    if (path.isEmpty()) return;
    const QFileInfo info(path);
    // A path with no file-name part is shown whole in the notes.
    const QString name = info.fileName().isEmpty() ? path : info.fileName();
    const auto fail = [&](const QString& what) {
        Set_frame_note(name + QStringLiteral(": ") + what, true);
    };
    // A directory is tested before existence, so it gets its own message.
    if (info.isDir()) return fail(QStringLiteral("is a directory, not a file"));
    if (!info.exists()) return fail(QStringLiteral("does not exist"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot be read (%1)").arg(file.errorString()));
    // One byte more than the limit is read, so a file larger than the limit is caught without
    // reading all of it: a read of kFrameFileMax + 1 bytes means it is too large.
    const QByteArray bytes = file.read(kFrameFileMax + 1);
    if (file.error() != QFileDevice::NoError)
        return fail(QStringLiteral("cannot be read (%1)").arg(file.errorString()));
    if (bytes.isEmpty()) return fail(QStringLiteral("is empty"));
    if (bytes.size() > kFrameFileMax)
        return fail(QStringLiteral("is larger than %1 bytes, too large for a frame file")
                        .arg(kFrameFileMax));

    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             static_cast<std::size_t>(bytes.size()));
    // Decided on the whole content, before the protocol chooses between the text and the byte
    // paths.
    const bool typed = Looks_like_typed_text(data);
    if (!Encrypted_protocol()) {
        // Control bytes other than tab, CR and LF mark binary data; bytes of 0x7F and above do
        // not.
        const bool binary = std::any_of(data.begin(), data.end(), [](std::uint8_t b) {
            return b < 0x20 && b != '\t' && b != '\r' && b != '\n';
        });
        if (binary) {
            return fail(QStringLiteral(
                "holds binary data, not the text of a telegram; for an encrypted frame "
                "choose its protocol first"));
        }
        // The file goes into Memo2 first, and the check then reads it back from there, as a pasted
        // telegram would be read.
        out_.view.memo2 = Memo_text_from_telegram(std::string_view(bytes.constData(), data.size()));
        out_.Changed(vpMemo2);
        Check_given_text(Telegram_from_memo_text(out_.view.memo2), name);
        return;
    }
    const QString source = QStringLiteral("file ") + name;
    // Typed hexadecimal text is checked as text, so its errors point at a line and column and
    // carry the file name.
    if (typed) {
        out_.view.memo2 = QString::fromLatin1(bytes);
        out_.Changed(vpMemo2);
        Check_frame_text(bytes, source, name);
        return;
    }
    // Raw bytes are shown in Memo2 as hexadecimal lines and checked as bytes directly, with no
    // second reading of the text.
    out_.view.memo2 = QString::fromLatin1(Bytes_to_hex_lines(data));
    out_.Changed(vpMemo2);
    Check_frame_bytes(data, source);
}

void TWindowCheck::Check_frame_text(const QByteArray& utf8_text, const QString& source,
                                    const QString& file_name) {
    // The hexadecimal reading reports either bytes or an error with its line and column.
    const THexBytes hex = Hex_text_to_bytes(
        std::string_view(utf8_text.constData(), static_cast<std::size_t>(utf8_text.size())));
    if (!hex.error.empty()) {
        QString text = QString::fromStdString(hex.error);
        if (!file_name.isEmpty()) text = file_name + QStringLiteral(": ") + text;
        Set_frame_note(text, true, static_cast<int>(hex.line), static_cast<int>(hex.column));
        return;
    }
    Check_frame_bytes(hex.bytes, source);
}

void TWindowCheck::Check_frame_bytes(std::span<const std::uint8_t> bytes, const QString& source) {
    // The keys as reading start takes them: both edits must hold a key.
    settings_.Check_keys();
    // Without a green indicator nothing is fed: the note, the Decryption page, the sound and the
    // message all point at the keys.
    if (settings_.Keys().View().ak_indicator != kiGREEN) {
        Set_frame_note(QStringLiteral("The keys were not accepted: the frame was not decrypted"),
                       true);
        out_.Set_page(pgDecryption);
        out_.Play_sound(QString::fromLatin1(kSound_Negativebeep));
        out_.Show_message({QString::fromLatin1(kMessageCaption),
                           QString::fromLatin1(kKeysRefusedText),
                           {{QStringLiteral("OK"), mrOK}}});
        return;
    }

    // A frame given here is an input of its own: no counter of another
    // frame is held against it.
    diagnostics_.Reset();
    // The parser is set up before the feed and again after it, so this frame neither takes nor
    // leaves parse state shared with reading.
    frame_reader_.lux_parser.lux_parse_init();
    int found = 0;
    bool decrypted = false;
    std::string telegram;
    const std::string_view chunk(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    frame_reader_.Encrypted_feed(chunk, system_.Encryption_type, settings_.Keys(),
                                 [&](const TEncryptedFrame& f) {
                                     // Frames after the first are only counted, never shown or
                                     // checked; found tells the note how many there were.
                                     if (++found > 1) return;  // the first one is checked
                                     Frame_seen(f, source);
                                     decrypted = f.decrypted;
                                     // The telegram is copied out of the frame the callback gets,
                                     // so it is still there after the feed.
                                     if (decrypted) telegram.assign(f.telegram);
                                 });
    frame_reader_.lux_parser.lux_parse_init();

    // No frame found still counts as one failed frame and gets a view of its own that says why.
    if (found == 0) Show_unframed(bytes, source);

    if (!decrypted) {
        Set_frame_note(QStringLiteral("The frame was not decrypted: the \"Decryption\" page "
                                      "says why"),
                       true);
        out_.Set_page(pgDecryption);
        return;
    }
    QString note = QStringLiteral("Frame decrypted; its telegram of %1 characters was checked")
                       .arg(telegram.size());
    if (found > 1) note += QStringLiteral(" (the first of %1 frames)").arg(found);
    Set_frame_note(note, false);
    // The telegram is checked with the protocol's encryption type as its input, so Check_again
    // uses that type too.
    Check_telegram(telegram, system_.Encryption_type, TCheckKind::Given);
}

void TWindowCheck::Show_unframed(std::span<const std::uint8_t> bytes, const QString& source) {
    // Counted as failed before the view is filled, so the number given to the diagnostics is that
    // of this input.
    ++frames_failed_;
    if (frame_checked) frame_checked(false);
    TLastFrameView& v = out_.view.last_frame;
    // The whole view is set back, so nothing of an earlier frame stays shown.
    v = TLastFrameView{};
    v.any = true;
    v.source = source;
    v.state = QStringLiteral("Not decrypted");
    const TFrameHeaderCheck header = Check_frame_header(bytes);
    if (header.start == std::string::npos) {
        v.reason = QStringLiteral("No encrypted frame: none of the %1 bytes is the start byte DB")
                       .arg(bytes.size());
    } else if (!header.problem.empty()) {
        v.reason = QStringLiteral("No encrypted frame: ") + QString::fromStdString(header.problem);
    } else {
        // Too short, cut or with a length field out of range: the
        // diagnostics tell which.
        const std::span<const std::uint8_t> frame = bytes.subspan(header.start);
        v.reason = Reason_text(diagnostics_.Frame_failed(frame, frames_decrypted_ + frames_failed_,
                                                         system_.DSMR_mode, settings_.Keys().GUEK(),
                                                         settings_.Keys().GAK()));
        // Title and counter are shown only when the bytes reach DATA_START_POS; a shorter piece
        // shows the reason alone.
        if (frame.size() >= DATA_START_POS) {
            v.title = QString::fromStdString(
                System_title_text(frame.subspan(TITLE_START_POS).first<TITLE_LENGTH>()));
            v.counter = Counter_text(Frame_counter_of(frame));
        }
        // Only when the bytes at ENC_LENGTH_POS and the one after it are present; the header
        // length is added to the field to give the size the frame claims.
        if (frame.size() > ENC_LENGTH_POS + 1) {
            const std::uint16_t length = Lux_frame_length_field(frame.data());
            v.length = QStringLiteral("%1 bytes given, length field %2 (%3 bytes)")
                           .arg(frame.size())
                           .arg(length)
                           .arg(length + FRAME_HEADER_LENGTH);
        }
    }
    Show_frame_counts();
}

void TWindowCheck::Frame_seen(const TEncryptedFrame& f, const QString& source) {
    if (f.decrypted) {
        ++frames_decrypted_;
    } else {
        ++frames_failed_;
    }
    if (frame_checked) frame_checked(f.decrypted);
    // The counts have already been raised, so number is the place of this frame among all frames
    // since the counts last started.
    const std::int64_t number = frames_decrypted_ + frames_failed_;
    TLastFrameView& v = out_.view.last_frame;
    v.any = true;
    v.source = source;
    v.title = QString::fromStdString(System_title_text(f.system_title));
    v.counter = Counter_text(f.frame_counter);
    v.length = QStringLiteral("%1 bytes, length field %2")
                   .arg(f.frame_size)
                   .arg(f.frame_size - FRAME_HEADER_LENGTH);
    v.decrypted = f.decrypted;
    v.state = f.decrypted ? QStringLiteral("Decrypted") : QStringLiteral("Not decrypted");
    v.reason.clear();
    if (f.decrypted) {
        // A decrypted frame gives the diagnostics its title and counter, against which later
        // frames are compared.
        diagnostics_.Frame_decrypted(f.system_title, f.frame_counter, number);
    } else {
        // The key store holds the keys in use; for the Luxmetering modes the
        // diagnostics take the library's fixed key in place of the AK.
        v.reason = Reason_text(diagnostics_.Frame_failed(
            f.frame, number, system_.DSMR_mode, settings_.Keys().GUEK(), settings_.Keys().GAK()));
    }
    Show_frame_counts();
}

void TWindowCheck::Show_frame_counts() {
    // For example "3 decrypted, 1 failed since start-up".
    out_.view.last_frame.counts =
        QStringLiteral("%1 decrypted, %2 failed since %3")
            .arg(frames_decrypted_)
            .arg(frames_failed_)
            .arg(reading_started_ ? QStringLiteral("reading started") : QStringLiteral("start-up"));
    out_.Changed(vpLastFrame);
}

void TWindowCheck::Check_telegram(std::string_view telegram, T_encryptions input, TCheckKind kind) {
    const int old_rows = session_.grid.RowCount();
    const bool again = kind == TCheckKind::Again;
    // Checked again, a telegram raises no counter: they are set back, and
    // their panels stay as they are.
    const std::int32_t frames = session_.check.P1_frame_counter;
    const std::int32_t crc_errors = session_.check.CRC_error_counter();
    const bool update_dashboard =
        session_.check.parsuj_P1_frame_z_memo(telegram, system_.DSMR_mode);
    if (again) {
        session_.check.P1_frame_counter = frames;
        session_.check.CRC_error_counter() = crc_errors;
    } else {
        if (telegram_arrived) telegram_arrived();
        grid_telegram_given_ = kind == TCheckKind::Given;
        // The grid's number is the frame counter read before this parse.
        grid_telegram_number_ = frames;
        grid_telegram_time_ = clock_();
    }
    // The CRC and frame-count panels change only for a new check; the other panels are refreshed
    // every time.
    Show_check_status(frames, !again);
    Show_grid_source();
    out_.Grid_changed(old_rows);
    // The first telegram after reading starts may have been cut; one the
    // user gave is whole, and one checked again was shown already.
    if (update_dashboard || kind != TCheckKind::Received) {
        // again goes to the dashboard as well, so a telegram shown before is not taken as new
        // data.
        const TDashboardView& v =
            dashboard_.Visualize_data(session_.data, system_.DSMR_mode, again);
        out_.Dashboard_updated(v, dashboard_.trend);
    }
    // Kept for Check_again, together with its input type; the callback gets this owned copy.
    last_telegram_.assign(telegram);
    last_telegram_input_ = input;
    Give_version_notice();
    if (!again && telegram_checked) telegram_checked(last_telegram_, kind);
}

// The notice is given once per chosen protocol and version found: further
// telegrams of that version add nothing until the choice changes or reading
// starts again, while a telegram of yet another version gets its own notice.
// (The terminal gives it once per run, where the protocol cannot change.)
// The last notice stays shown until then.
void TWindowCheck::Give_version_notice() {
    const std::int32_t mode = system_.DSMR_mode;
    // With no hint for the lines of this telegram there is nothing to note, and the last notice
    // stays.
    const std::optional<TVersionHint> hint = Protocol_version_hint(session_.check.lines(), mode);
    if (!hint) return;
    // The key is code and value as "X(50)", so a telegram with another value gets a notice of its
    // own.
    std::string key = hint->Code + '(' + hint->Value + ')';
    if (std::find(notices_given_.begin(), notices_given_.end(), key) != notices_given_.end())
        return;
    notices_given_.push_back(std::move(key));
    out_.view.version_notice = Version_notice(*hint, mode);
    out_.Changed(vpVersionNotice);
}

void TWindowCheck::Clear_version_notices() {
    // The mode is recorded so Protocol_chosen can tell whether the choice really changed.
    notice_mode_ = system_.DSMR_mode;
    notices_given_.clear();
    // The view is marked changed only when a notice was on show.
    if (out_.view.version_notice.isEmpty()) return;
    out_.view.version_notice.clear();
    out_.Changed(vpVersionNotice);
}

void TWindowCheck::Show_grid_source() {
    // Only the part after the first blank of the formatted date and time is kept.
    const QString time =
        QString::fromStdString(FormatDateTime_ymd_hns(grid_telegram_time_)).section(' ', 1);
    // Such as "Rows of telegram 12 (received at ...), checked with" the mode name.
    out_.view.grid_source =
        QStringLiteral("Rows of telegram %1 (%2 %3), checked with %4")
            .arg(grid_telegram_number_)
            .arg(grid_telegram_given_ ? QStringLiteral("given at") : QStringLiteral("received at"),
                 time, From_std(Utils_mode_name(system_.DSMR_mode)));
    out_.Changed(vpGridSource);
}

void TWindowCheck::Show_check_status(std::int32_t frames, bool counters) {
    // Panel 0 belongs to the links, 6 and 8 stay empty.
    const TTelegramCheck& check = session_.check;
    // counters is false for a telegram checked again, whose counters were put back.
    if (counters) out_.Set_status_panel(1, From_std(Crc_errors_text(check.CRC_error_counter())));
    out_.Set_status_panel(2, From_std(Phases_text(check.poly_phase)));
    out_.Set_status_panel(3, From_std(Channel_types_text(check.channel_types)));
    if (counters) out_.Set_status_panel(4, From_std(Frame_count_text(frames)));
    out_.Set_status_panel(5, From_std(Running_time_text(check.Start_time, clock_())));
    out_.Set_status_panel(7, From_std(kTimingOkText));
}

void TWindowCheck::Reset_counters() {
    session_.check.Reset_counters();
    if (session_started) session_started();
    // Both counter panels are refreshed at once, since this bypasses Check_telegram.
    out_.Set_status_panel(1, From_std(Crc_errors_text(session_.check.CRC_error_counter())));
    out_.Set_status_panel(4, From_std(Frame_count_text(session_.check.P1_frame_counter)));
}

void TWindowCheck::Column_check_box_clicked(int column, bool checked) {
    look_.CheckBoxClicked(column, checked);
    out_.Changed(vpColumns);
}

void TWindowCheck::Column_resized(int column, int width) {
    // The text look_ returns for the resize goes into panel 3, in place of the channel summary.
    out_.Set_status_panel(3, QString::fromStdString(look_.ColumnResized(column, width)));
}

void TWindowCheck::Cell_clicked(int row) {
    // The detail view follows the clicked row of the session's tables.
    look_.CellClicked(row, session_.tables);
    out_.Changed(vpDetail);
}
