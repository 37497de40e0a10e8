// The check for a newer version of the program and the download of its files.
//
// The address of the update information file is the setting Update_URL of
// "KVQ_config.ini"; there is no built-in address, and while it is unset no
// server is asked anything. The address must be https; plain http is taken
// only from this machine (127.0.0.1, ::1, localhost), for tests. A redirect
// must be allowed by the same rule, and may lead to plain http on this
// machine only when the address asked first was on this machine too.
//
// Update information file: plain ASCII text, name=value lines (LF or CR LF),
// at most 64 KiB. Names are matched in any letter case; blanks around names
// and values are ignored; empty lines and lines starting with "#" or ";" are
// comments; names the program does not know are skipped, so later versions
// may add some. A name given twice makes the file unreadable.
//
//   Version=21.3.1.32                  newest version, dotted numbers
//   File_1=telvane-21.3.1.32.tar.gz    the update files, numbered from 1 on
//   Size_1=1843200                     size in bytes, at most 1 GiB
//   SHA256_1=9f86d081884c7d65...       SHA-256 of the file, 64 hex digits
//   File_2=KVQ_SW2_R6_Whats_new.txt
//   Size_2=2048
//   SHA256_2=...
//
// At least one and at most 99 files are listed; the numbers run on without a
// gap (the first missing File_N ends the list) and each file needs its Size_N
// and SHA256_N. A File_N, Size_N or SHA256_N that belongs to no file of the
// list (after a gap, File_100 and up) makes the file unreadable rather than
// being passed over. No two files may have the same name. A file name is a
// plain name: letters, digits, ".", "_", "-" and "+", not starting with "."
// and without "..", so it can never reach outside its folder. Each file is
// fetched from the address of the information file with its last part
// replaced by the name.
//
// Versions compare as dotted numbers, part by part ("21.3.1.31" < "21.3.1.32"
// < "21.10"; missing parts count as 0).
//
// Downloaded files go into updates/<version>/ of the working directory.
// Neither "updates", nor the version folder, nor any of the file names may be
// a symbolic link (nor anything else than a folder or a regular file): the
// download is then refused before anything is fetched, and nothing is written
// through a link. Each file is streamed into a temporary file inside the
// version folder (memory stays flat whatever the size) and gets its name only
// when its size and SHA-256 equal those of the information file; a file that
// does not match is deleted. A failed download removes the folders it made
// when they are left empty. Nothing downloaded is ever run or installed by the
// program, and no log file is written.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QCryptographicHash;
struct TDownloadFolder;

// The largest update file taken (1 GiB); a larger Size_N makes the
// information file unreadable, so nothing of it is fetched.
inline constexpr qint64 kMax_update_file_size = qint64(1) << 30;
// At most this much of a transfer waits in memory to be written.
inline constexpr qint64 kUpdate_read_buffer_size = qint64(1) << 20;

// --- Texts of the message dialog ------------------------------------------------

inline constexpr char kUpdate_caption[] = "KVQ-SW2-R6 \"Telvane\" application";
inline constexpr char kUpdate_newer_text[] =
    "<p><b><FONT color=\"#008800\">GOOD NEWS !</FONT></b> A new version of the Application is "
    "available </p><p></p><p>Do you want to download the update files now?</p><p></p><p></p>";
inline constexpr char kUpdate_up_to_date_text[] =
    "<p>Your application is up to date</p><p>No newer version found.</p><p></p><p></p>";
inline constexpr char kUpdate_button_yes[] = "Yes - Download";
inline constexpr char kUpdate_button_no[] = "No - another time";
inline constexpr char kUpdate_button_ok[] = "OK";

enum class TUpdateAnswer { Ok, Yes, No };

struct TUpdateMessageButton {
    QString Caption;
    TUpdateAnswer Result;
};

// One showing of the shared message dialog: caption, HTML text, buttons.
struct TUpdateMessage {
    QString Caption;
    QString Html;
    QList<TUpdateMessageButton> Buttons;
};

// --- The information file -------------------------------------------------------

struct TUpdateFile {
    QString Name;
    qint64 Size = 0;
    QByteArray Sha256;  // 32 bytes
};

struct TUpdateInfo {
    QString Version;
    QList<TUpdateFile> Files;
};

// The information file's content, or nullopt with *error saying what is wrong.
std::optional<TUpdateInfo> Parse_update_info(const QByteArray& text, QString* error);

