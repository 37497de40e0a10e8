/*
 * Looks for a newer program version in a small name=value information file on a server and fetches
 * the files it lists into updates/<version>/ under the working directory. Check fetches the file
 * through Get, caps it at 64 KiB, reads it with Parse_update_info and keeps a newer result in
 * m_newer. Download needs that result and Busy() false: it opens the folder with TDownloadFolder
 * and looks at every target name first. Start_next_file, On_file_data and On_file_finished then
 * fetch the files one at a time, streaming each into a temporary file while hashing it, and give
 * it its name only when size and SHA-256 match. Finish_check and Finish_download emit their
 * results through queued calls.
 */
#include "app/telvane/update_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslError>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Checked while the reply arrives and again in Parse_update_info.
constexpr qint64 kMax_info_size = 64 * 1024;
constexpr int kMax_versions_parts = 8;
// Nine digits keep each part below 10^9, so toULongLong in Version_parts cannot overflow.
constexpr int kMax_version_digits = 9;
constexpr int kMax_files = 99;
constexpr int kMax_redirects = 5;
// Ten digits reach at most 9,999,999,999, which fits qint64; the 1 GiB limit is checked after
// conversion.
constexpr int kMax_size_digits = 10;
// Size of each read from a file reply into m_chunk.
constexpr qsizetype kChunk_size = 64 * 1024;

// Without TELVANE_VERSION the version is empty, which Valid_version refuses, so On_info_finished
// reports it after the information has been read.
QString Program_version() {
#ifdef TELVANE_VERSION
    return QStringLiteral(TELVANE_VERSION);
#else
    return {};
#endif
}

bool Is_local_host(const QUrl& url) {
    const QString host = url.host();
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return address == QHostAddress(QHostAddress::LocalHost) ||
           address == QHostAddress(QHostAddress::LocalHostIPv6);
}

// A part that is not a number reads as 0; callers use this only on versions that passed
// Valid_version.
QList<qulonglong> Version_parts(const QString& version) {
    QList<qulonglong> parts;
    for (const QString& p : version.split(u'.')) parts << p.toULongLong();
    return parts;
}

}  // namespace

// --- The information file -------------------------------------------------------

bool Valid_version(const QString& version) {
    // 1 to 8 parts of 1 to 9 decimal digits each: "1.2.3" passes; "1..2", "1.2.", "v1" and the
    // empty string (one empty part) fail.
    const QStringList parts = version.split(u'.');
    if (parts.size() > kMax_versions_parts) return false;
    for (const QString& p : parts) {
        if (p.isEmpty() || p.size() > kMax_version_digits) return false;
        for (QChar c : p)
            if (c < u'0' || c > u'9') return false;
    }
    return true;
}

