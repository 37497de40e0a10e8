// The window's file replay as fast as possible: a recording of N telegrams
// (10,000 by default) made from the demo recording's telegrams, each with its
// own time, replayed through "Other inputs -> Files" on the offscreen
// platform with the "Parser" page in front. Prints telegrams per second and
// the resident memory at every quarter, which should stay flat.
//
//   QT_QPA_PLATFORM=offscreen build/bench/replay_bench [N]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <vector>

#include "app/telvane/window_controller.h"
#include "bench/bench_rss.h"
#include "ui/form1.h"

namespace {

// The demo's telegrams, from its chunks.
std::vector<QByteArray> Demo_telegrams() {
    QFile f(QStringLiteral(TELVANE_SOURCE_DIR "/resources/demo.rec"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = f.readAll();
    QByteArray stream;
    qsizetype at = all.indexOf('\n') + 1;
    while (at < all.size()) {
        const qsizetype eol = all.indexOf('\n', at);
        const qsizetype length = all.mid(at, eol - at).split(' ').value(1).toLongLong();
        stream += all.mid(eol + 1, length);
        at = eol + 1 + length + 1;
    }
    std::vector<QByteArray> telegrams;
    for (qsizetype s = stream.indexOf('/'); s >= 0; s = stream.indexOf('/', s + 1)) {
        const qsizetype bang = stream.indexOf('!', s);
        telegrams.push_back(stream.mid(s, bang + 7 - s));
        s = bang;
    }
    return telegrams;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    QTemporaryDir dir;
    const std::vector<QByteArray> demo = Demo_telegrams();
    if (demo.empty() || !dir.isValid()) return 1;
    const QString path = dir.filePath(QStringLiteral("bench.rec"));
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly)) return 1;
        out.write("telvane-check recording 1\n");
        for (int i = 0; i < count; ++i) {
            const QByteArray& t = demo[static_cast<std::size_t>(i) % demo.size()];
            out.write(QByteArray::number(1700000000 + i) + ".000000 " +
                      QByteArray::number(t.size()) + "\n" + t + "\n");
        }
    }

    TForm1Options options;
    options.working_dir = dir.path();
    TForm1Controller controller(options);
    TForm1 window(controller);
    window.FormCreate();
    window.resize(1280, 740);
    window.show();
    controller.asc_Protocol_countriesItemClick(0);
    controller.asc_ProtocolItemClick(2);
    controller.Replay_pace_changed(kReplayFast);
    QTest::qWait(200);
    const long rss_start = Rss_kib();

    QElapsedTimer clock;
    clock.start();
    controller.Open_capture(path);
    window.Pager()->setCurrentIndex(pgParser);
    std::int64_t next_mark = count / 4;
    std::printf("telegrams  seconds  rss_kib\n");
    while (controller.Replay_handed() < count &&
           controller.Other_view().open == TOtherInput::File) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (controller.Replay_handed() >= next_mark) {
            std::printf("%9lld  %7.2f  %7ld\n", static_cast<long long>(controller.Replay_handed()),
                        clock.elapsed() / 1000.0, Rss_kib());
            next_mark += count / 4;
        }
    }
    const double seconds = clock.elapsed() / 1000.0;
    std::printf(
        "%d telegrams in %.2f s: %.0f telegrams/s; resident memory %ld KiB before, %ld KiB after\n",
        count, seconds, count / seconds, rss_start, Rss_kib());
    controller.Close_form();
    return 0;
}
