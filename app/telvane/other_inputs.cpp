// "Other inputs" of the "Connection" page: any serial port, a network stream,
// a capture or recording file, and "Record...". Serial and network bytes go
// the radio receiver's way through the frame assembly; files are cut as the
// terminal checker cuts them and handed over one telegram at a time, never
// replacing one that waits.
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>

#include "app/telvane/window_links.h"
#include "app/telvane/window_text.h"
#include "links/qt/net_input.h"
#include "links/qt/serial_input.h"

namespace {

// Keys under which the other inputs' choices are kept in the settings. Serial_line and Replay_pace
// are stored as text and compared as text on load, so an unknown or missing value falls back to
// the first choice.
constexpr char kSetting_Serial_path[] = "Serial_path";
constexpr char kSetting_Serial_line[] = "Serial_line";
constexpr char kSetting_Net_host[] = "Net_host";
constexpr char kSetting_Net_port[] = "Net_port";
constexpr char kSetting_Replay_pace[] = "Replay_pace";

// 64 KiB per read, used both when the whole file is counted and when it is replayed.
constexpr qint64 kReadBlock = 1 << 16;
// A fast replay works in slices of this many milliseconds, then lets the
// window's events run.
constexpr qint64 kSliceMs = 15;
// A paced replay looks this often whether its next telegram is due.
constexpr int kPacedStepMs = 20;
// The longest wait of a paced replay between two telegrams.
constexpr double kPaceMaxWaitSeconds = 5.0;

// Always four upper-case hex digits, zero-padded: 0x67b gives "067B".
QString Hex4(std::uint16_t v) {
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

// Each byte becomes one character with no decoding, and the length comes from size(), so an
// embedded NUL does not cut the text.
QString Latin1(const std::string& s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// The same file, by device and inode (a link to it, too).
bool Same_file(const QString& a, const QString& b) {
    // Either path that cannot be stat'ed, for example a recording target that does not exist yet,
    // makes the answer false.
    struct stat sa {
    }, sb{};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0) return false;
    if (::stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

// --- Settings ----------------------------------------------------------------------------

void TWindowLinks::Load_other_settings() {
    // A missing setting becomes an empty string.
    other_.serial_path =
        settings_.Settings().Value(QString::fromLatin1(kSetting_Serial_path)).value_or(QString());
    // 1 only when the stored text, trimmed, equals kSerialLineTexts[1]; a missing or other value
    // gives 0.
    other_.serial_line = settings_.Settings()
                                     .Value(QString::fromLatin1(kSetting_Serial_line))
                                     .value_or(QString())
                                     .trimmed() == QLatin1String(kSerialLineTexts[1])
                             ? 1
                             : 0;
    other_.net_host =
        settings_.Settings().Value(QString::fromLatin1(kSetting_Net_host)).value_or(QString());
    other_.net_port =
        settings_.Settings().Value(QString::fromLatin1(kSetting_Net_port)).value_or(QString());
    // Only the exact word "recorded" (after trimming) selects the paced replay; anything else is
    // fast.
    other_.replay_pace = settings_.Settings()
                                     .Value(QString::fromLatin1(kSetting_Replay_pace))
                                     .value_or(QString())
                                     .trimmed() == QLatin1String("recorded")
                             ? kReplayPaced
                             : kReplayFast;
    // file_items and file_paths_ run index for index, with the demo always at index 0;
    // File_item_Click looks up a path by the row index, so both lists must grow together.
    other_.file_items = {QStringLiteral("Demo: three-phase meter with gas, 4 minutes")};
    file_paths_ = {platform_.demo_recording};
    other_.file_selected = 0;
    other_.serial_status = QStringLiteral("Press Refresh to list the serial ports");
    other_.net_status = QStringLiteral("Not connected");
    other_.file_status = QStringLiteral("Open a capture or a recording, or play the demo");
    Other_changed();
}

// --- Serial ports ---------------------------------------------------------------------------

void TWindowLinks::Serial_refresh_Click() {
    // Cleared before the call, so a throwing Available_ports leaves an empty list and the page
    // shows "Serial ports: 0".
    serial_ports_found_.clear();
    try {
        serial_ports_found_ = platform_.serial_ports->Available_ports();
    } catch (...) {
    }
    other_.serial_items.clear();
    for (const TSerialPortEntry& p : serial_ports_found_) {
        QString item = Latin1(p.port_name);
        if (!p.description.empty()) item += QStringLiteral(" - ") + Latin1(p.description);
        other_.serial_items.append(item);
    }
    // -1 when nothing was found; Serial_item_selected then leaves the details empty.
    other_.serial_selected = serial_ports_found_.empty() ? -1 : 0;
    other_.serial_status = QStringLiteral("Serial ports: %1").arg(serial_ports_found_.size());
    Serial_item_selected(other_.serial_selected);
}

// An index outside the found list only clears the details and leaves serial_selected as it was.
void TWindowLinks::Serial_item_selected(int index) {
    other_.serial_details.clear();
    if (index >= 0 && static_cast<std::size_t>(index) < serial_ports_found_.size()) {
        other_.serial_selected = index;
        const TSerialPortEntry& p = serial_ports_found_[static_cast<std::size_t>(index)];
        QStringList lines;
        // The port name is shown with /dev/ in front, the same path Serial_open_Click builds from
        // the list.
        lines << QStringLiteral("Port: /dev/") + Latin1(p.port_name);
        if (!p.description.empty())
            lines << QStringLiteral("Description: ") + Latin1(p.description);
        if (!p.manufacturer.empty()) lines << QStringLiteral("Maker: ") + Latin1(p.manufacturer);
        if (p.has_usb_ids)
            lines << QStringLiteral("USB id: %1:%2").arg(Hex4(p.vendor_id), Hex4(p.product_id));
        if (!p.serial_number.empty())
            lines << QStringLiteral("Serial number: ") + Latin1(p.serial_number);
        other_.serial_details = lines.join(QLatin1Char('\n'));
    }
    Other_changed();
}

void TWindowLinks::Serial_line_changed(int index) {
    // Any index other than 1 maps to 0. It is stored as the line's text so that
    // Load_other_settings reads it back.
    other_.serial_line = index == 1 ? 1 : 0;
    settings_.Settings().Set_value(QString::fromLatin1(kSetting_Serial_line),
                                   QString::fromLatin1(kSerialLineTexts[other_.serial_line]));
    Other_changed();
}

void TWindowLinks::Serial_open_Click(const QString& path) {
    // A typed path takes precedence; the selected list entry is used only when nothing was typed.
    QString port = path.trimmed();
    if (port.isEmpty() && other_.serial_selected >= 0 &&
        static_cast<std::size_t>(other_.serial_selected) < serial_ports_found_.size()) {
        port =
            QStringLiteral("/dev/") +
            Latin1(serial_ports_found_[static_cast<std::size_t>(other_.serial_selected)].port_name);
    }
    if (port.isEmpty()) {
        other_.serial_status = QStringLiteral("Choose a port or enter a device path");
        Other_changed();
        return;
    }
    // The other links are closed before this one opens. The sound plays even if the open below
    // fails.
    link_set_.Close_others(*serial_member_);
    out_.Play_sound(QString::fromLatin1(kSound_power_on));
    // Created once and reused for later opens; its callbacks capture this.
    if (!serial_input_) {
        serial_input_ = std::make_unique<TQtSerialInput>();
        serial_input_->on_chunk = [this](std::string_view chunk) { Other_chunk(chunk); };
        // The status is set after Other_close, which would otherwise leave it at "Closed".
        // Other_close(true) closes without the beep.
        serial_input_->on_lost = [this] {
            const QString name = other_name_;
            Other_close(true);
            other_.serial_status = name + QStringLiteral(" has gone away; the port was closed");
            Other_changed();
        };
    }
    std::string error;
    // Index 1 is 9600 7E1; otherwise 115200 8N1.
    const TSerialLine line =
        other_.serial_line == 1 ? TSerialLine::Baud9600_7E1 : TSerialLine::Baud115200_8N1;
    // On failure other_.open is left unchanged and nothing is marked as opened.
    if (!serial_input_->Open(port.toLocal8Bit().toStdString(), line, error)) {
        const QString text = QStringLiteral("Could not open %1: %2")
                                 .arg(port, QString::fromLocal8Bit(error.c_str()));
        other_.serial_status = text;
        Other_changed();
        out_.Error_message(text);
        return;
    }
    // Only a typed path is remembered; a port picked from the list is not saved.
    if (!path.trimmed().isEmpty()) {
        other_.serial_path = path.trimmed();
        settings_.Settings().Set_value(QString::fromLatin1(kSetting_Serial_path),
                                       other_.serial_path);
    }
    other_name_ = port;
    other_.serial_status = QStringLiteral("Open: %1 at %2")
                               .arg(port, QLatin1String(kSerialLineTexts[other_.serial_line]));
    // other_qov_ is true for serial and network inputs; for a file it follows the pace (true only
    // when paced).
    other_qov_ = true;
    Other_opened(TOtherInput::Serial, QStringLiteral("serial port ") + port);
}

// --- Network ---------------------------------------------------------------------------------

void TWindowLinks::Net_open_Click(const QString& host, const QString& port) {
    // The port must parse as an unsigned number from 1 to 65535: "0", "70000" and "abc" are
    // refused. The host is only checked for being non-empty.
    bool ok = false;
    const uint number = port.trimmed().toUInt(&ok);
    if (host.trimmed().isEmpty() || !ok || number < 1 || number > 65535) {
        const QString text = QStringLiteral("Enter a host and a port from 1 to 65535");
        other_.net_status = text;
        Other_changed();
        out_.Error_message(text);
        return;
    }
    // The settings are written before the connection is tried, so a host that cannot be reached is
    // still remembered.
    link_set_.Close_others(*net_member_);
    out_.Play_sound(QString::fromLatin1(kSound_power_on));
    other_.net_host = host.trimmed();
    // Normalised through the number: " 0080" is stored as "80".
    other_.net_port = QString::number(number);
    settings_.Settings().Set_value(QString::fromLatin1(kSetting_Net_host), other_.net_host);
    settings_.Settings().Set_value(QString::fromLatin1(kSetting_Net_port), other_.net_port);
    if (!net_input_) {
        net_input_ = std::make_unique<TQtNetInput>();
        net_input_->on_chunk = [this](std::string_view chunk) { Other_chunk(chunk); };
        net_input_->on_break = [this] { Other_break(); };
        net_input_->on_state = [this] { Net_state_changed(); };
        // The text is built before Other_close, which resets net_status to "Not connected"; the
        // status set after it is the one that stays.
        net_input_->on_failed = [this](const std::string& why) {
            const QString text = QStringLiteral("Could not connect to %1: %2")
                                     .arg(other_name_, QString::fromStdString(why));
            Other_close(true);
            other_.net_status = text;
            Other_changed();
            out_.Error_message(text);
        };
    }
    // Other_opened comes before Open, because Net_state_changed ignores every state while
    // other_.open is not Network, and Open may report Connecting at once.
    other_name_ = other_.net_host + QLatin1Char(':') + other_.net_port;
    other_qov_ = true;
    Other_opened(TOtherInput::Network, QStringLiteral("network ") + other_name_);
    net_input_->Open(other_.net_host.toStdString(), static_cast<std::uint16_t>(number));
}

void TWindowLinks::Net_state_changed() {
    // State changes that come after the network input was closed or replaced change nothing.
    if (!net_input_ || other_.open != TOtherInput::Network) return;
    switch (net_input_->State()) {
        case TQtNetInput::TState::Connecting:
            other_.net_status = QStringLiteral("Connecting to %1...").arg(other_name_);
            break;
        case TQtNetInput::TState::Connected:
            other_.net_status = QStringLiteral("Connected to %1").arg(other_name_);
            break;
        case TQtNetInput::TState::Waiting:
            other_.net_status = QStringLiteral("Connection to %1 lost; waiting %2 s")
                                    .arg(other_name_)
                                    .arg(net_input_->backoff.Wait().count() / 1000.0, 0, 'f', 1);
            break;
        case TQtNetInput::TState::Closed:
            other_.net_status = QStringLiteral("Not connected");
            break;
    }
    Other_changed();
}

// --- Chunks of serial and network inputs ------------------------------------------------------

void TWindowLinks::Other_chunk(std::string_view chunk) {
    // Each raw chunk goes to the recording first, before the frame assembly sees it.
    Record_chunk(chunk);
    // Set on every chunk, so whatever this chunk completes is credited to the open serial or
    // network input.
    live_source_ = (other_.open == TOtherInput::Network ? QStringLiteral("network ")
                                                        : QStringLiteral("serial port ")) +
                   other_name_;
    Radio_chunk(chunk);
}

// The break is written to the recording as an empty chunk, then the assembly drops its partial
// frame.
void TWindowLinks::Other_break() {
    // What had begun before the break cannot be completed by what comes after it.
    if (recorder_ && !recorder_->failed()) Record_chunk({});
    assembly_.Input_broke_off();
}

// --- Open and Close ----------------------------------------------------------------------------

void TWindowLinks::Other_opened(TOtherInput kind, const QString& source) {
    // other_.open is set before Link_opened, so the input counts as open while the reading side
    // reacts.
    other_.open = kind;
    live_source_ = source;
    reading_.Link_opened();
    Other_changed();
}

void TWindowLinks::Other_close_Click() {
    Other_close(false);
}

// quiet suppresses the beep; it is used when a port is lost, a connection fails or a new file
// replaces the replaying one.
void TWindowLinks::Other_close(bool quiet) {
    const TOtherInput was = other_.open;
    if (was == TOtherInput::None) return;
    if (serial_input_) serial_input_->Close();
    if (net_input_) net_input_->Close();
    if (replay_timer_) replay_timer_->stop();
    // The status shows how far the replay got, for example "log.txt: stopped at telegram 10 of
    // 12". It is replaced by the "replayed" text only when the replay is done and its last handed
    // telegram was already taken (P1_frame_ready is false).
    if (was == TOtherInput::File) {
        other_.file_status = QStringLiteral("%1: stopped at telegram %2 of %3")
                                 .arg(replay_name_)
                                 .arg(replay_handed_)
                                 .arg(replay_total_);
        if (replay_ && replay_->Done() && !assembly_.P1_frame_ready)
            other_.file_status =
                QStringLiteral("%1: %2 telegrams replayed").arg(replay_name_).arg(replay_handed_);
    }
    replay_.reset();
    replay_file_.close();
    if (was == TOtherInput::Serial) other_.serial_status = QStringLiteral("Closed");
    if (was == TOtherInput::Network) other_.net_status = QStringLiteral("Not connected");
    other_.open = TOtherInput::None;
    other_.replay_paused = false;
    // The assembly drops a partial frame so that the next input cannot complete it.
    assembly_.Input_broke_off();
    if (!quiet) out_.Play_sound(QString::fromLatin1(kSound_Activity_beep));
    reading_.Link_closed();
    out_.view.memo2.clear();
    out_.Changed(vpMemo2);
    Other_changed();
    // was is never None here, so every kind other than Serial and Network is the file member.
    TInputMember* member = was == TOtherInput::Serial    ? serial_member_.get()
                           : was == TOtherInput::Network ? net_member_.get()
                                                         : file_member_.get();
    link_set_.Closed(*member);
}

// --- Files ---------------------------------------------------------------------------------

void TWindowLinks::File_item_Click(int index) {
    // The index is checked against file_paths_, which runs parallel to file_items.
    if (index < 0 || index >= file_paths_.size()) return;
    other_.file_selected = index;
    Open_capture(file_paths_[index]);
}

void TWindowLinks::Open_capture(const QString& path) {
    if (path.isEmpty()) return;
    const QFileInfo info(path);
    // The demo is recognised only by exact path equality.
    const bool demo = path == platform_.demo_recording;
    // The whole path is used as the name when it has no file-name part.
    const QString name = demo ? QStringLiteral("demo recording")
                              : (info.fileName().isEmpty() ? path : info.fileName());
    const auto fail = [&](const QString& what) {
        const QString text = name + QStringLiteral(": ") + what;
        other_.file_status = text;
        Other_changed();
        out_.Error_message(text);
    };
    // fail returns nothing, so return fail(...) ends the open. Until the other inputs are closed
    // further down, a failure leaves the open input running.
    if (info.isDir()) return fail(QStringLiteral("is a directory, not a capture"));
    if (!info.exists()) return fail(QStringLiteral("does not exist"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot be read (%1)").arg(file.errorString()));

    // The telegrams of the whole file are counted first, so that the
    // position can say "of M"; the bytes wait for nothing.
    TFileReplay count;
    // With encryption the keys are checked first; bad keys refuse reading and return without a
    // status line of their own.
    const bool encrypted = system_.Encryption_type != no_enctryption;
    if (encrypted) {
        settings_.Check_keys();
        if (!settings_.Keys().Check_Keys()) {
            reading_.Refuse_reading();
            return;
        }
        // The counting pass gets no frame callback, so it reports nothing to checking_; only the
        // replay's own TFileReplay does.
        count.Set_encryption(system_.Encryption_type, &settings_.Keys(), {});
    }
    QByteArray block;
    // The whole file is counted in 64 KiB blocks, each telegram popped at once so only the count
    // remains; a read error at any point fails the open.
    for (;;) {
        block = file.read(kReadBlock);
        if (file.error() != QFileDevice::NoError)
            return fail(QStringLiteral("cannot be read (%1)").arg(file.errorString()));
        if (block.isEmpty()) break;
        count.Feed(std::string_view(block.constData(), static_cast<std::size_t>(block.size())));
        while (count.Has_telegram()) count.Pop();
    }
    // Finish lets the bytes still held after the last block yield their telegram.
    count.Finish();
    while (count.Has_telegram()) count.Pop();
    // Zero bytes is reported as "is empty" before the no-telegram case.
    if (count.bytes_fed() == 0) return fail(QStringLiteral("is empty"));
    if (count.found() == 0) {
        // For example, 300 unencrypted bytes without a slash give "no telegram found (300 bytes
        // read, no "/" among them)".
        QString what =
            encrypted
                ? QStringLiteral("no encrypted frame found in %1 bytes").arg(count.bytes_fed())
                : QStringLiteral("no telegram found (%1 bytes read, %2)")
                      .arg(count.bytes_fed())
                      .arg(count.Slash_seen() ? QStringLiteral("a \"/\" among them")
                                              : QStringLiteral("no \"/\" among them"));
        if (count.Damaged())
            what += QStringLiteral("; the recording breaks off in the middle of a chunk");
        return fail(what);
    }
    // The notes describe what will be skipped; they are appended to the status line, joined by ";
    // ".
    QStringList notes;
    if (count.Damaged())
        notes << QStringLiteral("the recording breaks off in the middle of a chunk");
    if (count.Telegram_begun() || count.Frame_begun())
        notes << QStringLiteral("an incomplete telegram at the end is not checked");
    if (count.cut_by_break() > 0)
        notes << QStringLiteral("%1 telegram(s) cut by a break in the recording, not checked")
                     .arg(count.cut_by_break());
    if (count.lf_turned() > 0)
        notes << QStringLiteral(
                     "%1 telegram(s) with LF line ends, checked with CR LF as before the copy")
                     .arg(count.lf_turned());

    // The file is read; the other inputs close.
    link_set_.Close_others(*file_member_);
    // A file already replaying is closed quietly, so its "stopped at" status is replaced by the
    // new file's.
    if (other_.open == TOtherInput::File) Other_close(true);
    out_.Play_sound(QString::fromLatin1(kSound_power_on));
    file.seek(0);
    // The replay reads through the member replay_file_, which stays open while replaying; the
    // local file closes when this method returns.
    replay_file_.setFileName(path);
    if (!replay_file_.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot be read (%1)").arg(replay_file_.errorString()));
    // A fresh TFileReplay for each open; encrypted frames it finds go to checking_ under
    // live_source_, which Other_opened sets to "file NAME".
    replay_ = std::make_unique<TFileReplay>();
    if (encrypted) {
        replay_->Set_encryption(
            system_.Encryption_type, &settings_.Keys(),
            [this](const TEncryptedFrame& f) { checking_.Frame_seen(f, live_source_); });
    }
    replay_name_ = name;
    // Telegrams cut by a break are not checked, so they are not counted: 50 found with 2 cut gives
    // "of 48".
    replay_total_ = count.found() - count.cut_by_break();
    replay_handed_ = 0;
    // The pace clock starts again with the first telegram handed over.
    replay_clock_started_ = false;
    // A path already listed is not added twice, so reopening it selects its existing row; the demo
    // is already at index 0.
    if (!demo && !file_paths_.contains(path)) {
        file_paths_.append(path);
        other_.file_items.append(info.fileName());
    }
    other_.file_selected = static_cast<int>(file_paths_.indexOf(path));
    other_.replay_paused = false;
    other_.replay_position = QStringLiteral("Telegram 0 of %1").arg(replay_total_);
    // For example "meter.log: capture; an incomplete telegram at the end is not checked".
    other_.file_status =
        QStringLiteral("%1: %2%3")
            .arg(name,
                 count.Is_recording() ? QStringLiteral("recording") : QStringLiteral("capture"),
                 notes.isEmpty() ? QString()
                                 : QStringLiteral("; ") + notes.join(QStringLiteral("; ")));
    // Fast replays hand telegrams straight to the checker; paced ones go through the assembly like
    // live input.
    other_qov_ = other_.replay_pace == kReplayPaced;
    Other_opened(TOtherInput::File, QStringLiteral("file ") + name);
    // Created once, single-shot: each step re-arms it through Replay_schedule, so at most one step
    // is pending.
    if (!replay_timer_) {
        replay_timer_ = std::make_unique<QTimer>();
        replay_timer_->setObjectName(QStringLiteral("Timer_replay"));
        replay_timer_->setSingleShot(true);
        QObject::connect(replay_timer_.get(), &QTimer::timeout, replay_timer_.get(),
                         [this] { Replay_step(); });
    }
    // A file has nothing to wait for: reading starts at once.
    if (!reading_.Reading()) reading_.Switch_reading(true);
    Replay_schedule();
}

// Toggles; pausing stops the timer through Replay_schedule, and resuming starts it again.
void TWindowLinks::Replay_pause_Click() {
    if (other_.open != TOtherInput::File) return;
    other_.replay_paused = !other_.replay_paused;
    // A paced replay goes on from where it paused, at the recorded spacing.
    replay_clock_started_ = false;
    Other_changed();
    Replay_schedule();
}

void TWindowLinks::Replay_pace_changed(int index) {
    // Any index other than kReplayPaced means fast.
    other_.replay_pace = index == kReplayPaced ? kReplayPaced : kReplayFast;
    settings_.Settings().Set_value(
        QString::fromLatin1(kSetting_Replay_pace),
        other_.replay_pace == kReplayPaced ? QStringLiteral("recorded") : QStringLiteral("fast"));
    // A change of pace starts the recorded timing again from the next telegram.
    replay_clock_started_ = false;
    if (other_.open == TOtherInput::File) {
        other_qov_ = other_.replay_pace == kReplayPaced;
        reading_.Progress_range_changed();
    }
    Other_changed();
    Replay_schedule();
}

void TWindowLinks::Replay_schedule() {
    // Nothing happens unless a file replay is open.
    if (!replay_timer_ || !replay_ || other_.open != TOtherInput::File) return;
    // A paused replay, or one whose reading is switched off, keeps no timer running.
    if (other_.replay_paused || !reading_.Reading()) {
        replay_timer_->stop();
        return;
    }
    // Fast runs again as soon as events allow (0 ms); paced looks every 20 ms whether the next
    // telegram is due.
    replay_timer_->start(other_.replay_pace == kReplayFast ? 0 : kPacedStepMs);
}

void TWindowLinks::Replay_step() {
    // The same checks again, since the timer can fire after a pause, close or stop of reading.
    if (!replay_ || other_.open != TOtherInput::File || other_.replay_paused || !reading_.Reading())
        return;
    QElapsedTimer slice;
    slice.start();
    const bool fast = other_.replay_pace == kReplayFast;
    bool checked_any = false;
    for (;;) {
        // Bytes are fed until the replay wants no more; an empty read, at the end of the file or
        // on a read error, calls Finish.
        while (replay_->Wants_bytes()) {
            const QByteArray block = replay_file_.read(kReadBlock);
            if (block.isEmpty()) {
                replay_->Finish();
                break;
            }
            replay_->Feed(
                std::string_view(block.constData(), static_cast<std::size_t>(block.size())));
        }
        // With no telegram waiting the loop ends; Done below decides whether the replay has
        // finished.
        if (!replay_->Has_telegram()) break;
        const TReplayTelegram& t = replay_->Front();
        if (fast) {
            // Fast telegrams go straight to the checker. The memo is redrawn only at the end of a
            // 15 ms slice or when the queue is empty, not for every telegram.
            checking_.Check_telegram(t.text, system_.Encryption_type, TCheckKind::Received);
            if (slice.elapsed() >= kSliceMs || !replay_->Has_telegram()) {
                out_.view.memo2 = Memo_text_from_telegram(t.text);
                out_.Changed(vpMemo2);
            }
            checked_any = true;
        } else {
            // The next telegram only when the consumer has checked the last one.
            if (assembly_.P1_frame_ready) break;
            // Read before the clock restarts: the first telegram after a start, pause or pace
            // change sees 0 and goes out at once.
            const qint64 now = replay_clock_.isValid() ? replay_clock_.elapsed() : 0;
            if (!replay_clock_started_) {
                replay_clock_.start();
                replay_clock_started_ = true;
                replay_first_time_ = t.time;
                replay_last_time_ = t.time;
                replay_base_ms_ = 0;
            } else {
                // Telegram times are in seconds; gap is the recorded spacing from the last
                // telegram handed over.
                double gap = t.time - replay_last_time_;
                if (gap < 0 || gap > kPaceMaxWaitSeconds) {
                    // Cut to the longest wait; the replay goes on from there.
                    replay_base_ms_ +=
                        static_cast<qint64>((replay_last_time_ - replay_first_time_) * 1000 +
                                            (gap < 0 ? 0 : kPaceMaxWaitSeconds * 1000));
                    replay_first_time_ = t.time;
                }
                // Milliseconds from the clock start: with the first telegram at 100.0 s, this one
                // at 102.5 s and base 0, it is due 2500 ms after the clock started.
                const qint64 due =
                    replay_base_ms_ + static_cast<qint64>((t.time - replay_first_time_) * 1000);
                if (now < due) break;
                replay_last_time_ = t.time;
            }
            // Handed over like an assembled frame; the next one waits until P1_frame_ready is
            // cleared.
            assembly_.gs2 = t.text;
            assembly_.P1_frame_ready = true;
        }
        // t refers to the front telegram, so it is not used after the Pop.
        replay_->Pop();
        ++replay_handed_;
        // A paced step hands over at most one telegram; a fast one goes on until its 15 ms slice
        // is used.
        if (!fast || slice.elapsed() >= kSliceMs) break;
    }
    other_.replay_position =
        QStringLiteral("Telegram %1 of %2").arg(replay_handed_).arg(replay_total_);
    Other_changed();
    (void)checked_any;
    // A finished replay is not rescheduled; the input stays open as a file until it is closed.
    if (replay_->Done()) {
        Replay_finished();
        return;
    }
    Replay_schedule();
}

// Overwrites the status line with the count, for example "log.txt: 12 telegrams replayed".
void TWindowLinks::Replay_finished() {
    other_.file_status =
        QStringLiteral("%1: %2 telegrams replayed").arg(replay_name_).arg(replay_handed_);
    Other_changed();
}

// --- Recording ----------------------------------------------------------------------------

void TWindowLinks::Record_Click(const QString& path) {
    // An empty path stops the recording; it does nothing when none runs.
    if (path.isEmpty()) {
        if (!recorder_) return;
        // When closing fails, the recorder's failure text is shown instead of "Recording stopped".
        const bool good = recorder_->Close();
        other_.record_status = good ? QStringLiteral("Recording stopped")
                                    : QString::fromStdString(recorder_->failure());
        recorder_.reset();
        other_.recording = false;
        Other_changed();
        return;
    }
    // A running recording is stopped first by the same call with an empty path.
    if (recorder_) Record_Click({});
    // Compared by device and inode, so a link to the replayed file is refused too; a target that
    // does not exist yet passes.
    if (other_.open == TOtherInput::File && Same_file(path, replay_file_.fileName())) {
        const QString text = QStringLiteral(
                                 "%1 is the file being replayed; a recording cannot be "
                                 "written over it")
                                 .arg(QFileInfo(path).fileName());
        other_.record_status = text;
        Other_changed();
        out_.Error_message(text);
        return;
    }
    std::string error;
    recorder_ = TRecorder::Open(QFile::encodeName(path).toStdString(), error, "Recording ");
    // Open can return nothing, with its reason in error, or a recorder that already failed, with
    // its reason in failure().
    if (!recorder_ || recorder_->failed()) {
        const QString text = recorder_ ? QString::fromStdString(recorder_->failure())
                                       : QString::fromStdString(error);
        recorder_.reset();
        other_.record_status = text;
        Other_changed();
        out_.Error_message(text);
        return;
    }
    other_.recording = true;
    other_.record_status = QStringLiteral("Recording into %1").arg(QFileInfo(path).fileName());
    Other_changed();
}

void TWindowLinks::Record_chunk(std::string_view chunk) {
    // Does nothing while no recording runs.
    if (!recorder_ || recorder_->failed()) return;
    recorder_->Chunk(chunk);
    // The failed recorder is dropped at once, so later chunks skip it.
    if (!recorder_->failed()) return;
    // Told at once; reading goes on without the recording.
    const QString text = QString::fromStdString(recorder_->failure());
    recorder_.reset();
    other_.recording = false;
    other_.record_status = text;
    Other_changed();
    out_.Error_message(text);
}
