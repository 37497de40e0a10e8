// telvane-check: checks recorded P1 captures in a terminal, with the same
// telegram check the window runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check_output.h"
#include "links/frame_assembly.h"
#include "protocol/obis_table.h"
#include "protocol/protocol_catalogue.h"
#include "protocol/results_grid.h"
#include "protocol/telegram_check.h"
#include "telegram/line_dispatcher.h"
#include "telegram/p1_parsed_data.h"

namespace {

constexpr int kExitGood = 0;
constexpr int kExitFindings = 1;
constexpr int kExitUsage = 2;

constexpr std::size_t kReadBlock = 1 << 16;

constexpr std::string_view kHelp =
    "Usage: telvane-check --protocol CC:N [--json | --summary] [FILE...]\n"
    "       telvane-check --list-protocols\n"
    "\n"
    "Checks every P1 telegram of raw byte captures as the telvane window does:\n"
    "each line gets its requirement (M, O, S, ?) and a verdict (OK, PAR, NOK,\n"
    "SUP, ?\?\?), the CRC is judged, and mandatory lines that did not come are\n"
    "listed as MIS. A telegram runs from a \"/\" to the first \"!\" after it and\n"
    "the four CRC characters that follow; whatever lies between telegrams is\n"
    "skipped. Counters and requirements run on from telegram to telegram and\n"
    "from file to file. Without FILE the capture is read from standard input.\n"
    "\n"
    "Options:\n"
    "  --protocol CC:N    country code (NL, BE, LU, AT, SE, CH, IR) and the\n"
    "                     position of the version in that country's list, from 0\n"
    "                     (NL:2 is DSMR 5.0.2). LU and AT captures are taken as\n"
    "                     plain, already decrypted telegram text.\n"
    "  --list-protocols   prints every country, position, title and version\n"
    "  --json             one JSON object per telegram, one per line: rows,\n"
    "                     CRC fields, verdict counts and the parsed values\n"
    "  --summary          only the header line of each telegram\n"
    "  --help             this text\n"
    "\n"
    "Output: per telegram a header line\n"
    "  telegram N: CRC OK (received XXXX, calculated XXXX) OK=n PAR=n NOK=n SUP=n ?\?\?=n MIS=n\n"
    "then one line per result row with its ten columns separated by tabs:\n"
    "requirement, verdict, line, reference OBIS, OBIS, value, units,\n"
    "description, remark, table row. With more than one FILE a line\n"
    "\"file NAME\" comes before the telegrams of each file.\n"
    "\n"
    "Exit status:\n"
    "  0  every telegram has a good CRC and no NOK, ?\?\? or MIS row\n"
    "  1  some telegram has a bad CRC or such a row, or an input holds no\n"
    "     telegram at all (\"no telegram found\")\n"
    "  2  wrong usage, an input that cannot be read, or an empty input\n"
    "An incomplete telegram at the end of a capture is not checked; a note on\n"
    "standard error tells about it.\n";

void Print_error(std::string_view text) {
    std::string line = "telvane-check: ";
    line.append(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

int Usage_error(std::string_view text) {
    Print_error(text);
    Print_error("try 'telvane-check --help'");
    return kExitUsage;
}

void List_protocols(TBufferedWriter& out) {
    out.Put("CC:N\tcountry\ttitle\tversion\tmode name\n");
    for (const TCountryInfo& c : kCountries) {
        for (const TModeInfo& m : kModes) {
            if (!m.In_version_list || m.CC != c.CC) continue;
            out.Put(c.Code);
            out.Put(':');
            out.PutInt(m.VER);
            out.Put('\t');
            out.Put(c.Name);
            out.Put('\t');
            out.Put(m.Title);
            out.Put('\t');
            out.Put(m.Version_line);
            out.Put('\t');
            out.Put(m.Mode_name);
            out.Put('\n');
        }
    }
}

// Why a file cannot be read, in words.
std::string Open_error_text(std::string_view name, int err) {
    std::string text(name);
    switch (err) {
        case ENOENT:
            text.append(": not found");
            break;
        case EISDIR:
            text.append(": is a directory");
            break;
        case EACCES:
        case EPERM:
            text.append(": permission denied");
            break;
        default:
            text.append(": cannot be read (");
            text.append(std::strerror(err));
            text.push_back(')');
    }
    return text;
}

// Opens an input for reading; -1 with the error text set when it cannot be.
int Open_input(const std::string& name, std::string& error) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = Open_error_text(name, errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = Open_error_text(name, EISDIR);
        return -1;
    }
    return fd;
}

enum class TOutputForm { Full, Summary, Json };

struct TChecker {
    explicit TChecker(std::int32_t mode, TOutputForm form, bool name_files)
        : mode(mode), form(form), name_files(name_files) {}

    std::int32_t mode;
    TOutputForm form;
    bool name_files;

    TP1_parsed_data data;
    TObisTables tables;
    TResultsGrid grid;
    TLineDispatcher dispatcher{data, tables};
    TTelegramCheck check{data, tables, dispatcher, grid};
    TBufferedWriter out{STDOUT_FILENO};

    std::int64_t telegram_number = 0;
    bool any_finding = false;

    void Start() {
        // The summary shows no row, so the check need not fill the grid.
        check.fill_grid = form != TOutputForm::Summary;
        dispatcher.format_values = check.fill_grid;
        // As at start-up: the matrix for a poly-phase meter, nothing found.
        tables.Rebuild(true);
        check.Reading_started();
    }

    void Check_one(std::string_view telegram, std::string_view file) {
        check.parsuj_P1_frame_z_memo(telegram, mode);
        ++telegram_number;
        const TCheckCounts& c = check.counts;
        if (!check.crc_ok || c.nok > 0 || c.unknown > 0 || c.mis > 0) any_finding = true;
        switch (form) {
            case TOutputForm::Json:
                Write_json_telegram(out, telegram_number, file, check, data);
                break;
            case TOutputForm::Summary:
                Write_header_line(out, telegram_number, check, data);
                break;
            case TOutputForm::Full:
                Write_header_line(out, telegram_number, check, data);
                Write_text_rows(out, check);
                break;
        }
    }

    // Reads one capture in blocks and checks each telegram as it completes.
    // Returns the exit status this input asks for (0 when it was fine).
    int Check_input(int fd, const std::string& name) {
        if (name_files && form != TOutputForm::Json) {
            out.Put("file ");
            out.Put(name);
            out.Put('\n');
        }
        TUsbPlainCutter cutter;
        std::unique_ptr<char[]> block(new char[kReadBlock]);
        std::uint64_t total = 0;
        std::int64_t found = 0;
        for (;;) {
            const ssize_t n = ::read(fd, block.get(), kReadBlock);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                out.Flush();
                Print_error(Open_error_text(name, errno));
                return kExitUsage;
            }
            if (n == 0) break;
            total += static_cast<std::uint64_t>(n);
            cutter.Feed(std::string_view(block.get(), static_cast<std::size_t>(n)),
                        [&](std::string_view telegram) {
                            Check_one(telegram, name);
                            ++found;
                        });
        }
        if (total == 0) {
            out.Flush();
            Print_error(name + ": empty input");
            return kExitUsage;
        }
        if (found == 0) {
            out.Flush();
            Print_error(name + ": no telegram found");
            return kExitFindings;
        }
        if (cutter.pending().find('/') != std::string::npos) {
            out.Flush();
            Print_error(name + ": incomplete telegram at the end of the capture, not checked");
        }
        return kExitGood;
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::string_view protocol;
    bool list = false;
    TOutputForm form = TOutputForm::Full;
    bool form_given = false;
    std::vector<std::string> files;
    bool options_done = false;

    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
            files.emplace_back(arg);
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "--help" || arg == "-h") {
            TBufferedWriter out(STDOUT_FILENO);
            out.Put(kHelp);
            return out.Flush() ? kExitGood : kExitUsage;
        } else if (arg == "--list-protocols") {
            list = true;
        } else if (arg == "--json" || arg == "--summary") {
            const TOutputForm f = arg == "--json" ? TOutputForm::Json : TOutputForm::Summary;
            if (form_given && f != form)
                return Usage_error("--json and --summary exclude each other");
            form = f;
            form_given = true;
        } else if (arg == "--protocol" || arg.starts_with("--protocol=")) {
            if (arg == "--protocol") {
                if (i + 1 >= argc) return Usage_error("--protocol needs a value, e.g. NL:2");
                protocol = argv[++i];
            } else {
                protocol = arg.substr(std::string_view("--protocol=").size());
            }
        } else {
            return Usage_error("unknown option " + std::string(arg));
        }
    }

