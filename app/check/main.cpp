// telvane-check: checks recorded P1 captures and live meter input in a
// terminal, with the same frame assembly, decryption and telegram check the
// window runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check_output.h"
#include "decrypt/zt_aes_encryption.h"
#include "device_list.h"
#include "links/frame_assembly.h"
#include "links/ftdi/ftdi_backend.h"
#include "links/posix_serial.h"
#include "live_input.h"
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
    "Usage: telvane-check --protocol CC:N [--json | --summary] [--count N]\n"
    "                     [--dk HEX [--ak HEX]] [FILE... | --device PATH | --ftdi SERIAL]\n"
    "       telvane-check --list-protocols\n"
    "       telvane-check --list-devices\n"
    "\n"
    "Checks every P1 telegram of raw byte captures or of a live meter as the\n"
    "telvane window does: each line gets its requirement (M, O, S, ?) and a\n"
    "verdict (OK, PAR, NOK, SUP, ?\?\?), the CRC is judged, and mandatory lines\n"
    "that did not come are listed as MIS. A telegram runs from a \"/\" to the\n"
    "first \"!\" after it and the four CRC characters that follow; whatever\n"
    "lies between telegrams is skipped. Counters and requirements run on from\n"
    "telegram to telegram and from file to file. Without FILE or --device the\n"
    "capture is read from standard input. Ctrl-C stops reading; the telegrams\n"
    "read so far keep their output and decide the exit status.\n"
    "\n"
    "Options:\n"
    "  --protocol CC:N    country code (NL, BE, LU, AT, SE, CH, IR) and the\n"
    "                     position of the version in that country's list, from 0\n"
    "                     (NL:2 is DSMR 5.0.2). Without --dk, LU and AT input is\n"
    "                     taken as plain, already decrypted telegram text.\n"
    "  --list-protocols   prints every country, position, title and version\n"
    "  --device PATH      reads a serial port (a QOV-560 radio receiver, a P1\n"
    "                     cable with a serial driver) at 115200 baud, 8N1, and\n"
    "                     shows each telegram as soon as it is complete\n"
    "  --ftdi SERIAL      reads a USB P1 cable (an FTDI device) with this USB\n"
    "                     serial number at 115200 baud, 8N1, as --device does\n"
    "  --list-devices     lists the USB serial ports, with the receivers among\n"
    "                     them, and the FTDI USB cables, and how to read each one\n"
    "  --count N          stops after N telegrams have been checked\n"
    "  --dk HEX           the input holds encrypted frames (LU and AT\n"
    "                     protocols): decrypts them with this decryption key of\n"
    "                     32 hexadecimal digits\n"
    "  --ak HEX           the authentication key of the AT protocols, 32\n"
    "                     hexadecimal digits; LU protocols use the fixed\n"
    "                     Luxmetering key and take no --ak\n"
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
    "Encrypted frames are numbered with the telegrams. A frame that cannot be\n"
    "decrypted (wrong key or damaged frame) is not checked; standard error\n"
    "names it with its number, system title and frame counter. Keys are never\n"
    "shown.\n"
    "\n"
    "Exit status:\n"
    "  0  every telegram has a good CRC and no NOK, ?\?\? or MIS row\n"
    "  1  some telegram has a bad CRC or such a row, a frame could not be\n"
    "     decrypted, or an input holds no telegram at all (\"no telegram found\")\n"
    "  2  wrong usage (a key that is not 32 hexadecimal digits, too), an input\n"
    "     that cannot be read, or an empty input\n"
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

// The input is read as encrypted frames with these keys.
struct TDecryption {
    T_encryptions type = no_enctryption;
    ZT_AES_Encryption keys;
};

std::string Hex(const std::uint8_t* bytes, std::size_t n) {
    return UTILS_byte_string_to_HEX(std::string_view(reinterpret_cast<const char*>(bytes), n));
}

struct TChecker {
    explicit TChecker(std::int32_t mode, TOutputForm form, bool name_files)
        : mode(mode), form(form), name_files(name_files) {}

    std::int32_t mode;
    TOutputForm form;
    bool name_files;
    std::optional<std::int64_t> count;  // stop after this many checked telegrams
    TDecryption* decryption = nullptr;  // encrypted input when set

