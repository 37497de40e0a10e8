// telvane: the window that reads the P1 port of smart electricity meters and
// checks every telegram against the chosen protocol. It keeps its files in
// the directory it is started in, or with --user-data in the user's data
// directory.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/telvane/program_files.h"
#include "app/telvane/window_controller.h"
#include "ui/form1.h"

namespace {

// SIGTERM, SIGINT and SIGHUP reach the event loop through a pipe, so that a
// logout, Ctrl+C or a closed terminal closes the window the normal way: the
// files are saved and the links closed, and nothing waits for an answer.
int g_signal_pipe[2] = {-1, -1};

void On_signal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = write(g_signal_pipe[1], &c, 1);
}

bool Install_signal_pipe() {
    if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = On_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &sa, nullptr) == 0 && sigaction(SIGINT, &sa, nullptr) == 0 &&
           sigaction(SIGHUP, &sa, nullptr) == 0;
}

constexpr char kHelp[] =
    "Usage: telvane [--user-data] [FILE]\n"
    "The window that reads the P1 port of smart electricity meters and checks\n"
    "every telegram against the chosen protocol. It keeps its settings in the\n"
    "directory it is started in.\n"
    "\n"
    "  FILE         a raw capture or a recording (of telvane-check --record),\n"
    "               replayed at start as by \"Open capture...\"\n"
    "  --user-data  keeps the window's files in ~/.local/share/telvane\n"
    "               ($XDG_DATA_HOME/telvane), created when missing\n"
    "  --help       this text\n"
    "  --version    the program's version\n";

// Descriptors 0, 1 and 2 are held from the start, so that the signal pipe or
// a file the window opens never gets one of their numbers.
void Hold_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number is taken: this one.
        if (open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) != fd) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Hold_standard_descriptors();
    // --help and --version print and end before any window is made.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("telvane %s\n", TELVANE_VERSION);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("telvane"));
    // What is left after Qt took its own options: --user-data and the file to open.
    QString file;
    bool use_user_data = false;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--") + QLatin1String(kUserDataOption)) {
            use_user_data = true;
            continue;
        }
        if (args[i].startsWith(QLatin1Char('-')) && args[i] != QLatin1String("-")) {
            std::fprintf(stderr, "telvane: unknown option %s\ntry 'telvane --help'\n",
                         args[i].toLocal8Bit().constData());
            return 2;
        }
        if (file.isEmpty()) file = QDir::current().absoluteFilePath(args[i]);
    }

    TForm1Options options;
    options.working_dir = QDir::currentPath();
    if (use_user_data) {
        options.working_dir = User_data_dir();
        if (!QDir().mkpath(options.working_dir)) {
            std::fprintf(stderr, "telvane: cannot create the directory %s\n",
                         qPrintable(options.working_dir));
            return 1;
        }
    }
    options.key_presets_file = Shipped_file_path(
        QCoreApplication::applicationDirPath(),
        QString::fromLatin1(KEY_PRESETS_FILE_NAME.data(),
                            static_cast<qsizetype>(KEY_PRESETS_FILE_NAME.size())));
    TForm1Controller controller(options);
    TForm1 window(controller);

    // A signal that comes during start-up waits in the pipe until the event
    // loop runs.
    const bool signal_pipe = Install_signal_pipe();
    window.FormCreate();
    window.Show_started();
    if (signal_pipe) {
        auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, &window);
        QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
            char buf[16];
            while (read(g_signal_pipe[0], buf, sizeof buf) > 0) {
            }
            window.Close_for_session_end();
        });
    }
    if (!file.isEmpty()) controller.Open_capture(file);
    const int code = app.exec();
    // A secret storage that never answered holds the thread that asked it,
    // which cannot be stopped; everything is saved by now, so the program
    // leaves without waiting for it.
    if (!controller.Keys_answered()) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