// A version of one to eight dotted numbers of up to nine digits each.
bool Valid_version(const QString& version);
// Negative, zero or positive as a is older than, the same as or newer than b;
// both must be valid versions.
int Compare_versions(const QString& a, const QString& b);

bool Valid_update_file_name(const QString& name);

// https anywhere, http only on this machine. *why says why not.
bool Update_url_allowed(const QUrl& url, QString* why);
// Whether a request for `first` may follow a redirect to `to`: `to` must be
// allowed by itself, and plain http (on this machine) only follows a first
// address on this machine. *why says why not.
bool Update_redirect_allowed(const QUrl& first, const QUrl& to, QString* why);

// --- The check and the download -------------------------------------------------

enum class TUpdateOutcome {
    Newer_version,  // Info holds the newest version and its files
    Up_to_date,     // the server's version is not newer
    Failed,         // Error says what went wrong
};

struct TUpdateCheckResult {
    TUpdateOutcome Outcome = TUpdateOutcome::Failed;
    QString Current_version;
    TUpdateInfo Info;
    QString Error;
};

struct TUpdateDownloadResult {
    bool Ok = false;
    QString Version;
    QString Folder;          // real absolute path of updates/<version>/
    QStringList Kept_files;  // verified and kept, in the order of the information file
    QString Error;           // when not Ok
};

// The dialog after a check: "GOOD NEWS !" with "Yes - Download" and "No -
// another time", "up to date" with "OK", or the failure with "OK".
TUpdateMessage Update_check_message(const TUpdateCheckResult& result);
// The dialog after a download: where the verified files are, or what failed.
TUpdateMessage Update_download_message(const TUpdateDownloadResult& result);

class TUpdateCheck : public QObject {
    Q_OBJECT
  public:
    explicit TUpdateCheck(QObject* parent = nullptr);
    ~TUpdateCheck() override;

    // The setting Update_URL; empty means none.
    void Set_update_URL(const QString& url) { m_url_text = url.trimmed(); }
    // The running program's version; the build's version by default.
    void Set_current_version(const QString& version) { m_current_version = version; }
    // Where updates/<version>/ is made; the current directory when empty.
    void Set_working_directory(const QString& dir) { m_working_dir = dir; }
    // How long a transfer may stall before it counts as failed.
    void Set_timeout(int ms) { m_timeout_ms = ms; }

    bool Busy() const { return m_reply != nullptr || m_pending; }

    // Asks for the information file; Check_finished follows, never within
    // this call. False (and no signal) while a check or download runs.
    bool Check();
    // Downloads the files of the newer version the last check found;
    // Download_progress follows while data arrives, then Download_finished.
    // False (and no signal) when busy or the last check found nothing newer.
    bool Download();
    // Stops a running check or download; it finishes as failed.
    void Abort();

  signals:
    void Check_finished(const TUpdateCheckResult& result);
    void Download_progress(qint64 received, qint64 total);
    void Download_finished(const TUpdateDownloadResult& result);

  private:
    QNetworkReply* Get(const QUrl& url);
    void Finish_check(TUpdateCheckResult result);
    void On_info_finished();
    void Start_next_file();
    void On_file_data();
    void On_file_finished();
    void Finish_download(bool ok, const QString& error);
    bool Write_file_data(const char* data, qint64 size);
    QString Reply_error(QNetworkReply* reply) const;

    QString m_url_text;
    QString m_current_version;
    QString m_working_dir;
    int m_timeout_ms = 30000;

    QNetworkAccessManager* m_nam = nullptr;
    QNetworkReply* m_reply = nullptr;
    bool m_pending = false;  // a result is queued for delivery
    QUrl m_info_url;
    QByteArray m_info_data;
    QString m_abort_reason;    // why this side ended the transfer
    QStringList m_ssl_errors;  // of the running transfer

    std::optional<TUpdateInfo> m_newer;  // what the last check found
    TUpdateDownloadResult m_download;
    qsizetype m_file_index = 0;
    qint64 m_file_received = 0;
    qint64 m_done_bytes = 0;
    qint64 m_total_bytes = 0;
    std::unique_ptr<TDownloadFolder> m_folder;  // while a download runs
    std::unique_ptr<QCryptographicHash> m_hash;
    QByteArray m_chunk;  // one read from the transfer
};

Q_DECLARE_METATYPE(TUpdateCheckResult)
Q_DECLARE_METATYPE(TUpdateDownloadResult)