// Missing parts count as 0, so "1.2" equals "1.2.0", and leading zeros do not matter ("1.02"
// equals "1.2"). The result is -1, 0 or 1.
int Compare_versions(const QString& a, const QString& b) {
    const QList<qulonglong> pa = Version_parts(a);
    const QList<qulonglong> pb = Version_parts(b);
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const qulonglong x = i < pa.size() ? pa[i] : 0;
        const qulonglong y = i < pb.size() ? pb[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// Only ASCII letters, digits and . _ - +, with no leading dot and no "..". A name has no slash,
// "?" or "#", so resolving it against the information address only replaces the last path segment.
// The leading-dot rule also keeps it apart from the temporary names of Open_temp.
bool Valid_update_file_name(const QString& name) {
    if (name.isEmpty() || name.size() > 255) return false;
    if (name.startsWith(u'.') || name.contains(QStringLiteral(".."))) return false;
    for (QChar c : name) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                        (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-' ||
                        c == u'+';
        if (!ok) return false;
    }
    return true;
}

// https goes anywhere, plain http only to this machine, and any other scheme is refused. *why is
// written only on refusal, and user information is removed from the address it shows.
bool Update_url_allowed(const QUrl& url, QString* why) {
    auto refuse = [&](const QString& text) {
        if (why) *why = text;
        return false;
    };
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return refuse(QStringLiteral("\"%1\" is not a complete address")
                          .arg(url.toString(QUrl::RemoveUserInfo)));
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("https")) return true;
    if (scheme == QStringLiteral("http")) {
        if (Is_local_host(url)) return true;
        return refuse(QStringLiteral("an address on another machine must use https"));
    }
    return refuse(QStringLiteral("only https addresses are used"));
}

bool Update_redirect_allowed(const QUrl& first, const QUrl& to, QString* why) {
    if (!Update_url_allowed(to, why)) return false;
    // The target passes the same rule, and a plain http target is also refused unless the first
    // request went to this machine. Because the lambda in Get passes the first address, every hop
    // is judged against it, not against the hop before.
    if (to.scheme().toLower() == QStringLiteral("http") && !Is_local_host(first)) {
        if (why)
            *why = QStringLiteral(
                "plain http on this machine is followed only from an address on this machine");
        return false;
    }
    return true;
}

// Reads the information file strictly. Any odd line fails the whole file, never just that line.
// *error is set only on failure.
std::optional<TUpdateInfo> Parse_update_info(const QByteArray& text, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return std::nullopt;
    };
    // Checked before any splitting, so a huge answer is not scanned.
    if (text.size() > kMax_info_size) return fail(QStringLiteral("it is larger than 64 KiB"));
    QHash<QString, QString> values;
    QStringList names_given;  // as written, in the order of the lines
    // Splitting on LF and dropping one CR before it accepts CR LF and LF; a lone CR is a control
    // byte and fails below.
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r')) line.chop(1);
        for (char c : line) {
            const auto u = static_cast<unsigned char>(c);
            // Only printable ASCII and tab pass, so fromLatin1 below reads the bytes as plain
            // ASCII.
            if (u >= 0x80 || (u < 0x20 && c != '\t'))
                return fail(
                    QStringLiteral("line %1 holds a character that is not plain text").arg(i + 1));
        }
        const QString s = QString::fromLatin1(line).trimmed();
        if (s.isEmpty() || s.startsWith(u'#') || s.startsWith(u';')) continue;
        const qsizetype eq = s.indexOf(u'=');
        // eq is -1 without an "=" and 0 for an empty name such as "=x"; both fail.
        if (eq <= 0)
            return fail(QStringLiteral("line %1 is not of the form name=value").arg(i + 1));
        // Names are looked up in lower case; names_given keeps the spelling for the messages
        // below.
        const QString name = s.left(eq).trimmed().toLower();
        if (values.contains(name))
            return fail(QStringLiteral("\"%1\" is given twice").arg(s.left(eq).trimmed()));
        values.insert(name, s.mid(eq + 1).trimmed());
        names_given << s.left(eq).trimmed();
    }

    TUpdateInfo info;
    info.Version = values.value(QStringLiteral("version"));
    if (info.Version.isEmpty()) return fail(QStringLiteral("it names no Version"));
    if (!Valid_version(info.Version))
        return fail(QStringLiteral("the version \"%1\" is not a dotted number").arg(info.Version));

    // File_1, File_2 and on are read until the first one missing, at most 99. Each needs Size_n
    // and SHA256_n of the same number.
    for (int n = 1; n <= kMax_files; ++n) {
        const QString num = QString::number(n);
        const auto file_it = values.constFind(QStringLiteral("file_") + num);
        if (file_it == values.cend()) break;
        TUpdateFile f;
        f.Name = *file_it;
        if (!Valid_update_file_name(f.Name))
            return fail(QStringLiteral("File_%1 \"%2\" is not a plain file name").arg(num, f.Name));
        // Names equal apart from letter case count as the same file, e.g. "a.zip" and "A.ZIP".
        for (const auto& other : std::as_const(info.Files))
            if (other.Name.compare(f.Name, Qt::CaseInsensitive) == 0)
                return fail(QStringLiteral("the file \"%1\" is listed twice").arg(f.Name));

        const QString size_text = values.value(QStringLiteral("size_") + num);
        // 1 to 10 decimal digits, without sign or blanks inside; the 1 GiB limit follows.
        bool size_ok = !size_text.isEmpty() && size_text.size() <= kMax_size_digits;
        for (QChar c : size_text) size_ok = size_ok && c >= u'0' && c <= u'9';
        if (!size_ok)
            return fail(QStringLiteral("Size_%1 is missing or not a number of bytes").arg(num));
        f.Size = size_text.toLongLong();
        if (f.Size > kMax_update_file_size)
            return fail(QStringLiteral("Size_%1 is %2 bytes, more than the 1 GiB (%3 bytes) an "
                                       "update file may have")
                            .arg(num)
                            .arg(f.Size)
                            .arg(kMax_update_file_size));

        const QString hash_text = values.value(QStringLiteral("sha256_") + num);
        // Exactly 64 hexadecimal digits in either case, stored as the 32 raw bytes that
        // QCryptographicHash::result gives.
        bool hash_ok = hash_text.size() == 64;
        for (QChar c : hash_text)
            hash_ok = hash_ok && ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') ||
                                  (c >= u'A' && c <= u'F'));
        if (!hash_ok)
            return fail(
                QStringLiteral("SHA256_%1 is missing or not 64 hexadecimal digits").arg(num));
        f.Sha256 = QByteArray::fromHex(hash_text.toLatin1());
        info.Files << f;
    }
    if (info.Files.isEmpty()) return fail(QStringLiteral("it lists no file (File_1 is missing)"));

    // A numbered name the list did not reach would be passed over without a
    // word: a gap, a leading zero or a number above the largest.
    static const QRegularExpression numbered(QStringLiteral("^(file|size|sha256)_([0-9]+)$"),
                                             QRegularExpression::CaseInsensitiveOption);
    // Each numbered name must fall within the list read. With File_1 and File_3, the list stops at
    // 1, so File_3 (3 > 1) fails with the second message, and so does Size_2. "Size_01" and
    // "File_0" fail for the leading zero. "File_100", or digits too long for toInt, fail with the
    // first message.
    for (const QString& name : std::as_const(names_given)) {
        const QRegularExpressionMatch m = numbered.match(name);
        if (!m.hasMatch()) continue;
        const QString digits = m.captured(2);
        bool ok = false;
        const int n = digits.toInt(&ok);
        if (ok && !digits.startsWith(u'0') && n <= info.Files.size()) continue;
        if (!ok || n > kMax_files)
            return fail(QStringLiteral("%1 is not read: at most %2 files are listed (File_1 to "
                                       "File_%2)")
                            .arg(name)
                            .arg(kMax_files));
        return fail(QStringLiteral("%1 is not read: the files listed are File_1 to File_%2, "
                                   "numbered from 1 on without a gap or leading zero")
                        .arg(name)
                        .arg(info.Files.size()));
    }
    return info;
}

