// CPU time of the dashboard at rest: both pages in a page set of the
// designed window size on the offscreen platform, the Electricity data
// page in front with four texts wider than their boxes, so that their
// scrolling timers run, and no telegram coming. Reports the process's user
// plus system time over the wall time of the event loop, as a share of one
// core, measured with getrusage.
//
// Usage: dashboard_idle_bench [seconds] [still]
//   still: short texts that fit their boxes, for comparison
#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QTabWidget>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dashboard/dashboard.h"
#include "ui/pages/electricity_page.h"
#include "ui/pages/mbus_page.h"
#include "ui/widgets/scrolling_text.h"

namespace {

double Cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 5.0;
    QApplication app(argc, argv);

    QTabWidget host;
    auto* electricity = new TElectricityPage;
    auto* mbus = new TMbusPage;
    host.addTab(electricity, QStringLiteral("Electricity data"));
    host.addTab(mbus, QStringLiteral("mBus data"));
    host.resize(1250, 624);

    TDashboardView view;
    const bool still = argc > 2 && std::string(argv[2]) == "still";
    const std::string long_text =
        still ? std::string("Short")
              : std::string(
                    "Planned maintenance of the distribution grid on Saturday between "
                    "08:00 and 12:00; short interruptions of the supply are possible.");
    view.text_message = long_text;
    view.consumer_message = "Consumer message: " + long_text;
    view.header_info = "XMX5LGBBFG1012463170 " + long_text;
    view.power_failure_log = still ? std::string("(0)(0-0:96.7.19)")
                                   : std::string(
                                         "(3)(0-0:96.7.19)(170108161107W)(0000000240*s)"
                                         "(170109101500W)(0000000031*s)(170110233000W)"
                                         "(0000000120*s)");
    electricity->Show(view);
    mbus->Show(view);
    host.show();

    // Let the first layout and paint pass before measuring.
    {
        QEventLoop settle;
        QTimer::singleShot(500, &settle, &QEventLoop::quit);
        settle.exec();
    }

    int scrolling = 0;
    for (const TScrollingText* t : electricity->findChildren<TScrollingText*>()) {
        if (t->isScrolling()) ++scrolling;
    }

    const double cpu0 = Cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QApplication::quit);
    QApplication::exec();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = Cpu_seconds() - cpu0;

    std::printf(
        "%d scrolling texts running, %.1f s of event loop: CPU %.3f s = %.2f %% of one core "
        "(goal < 1 %%)\n",
        scrolling, wall, cpu, 100.0 * cpu / wall);
    return 0;
}