    TP1_parsed_data data;
    TObisTables tables;
    TResultsGrid grid;
    TLineDispatcher dispatcher{data, tables};
    TTelegramCheck check{data, tables, dispatcher, grid};
    TBufferedWriter out{STDOUT_FILENO};
    // The same assembly as the window's: its frame reader and decryption.
    TFrameAssembly assembly;

    std::int64_t telegram_number = 0;  // telegrams and encrypted frames, as found
    std::int64_t checked = 0;
    bool any_finding = false;

    void Start() {
        // The summary shows no row, so the check need not fill the grid.
        check.fill_grid = form != TOutputForm::Summary;
        dispatcher.format_values = check.fill_grid;
        // As at start-up: the matrix for a poly-phase meter, nothing found.
        tables.Rebuild(true);
        check.Reading_started();
    }

    bool Count_reached() const { return count && checked >= *count; }

    void Check_one(std::string_view telegram, std::string_view file, bool live) {
        check.parsuj_P1_frame_z_memo(telegram, mode);
        ++checked;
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
        if (live) out.Flush();
    }

    void Report_failed_frame(const TEncryptedFrame& f, std::string_view file) {
        any_finding = true;
        std::string text(file);
        text += ": frame ";
        text += std::to_string(telegram_number);
        text += ": cannot be decrypted (wrong key or damaged frame), system title ";
        text += Hex(f.system_title.data(), f.system_title.size());
        bool printable = true;
        for (std::uint8_t b : f.system_title) printable = printable && b >= 0x20 && b < 0x7F;
        if (printable) {
            text += " (\"";
            text.append(f.system_title.begin(), f.system_title.end());
            text += "\")";
        }
        const std::uint8_t counter[4] = {static_cast<std::uint8_t>(f.frame_counter >> 24),
                                         static_cast<std::uint8_t>(f.frame_counter >> 16),
                                         static_cast<std::uint8_t>(f.frame_counter >> 8),
                                         static_cast<std::uint8_t>(f.frame_counter)};
        text += ", frame counter ";
        text += Hex(counter, 4);
        text += "; not checked";
        out.Flush();
        Print_error(text);
    }

    // Reads one input to its end (or the count, or an interrupt) and checks
    // each telegram as it completes. Returns the exit status this input asks
    // for (0 when it was fine).
    int Check_input(TByteSource& source, const std::string& name) {
        if (name_files && form != TOutputForm::Json) {
            out.Put("file ");
            out.Put(name);
            out.Put('\n');
        }
        const bool live = source.Live();
        TUsbPlainCutter cutter;
        // A frame cannot run on from one input into the next.
        assembly.lux_parser.lux_parse_init();
        std::unique_ptr<char[]> block(new char[kReadBlock]);
        std::uint64_t total = 0;
        std::int64_t found = 0;
        bool stopped = false;
        const auto telegram = [&](std::string_view t) {
            if (Count_reached()) return;
            ++telegram_number;
            ++found;
            Check_one(t, name, live);
        };
        const auto frame = [&](const TEncryptedFrame& f) {
            if (Count_reached()) return;
            ++telegram_number;
            ++found;
            if (f.decrypted) {
                Check_one(f.telegram, name, live);
            } else {
                Report_failed_frame(f, name);
            }
        };
        while (!Count_reached()) {
            const TReadResult r = source.Read(block.get(), kReadBlock);
            if (r.status == TReadStatus::Data) {
                total += r.count;
                const std::string_view chunk(block.get(), r.count);
                if (decryption) {
                    assembly.Encrypted_feed(chunk, decryption->type, decryption->keys, frame);
                } else {
                    cutter.Feed(chunk, telegram);
                }
                continue;
            }
            if (r.status == TReadStatus::Error) {
                out.Flush();
                Print_error(Open_error_text(name, r.error));
                return kExitUsage;
            }
            if (r.status == TReadStatus::HangUp) {
                out.Flush();
                Print_error(name + ": the device has gone away; reading stopped");
            }
            stopped = r.status == TReadStatus::Stopped;
            break;
        }
        out.Flush();
        if (Count_reached()) return kExitGood;
        if (total == 0 && !live && !stopped) {
            Print_error(name + ": empty input");
            return kExitUsage;
        }
        if (found == 0) {
            if (decryption) {
                Print_error(name + ": no telegram found (no encrypted frame)");
            } else {
                Print_error(name + (live ? ": no telegram received" : ": no telegram found"));
            }
            return kExitFindings;
        }
        const bool incomplete = decryption ? assembly.lux_parser.lux_parse_frame_ptr() > 0
                                           : cutter.pending().find('/') != std::string::npos;
        if (incomplete) {
            Print_error(name + (decryption ? ": incomplete frame" : ": incomplete telegram") +
                        (live || stopped ? " when reading stopped, not checked"
                                         : " at the end of the capture, not checked"));
        }
        return kExitGood;
    }
};