// --- Dialog texts ----------------------------------------------------------------

namespace {

// The caption, the text and a single Ok button.
TUpdateMessage Message_with_ok(const QString& html) {
    return {QString::fromLatin1(kUpdate_caption),
            html,
            {{QString::fromLatin1(kUpdate_button_ok), TUpdateAnswer::Ok}}};
}

// Headline in bold red, details below. Both are HTML-escaped, so text from a server inside the
// error shows as text.
QString Failure_html(const QString& headline, const QString& details) {
    return QStringLiteral("<p><b><FONT color=\"#FF0000\">%1</FONT></b></p><p>%2</p><p></p><p></p>")
        .arg(headline.toHtmlEscaped(), details.toHtmlEscaped());
}

}  // namespace

TUpdateMessage Update_check_message(const TUpdateCheckResult& result) {
    // Newer_version asks Yes or No; Up_to_date and Failed get Ok. Failed, and any value outside
    // the enum, fall through to the failure text with result.Error.
    switch (result.Outcome) {
        case TUpdateOutcome::Newer_version:
            return {QString::fromLatin1(kUpdate_caption),
                    QString::fromLatin1(kUpdate_newer_text),
                    {{QString::fromLatin1(kUpdate_button_yes), TUpdateAnswer::Yes},
                     {QString::fromLatin1(kUpdate_button_no), TUpdateAnswer::No}}};
        case TUpdateOutcome::Up_to_date:
            return Message_with_ok(QString::fromLatin1(kUpdate_up_to_date_text));
        case TUpdateOutcome::Failed:
            break;
    }
    return Message_with_ok(
        Failure_html(QStringLiteral("The check for updates failed."), result.Error));
}

// The folder is shown with the platform's separators and escaped like the version.
TUpdateMessage Update_download_message(const TUpdateDownloadResult& result) {
    if (!result.Ok)
        return Message_with_ok(
            Failure_html(QStringLiteral("The download of the update failed."), result.Error));
    return Message_with_ok(
        QStringLiteral("<p>The update files of version %1 are downloaded and verified.</p>"
                       "<p>They are in the folder <b>%2</b></p>"
                       "<p>Nothing has been installed or started: install the new version from "
                       "there when it suits you.</p><p></p><p></p>")
            .arg(result.Version.toHtmlEscaped(),
                 QDir::toNativeSeparators(result.Folder).toHtmlEscaped()));
}

