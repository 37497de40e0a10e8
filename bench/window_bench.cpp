// window_bench: the real window on the offscreen platform, timed.
//
//   window_bench [--idle-seconds N] [--reading-seconds N] [--page N] [--no-startup]
//
// --page: the page in front while reading (default 2, "Parser"; 3 is
// "Electricity data").
//
// Prints:
//   - process start to window shown: a child process (this program again,
//     with --startup-child) is started and reports the moment its window is
//     first painted; the time from just before the start of the process;
//     once with a secret storage that answers at once ("not reachable"), once
//     with one that never answers (a session bus whose secret service is
//     silent): the window must not wait for it;
//   - resident memory of that child once its window is up;
//   - CPU time (user + system) per wall time while the window idles at
//     start-up (the 100 ms poll and the 10 ms progress tick run), and while
//     reading with a telegram fed every second through the stand-in link;
//   - time from a telegram's last byte to its rows painted in the grid;
//   - the cost of one consumer tick (check, Memo2, grid model) and of the
//     telegram check alone.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/telvane/window_controller.h"
#include "bench/bench_rss.h"
#include "protocol/crc16.h"
#include "ui/form1.h"

extern char** environ;

namespace {

double Now_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const auto s = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
    };
    return s(ru.ru_utime) + s(ru.ru_stime);
}

void Run_event_loop_for(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// The reference telegram with the delivered power set to `watts`, its CRC
// made anew: a meter's telegrams differ in their values from one to the next.
QByteArray Telegram_with_power(const QByteArray& telegram, int watts) {
    QByteArray t = telegram;
    const QByteArray line = "1-0:1.7.0(";
    const qsizetype at = t.indexOf(line);
    if (at < 0) return t;
    t.replace(at + line.size(), 6,
              QByteArray::number(watts / 1000.0, 'f', 3).rightJustified(6, '0'));
    const qsizetype bang = t.indexOf('!');
    const std::int32_t crc =
        crc16reverse(std::string_view(t.constData(), static_cast<std::size_t>(bang + 1)));
    t.replace(bang + 1, 4, QByteArray::number(crc, 16).toUpper().rightJustified(4, '0'));
    return t;
}

QByteArray Read_telegram() {
    QFile f(QStringLiteral(TELVANE_SOURCE_DIR "/tests/data/telegrams/dsmr_parser__v5.txt"));
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "window_bench: reference telegram missing\n");
        std::exit(2);
    }
    return f.readAll();
}

// Records the first paint of a widget (and the ones after a mark).
class TPaintWatch : public QObject {
  public:
    double first_paint = 0;
    double armed_at = 0;  // a telegram's last byte; 0: not armed
    bool rows_changed = false;
    std::vector<double> latencies;

    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::Paint) return false;
        // The paint event is delivered before the widget paints; the rows are
        // on screen once it has been handled, right after this call.
        QTimer::singleShot(0, this, [this] {
            const double t = Now_seconds();
            if (first_paint == 0) first_paint = t;
            if (armed_at > 0 && rows_changed) {
                latencies.push_back(t - armed_at);
                armed_at = 0;
                rows_changed = false;
            }
        });
        return false;
    }
};

// No secret storage: the benchmark never touches the keyring of whoever runs it.
class TNoKeyStore : public TKeyStore {
  public:
    TKeyRead Read(const QString&) override { return {TKeyReadStatus::Unavailable, {}, {}}; }
    bool Write(const QString&, const QString&, QString*) override { return false; }
    bool Remove(const QString&, QString*) override { return false; }
    bool Available(QString*) override { return false; }
};

