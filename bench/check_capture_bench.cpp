// End-to-end speed of the terminal checker: writes a capture of typical
// DSMR 5.0.2 telegrams with valid CRCs, runs `telvane-check --protocol NL:2`
// over it as a child process in each output form (--summary, the rows,
// --json, --csv; output to /dev/null) and reports telegrams per second of
// wall time and of processor time, and the child's peak resident memory for
// each. Run it pinned to
// one core (taskset -c 2 ...) and compare the forms within one run.
//
// Usage: check_capture_bench [telegram count] [path of telvane-check] [form...]
// where a form is summary, rows, json or csv (all four when none is given),
// or one of these with "-copies" added (summary-copies, ...): the first telegram
// repeated, every copy the same, instead of values that move;
// or lux: the same telegrams as Luxmetering frames (encrypted by KRYPTA)
// through `--protocol LU:1 --dk KEY --summary`; findings are expected there,
// as the telegrams are of DSMR 5.0.2;
// or report: --summary against --summary --report FILE, in alternating
// runs, and the ratio of their processor times (goal: at most 1.10).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "libkrypta/KRYPTA.h"
#include "protocol/crc16.h"
#include "moving_telegram.h"

extern char** environ;

namespace {

// Runs the checker with its output to /dev/null; false when it does not
// pass the capture.
bool Run(std::vector<std::string> args, double& seconds, double& cpu_seconds, double& rss_mb,
         bool findings_expected = false) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> cargs;
    for (std::string& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, cargs.data(), environ) != 0) {
        std::perror(args[0].c_str());
        return false;
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) < 0) {
        std::perror("wait4");
        return false;
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    const auto tv = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
    };
    cpu_seconds = tv(usage.ru_utime) + tv(usage.ru_stime);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > (findings_expected ? 1 : 0)) {
        std::fprintf(stderr, "telvane-check did not pass the capture (status %d)\n", status);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 100000;
    std::string checker =
        argc > 2 ? argv[2] : std::string(TELVANE_BINARY_DIR) + "/app/telvane-check";
    const std::string capture = std::string(TELVANE_BINARY_DIR) + "/check_capture_bench.p1";

    {
        FILE* f = std::fopen(capture.c_str(), "wb");
        if (f == nullptr) {
            std::perror(capture.c_str());
            return 2;
        }
        for (long i = 0; i < count; ++i) {
            const std::string t = Make_telegram(i);
            std::fwrite(t.data(), 1, t.size(), f);
        }
        std::fclose(f);
    }

    std::vector<std::string> forms;
    for (int i = 3; i < argc; ++i) forms.emplace_back(argv[i]);
    constexpr std::string_view kCopies = "-copies";
    const std::string copies_capture =
        std::string(TELVANE_BINARY_DIR) + "/check_capture_bench_copies.p1";
    for (const std::string& form : forms) {
        if (!form.ends_with(kCopies)) continue;
        FILE* f = std::fopen(copies_capture.c_str(), "wb");
        if (f == nullptr) {
            std::perror(copies_capture.c_str());
            return 2;
        }
        const std::string t = Make_telegram(0);
        for (long i = 0; i < count; ++i) std::fwrite(t.data(), 1, t.size(), f);
        std::fclose(f);
        break;
    }
    // A bench key, not a secret.
    static const char kKeyHex[] = "000102030405060708090A0B0C0D0E0F";
    const std::string lux_capture = std::string(TELVANE_BINARY_DIR) + "/check_capture_bench.lux";
    for (const std::string& form : forms) {
        if (form != "lux") continue;
        std::uint8_t key[16];
        for (int i = 0; i < 16; ++i) key[i] = static_cast<std::uint8_t>(i);
        FILE* f = std::fopen(lux_capture.c_str(), "wb");
        if (f == nullptr) {
            std::perror(lux_capture.c_str());
            return 2;
        }
        for (long i = 0; i < count; ++i) {
            const std::string t = Make_telegram(i);
            if (KRYPTA_encrypt(key, t.c_str()) != 1) return 2;
            std::fwrite(KRYPTA_encrypt_get_encrypted_frame(), 1,
                        static_cast<std::size_t>(KRYPTA_encrypt_get_encrypted_length()), f);
        }
        std::fclose(f);
        break;
    }
    if (forms.empty()) forms = {"summary", "rows", "json", "csv"};
    int result = 0;
    std::printf("telegrams: %ld\n", count);
    for (const std::string& form : forms) {
        if (form != "report") continue;
        const std::string report = std::string(TELVANE_BINARY_DIR) + "/check_capture_bench.html";
        double plain_cpu = 0, report_cpu = 0;
        constexpr int kRuns = 5;
        for (int run = 0; run < 2 * kRuns; ++run) {
            std::vector<std::string> args = {checker, "--protocol", "NL:2", "--summary", capture};
            if (run % 2 == 1) args.insert(args.end() - 1, {"--report", report});
            double seconds = 0, cpu = 0, rss_mb = 0;
            if (!Run(args, seconds, cpu, rss_mb)) return 1;
            (run % 2 == 1 ? report_cpu : plain_cpu) += cpu;
        }
        std::printf("report         --summary: %.3f s  --summary --report: %.3f s (cpu, %d runs "
                    "each)  ratio: %.3f (goal <= 1.10)\n",
                    plain_cpu / kRuns, report_cpu / kRuns, kRuns, report_cpu / plain_cpu);
    }
    std::erase(forms, std::string("report"));
    for (const std::string& form : forms) {
        const bool lux = form == "lux";
        const bool copies = form.ends_with(kCopies);
        const std::string base = copies ? form.substr(0, form.size() - kCopies.size()) : form;
        std::vector<std::string> args = {checker, "--protocol", "NL:2"};
        if (lux) args = {checker, "--protocol", "LU:1", "--dk", kKeyHex, "--summary"};
        if (base != "rows" && !lux) args.push_back("--" + base);
        args.push_back(lux ? lux_capture : copies ? copies_capture : capture);
        double seconds = 0, cpu = 0, rss_mb = 0;
        if (!Run(args, seconds, cpu, rss_mb, lux)) {
            std::printf("%s: failed\n", form.c_str());
            result = 1;
            continue;
        }
        // Per second of wall time, and per second of the child's processor
        // time, which a busy machine disturbs less.
        std::printf(
            "%-14s telegrams_per_second: %8.0f  per_cpu_second: %8.0f  seconds: %6.3f  "
            "peak_rss_mb: %5.1f\n",
            form.c_str(), static_cast<double>(count) / seconds, static_cast<double>(count) / cpu,
            seconds, rss_mb);
    }
    return result;
}
