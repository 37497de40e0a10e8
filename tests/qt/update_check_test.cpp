// The update check against a small HTTP server on 127.0.0.1 run inside the
// test: newer and same versions, failures reported as failures, downloads
// kept only when their size and SHA-256 match, never written through a
// symbolic link, and streamed to the disk with flat memory.
#include "app/telvane/update_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <thread>

namespace {

// One canned answer. Extra_headers is placed into the reply as it stands, so each header in it
// must end with CR LF.
struct TResponse {
    int Status = 200;
    QByteArray Body;
    QByteArray Extra_headers;
};

// Bodies are generated, hashed and sent in blocks of this size.
constexpr qint64 kBlock = 64 * 1024;

// Block `index` of a generated body: a pattern that differs from block to
// block, so a lost or repeated block changes the checksum.
QByteArray Generated_block(qint64 index) {
    QByteArray b(kBlock, Qt::Uninitialized);
    // The fill pattern depends on the block index, so different blocks hold different bytes.
    for (qint64 i = 0; i < kBlock; ++i) b[i] = char((i * 7 + index * 13) ^ (i >> 8));
    // The first eight bytes are overwritten with the block index, so even blocks whose pattern
    // repeats differ; block 0, for example, starts with eight zero bytes.
    std::memcpy(b.data(), &index, sizeof index);
    return b;
}

// Hashes the same blocks the streaming server sends, with the last one cut to size. For 200000000
// bytes that is 3051 full blocks and one of 49664 bytes, and only one block is ever held at a
// time.
QByteArray Generated_sha256_hex(qint64 size) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qint64 done = 0; done < size; done += kBlock)
        hash.addData(Generated_block(done / kBlock).left(std::min(kBlock, size - done)));
    return hash.result().toHex();
}

// Answers GET requests from a table of paths; every connection gets one
// answer and is closed.
class TTestHttpServer : public QObject {
  public:
    bool Start() {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                // A request can arrive in several pieces, so On_data collects them per socket.
                connect(s, &QTcpSocket::readyRead, this, [this, s] { On_data(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        return m_server.listen(QHostAddress::LocalHost);
    }
    // Builds an address with the port chosen when listening started.
    QString Url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    // insert replaces the answer already routed for the same path.
    void Route(const QByteArray& path, TResponse r) { m_routes.insert(path, r); }
    // Every request path in arrival order; tests count them to prove what was or was not fetched.
    const QList<QByteArray>& Requests() const { return m_requests; }

  private:
    // Waits for the blank line that ends the headers, then takes the second word of the request
    // line as the path; "GET /dl/notes.txt HTTP/1.1" gives "/dl/notes.txt". Unknown paths get 404,
    // and any status other than 200 or 302 is labelled "Not Found".
    void On_data(QTcpSocket* s) {
        QByteArray& buffer = m_buffers[s];
        buffer += s->readAll();
        if (!buffer.contains("\r\n\r\n")) return;
        const QList<QByteArray> first = buffer.left(buffer.indexOf("\r\n")).split(' ');
        const QByteArray path = first.size() > 1 ? first[1] : QByteArray();
        // The collected bytes are dropped before answering, because each connection gets exactly
        // one answer.
        m_buffers.remove(s);
        m_requests << path;
        const TResponse r = m_routes.value(path, TResponse{404, "not here", {}});
        QByteArray out = "HTTP/1.1 " + QByteArray::number(r.Status) +
                         (r.Status == 200   ? " OK"
                          : r.Status == 302 ? " Found"
                                            : " Not Found") +
                         "\r\nContent-Length: " + QByteArray::number(r.Body.size()) +
                         "\r\nConnection: close\r\n" + r.Extra_headers + "\r\n" + r.Body;
        s->write(out);
        // Qt sends any data still waiting to be written before the connection closes.
        s->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QByteArray, TResponse> m_routes;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<QByteArray> m_requests;
};

// Serves, from a thread of its own on 127.0.0.1, an information file for any
// path ending in ".txt" and a generated body of `size` bytes for any other.
// It sends as fast as the connection takes the data, whatever the reader
// does, and holds one block at a time.
class TStreamingServer {
  public:
    // The address is zeroed, so the port is 0 and the system picks one; getsockname then reads the
    // port it chose. Any failed step returns with m_port still 0, so Listening() is false and no
    // thread starts.
    TStreamingServer(QByteArray info, qint64 size) : m_info(std::move(info)), m_size(size) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_listen, 4) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // The thread starts only after the port is known.
        m_thread = std::thread([this] { Serve(); });
    }
    // Serve checks the flag after each 100 ms poll and before each block, so the join waits only
    // for the step in progress.
    ~TStreamingServer() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_listen >= 0) ::close(m_listen);
    }
    bool Listening() const { return m_port != 0; }
    QString Url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }

  private:
    // Loops until every byte has gone out. MSG_NOSIGNAL makes a reader that has closed show up as
    // a failed send instead of raising SIGPIPE.
    static bool Send(int fd, const QByteArray& data) {
        for (qsizetype done = 0; done < data.size();) {
            const ssize_t n =
                ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += n;
        }
        return true;
    }
    // Handles one connection at a time: it reads until the headers end or the peer stops sending,
    // then sends the whole answer and closes.
    void Serve() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            QByteArray request;
            char buffer[4096];
            while (!request.contains("\r\n\r\n")) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, n);
            }
            // The request line of "/big/update.txt" contains ".txt " (the path followed by the
            // space before the HTTP version), so it gets the information file; any other path gets
            // the generated body.
            const bool info = request.left(request.indexOf("\r\n")).contains(".txt ");
            const qint64 length = info ? m_info.size() : m_size;
            bool ok = Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(length) +
                                   "\r\nConnection: close\r\n\r\n");
            if (info) ok = ok && Send(fd, m_info);
            // Stops at the first failed send or when asked to stop; block done / kBlock is the
            // same one Generated_sha256_hex hashed.
            for (qint64 done = 0; !info && ok && done < m_size && !m_stop; done += kBlock)
                ok = Send(fd, Generated_block(done / kBlock).left(std::min(kBlock, m_size - done)));
            ::close(fd);
        }
    }

    const QByteArray m_info;
    const qint64 m_size;
    int m_listen = -1;
    quint16 m_port = 0;
    // Atomic because the destructor writes it on the test's thread while Serve reads it on its own
    // thread.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Lower-case hex, the form written into the information files.