// A secret storage that never answers.
class TSilentKeyStore : public TNoKeyStore {
  public:
    TKeyRead Read(const QString&) override {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
};

int Startup_child(int argc, char** argv, bool silent_storage) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    TForm1Options options;
    options.working_dir = dir.path();
    options.key_presets_file = QStringLiteral(TELVANE_SOURCE_DIR "/resources/key_presets.ini");
    if (silent_storage) {
        options.key_store = std::make_shared<TSilentKeyStore>();
    } else {
        options.key_store = std::make_shared<TNoKeyStore>();
    }
    TForm1Controller controller(options);
    TForm1 window(controller);
    TPaintWatch watch;
    window.installEventFilter(&watch);
    window.FormCreate();
    window.Show_started();
    while (watch.first_paint == 0) app.processEvents(QEventLoop::WaitForMoreEvents);
    const double shown = watch.first_paint;
    Run_event_loop_for(0.3);
    std::printf("%.6f %ld\n", shown, Rss_kib());
    window.close();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    double idle_seconds = 10;
    double reading_seconds = 60;
    bool startup = true;
    int page = pgParser;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--startup-child") == 0) return Startup_child(argc, argv, false);
        if (std::strcmp(argv[i], "--startup-child-silent-storage") == 0)
            return Startup_child(argc, argv, true);
        if (std::strcmp(argv[i], "--idle-seconds") == 0 && i + 1 < argc)
            idle_seconds = std::atof(argv[++i]);
        if (std::strcmp(argv[i], "--no-startup") == 0) startup = false;
        if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc) page = std::atoi(argv[++i]);
        if (std::strcmp(argv[i], "--reading-seconds") == 0 && i + 1 < argc)
            reading_seconds = std::atof(argv[++i]);
    }

    // 1. Process start to window shown, and memory after start (median of 5),
    // with a storage that answers and with one that never does.
    std::vector<double> starts;
    std::vector<double> silent_starts;
    long rss = 0;
    for (int run = 0; startup && run < 10; ++run) {
        const bool silent = run >= 5;
        int fds[2];
        if (pipe(fds) != 0) return 2;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        char child_flag[] = "--startup-child";
        char silent_flag[] = "--startup-child-silent-storage";
        char* child_argv[] = {argv[0], silent ? silent_flag : child_flag, nullptr};
        const double before = Now_seconds();
        pid_t pid = 0;
        if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, child_argv, environ) != 0)
            return 2;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        char buf[128] = {};
        const ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        double shown = 0;
        long kib = 0;
        if (n <= 0 || std::sscanf(buf, "%lf %ld", &shown, &kib) != 2) return 2;
        (silent ? silent_starts : starts).push_back(shown - before);
        if (!silent) rss = std::max(rss, kib);
    }
    std::sort(starts.begin(), starts.end());
    std::sort(silent_starts.begin(), silent_starts.end());
    if (startup) {
        std::printf("process start to window shown: %.0f ms (median of 5; min %.0f, max %.0f)\n",
                    starts[2] * 1000, starts.front() * 1000, starts.back() * 1000);
        std::printf("  secret storage never answers: %.0f ms (median of 5; min %.0f, max %.0f)\n",
                    silent_starts[2] * 1000, silent_starts.front() * 1000,
                    silent_starts.back() * 1000);
        std::printf("resident memory after start:   %.1f MB\n", rss / 1024.0);
    }
    std::fflush(stdout);

    // 2. The window in this process, with its real timers.
    QApplication app(argc, argv);
    QTemporaryDir dir;
    TForm1Options options;
    options.working_dir = dir.path();
    options.key_presets_file = QStringLiteral(TELVANE_SOURCE_DIR "/resources/key_presets.ini");
    options.key_store = std::make_shared<TNoKeyStore>();
    TForm1Controller controller(options);
    TForm1 window(controller);
    TPaintWatch watch;
    window.Parser_page()->Grid_view()->viewport()->installEventFilter(&watch);
    QObject::connect(&controller, &TForm1Controller::Grid_changed,
                     [&watch] { watch.rows_changed = true; });
    window.FormCreate();
    window.Show_started();
    Run_event_loop_for(1.0);

    double cpu0 = Cpu_seconds(), wall0 = Now_seconds();
    Run_event_loop_for(idle_seconds);
    const double idle = (Cpu_seconds() - cpu0) / (Now_seconds() - wall0);
    std::printf("CPU while idle:                %.2f %% of one core (%.0f s)\n", idle * 100,
                idle_seconds);
    std::fflush(stdout);

    const QByteArray telegram = Read_telegram();
    controller.Link_opened();
    controller.Slider_read_P1StateChanged(true);
    window.Pager()->setCurrentIndex(page);
    Run_event_loop_for(0.5);
    // About one telegram a second, in the chunks a cable's 100 ms poll would read.
    QTimer feeder;
    // 1013 ms, so the moment of arrival sweeps over the consumer's 250 ms period.
    feeder.setInterval(1013);
    // Not aligned with the window's (coarse) timers, which would lock the phase.
    feeder.setTimerType(Qt::PreciseTimer);
    int watts = 0;
    int fed = 0;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        ++fed;
        const QByteArray t = Telegram_with_power(telegram, watts += 17);
        const qsizetype half = t.size() / 2;
        controller.Fake_link_chunk(QByteArrayView(t.constData(), half));
        controller.Fake_link_chunk(QByteArrayView(t.constData() + half, t.size() - half));
        watch.rows_changed = false;
        watch.armed_at = Now_seconds();
    });
    cpu0 = Cpu_seconds();
    wall0 = Now_seconds();
    feeder.start();
    Run_event_loop_for(reading_seconds);
    feeder.stop();
    const double reading = (Cpu_seconds() - cpu0) / (Now_seconds() - wall0);
    std::printf(
        "CPU while reading 1 telegram/s: %.2f %% of one core (%.0f s, %d telegrams, page %s)\n",
        reading * 100, reading_seconds, fed, kPageCaptions[page]);
    if (!watch.latencies.empty()) {
        std::vector<double> l = watch.latencies;
        std::sort(l.begin(), l.end());
        std::printf("last byte to rows painted:      median %.0f ms, max %.0f ms\n",
                    l[l.size() / 2] * 1000, l.back() * 1000);
    }

    // 3. One consumer tick, called directly, and the check alone.
    controller.Timer2_parser.Set_enabled(false);
    constexpr int kTicks = 300;
    double tick_total = 0;
    for (int i = 0; i < kTicks; ++i) {
        const QByteArray t = Telegram_with_power(telegram, i);
        controller.Fake_link_chunk(QByteArrayView(t.constData(), t.size()));
        const double t0 = Now_seconds();
        controller.Timer2_parserTimer();
        tick_total += Now_seconds() - t0;
        app.processEvents();
    }
    std::printf("consumer tick (check, Memo2, grid model): %.3f ms\n", tick_total / kTicks * 1000);

    TP1_parsed_data data;
    TObisTables tables;
    TResultsGrid grid;
    TLineDispatcher dispatcher{data, tables};
    TTelegramCheck check{data, tables, dispatcher, grid};
    const std::string text = telegram.toStdString();
    check.parsuj_P1_frame_z_memo(text, NL_DSMR502);
    const double c0 = Now_seconds();
    constexpr int kChecks = 2000;
    for (int i = 0; i < kChecks; ++i) check.parsuj_P1_frame_z_memo(text, NL_DSMR502);
    std::printf("telegram check alone:           %.3f ms\n", (Now_seconds() - c0) / kChecks * 1000);

    window.close();
    return 0;
}