// A key option's text as "Check Keys" takes it, lower-case digits counting
// as upper case; empty when it is not a usable key.
std::string Key_text(std::string_view text) {
    std::string key(text);
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!Key_text_valid(key)) key.clear();
    return key;
}

// Takes an option's value, from "--opt VALUE" or "--opt=VALUE". Returns
// nullopt (and the index unchanged) when the value is missing. The value of
// a key option is blanked in the argument list afterwards, so that it does
// not stay readable in the process list.
std::optional<std::string> Option_value(int argc, char** argv, int& i, std::string_view name,
                                        bool secret = false) {
    const std::string_view arg = argv[i];
    char* value = nullptr;
    if (arg == name) {
        if (i + 1 >= argc) return std::nullopt;
        value = argv[++i];
    } else {
        value = argv[i] + name.size() + 1;
    }
    std::string text(value);
    if (secret) std::memset(value, 'x', text.size());
    return text;
}

bool Is_option(std::string_view arg, std::string_view name) {
    return arg == name ||
           (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=');
}

int List_devices() {
    TBufferedWriter out(STDOUT_FILENO);
    std::vector<TDeviceRow> rows = Serial_port_rows();
    const std::size_t ports = rows.size();
    TFtdiBackend backend;
    std::string error;
    for (TDeviceRow& r : Ftdi_device_rows(backend, error)) rows.push_back(std::move(r));
    Write_device_rows(out, rows);
    if (!out.Flush()) return kExitUsage;
    if (ports == 0) Print_error("no USB serial port found");
    if (!error.empty()) {
        Print_error("FTDI USB devices cannot be listed: " + error);
    } else if (rows.size() == ports) {
        Print_error("no FTDI USB device found");
    }
    return kExitGood;
}

}  // namespace