// --- The folder of a download ----------------------------------------------------

namespace {

// Owns one POSIX file descriptor, -1 meaning none. Reset and the destructor close it, and Release
// hands it over without closing it. It is not copyable, so each descriptor is closed at most once
// here.
class TFd {
  public:
    TFd() = default;
    explicit TFd(int fd) : m_fd(fd) {}
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd() { Reset(); }
    int Get() const { return m_fd; }
    int Release() { return std::exchange(m_fd, -1); }
    void Reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

  private:
    int m_fd = -1;
};

// Takes errno by value; callers pass errno straight in, before any other call can change it.
QString Errno_text(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

// updates/<version>/ opened step by step, never through a symbolic link, and
// the temporary file of the file being fetched, inside it.
struct TDownloadFolder {
    TFd base;  // the working directory
    // "updates", opened relative to base.
    TFd updates;
    // updates/<version>, opened relative to updates; it is the folder for every other *at call.
    TFd version;
    // Kept so Discard can remove the version folder by name.
    QByteArray version_name;
    // These flags are set only when this object made the folder. Discard removes only such
    // folders, and rmdir succeeds only on an empty one.
    bool made_updates = false;
    bool made_version = false;
    TFd temp;
    // Empty whenever no temporary file of ours exists, so Remove_temp never unlinks anything else.
    QByteArray temp_name;

    // After a success Finish_download clears the made flags first, so this keeps the folders and
    // the files in them.
    ~TDownloadFolder() { Discard(); }

    // Opens the folder `name` in `parent`, making it when missing. A symbolic
    // link or anything else than a folder there is refused.
    static bool Open_folder(int parent, const QByteArray& name, const QString& shown, TFd* fd,
                            bool* made, QString* error) {
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW looks at the name itself, so a link is seen as a link. Only ENOENT
        // leads to making the folder; the process umask trims the 0777 mode.
        if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                *error = QStringLiteral("%1 cannot be read: %2").arg(shown, Errno_text(errno));
                return false;
            }
            if (::mkdirat(parent, name.constData(), 0777) != 0) {
                *error = QStringLiteral("%1 cannot be made: %2").arg(shown, Errno_text(errno));
                return false;
            }
            *made = true;
        } else if (S_ISLNK(st.st_mode)) {
            *error = QStringLiteral(
                         "%1 is a symbolic link; update files are not written "
                         "through a link")
                         .arg(shown);
            return false;
        } else if (!S_ISDIR(st.st_mode)) {
            *error = QStringLiteral("%1 is not a folder").arg(shown);
            return false;
        }
        // O_NOFOLLOW and O_DIRECTORY check again at opening time. A link put there after the
        // fstatat above gives ELOOP instead of being followed.
        fd->Reset(
            ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd->Get() < 0) {
            *error = errno == ELOOP
                         ? QStringLiteral(
                               "%1 is a symbolic link; update files are not "
                               "written through a link")
                               .arg(shown)
                         : QStringLiteral("%1 cannot be opened: %2").arg(shown, Errno_text(errno));
            return false;
        }
        return true;
    }

