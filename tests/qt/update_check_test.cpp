// The update check against a small HTTP server on 127.0.0.1 run inside the
// test: newer and same versions, failures reported as failures, and
// downloads kept only when their size and SHA-256 match.
#include "app/telvane/update_check.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

namespace {

struct TResponse {
    int Status = 200;
    QByteArray Body;
    QByteArray Extra_headers;
};

// Answers GET requests from a table of paths; every connection gets one
// answer and is closed.
class TTestHttpServer : public QObject {
  public:
    bool Start() {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { On_data(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        return m_server.listen(QHostAddress::LocalHost);
    }
    QString Url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    void Route(const QByteArray& path, TResponse r) { m_routes.insert(path, r); }
    const QList<QByteArray>& Requests() const { return m_requests; }

  private:
    void On_data(QTcpSocket* s) {
        QByteArray& buffer = m_buffers[s];
        buffer += s->readAll();
        if (!buffer.contains("\r\n\r\n")) return;
        const QList<QByteArray> first = buffer.left(buffer.indexOf("\r\n")).split(' ');
        const QByteArray path = first.size() > 1 ? first[1] : QByteArray();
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
        s->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QByteArray, TResponse> m_routes;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<QByteArray> m_requests;
};

QByteArray Sha256_hex(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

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

constexpr char kCurrent[] = "21.3.1.31";

}  // namespace

Q_DECLARE_METATYPE(TResponse)

class UpdateCheckTest : public QObject {
    Q_OBJECT

  private:
    TTestHttpServer m_server;
    QTemporaryDir m_dir;

    // Runs one check and returns its result.
    static std::optional<TUpdateCheckResult> Run_check(TUpdateCheck& u) {
        std::optional<TUpdateCheckResult> result;
        QObject context;
        connect(&u, &TUpdateCheck::Check_finished, &context,
                [&](const TUpdateCheckResult& r) { result = r; });
        if (!u.Check()) return std::nullopt;
        if (result) return std::nullopt;  // must never arrive within Check()
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000)) return std::nullopt;
        return result;
    }

    void Prepare(TUpdateCheck& u, const QString& url) {
        u.Set_update_URL(url);
        u.Set_current_version(QString::fromLatin1(kCurrent));
        u.Set_working_directory(m_dir.path());
        u.Set_timeout(5000);
    }

  private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_server.Start());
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
        QCOMPARE((c > 0) - (c < 0), order);
        QCOMPARE(Compare_versions(b, a), -Compare_versions(a, b));
    }