QByteArray Sha256_hex(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Writes a leading '#' line, then Version, then File_N, Size_N and SHA256_N numbered from 1 in
// list order. For {{"telvane.tar.gz", "x"}} that gives File_1=telvane.tar.gz, Size_1=1 and
// SHA256_1 set to the hash of "x".
QByteArray Info(const QByteArray& version, const QList<QPair<QByteArray, QByteArray>>& files) {
    QByteArray text = "# telvane update\r\nVersion=" + version + "\r\n";
    int n = 1;
    for (const auto& [name, content] : files) {
        const QByteArray k = QByteArray::number(n++);
        text += "File_" + k + "=" + name + "\r\nSize_" + k + "=" +
                QByteArray::number(content.size()) + "\r\nSHA256_" + k + "=" + Sha256_hex(content) +
                "\r\n";
    }
    return text;
}

// The version every check runs as; the rows compare the server's version against it.
constexpr char kCurrent[] = "21.3.1.31";

// The process's peak resident memory (VmHWM) in KiB, -1 when unknown.
qint64 Peak_memory_kib() {
    // Parses a line such as "VmHWM:   12345 kB": after the label and the blanks, the first word is
    // the number of KiB.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Starts the peak over from the memory in use now; false when the kernel
// does not allow it.
bool Reset_peak_memory() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// Lists every entry, hidden ones and (through QDir::System) broken symbolic links included, so a
// leftover or dangling entry is not missed.
QStringList Entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                               QDir::NoDotAndDotDot);
}

}  // namespace

// Lets TResponse be used as a QTest data column.
Q_DECLARE_METATYPE(TResponse)

class UpdateCheckTest : public QObject {
    Q_OBJECT

  private:
    // One server for the whole class. Routes pile up across cases, so each case routes paths of
    // its own.
    TTestHttpServer m_server;
    // The working directory used unless a case passes its own.
    QTemporaryDir m_dir;