    bool Open(const QString& working_dir, const QString& version_text, QString* error) {
        // The working directory itself is opened following links; only the two levels below it are
        // checked.
        base.Reset(
            ::open(QFile::encodeName(working_dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (base.Get() < 0) {
            *error = QStringLiteral("the working directory %1 cannot be opened: %2")
                         .arg(QDir::toNativeSeparators(working_dir), Errno_text(errno));
            return false;
        }
        // The version passed Valid_version in Parse_update_info, so it holds only digits and dots
        // and names a single folder.
        version_name = QFile::encodeName(version_text);
        // The && keeps the version folder from being tried when "updates" could not be opened.
        return Open_folder(base.Get(), "updates", QStringLiteral("\"updates\""), &updates,
                           &made_updates, error) &&
               Open_folder(updates.Get(), version_name,
                           QStringLiteral("\"updates/%1\"").arg(version_text), &version,
                           &made_version, error);
    }

    // Nothing but a regular file (or nothing) may be at `name`.
    bool Name_free(const QString& name, QString* error) const {
        struct stat st {};
        // A missing name is free. An existing regular file is replaced by the rename in Commit,
        // while a link or any other kind of entry is refused.
        if (::fstatat(version.Get(), QFile::encodeName(name).constData(), &st,
                      AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return true;
            *error = QStringLiteral("%1 cannot be read: %2").arg(name, Errno_text(errno));
            return false;
        }
        if (S_ISLNK(st.st_mode)) {
            *error = QStringLiteral(
                         "%1 in the update folder is a symbolic link; update files are "
                         "not written through a link")
                         .arg(name);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            *error = QStringLiteral("%1 in the update folder is not a regular file").arg(name);
            return false;
        }
        return true;
    }

    bool Open_temp(const QString& name, QString* error) {
        // Up to 16 tries, each with a random 8-hex-digit suffix, e.g. ".app.zip.part-0a1b2c3d".
        // O_EXCL with O_NOFOLLOW makes creation fail rather than open an existing file or link.
        // Only EEXIST leads to another try.
        for (int attempt = 0; attempt < 16; ++attempt) {
            // A leading "." keeps it apart from every update file name.
            temp_name = QFile::encodeName(
                QStringLiteral(".%1.part-%2")
                    .arg(name)
                    .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0')));
            temp.Reset(::openat(version.Get(), temp_name.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (temp.Get() >= 0) return true;
            if (errno != EEXIST) break;
        }
        *error = QStringLiteral("a temporary file for %1 cannot be made: %2")
                     .arg(name, Errno_text(errno));
        // Cleared so that Remove_temp or Discard never unlinks a name this call did not create.
        temp_name.clear();
        return false;
    }

    bool Write(const char* data, qint64 size, QString* error) {
        // Partial writes go on from where they stopped, and EINTR repeats the call. A write of 0
        // bytes is reported as ENOSPC.
        while (size > 0) {
            const ssize_t n = ::write(temp.Get(), data, size_t(size));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                *error = QStringLiteral("the temporary file cannot be written: %1")
                             .arg(Errno_text(n < 0 ? errno : ENOSPC));
                return false;
            }
            data += n;
            size -= n;
        }
        return true;
    }

    // Gives the temporary file its name.
    bool Commit(const QString& name, QString* error) {
        // Released so the descriptor is closed here exactly once and its close error is seen. The
        // first error of fsync and close is the one kept. fsync comes before the rename, so the
        // data is on disk before the name appears.
        const int fd = temp.Release();
        int failure = ::fsync(fd) == 0 ? 0 : errno;
        if (::close(fd) != 0 && failure == 0) failure = errno;
        if (failure != 0) {
            *error = QStringLiteral("it cannot be written: %1").arg(Errno_text(failure));
            // temp is already -1 after Release, so Remove_temp only unlinks the name.
            Remove_temp();
            return false;
        }
        // Looked at again right before the rename, since the name may have changed since Download
        // looked at it.
        if (!Name_free(name, error)) {
            Remove_temp();
            return false;
        }
        // Both names are in the same folder, so an existing regular file of that name is replaced
        // in one step.
        if (::renameat(version.Get(), temp_name.constData(), version.Get(),
                       QFile::encodeName(name).constData()) != 0) {
            *error = QStringLiteral("it cannot be given its name: %1").arg(Errno_text(errno));
            Remove_temp();
            return false;
        }
        // From here on the file is the update file, so Remove_temp and Discard leave it.
        temp_name.clear();
        return true;
    }

    void Remove_temp() {
        temp.Reset();
        if (!temp_name.isEmpty() && version.Get() >= 0)
            ::unlinkat(version.Get(), temp_name.constData(), 0);
        temp_name.clear();
    }

    // After a failure: the temporary file goes, and the folders this
    // download made go when they are empty.
    void Discard() {
        // The temporary file goes first, then the version folder, then "updates". A file already
        // given its name earlier in this download keeps its folder from being removed, so it
        // stays, and so do its folders.
        Remove_temp();
        if (made_version && updates.Get() >= 0)
            ::unlinkat(updates.Get(), version_name.constData(), AT_REMOVEDIR);
        if (made_updates && base.Get() >= 0) ::unlinkat(base.Get(), "updates", AT_REMOVEDIR);
        made_version = made_updates = false;
    }
};

// --- The check and the download -------------------------------------------------

TUpdateCheck::TUpdateCheck(QObject* parent)
    : QObject(parent), m_current_version(Program_version()) {}

TUpdateCheck::~TUpdateCheck() {
    // Disconnected before abort, so the finished signal that abort raises does not reach
    // On_info_finished or On_file_finished during destruction.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply;
        m_reply = nullptr;
    }
    // A download still running leaves nothing behind (m_folder's destructor).
}

QNetworkReply* TUpdateCheck::Get(const QUrl& url) {
    // Made on first use and owned by this object; the proxy is set again for every request.
    if (!m_nam) m_nam = new QNetworkAccessManager(this);
    // A proxy of the environment must not see a request meant for this machine.
    m_nam->setProxy(Is_local_host(url) ? QNetworkProxy(QNetworkProxy::NoProxy)
                                       : QNetworkProxy(QNetworkProxy::DefaultProxy));
    QNetworkRequest request(url);
    // With user-verified redirects each hop waits for redirectAllowed from the lambda below. At
    // most kMax_redirects hops are followed, and the cache is bypassed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMax_redirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(m_timeout_ms);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("telvane/%1").arg(m_current_version));
    // Cleared for each request, so an abort reason or TLS errors of an earlier request are not
    // blamed on this one.
    m_abort_reason.clear();
    m_ssl_errors.clear();
    QNetworkReply* reply = m_nam->get(request);
    // Data waits in memory only until this much has come; the rest stays in
    // the network until it is read.
    reply->setReadBufferSize(kUpdate_read_buffer_size);
    // Captures the first address, so Update_redirect_allowed judges every hop against it.
    connect(reply, &QNetworkReply::redirected, this, [this, reply, url](const QUrl& to) {
        QString why;
        if (Update_redirect_allowed(url, to, &why)) {
            emit reply->redirectAllowed();
            return;
        }
        m_abort_reason = QStringLiteral("the server redirected to %1, which is refused: %2")
                             .arg(to.toString(QUrl::RemoveUserInfo), why);
        reply->abort();
    });
    // The errors are only collected and never ignored, so the handshake fails and Reply_error
    // reports this list.
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
        for (const auto& e : errors) m_ssl_errors << e.errorString();
    });
    return reply;
}

QString TUpdateCheck::Reply_error(QNetworkReply* reply) const {
    // Order matters: an abort reason set here, including "stopped" from Abort, wins over Qt's
    // OperationCanceledError, which otherwise means the transfer timeout ran out.
    if (!m_abort_reason.isEmpty()) return m_abort_reason;
    if (!m_ssl_errors.isEmpty() || reply->error() == QNetworkReply::SslHandshakeFailedError) {
        QString text = QStringLiteral("the secure (TLS) connection failed");
        if (!m_ssl_errors.isEmpty())
            text += QStringLiteral(": ") + m_ssl_errors.join(QStringLiteral("; "));
        else
            text += QStringLiteral(": ") + reply->errorString();
        return text;
    }
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return QStringLiteral("the server did not answer within %1 s").arg(m_timeout_ms / 1000.0);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // e.g. "the server answered 404 Not Found".
    if (status >= 300) {
        return QStringLiteral("the server answered %1 %2")
            .arg(status)
            .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    }
    return reply->errorString();
}

bool TUpdateCheck::Check() {
    // Returns false only when busy. A missing or refused address still returns true and is
    // reported through Check_finished, like every other outcome.
    if (Busy()) return false;
    // Cleared first, so Download cannot use the result of an earlier check.
    m_newer.reset();
    TUpdateCheckResult result;
    result.Current_version = m_current_version;
    if (m_url_text.isEmpty()) {
        const QString file = QDir(m_working_dir.isEmpty() ? QDir::currentPath() : m_working_dir)
                                 .absoluteFilePath(QStringLiteral("KVQ_config.ini"));
        result.Error = QStringLiteral(
                           "No update address is set. Add a line Update_URL= with the https "
                           "address of the update information file to %1.")
                           .arg(QDir::toNativeSeparators(file));
        Finish_check(result);
        return true;
    }
    // StrictMode makes a malformed address invalid, which Update_url_allowed then refuses.
    m_info_url = QUrl(m_url_text, QUrl::StrictMode);
    QString why;
    if (!Update_url_allowed(m_info_url, &why)) {
        result.Error =
            QStringLiteral("The update address %1 is not used: %2.").arg(m_url_text, why);
        Finish_check(result);
        return true;
    }
    m_info_data.clear();
    m_reply = Get(m_info_url);
    // Collected as it comes; going over the limit aborts, and the reason set here is what
    // On_info_finished reports.
    connect(m_reply, &QNetworkReply::readyRead, this, [this] {
        m_info_data += m_reply->readAll();
        if (m_info_data.size() > kMax_info_size) {
            m_abort_reason = QStringLiteral("the information file is larger than 64 KiB");
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::finished, this, &TUpdateCheck::On_info_finished);
    return true;
}

void TUpdateCheck::Finish_check(TUpdateCheckResult result) {
    // m_pending stays true until the queued call runs. The signal is therefore never emitted
    // inside Check or the reply's handler, only later from the event loop.
    m_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this, result] {
            m_pending = false;
            emit Check_finished(result);
        },
        Qt::QueuedConnection);
}

void TUpdateCheck::On_info_finished() {
    // m_reply is cleared before anything else; deleteLater keeps the reply readable for the rest
    // of this function.
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    TUpdateCheckResult result;
    result.Current_version = m_current_version;
    const QString where = m_info_url.toString(QUrl::RemoveUserInfo);
    if (reply->error() != QNetworkReply::NoError || !m_abort_reason.isEmpty()) {
        result.Error = QStringLiteral("The update information could not be fetched from %1: %2.")
                           .arg(where, Reply_error(reply));
        Finish_check(result);
        return;
    }
    // Bytes not yet taken by readyRead; Parse_update_info's own size check covers them.
    m_info_data += reply->readAll();
    QString why;
    auto info = Parse_update_info(m_info_data, &why);
    if (!info) {
        result.Error =
            QStringLiteral("The update information from %1 cannot be read: %2.").arg(where, why);
        Finish_check(result);
        return;
    }
    if (!Valid_version(m_current_version)) {
        result.Error = QStringLiteral("The program's own version \"%1\" is not a dotted number.")
                           .arg(m_current_version);
        Finish_check(result);
        return;
    }
    result.Info = *info;
    // Only a strictly higher version counts as newer; an equal or older one is Up_to_date.
    // result.Info is copied before m_newer takes the parsed value.
    if (Compare_versions(info->Version, m_current_version) > 0) {
        result.Outcome = TUpdateOutcome::Newer_version;
        m_newer = std::move(*info);
    } else {
        result.Outcome = TUpdateOutcome::Up_to_date;
    }
    Finish_check(result);
}

bool TUpdateCheck::Download() {
    // False when busy or when the last Check found no newer version.
    if (Busy() || !m_newer) return false;
    m_download = TUpdateDownloadResult{};
    m_download.Version = m_newer->Version;
    const QString base =
        QDir(m_working_dir.isEmpty() ? QDir::currentPath() : m_working_dir).absolutePath();
    // For the message; replaced below by the real path once the folder exists.
    m_download.Folder =
        QDir::cleanPath(QDir(base).absoluteFilePath(QStringLiteral("updates/") + m_newer->Version));
    m_total_bytes = 0;
    // At most 99 files of at most 1 GiB each, so the sum fits qint64.
    for (const auto& f : std::as_const(m_newer->Files)) m_total_bytes += f.Size;
    m_done_bytes = 0;
    m_file_index = 0;
    m_folder = std::make_unique<TDownloadFolder>();
    QString why;
    bool ready = m_folder->Open(base, m_newer->Version, &why);
    // Every name is looked at before anything is fetched.
    for (qsizetype i = 0; ready && i < m_newer->Files.size(); ++i)
        ready = m_folder->Name_free(m_newer->Files[i].Name, &why);
    if (!ready) {
        Finish_download(false, QStringLiteral("Nothing is downloaded: %1.").arg(why));
        return true;
    }
    // The folder as it really is, whatever links lead to the working directory.
    const QString real = QFileInfo(m_download.Folder).canonicalFilePath();
    if (!real.isEmpty()) m_download.Folder = real;
    Start_next_file();
    return true;
}

void TUpdateCheck::Start_next_file() {
    // Files are fetched one after another; reaching the end of the list is the success case.
    if (m_file_index >= m_newer->Files.size()) {
        Finish_download(true, {});
        return;
    }
    const TUpdateFile& f = m_newer->Files[m_file_index];
    const QUrl url = m_info_url.resolved(QUrl(f.Name));
    QString why;
    if (!Update_url_allowed(url, &why)) {
        Finish_download(false, QStringLiteral("%1 is not fetched: %2.").arg(f.Name, why));
        return;
    }
    if (!m_folder->Open_temp(f.Name, &why)) {
        Finish_download(false, QStringLiteral("%1: %2.").arg(f.Name, why));
        return;
    }
    // A fresh hash and counter for each file; m_chunk is the buffer for the reads.
    m_hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    m_file_received = 0;
    m_chunk.resize(kChunk_size);
    m_reply = Get(url);
    connect(m_reply, &QNetworkReply::readyRead, this, &TUpdateCheck::On_file_data);
    connect(m_reply, &QNetworkReply::finished, this, &TUpdateCheck::On_file_finished);
}

void TUpdateCheck::On_file_data() {
    // Once an abort reason is set, data still arriving before the abort finishes is dropped.
    if (!m_reply || !m_folder || !m_abort_reason.isEmpty()) return;
    const qint64 before = m_file_received;
    while (m_reply->bytesAvailable() > 0) {
        const qint64 n = m_reply->read(m_chunk.data(), m_chunk.size());
        if (n <= 0) break;
        if (!Write_file_data(m_chunk.constData(), n)) {
            m_reply->abort();
            return;
        }
    }
    // Progress counts the bytes of finished files plus this file's bytes, and is emitted only when
    // bytes arrived.
    if (m_file_received != before)
        emit Download_progress(m_done_bytes + m_file_received, m_total_bytes);
}

bool TUpdateCheck::Write_file_data(const char* data, qint64 size) {
    const TUpdateFile& f = m_newer->Files[m_file_index];
    // Checked before writing, so the temporary file never grows past the declared size: with Size
    // 100, 90 bytes received and a chunk of 20, the download stops.
    if (m_file_received + size > f.Size) {
        m_abort_reason =
            QStringLiteral("it is larger than the %1 bytes the information file gives").arg(f.Size);
        return false;
    }
    QString why;
    if (!m_folder->Write(data, size, &why)) {
        m_abort_reason = why;
        return false;
    }
    m_hash->addData(QByteArrayView(data, size));
    m_file_received += size;
    return true;
}

void TUpdateCheck::On_file_finished() {
    // Drains data still buffered after the last readyRead, but only when the reply succeeded.
    if (m_reply->error() == QNetworkReply::NoError) On_file_data();  // what is left
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    // m_file_index changes only after a successful Commit, so f is still the file this reply was
    // for.
    const TUpdateFile& f = m_newer->Files[m_file_index];
    auto fail = [&](const QString& why) {
        Finish_download(false, QStringLiteral("%1: %2.").arg(f.Name, why));
    };
    // Any failure goes to Finish_download, whose Discard removes the temporary file.
    if (reply->error() != QNetworkReply::NoError || !m_abort_reason.isEmpty())
        return fail(QStringLiteral("the download failed: ") + Reply_error(reply));
    if (m_file_received != f.Size)
        return fail(QStringLiteral("%1 bytes arrived where the information file gives %2; the "
                                   "file has been deleted")
                        .arg(m_file_received)
                        .arg(f.Size));
    if (m_hash->result() != f.Sha256)
        return fail(
            QStringLiteral("its SHA-256 checksum does not match the information file; the "
                           "file has been deleted"));
    QString why;
    // Commit removes the temporary file itself when it fails.
    if (!m_folder->Commit(f.Name, &why)) return fail(why);
    m_download.Kept_files << f.Name;
    m_done_bytes += f.Size;
    ++m_file_index;
    Start_next_file();
}

void TUpdateCheck::Finish_download(bool ok, const QString& error) {
    // A failure takes the temporary file and the empty folders this download
    // made with it.
    if (m_folder && !ok) m_folder->Discard();
    if (m_folder && ok) m_folder->made_updates = m_folder->made_version = false;
    m_folder.reset();
    m_hash.reset();
    m_chunk = QByteArray();
    m_download.Ok = ok;
    m_download.Error = error;
    m_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this, result = m_download] {
            m_pending = false;
            emit Download_finished(result);
        },
        Qt::QueuedConnection);
}

void TUpdateCheck::Abort() {
    // Has an effect only while a request runs. The reason "stopped" makes the finished handler
    // report the request as failed.
    if (!m_reply) return;
    m_abort_reason = QStringLiteral("stopped");
    m_reply->abort();
}