    if (list) {
        TBufferedWriter out(STDOUT_FILENO);
        List_protocols(out);
        return out.Flush() ? kExitGood : kExitUsage;
    }
    if (protocol.empty()) return Usage_error("--protocol CC:N is required");
    const TProtocolChoice choice = Utils_parse_protocol_choice(protocol);
    if (!choice.Valid) {
        return Usage_error("--protocol " + std::string(protocol) + ": " + choice.Error +
                           " (see --list-protocols)");
    }

    // Every named input must be readable before any output, so that a typo in
    // the last name does not come after pages of results.
    for (const std::string& name : files) {
        if (name == "-") continue;
        std::string error;
        const int fd = Open_input(name, error);
        if (fd < 0) {
            Print_error(error);
            return kExitUsage;
        }
        ::close(fd);
    }

    auto checker = std::make_unique<TChecker>(choice.Mode, form, files.size() > 1);
    checker->Start();
    int status = kExitGood;
    if (files.empty()) files.emplace_back("-");
    for (const std::string& name : files) {
        int fd = STDIN_FILENO;
        const std::string shown = name == "-" ? std::string("standard input") : name;
        if (name != "-") {
            std::string error;
            fd = Open_input(name, error);
            if (fd < 0) {
                checker->out.Flush();
                Print_error(error);
                return kExitUsage;
            }
        }
        const int s = checker->Check_input(fd, shown);
        if (fd != STDIN_FILENO) ::close(fd);
        if (s > status) status = s;
    }
    if (!checker->out.Flush()) {
        Print_error("cannot write the output");
        return kExitUsage;
    }
    if (status == kExitGood && checker->any_finding) status = kExitFindings;
    return status;
}