    // Runs one check and returns its result.
    static std::optional<TUpdateCheckResult> Run_check(TUpdateCheck& u) {
        // The connection belongs to context, so it ends when this function returns. A result that
        // has already arrived right after Check() returns gives nullopt, so the caller's check
        // fails when the signal is not delivered later.
        std::optional<TUpdateCheckResult> result;
        QObject context;
        connect(&u, &TUpdateCheck::Check_finished, &context,
                [&](const TUpdateCheckResult& r) { result = r; });
        if (!u.Check()) return std::nullopt;
        if (result) return std::nullopt;  // must never arrive within Check()
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000)) return std::nullopt;
        return result;
    }

    // Downloads what the last check found and returns the result.
    static std::optional<TUpdateDownloadResult> Run_download(TUpdateCheck& u,
                                                             int timeout_ms = 10000) {
        // An event loop of its own: QTest::qWaitFor sleeps between rounds,
        // which would hold a long transfer back.
        std::optional<TUpdateDownloadResult> done;
        // Returns nullopt when Download() refuses or when nothing arrives before the timeout. If
        // the result came during Download(), the loop is never entered.
        QEventLoop loop;
        connect(&u, &TUpdateCheck::Download_finished, &loop, [&](const TUpdateDownloadResult& d) {
            done = d;
            loop.quit();
        });
        if (!u.Download()) return std::nullopt;
        // Bound to the loop, so the timer goes away with the loop when the function returns.
        QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
        if (!done) loop.exec();
        return done;
    }

    // Every case uses the same current version and timeout; only the address and the working
    // directory differ.
    void Prepare(TUpdateCheck& u, const QString& url, const QString& working_dir = {}) {
        u.Set_update_URL(url);
        u.Set_current_version(QString::fromLatin1(kCurrent));
        u.Set_working_directory(working_dir.isEmpty() ? m_dir.path() : working_dir);
        u.Set_timeout(5000);
    }

    // Counts the recorded request paths that start with prefix.
    qsizetype Requests_of(const QByteArray& prefix) const {
        return std::count_if(m_server.Requests().begin(), m_server.Requests().end(),
                             [&](const QByteArray& r) { return r.startsWith(prefix); });
    }

  private slots:
    // The route for the redirect row's target is set here, and the server must already be
    // listening when check_outcome_data asks for its address.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_server.Start());
        m_server.Route("/redirected/newer.txt",
                       {200, Info("21.3.1.32", {{"telvane.tar.gz", "x"}}), {}});
    }

    void versions_compare_as_dotted_numbers_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("last part") << "21.3.1.32"
                                   << "21.3.1.31" << 1;
        QTest::newRow("number not text") << "21.3.1.9"
                                         << "21.3.1.31" << -1;
        QTest::newRow("minor number") << "21.10"
                                      << "21.3.1.31" << 1;
        QTest::newRow("missing parts are 0") << "21.3"
                                             << "21.3.0.0" << 0;
        QTest::newRow("extra part") << "21.3.1.31.1"
                                    << "21.3.1.31" << 1;
        QTest::newRow("leading zeros") << "21.03"
                                       << "21.3" << 0;
    }
    void versions_compare_as_dotted_numbers() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QVERIFY(Valid_version(a) && Valid_version(b));
        const int c = Compare_versions(a, b);
        // Reduces the result to its sign, then checks that swapping the two versions flips it.
        QCOMPARE((c > 0) - (c < 0), order);
        QCOMPARE(Compare_versions(b, a), -Compare_versions(a, b));
    }

    void invalid_versions_and_file_names() {
        // Refused: empty parts, letters, a prefix, nine parts, a ten-digit number and a minus
        // sign.
        for (const char* v :
             {"", "21.", ".3", "21..3", "21.3a", "v21", "1.2.3.4.5.6.7.8.9", "1234567890", "-1"})
            QVERIFY2(!Valid_version(QString::fromLatin1(v)), v);
        // Refused: path parts, either slash, a drive prefix, a leading dot, "..", blanks,
        // non-ASCII letters, and query or fragment signs. Dots, '-', '_' and '+' inside a name are
        // accepted.
        for (const char* n : {"", "..", ".", "../telvane", "a/b", "/etc/passwd", "a\\b", "x..y",
                              ".hidden", "C:telvane", "a b", "caf\xc3\xa9", "q?x=1", "a#b"})
            QVERIFY2(!Valid_update_file_name(QString::fromUtf8(n)), n);
        for (const char* n : {"telvane", "telvane-21.3.1.32_x86-64.tar.gz", "a+b.txt"})
            QVERIFY2(Valid_update_file_name(QString::fromLatin1(n)), n);
    }

    // https is allowed to any host, plain http only to loopback names.
    void addresses_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://updates.example.org/telvane/update.txt" << true;
        QTest::newRow("http loopback") << "http://127.0.0.1:8080/u.txt" << true;
        QTest::newRow("http ipv6 loopback") << "http://[::1]/u.txt" << true;
        QTest::newRow("http localhost") << "http://localhost/u.txt" << true;
        QTest::newRow("http elsewhere") << "http://updates.example.org/u.txt" << false;
        QTest::newRow("http private net") << "http://192.168.1.2/u.txt" << false;
        QTest::newRow("ftp") << "ftp://updates.example.org/u.txt" << false;
        QTest::newRow("file") << "file:///tmp/u.txt" << false;
        QTest::newRow("relative") << "u.txt" << false;
    }
    void addresses() {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QString why;
        QCOMPARE(Update_url_allowed(QUrl(url), &why), allowed);
        // The reason text is empty exactly when the address is allowed.
        QCOMPARE(why.isEmpty(), allowed);
    }

    // A redirect to plain http on this machine is followed only from an
    // address on this machine.
    void redirects_data() {
        // first is the address asked for, to is where the server sends the client.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https to https") << "https://updates.example.org/u.txt"
                                        << "https://mirror.example.net/u.txt" << true;
        QTest::newRow("https to http loopback") << "https://updates.example.org/u.txt"
                                                << "http://127.0.0.1:8080/u.txt" << false;
        QTest::newRow("https to http localhost") << "https://updates.example.org/u.txt"
                                                 << "http://localhost/u.txt" << false;
        QTest::newRow("https to http elsewhere") << "https://updates.example.org/u.txt"
                                                 << "http://mirror.example.net/u.txt" << false;
        QTest::newRow("http loopback to http localhost") << "http://127.0.0.1:8080/u.txt"
                                                         << "http://localhost/v.txt" << true;
        QTest::newRow("https localhost to http ipv6 loopback") << "https://localhost/u.txt"
                                                               << "http://[::1]/u.txt" << true;
        QTest::newRow("http loopback to https elsewhere")
            << "http://127.0.0.1/u.txt"
            << "https://updates.example.org/u.txt" << true;
        QTest::newRow("http loopback to http elsewhere")
            << "http://127.0.0.1/u.txt"
            << "http://updates.example.org/u.txt" << false;
        QTest::newRow("https to file") << "https://updates.example.org/u.txt"
                                       << "file:///etc/passwd" << false;
    }
    void redirects() {
        QFETCH(QString, first);
        QFETCH(QString, to);
        QFETCH(bool, allowed);
        QString why;
        // A reason is given exactly when the redirect is refused.
        QCOMPARE(Update_redirect_allowed(QUrl(first), QUrl(to), &why), allowed);
        QCOMPARE(why.isEmpty(), allowed);
    }

    // Sizes up to 1 GiB, and every numbered name read or reported.
    void information_file_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error_part");  // empty: readable
        // head lacks Size_1, so each row adds its own size line.
        const QByteArray sum = "SHA256_1=" + Sha256_hex("x") + "\n";
        const QByteArray head = "Version=22.0\nFile_1=a.bin\n" + sum;
        QByteArray ninety_nine = "Version=22.0\n";
        for (int n = 1; n <= 99; ++n) {
            const QByteArray k = QByteArray::number(n);
            ninety_nine += "File_" + k + "=f" + k + "\nSize_" + k + "=1\nSHA256_" + k + "=" +
                           Sha256_hex("x") + "\n";
        }
        // 1073741824 bytes (1 GiB) is the largest size accepted; one byte more is refused.
        QTest::newRow("1 GiB") << head + "Size_1=1073741824\n" << QString();
        QTest::newRow("1 GiB and a byte") << head + "Size_1=1073741825\n"
                                          << QStringLiteral("more than the 1 GiB");
        // A ten-digit size is read, while eleven or twelve digits are refused as text that is not
        // a number of bytes.
        QTest::newRow("announced 1e9 kept") << head + "Size_1=1000000000\n" << QString();
        QTest::newRow("eleven digits") << head + "Size_1=10000000000\n"
                                       << QStringLiteral("not a number of bytes");
        QTest::newRow("twelve digits") << head + "Size_1=999999999999\n"
                                       << QStringLiteral("not a number of bytes");
        QTest::newRow("99 files") << ninety_nine << QString();
        QTest::newRow("File_100") << ninety_nine + "File_100=g\n"
                                  << QStringLiteral("File_100 is not read: at most 99");
        // File_3 after only File_1 is refused, so the numbers have to run without gaps.
        QTest::newRow("gap") << head + "Size_1=1\nFile_3=c.bin\nSize_3=1\n"
                             << QStringLiteral(
                                    "File_3 is not read: the files listed are File_1 "
                                    "to File_1");
        // size_2 is named in the error, so numbered names are recognized in any letter case and
        // must belong to a listed file.
        QTest::newRow("size without file") << head + "Size_1=1\nsize_2=5\n"
                                           << QStringLiteral("size_2 is not read");
        QTest::newRow("leading zero") << head + "Size_1=1\nFile_01=b.bin\n"
                                      << QStringLiteral("File_01 is not read");
        QTest::newRow("number past int")
            << head + "Size_1=1\nFile_99999999999=b\n"
            << QStringLiteral("File_99999999999 is not read: at most 99");
        // Names that are not numbered keys of a file entry are skipped without an error.
        QTest::newRow("other names skipped") << head + "Size_1=1\nFile_note=x\nMirror_2=y\n"
                                             << QString();
    }
    void information_file() {
        QFETCH(QByteArray, text);
        QFETCH(QString, error_part);
        QString error;
        const auto info = Parse_update_info(text, &error);
        // The info is present exactly when no error is expected, and readable info lists at least
        // one file.
        QCOMPARE(info.has_value(), error_part.isEmpty());
        if (info) {
            QVERIFY(!info->Files.isEmpty());
        } else {
            QVERIFY2(error.contains(error_part), qPrintable(error));
        }
    }

    // What the server's information file leads to. Every failure says what
    // went wrong and is never shown as "up to date".
    void check_outcome_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<TResponse>("response");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("message_part");
        const QList<QPair<QByteArray, QByteArray>> files = {{"telvane.tar.gz", "x"}};
        // A plain 200 answer with the given body.
        auto ok = [](QByteArray body) { return TResponse{200, body, {}}; };
        const int newer = int(TUpdateOutcome::Newer_version);
        const int same = int(TUpdateOutcome::Up_to_date);
        const int failed = int(TUpdateOutcome::Failed);
        QTest::newRow("newer") << QByteArray("/newer.txt") << ok(Info("21.3.1.32", files)) << newer
                               << "GOOD NEWS !";
        QTest::newRow("same") << QByteArray("/same.txt") << ok(Info(kCurrent, files)) << same
                              << "Your application is up to date";
        QTest::newRow("older by number") << QByteArray("/older.txt") << ok(Info("21.3.1.9", files))
                                         << same << "Your application is up to date";
        QTest::newRow("newer minor")
            << QByteArray("/minor.txt") << ok(Info("21.10", files)) << newer << "GOOD NEWS !";
        QTest::newRow("bad file name")
            << QByteArray("/badname.txt") << ok(Info("21.4", {{"../telvane", "x"}})) << failed
            << "not a plain file name";
        QTest::newRow("web page") << QByteArray("/page.txt")
                                  << ok("<html><body>Welcome</body></html>\n") << failed
                                  << "cannot be read";
        QTest::newRow("no files") << QByteArray("/nofiles.txt") << ok("Version=22.0\n") << failed
                                  << "lists no file";
        QTest::newRow("bad checksum text")
            << QByteArray("/badsum.txt")
            << ok("Version=22.0\nFile_1=a.bin\nSize_1=1\nSHA256_1=1234\n") << failed << "SHA256_1";
        // A lower-case "version" after "Version" counts as the same name given twice.
        QTest::newRow("name given twice")
            << QByteArray("/twice.txt") << ok(Info("22.0", files) + "version=23.0\n") << failed
            << "twice";
        QTest::newRow("not found")
            << QByteArray("/missing.txt") << TResponse{404, "no", {}} << failed << "404";
        // 70000 extra bytes push the body past 64 KiB (65536 bytes).
        QTest::newRow("too large")
            << QByteArray("/large.txt") << ok(Info("22.0", files) + QByteArray(70000, '#'))
            << failed << "64 KiB";
        // A 302 from the loopback server to another loopback address on the same server is
        // followed, and reaches the newer version routed in initTestCase.
        QTest::newRow("redirect on this machine")
            << QByteArray("/moved-here.txt")
            << TResponse{302,
                         {},
                         "Location: " + m_server.Url("/redirected/newer.txt").toLatin1() + "\r\n"}
            << newer << "GOOD NEWS !";
        QTest::newRow("redirect to plain http elsewhere")
            << QByteArray("/moved.txt")
            << TResponse{302, {}, "Location: http://192.0.2.7/update.txt\r\n"} << failed
            << "redirected to http://192.0.2.7/update.txt";
    }
    void check_outcome() {
        QFETCH(QByteArray, path);
        QFETCH(TResponse, response);
        QFETCH(int, outcome);
        QFETCH(QString, message_part);
        // Each row routes its own path, so adding it to the shared server affects no other row.
        m_server.Route(path, response);
        TUpdateCheck u;
        Prepare(u, m_server.Url(QString::fromLatin1(path)));
        const auto r = Run_check(u);
        QVERIFY(r.has_value());
        QCOMPARE(int(r->Outcome), outcome);
        const TUpdateMessage m = Update_check_message(*r);
        // The caption is the same for every outcome.
        QCOMPARE(m.Caption, QStringLiteral("KVQ-SW2-R6 \"Telvane\" application"));
        QVERIFY2(m.Html.contains(message_part), qPrintable(m.Html));
        // A failure must carry an error text and never read as "up to date".
        if (outcome == int(TUpdateOutcome::Failed)) {
            QVERIFY(!m.Html.contains(QStringLiteral("up to date")));
            QVERIFY(!r->Error.isEmpty());
        }
    }

    // The two dialogs as the program shows them.
    void dialog_texts() {
        // Only the outcome is set, and the texts depend on it alone.
        TUpdateCheckResult r;
        r.Outcome = TUpdateOutcome::Newer_version;
        TUpdateMessage m = Update_check_message(r);
        QCOMPARE(
            m.Html,
            QStringLiteral("<p><b><FONT color=\"#008800\">GOOD NEWS !</FONT></b> A new version of "
                           "the Application is available </p><p></p><p>Do you want to download "
                           "the update files now?</p><p></p><p></p>"));
        QCOMPARE(m.Buttons.size(), 2);
        QCOMPARE(m.Buttons[0].Caption, QStringLiteral("Yes - Download"));
        QVERIFY(m.Buttons[0].Result == TUpdateAnswer::Yes);
        QCOMPARE(m.Buttons[1].Caption, QStringLiteral("No - another time"));
        QVERIFY(m.Buttons[1].Result == TUpdateAnswer::No);

        r.Outcome = TUpdateOutcome::Up_to_date;
        m = Update_check_message(r);
        QCOMPARE(m.Html, QStringLiteral("<p>Your application is up to date</p><p>No newer version "
                                        "found.</p><p></p><p></p>"));
        QCOMPARE(m.Buttons.size(), 1);
        QCOMPARE(m.Buttons[0].Caption, QStringLiteral("OK"));

        // A failure text from outside is shown as text, not as markup.
        r.Outcome = TUpdateOutcome::Failed;
        r.Error = QStringLiteral("<b>bad</b>");
        // The error text is HTML-escaped, so the tags show up as characters.
        QVERIFY(Update_check_message(r).Html.contains(QStringLiteral("&lt;b&gt;bad&lt;/b&gt;")));
    }

    // Without an address no server is asked anything.
    void no_update_url_asks_nobody() {
        // The request count before the check, so it can be shown that none were added.
        const qsizetype before = m_server.Requests().size();
        TUpdateCheck u;
        Prepare(u, QString());
        const auto r = Run_check(u);
        QVERIFY(r.has_value());
        QCOMPARE(int(r->Outcome), int(TUpdateOutcome::Failed));
        QVERIFY2(r->Error.contains(QStringLiteral("Update_URL")), qPrintable(r->Error));
        // No request reached the server.
        QCOMPARE(m_server.Requests().size(), before);
    }

    void plain_http_elsewhere_is_refused_before_any_request() {
        TUpdateCheck u;
        Prepare(u, QStringLiteral("http://192.0.2.7/update.txt"));
        const auto r = Run_check(u);
        QVERIFY(r.has_value());
        QCOMPARE(int(r->Outcome), int(TUpdateOutcome::Failed));
        // The error points to https, since plain http to that host is not allowed.
        QVERIFY2(r->Error.contains(QStringLiteral("https")), qPrintable(r->Error));
    }

    void unreachable_server_is_a_failure() {
        // Listening and closing again yields a free port on which nothing answers, so the
        // connection is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        TUpdateCheck u;
        Prepare(u, QStringLiteral("http://127.0.0.1:%1/update.txt").arg(port));
        const auto r = Run_check(u);
        QVERIFY(r.has_value());
        QCOMPARE(int(r->Outcome), int(TUpdateOutcome::Failed));
        QVERIFY2(r->Error.contains(QStringLiteral("could not be fetched")), qPrintable(r->Error));
        QVERIFY(!Update_check_message(*r).Html.contains(QStringLiteral("up to date")));
    }

    // A newer version: its files land verified in updates/<version>/, with
    // progress up to the total, and are not made executable.
    void download_keeps_verified_files() {
        // 300000 bytes arrive in several reads, so progress is reported more than once.
        const QByteArray a(300000, 'a');
        const QByteArray b = "What's new\r\n";
        m_server.Route("/dl/update.txt",
                       {200, Info("21.4.0.1", {{"telvane.tar.gz", a}, {"notes.txt", b}}), {}});
        m_server.Route("/dl/telvane.tar.gz", {200, a, {}});
        m_server.Route("/dl/notes.txt", {200, b, {}});
        TUpdateCheck u;
        Prepare(u, m_server.Url(QStringLiteral("/dl/update.txt")));
        const auto r = Run_check(u);
        QVERIFY(r && r->Outcome == TUpdateOutcome::Newer_version);

        qint64 last_received = -1, last_total = -1;
        std::optional<TUpdateDownloadResult> done;
        // received must rise with every report; the last total is 300000 + 12 = 300012, the sum of
        // the two files.
        connect(&u, &TUpdateCheck::Download_progress, this, [&](qint64 received, qint64 total) {
            QVERIFY(received > last_received);
            last_received = received;
            last_total = total;
        });
        connect(&u, &TUpdateCheck::Download_finished, this,
                [&](const TUpdateDownloadResult& d) { done = d; });
        QVERIFY(u.Download());
        QTRY_VERIFY_WITH_TIMEOUT(done.has_value(), 10000);
        QVERIFY2(done->Ok, qPrintable(done->Error));
        QCOMPARE(last_total, a.size() + b.size());
        QCOMPARE(last_received, last_total);

        // The files go to updates/<version> in the working directory; Folder is reported with
        // symbolic links resolved.
        const QString folder = QDir(m_dir.path()).filePath(QStringLiteral("updates/21.4.0.1"));
        QCOMPARE(done->Folder, QFileInfo(folder).canonicalFilePath());
        // Kept_files follows the order of the information file, while entryList sorts by name.
        QCOMPARE(done->Kept_files, QStringList({"telvane.tar.gz", "notes.txt"}));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"notes.txt", "telvane.tar.gz"}));
        QFile fa(QDir(folder).filePath(QStringLiteral("telvane.tar.gz")));
        QVERIFY(fa.open(QIODevice::ReadOnly));
        QCOMPARE(fa.readAll(), a);
        // No execute bit for anyone.
        QVERIFY(!(fa.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)));
        // The download message shows the folder with native separators and HTML-escaped.
        QVERIFY(Update_download_message(*done).Html.contains(
            QDir::toNativeSeparators(done->Folder).toHtmlEscaped()));
    }

    // A file whose content or size does not match is not kept, and nothing
    // of it stays behind.
    void download_drops_files_that_do_not_match_data() {
        // Each row has its own version, and so its own paths and folder. The listed content is
        // "good", 4 bytes: "evil" has the same length but another hash, "goo" is one byte short
        // and the last one is longer.
        QTest::addColumn<QString>("version");
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<QString>("message_part");
        QTest::newRow("bad checksum") << "30.1" << QByteArray("evil") << "SHA-256";
        QTest::newRow("shorter") << "30.2" << QByteArray("goo") << "3 bytes arrived";
        QTest::newRow("longer") << "30.3" << QByteArray("good and more")
                                << "larger than the 4 bytes";
    }
    void download_drops_files_that_do_not_match() {
        QFETCH(QString, version);
        QFETCH(QByteArray, served);
        QFETCH(QString, message_part);
        const QByteArray base = "/bad" + version.toLatin1();
        m_server.Route(base + "/update.txt",
                       {200, Info(version.toLatin1(), {{"f.bin", "good"}}), {}});
        m_server.Route(base + "/f.bin", {200, served, {}});
        // A working directory of its own, so an empty listing afterwards proves that everything
        // made was removed.
        QTemporaryDir work;
        QVERIFY(work.isValid());
        TUpdateCheck u;
        Prepare(u, m_server.Url(QString::fromLatin1(base + "/update.txt")), work.path());
        const auto r = Run_check(u);
        QVERIFY(r && r->Outcome == TUpdateOutcome::Newer_version);
        const auto done = Run_download(u);
        QVERIFY(done.has_value());
        QVERIFY(!done->Ok);
        QVERIFY2(done->Error.contains(message_part), qPrintable(done->Error));
        QVERIFY(done->Kept_files.isEmpty());
        // The folders it made go with the file: the working directory is as before.
        QCOMPARE(Entries(work.path()), QStringList());
        // The message for a failed download says that it failed.
        QVERIFY(Update_download_message(*done).Html.contains(QStringLiteral("failed")));
    }

    // A symbolic link at "updates", at the version folder or at a file name
    // is refused before anything is fetched, and nothing outside the version
    // folder changes: not the link's target, and no file made beside it.
    void download_refuses_symbolic_links_data() {
        // An empty target links the path to the outside folder itself; "dangling file" links to a
        // file that does not yet exist there.
        QTest::addColumn<QString>("link");    // the path made a link, in the working directory
        QTest::addColumn<QString>("target");  // in the outside folder
        QTest::newRow("updates") << "updates"
                                 << "";
        QTest::newRow("version folder") << "updates/40.1"
                                        << "";
        QTest::newRow("file") << "updates/40.1/f.bin"
                              << "precious.bin";
        QTest::newRow("dangling file") << "updates/40.1/f.bin"
                                       << "created.bin";
        QTest::newRow("first file") << "updates/40.1/notes.txt"
                                    << "precious.bin";
    }
    void download_refuses_symbolic_links() {
        QFETCH(QString, link);
        QFETCH(QString, target);
        // notes.txt is listed first, so the "first file" row places the link on the first file to
        // be fetched.
        m_server.Route(
            "/sym/update.txt",
            {200, Info("40.1", {{"notes.txt", "server notes"}, {"f.bin", "server content"}}), {}});
        m_server.Route("/sym/notes.txt", {200, "server notes", {}});
        m_server.Route("/sym/f.bin", {200, "server content", {}});
        QTemporaryDir work, outside;
        QVERIFY(work.isValid() && outside.isValid());
        {
            QFile precious(outside.filePath(QStringLiteral("precious.bin")));
            QVERIFY(precious.open(QIODevice::WriteOnly));
            precious.write("precious");
        }
        const QString link_path = work.filePath(link);
        // Creates the link's parent folders as real folders, for example updates/40.1 for the file
        // rows.
        QVERIFY(QDir().mkpath(QFileInfo(link_path).path()));
        QVERIFY(QFile::link(outside.filePath(target), link_path));
        // The entries beside the link before the download, to catch a temporary file left next to
        // it.
        const QStringList work_before = Entries(QFileInfo(link_path).path());

        TUpdateCheck u;
        Prepare(u, m_server.Url(QStringLiteral("/sym/update.txt")), work.path());
        const auto r = Run_check(u);
        QVERIFY(r && r->Outcome == TUpdateOutcome::Newer_version);
        // Rows pile up requests on the shared server, so only the counts before and after the
        // download are compared.
        const qsizetype fetched = Requests_of("/sym/") - 1;
        const auto done = Run_download(u);
        QVERIFY(done.has_value());
        QVERIFY(!done->Ok);
        QVERIFY2(done->Error.contains(QStringLiteral("symbolic link")), qPrintable(done->Error));
        // The error names the link's last path part, such as "updates", "40.1" or "f.bin".
        QVERIFY2(done->Error.contains(QFileInfo(link).fileName()), qPrintable(done->Error));
        QVERIFY(done->Kept_files.isEmpty());
        QCOMPARE(Requests_of("/sym/") - 1, fetched);  // no file asked for

        // Only precious.bin is in the outside folder, so the dangling link's target created.bin
        // was never made.
        QCOMPARE(Entries(outside.path()), QStringList({"precious.bin"}));
        QFile precious(outside.filePath(QStringLiteral("precious.bin")));
        QVERIFY(precious.open(QIODevice::ReadOnly));
        QCOMPARE(precious.readAll(), QByteArray("precious"));
        // The link is still a link; it was not replaced by a file.
        QVERIFY(QFileInfo(link_path).isSymLink());
        QCOMPARE(Entries(QFileInfo(link_path).path()), work_before);  // no temporary file
    }

    // A Size_N above 1 GiB makes the check fail: no download can start and
    // the file is never asked for.
    void oversized_file_is_refused_before_any_download() {
        // Size_1 is one byte above 1 GiB.
        m_server.Route(
            "/huge/update.txt",
            {200,
             "Version=50.0\nFile_1=big.bin\nSize_1=1073741825\nSHA256_1=" + Sha256_hex("x") + "\n",
             {}});
        m_server.Route("/huge/big.bin", {200, "x", {}});
        QTemporaryDir work;
        TUpdateCheck u;
        Prepare(u, m_server.Url(QStringLiteral("/huge/update.txt")), work.path());
        const auto r = Run_check(u);
        QVERIFY(r.has_value());
        QCOMPARE(int(r->Outcome), int(TUpdateOutcome::Failed));
        QVERIFY2(r->Error.contains(QStringLiteral("1 GiB")), qPrintable(r->Error));
        // After the failed check, Download refuses to start.
        QVERIFY(!u.Download());
        QCOMPARE(Requests_of("/huge/big.bin"), 0);
        QCOMPARE(Entries(work.path()), QStringList());
    }

    // A 200 MB file goes to the disk as it arrives: the peak memory of the
    // whole process (this test's server included) stays under 100 MB.
    void large_download_keeps_memory_flat() {
        // 200000000 bytes, twice the limit checked below.
        constexpr qint64 kSize = 200 * 1000 * 1000;
        // The checksum is worked out block by block, so the test never holds the whole body
        // either.
        TStreamingServer server(
            "Version=60.0\nFile_1=big.bin\nSize_1=" + QByteArray::number(kSize) +
                "\nSHA256_1=" + Generated_sha256_hex(kSize) + "\n",
            kSize);
        QVERIFY(server.Listening());
        QTemporaryDir work;
        TUpdateCheck u;
        Prepare(u, server.Url(QStringLiteral("/big/update.txt")), work.path());
        const auto r = Run_check(u);
        QVERIFY(r && r->Outcome == TUpdateOutcome::Newer_version);

        // Without a reset, the peak counts from the start of the process and includes the earlier
        // cases.
        if (!Reset_peak_memory()) qWarning("the peak memory cannot be reset; it counts from start");
        const qint64 before = Peak_memory_kib();
        // A longer timeout for the 200 MB transfer.
        const auto done = Run_download(u, 120000);
        const qint64 peak = Peak_memory_kib();
        QVERIFY(done.has_value());
        QVERIFY2(done->Ok, qPrintable(done->Error));
        QCOMPARE(QFileInfo(QDir(done->Folder).filePath(QStringLiteral("big.bin"))).size(), kSize);
        qInfo("peak memory: %lld KiB at the start of the download, %lld KiB after it", before,
              peak);
#ifdef TELVANE_SANITIZE
        // In sanitizer builds the file has been checked, but the memory limit is not.
        QSKIP("the sanitizers' own memory (shadow, quarantine) hides the download's");
#endif
        QVERIFY(peak > 0);
        // The peak in KiB times 1024 must stay below 100000000 bytes, half the size of the file.
        QVERIFY2(peak * 1024 < 100 * 1000 * 1000, qPrintable(QString::number(peak)));
    }

    void download_needs_a_newer_version() {
        m_server.Route("/same2.txt", {200, Info(kCurrent, {{"a", "x"}}), {}});
        TUpdateCheck u;
        Prepare(u, m_server.Url(QStringLiteral("/same2.txt")));
        const auto r = Run_check(u);
        QVERIFY(r && r->Outcome == TUpdateOutcome::Up_to_date);
        // With nothing newer found there is nothing to download, so Download returns false.
        QVERIFY(!u.Download());
    }
};

// Creates the application object the network and event-loop code need, then runs every slot of
// UpdateCheckTest.
QTEST_MAIN(UpdateCheckTest)
#include "update_check_test.moc"