    void invalid_versions_and_file_names() {
        for (const char* v :
             {"", "21.", ".3", "21..3", "21.3a", "v21", "1.2.3.4.5.6.7.8.9", "1234567890", "-1"})
            QVERIFY2(!Valid_version(QString::fromLatin1(v)), v);
        for (const char* n : {"", "..", ".", "../telvane", "a/b", "/etc/passwd", "a\\b", "x..y",
                              ".hidden", "C:telvane", "a b", "caf\xc3\xa9", "q?x=1", "a#b"})
            QVERIFY2(!Valid_update_file_name(QString::fromUtf8(n)), n);
        for (const char* n : {"telvane", "telvane-21.3.1.32_x86-64.tar.gz", "a+b.txt"})
            QVERIFY2(Valid_update_file_name(QString::fromLatin1(n)), n);
    }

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
        QCOMPARE(why.isEmpty(), allowed);
    }

    // What the server's information file leads to. Every failure says what
    // went wrong and is never shown as "up to date".
    void check_outcome_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<TResponse>("response");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("message_part");
        const QList<QPair<QByteArray, QByteArray>> files = {{"telvane.tar.gz", "x"}};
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
        QTest::newRow("name given twice")
            << QByteArray("/twice.txt") << ok(Info("22.0", files) + "version=23.0\n") << failed
            << "twice";
        QTest::newRow("not found")
            << QByteArray("/missing.txt") << TResponse{404, "no", {}} << failed << "404";
        QTest::newRow("too large")
            << QByteArray("/large.txt") << ok(Info("22.0", files) + QByteArray(70000, '#'))
            << failed << "64 KiB";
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
        m_server.Route(path, response);
        TUpdateCheck u;
        Prepare(u, m_server.Url(QString::fromLatin1(path)));
        const auto r = Run_check(u);
        QVERIFY(r.has_value());
        QCOMPARE(int(r->Outcome), outcome);
        const TUpdateMessage m = Update_check_message(*r);
        QCOMPARE(m.Caption, QStringLiteral("KVQ-SW2-R6 \"Telvane\" application"));
        QVERIFY2(m.Html.contains(message_part), qPrintable(m.Html));
        if (outcome == int(TUpdateOutcome::Failed)) {
            QVERIFY(!m.Html.contains(QStringLiteral("up to date")));
            QVERIFY(!r->Error.isEmpty());
        }
    }

    // The two dialogs as the program shows them.
    void dialog_texts() {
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
        QVERIFY(Update_check_message(r).Html.contains(QStringLiteral("&lt;b&gt;bad&lt;/b&gt;")));
    }

    // Without an address no server is asked anything.
    void no_update_url_asks_nobody() {
        const qsizetype before = m_server.Requests().size();
        TUpdateCheck u;
        Prepare(u, QString());
        const auto r = Run_check(u);
        QVERIFY(r.has_value());
        QCOMPARE(int(r->Outcome), int(TUpdateOutcome::Failed));
        QVERIFY2(r->Error.contains(QStringLiteral("Update_URL")), qPrintable(r->Error));
        QCOMPARE(m_server.Requests().size(), before);
    }

    void plain_http_elsewhere_is_refused_before_any_request() {
        TUpdateCheck u;
        Prepare(u, QStringLiteral("http://192.0.2.7/update.txt"));
        const auto r = Run_check(u);
        QVERIFY(r.has_value());
        QCOMPARE(int(r->Outcome), int(TUpdateOutcome::Failed));
        QVERIFY2(r->Error.contains(QStringLiteral("https")), qPrintable(r->Error));
    }

    void unreachable_server_is_a_failure() {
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

        const QString folder = QDir(m_dir.path()).filePath(QStringLiteral("updates/21.4.0.1"));
        QCOMPARE(QDir::cleanPath(done->Folder), QDir::cleanPath(folder));
        QCOMPARE(done->Kept_files, QStringList({"telvane.tar.gz", "notes.txt"}));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"notes.txt", "telvane.tar.gz"}));
        QFile fa(QDir(folder).filePath(QStringLiteral("telvane.tar.gz")));
        QVERIFY(fa.open(QIODevice::ReadOnly));
        QCOMPARE(fa.readAll(), a);
        QVERIFY(!(fa.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)));
        QVERIFY(Update_download_message(*done).Html.contains(
            QDir::toNativeSeparators(done->Folder).toHtmlEscaped()));
    }

    // A file whose content or size does not match is not kept, and nothing
    // of it stays behind.
    void download_drops_files_that_do_not_match_data() {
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
        TUpdateCheck u;
        Prepare(u, m_server.Url(QString::fromLatin1(base + "/update.txt")));
        const auto r = Run_check(u);
        QVERIFY(r && r->Outcome == TUpdateOutcome::Newer_version);
        std::optional<TUpdateDownloadResult> done;
        connect(&u, &TUpdateCheck::Download_finished, this,
                [&](const TUpdateDownloadResult& d) { done = d; });
        QVERIFY(u.Download());
        QTRY_VERIFY_WITH_TIMEOUT(done.has_value(), 10000);
        QVERIFY(!done->Ok);
        QVERIFY2(done->Error.contains(message_part), qPrintable(done->Error));
        QVERIFY(done->Kept_files.isEmpty());
        const QDir folder(QDir(m_dir.path()).filePath(QStringLiteral("updates/") + version));
        QVERIFY(!folder.exists() || folder.entryList(QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY(Update_download_message(*done).Html.contains(QStringLiteral("failed")));
    }

    void download_needs_a_newer_version() {
        m_server.Route("/same2.txt", {200, Info(kCurrent, {{"a", "x"}}), {}});
        TUpdateCheck u;
        Prepare(u, m_server.Url(QStringLiteral("/same2.txt")));
        const auto r = Run_check(u);
        QVERIFY(r && r->Outcome == TUpdateOutcome::Up_to_date);
        QVERIFY(!u.Download());
    }
};

QTEST_MAIN(UpdateCheckTest)
#include "update_check_test.moc"