int main(int argc, char** argv) {
    std::string protocol;
    bool list = false;
    bool list_devices = false;
    TOutputForm form = TOutputForm::Full;
    bool form_given = false;
    std::vector<std::string> files;
    std::optional<std::string> device;
    std::optional<std::string> ftdi;
    std::optional<std::int64_t> count;
    std::optional<std::string> dk_text, ak_text;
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
        } else if (arg == "--list-devices") {
            list_devices = true;
        } else if (arg == "--json" || arg == "--summary") {
            const TOutputForm f = arg == "--json" ? TOutputForm::Json : TOutputForm::Summary;
            if (form_given && f != form)
                return Usage_error("--json and --summary exclude each other");
            form = f;
            form_given = true;
        } else if (Is_option(arg, "--protocol")) {
            const auto v = Option_value(argc, argv, i, "--protocol");
            if (!v) return Usage_error("--protocol needs a value, e.g. NL:2");
            protocol = *v;
        } else if (Is_option(arg, "--device")) {
            device = Option_value(argc, argv, i, "--device");
            if (!device || device->empty())
                return Usage_error("--device needs the path of a serial port, e.g. /dev/ttyACM0");
        } else if (Is_option(arg, "--ftdi")) {
            ftdi = Option_value(argc, argv, i, "--ftdi");
            if (!ftdi || ftdi->empty())
                return Usage_error("--ftdi needs the serial number of a USB cable (see --list-devices)");
        } else if (Is_option(arg, "--count")) {
            const auto v = Option_value(argc, argv, i, "--count");
            std::int64_t n = 0;
            const auto [end, ec] =
                v ? std::from_chars(v->data(), v->data() + v->size(), n) : std::from_chars_result{};
            if (!v || v->empty() || ec != std::errc() || end != v->data() + v->size() || n < 1)
                return Usage_error("--count needs a whole number of telegrams, 1 or more");
            count = n;
        } else if (Is_option(arg, "--dk") || Is_option(arg, "--ak")) {
            const bool dk = arg.starts_with("--dk");
            const std::string_view name = dk ? "--dk" : "--ak";
            auto v = Option_value(argc, argv, i, name, true);
            if (!v) return Usage_error(std::string(name) + " needs a key of 32 hexadecimal digits");
            (dk ? dk_text : ak_text) = std::move(v);
        } else {
            // Only the option's name: what follows "=" may be a key.
            return Usage_error("unknown option " + std::string(arg.substr(0, arg.find('='))));
        }
    }

    if (list) {
        TBufferedWriter out(STDOUT_FILENO);
        List_protocols(out);
        return out.Flush() ? kExitGood : kExitUsage;
    }
    if (list_devices) return List_devices();
    if (protocol.empty()) return Usage_error("--protocol CC:N is required");
    const TProtocolChoice choice = Utils_parse_protocol_choice(protocol);
    if (!choice.Valid) {
        return Usage_error("--protocol " + protocol + ": " + choice.Error +
                           " (see --list-protocols)");
    }
    if (device && !files.empty())
        return Usage_error("--device reads a serial port; no FILE goes with it");
    if (ftdi && !files.empty())
        return Usage_error("--ftdi reads a USB cable; no FILE goes with it");
    if (ftdi && device) return Usage_error("--device and --ftdi exclude each other");

    // Keys: which ones the protocol takes, then whether each is a key.
    std::unique_ptr<TDecryption> decryption;
    if (dk_text || ak_text) {
        const TModeKind kind = kModes[static_cast<std::size_t>(choice.Mode)].Kind;
        if (kind != TModeKind::Luxmetering && kind != TModeKind::Sagemcom)
            return Usage_error("--dk and --ak apply only to the encrypted protocols of LU and AT");
        if (!dk_text) return Usage_error("--ak goes with --dk, the decryption key");
        if (kind == TModeKind::Luxmetering && ak_text)
            return Usage_error("--ak: LU protocols use the fixed Luxmetering authentication key");
        if (kind == TModeKind::Sagemcom && !ak_text)
            return Usage_error("--ak HEX, the authentication key, is needed for AT protocols");
        const std::string dk = Key_text(*dk_text);
        const std::string ak = kind == TModeKind::Luxmetering ? std::string(kLuxmetering_fixed_AK)
                                                              : Key_text(*ak_text);
        for (const auto& [key, name] : {std::pair{&dk, "--dk"}, std::pair{&ak, "--ak"}}) {
            if (key->empty())
                return Usage_error(std::string(name) +
                                   ": not a key; a key is 32 hexadecimal digits (0-9, A-F), "
                                   "not all zero");
        }
        decryption = std::make_unique<TDecryption>();
        decryption->type =
            kind == TModeKind::Luxmetering ? Luxmetering_enctryption : Sagemcom_encryption;
        // As the reading switch does: "Check Keys", then the keys in use.
        const TKey_check_result accepted = decryption->keys.On_Check_Keys(ak, dk);
        if (!accepted.ak_accepted || !accepted.dk_accepted || !decryption->keys.Check_Keys())
            return Usage_error("the keys are not accepted");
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

    // The back-end outlives the source that reads through it.
    std::unique_ptr<TFtdiBackend> ftdi_backend;
    std::unique_ptr<TByteSource> device_source;
    if (device) {
        std::string error;
        const int fd = Posix_serial_open(*device, error);
        if (fd < 0) {
            Print_error(error);
            return kExitUsage;
        }
        device_source = std::make_unique<TDescriptorSource>(fd, true);
    }
    if (ftdi) {
        ftdi_backend = std::make_unique<TFtdiBackend>();
        std::string error;
        device_source = TD2xxSource::Open(*ftdi_backend, *ftdi, error);
        if (!device_source) {
            Print_error(error);
            return kExitUsage;
        }
    }

    Stop_on_interrupt();
    auto checker = std::make_unique<TChecker>(choice.Mode, form, files.size() > 1);
    checker->count = count;
    checker->decryption = decryption.get();
    checker->Start();
    int status = kExitGood;
    if (device_source) {
        status = checker->Check_input(*device_source, device ? *device : "USB cable " + *ftdi);
    } else {
        if (files.empty()) files.emplace_back("-");
        for (const std::string& name : files) {
            if (checker->Count_reached() || Stop_requested()) break;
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
            TDescriptorSource source(fd, false);
            const int s = checker->Check_input(source, shown);
            if (s > status) status = s;
        }
    }
    if (!checker->out.Flush()) {
        Print_error("cannot write the output");
        return kExitUsage;
    }
    if (status == kExitGood && checker->any_finding) status = kExitFindings;
    return status;
}
