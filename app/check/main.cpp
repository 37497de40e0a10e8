// telvane-check: checks recorded P1 captures and live meter input in a
// terminal, with the same frame assembly, decryption and telegram check the
// window runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check_extras.h"
#include "checker.h"
#include "device_list.h"
#include "links/ftdi/ftdi_backend.h"
#include "links/live_input.h"
#include "links/posix_serial.h"
#include "protocol/protocol_catalogue.h"
#include "protocol/protocol_hints.h"
#include "protocol_choice.h"
#include "report_option.h"
#include "safe_text.h"

namespace {

// Printed after the usage line by THelpFormat::make_usage, not by the app's own description.
// "?\?\?" is written with escaped question marks so that compilers that still honour trigraphs do
// not read the three of them as one.
constexpr std::string_view kDescription =
    "Checks every P1 telegram of raw byte captures or of a live meter as the\n"
    "telvane window does: each line gets its requirement (M, O, S, ?) and a\n"
    "verdict (OK, PAR, NOK, SUP, ?\?\?), the CRC is judged, and mandatory lines\n"
    "that did not come are listed as MIS. A telegram runs from a \"/\" to the\n"
    "first \"!\" after it and the four CRC characters that follow; whatever\n"
    "lies between telegrams is skipped. Counters and requirements run on from\n"
    "telegram to telegram and from file to file. Without FILE or a live input\n"
    "the capture is read from standard input. Ctrl-C (or SIGTERM) stops\n"
    "reading; the telegrams read so far keep their output and the totals, and\n"
    "decide the exit status.";

// Set as the app's footer in Add_options, so it closes the help text after the option list.
constexpr std::string_view kFooter =
    "Examples, one per input:\n"
    "  telvane-check -p NL:2 capture.p1              a recorded capture\n"
    "  telvane-check -p dsmr-4.2.2 capture.p1        the same, by name\n"
    "  telvane-check -p auto capture.p1              the protocol that fits best\n"
    "  cat capture.p1 | telvane-check -p NL:2        standard input\n"
    "  telvane-check -p NL:2 --device /dev/ttyUSB0   a serial port or receiver\n"
    "  telvane-check -p NL:2 --ftdi FT4XQ9B1         a USB P1 cable (see --list-devices)\n"
    "  telvane-check -p NL:2 --tcp 192.0.2.7:2001    a network P1 server\n"
    "  telvane-check -p LU:1 --dk HEX frames.bin     encrypted frames\n"
    "  telvane-check -p NL:2 session.rec --pace      a recording at its own pace\n"
    "\n"
    "Output: per telegram a header line\n"
    "  telegram N: CRC OK (received XXXX, calculated XXXX) OK=n PAR=n NOK=n SUP=n ?\?\?=n MIS=n\n"
    "then one line per result row with its ten columns separated by tabs:\n"
    "requirement, verdict, line, reference OBIS, OBIS, value, units,\n"
    "description, remark, table row; then \"note: ...\" lines and\n"
    "\"advisory<TAB>OBIS<TAB>text\" lines. With more than one FILE a line\n"
    "\"file NAME\" comes before the telegrams of each file. At the end a line\n"
    "\"totals: telegrams=n CRC_OK=n CRC_NOK=n OK=n ... advisories=n\" and one\n"
    "line \"findings<TAB>CODE<TAB>n\" per code with NOK, ?\?\? or MIS rows (or \"CRC\"),\n"
    "most frequent first. --json ends with {\"totals\":{...}}; --csv writes its\n"
    "totals on standard error. Text is UTF-8; control characters are shown as\n"
    "\\xHH (JSON: \\u00hh), never written raw.\n"
    "\n"
    "Notes: when a telegram's version line (1-3:0.2.8, 0-0:96.1.4) names\n"
    "another version than the chosen protocol, the first such telegram gets a\n"
    "note naming the protocol of that version (once per run).\n"
    "Advisories: what the tables accept but a test lab wants to know, after\n"
    "the telegram's rows (JSON and CSV: rows of kind \"advisory\"), counted in\n"
    "the totals, never changing a verdict: a time stamp that is no real date\n"
    "or time, a season letter (S/W) that disagrees with the meter's country, a\n"
    "value shown with fewer decimals than sent, a code repeated in a telegram,\n"
    "and on live input a meter time more than 5 minutes off the computer's\n"
    "clock. The text forms print an advisory when it first appears and again\n"
    "only when it changes in more than its numbers or comes back after a\n"
    "telegram without it; JSON and CSV give every telegram all of its own.\n"
    "\n"
    "Telegrams whose lines end in LF alone (copied from a log) are checked\n"
    "from files and standard input with CR LF line ends, the CRC included, and\n"
    "a note says so; live input is checked as it came, with a note.\n"
    "\n"
    "Encrypted frames are numbered with the telegrams. A frame that cannot be\n"
    "decrypted is not checked; standard error names it with its number, system\n"
    "title and frame counter and says why, as far as can be known: the tag does\n"
    "not match the given keys, the frame authenticates only without additional\n"
    "authenticated data, with the public Luxembourg authentication key or with\n"
    "the keys swapped (then which protocol or keys to choose), the length field\n"
    "is out of range, the frame is cut, or the frame counter did not increase.\n"
    "Such a frame stays undecrypted. Keys are never shown.\n"
    "\n"
    "Exit status:\n"
    "  0  every telegram has a good CRC and no NOK, ?\?\? or MIS row\n"
    "  1  some telegram has a bad CRC or such a row, a frame could not be\n"
    "     decrypted, an input holds no telegram at all (\"no telegram found\"),\n"
    "     a recording breaks off in the middle of a chunk, or, with --strict,\n"
    "     an advisory was given\n"
    "  2  wrong usage (a key that is not 32 hexadecimal digits: the message\n"
    "     says why; --record or --report onto an input, too), an input that\n"
    "     cannot be read (a closed standard input, too), an empty input, or\n"
    "     output, a recording or a report that cannot be written (told at once;\n"
    "     the totals still come)\n"
    "An incomplete telegram at the end of a capture is not checked; a note on\n"
    "standard error tells where it starts and what is missing.\n";

// Every line gets the program's name, so that a message of several lines
// stays recognisable among other output.
void Print_error(std::string_view text) {
    // All lines are gathered into one string and written with a single fwrite, so a message of
    // several lines goes out in one piece.
    std::string all;
    std::size_t start = 0;
    // The "<=" makes an empty text still print one prefixed line. A text ending in a line feed
    // prints an empty prefixed line after it: "a\n" gives "telvane-check: a" and then
    // "telvane-check: ".
    while (start <= text.size()) {
        // When no further line feed is found, npos is cut to the text's size, so the last line
        // runs to the end.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        all += "telvane-check: ";
        all.append(text.substr(start, end - start));
        all += '\n';
        start = end + 1;
    }
    std::fwrite(all.data(), 1, all.size(), stderr);
}

// Returns the usage exit status so that callers can hand the result straight back as their own
// status.
int Usage_error(std::string_view text) {
    Print_error(text);
    Print_error("try 'telvane-check --help'");
    return kExitUsage;
}

int List_protocols() {
    // The catalogue's texts are Windows-1252: each field is converted, the
    // tabs and line ends between them kept.
    TBufferedWriter out(STDOUT_FILENO);
    // The list comes as one text whose fields are separated by tabs and whose rows end in line
    // feeds. Only the fields are converted; the separators are copied as they are.
    const std::string text = Protocol_list_text();
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\t' && text[i] != '\n') continue;
        Put_text(out, std::string_view(text).substr(start, i - start), TTextKind::Table,
                 TTextForm::Plain);
        out.Put(text[i]);
        start = i + 1;
    }
    // The part after the last separator, which may be empty, still goes through Put_text.
    Put_text(out, std::string_view(text).substr(start), TTextKind::Table, TTextForm::Plain);
    // Output that cannot be written gives the usage status (2), as the footer promises for
    // unwritable output.
    return out.Flush() ? kExitGood : kExitUsage;
}

int List_devices() {
    TBufferedWriter out(STDOUT_FILENO);
    // Serial ports come first. Their count is kept so that a row count equal to it afterwards
    // means no FTDI row was added.
    std::vector<TDeviceRow> rows = Serial_port_rows();
    const std::size_t ports = rows.size();
    TFtdiBackend backend;
    std::string error;
    for (TDeviceRow& r : Ftdi_device_rows(backend, error)) rows.push_back(std::move(r));
    Write_device_rows(out, rows);
    // The messages about empty lists come only after the table has been flushed, and none of them
    // changes the exit status.
    if (!out.Flush()) return kExitUsage;
    if (ports == 0) Print_error("no USB serial port found");
    if (!error.empty()) {
        Print_error("FTDI USB devices cannot be listed: " + error);
    } else if (rows.size() == ports) {
        Print_error("no FTDI USB device found");
    }
    return kExitGood;
}

// Why a file cannot be read, in words.
std::string Open_error_text(std::string_view name, int err) {
    // The name is passed through Safe_text, so control characters in it are shown escaped, not
    // written raw.
    std::string text = Safe_text(name, TTextKind::Name);
    switch (err) {
        case ENOENT:
            text.append(": not found");
            break;
        case EISDIR:
            text.append(": is a directory");
            break;
        case EACCES:
        // EACCES and EPERM read the same to the user.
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
    // Opening a directory read-only succeeds on POSIX systems, so only fstat tells it apart. If
    // fstat itself fails, the descriptor is returned as it is.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = Open_error_text(name, EISDIR);
        return -1;
    }
    return fd;
}

// Descriptors 0, 1 and 2 are held from the start, so that no file, pipe or
// socket the program opens gets one of their numbers (its data would then go
// out as output or messages, or be read as input). One that is closed is
// taken by /dev/null opened the other way round, so that reading standard
// input or writing the output fails as it would on the closed descriptor.
// False when that cannot be done.
bool Hold_standard_descriptors(bool& stdin_closed) {
    stdin_closed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        // A descriptor counts as closed only when F_GETFD fails with EBADF. Any other failure
        // leaves it alone.
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // Kept so that Open_inputs can refuse standard input with its own message instead of a
        // read error.
        if (fd == STDIN_FILENO) stdin_closed = true;
        // The lowest free number is taken: this one.
        if (::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) != fd) return false;
    }
    return true;
}

// A file an input is read from, to keep a recording from writing over it.
struct TInputFile {
    // Only shown in messages; the match is made by device and inode.
    std::string name;
    // Device and inode identify the file itself, so another spelling of its path or a link to it
    // is recognised too.
    dev_t device = 0;
    ino_t inode = 0;
};

void Add_input_file(std::vector<TInputFile>& inputs, std::string name, int fd) {
    struct stat st {};
    // If fstat fails, the input is not added, and a recording or report aimed at it is not caught.
    if (::fstat(fd, &st) == 0) inputs.push_back({std::move(name), st.st_dev, st.st_ino});
}

// The input the recording would write over (through a link, too), if any.
const TInputFile* Input_at(const std::vector<TInputFile>& inputs, const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to an input finds the input's own device and inode. A path
    // that does not exist yet gives null, which is the usual case for a new recording.
    if (::stat(path.c_str(), &st) != 0) return nullptr;
    for (const TInputFile& in : inputs) {
        // The pointer points into inputs and stays valid only while that vector is not changed.
        if (in.device == st.st_dev && in.inode == st.st_ino) return &in;
    }
    return nullptr;
}

// The key texts of the command line. Their places in argv are blanked at
// once, so that they do not stay readable in the process list, and every
// message is cleaned of them.
struct TSecrets {
    std::vector<std::string> texts;

    void Take(int argc, char** argv) {
        // argv[0] is skipped. After "--" every argument is positional, so no key is looked for
        // there.
        for (int i = 1; i < argc; ++i) {
            const std::string_view a = argv[i];
            if (a == "--") break;
            for (std::string_view name : {"--dk", "--ak"}) {
                char* value = nullptr;
                // The spaced form "--dk KEY" takes the next argument. A "--dk" at the very end has
                // no value and takes nothing. The next argument is still looked at by the loop,
                // but it is already blanked by then.
                if (a == name && i + 1 < argc) {
                    value = argv[i + 1];
                } else if (a.starts_with(name) && a.find('=') != std::string_view::npos) {
                    // "--dk=KEY", and a typo such as "--dkey=KEY" may carry a
                    // key too.
                    value = argv[i] + a.find('=') + 1;
                }
                // Neither form applied to this name, so the other name is tried.
                if (value == nullptr) continue;
                const std::size_t n = std::strlen(value);
                // An empty value is not kept: finding an empty string succeeds at every position,
                // so Clean would never move past it.
                if (n > 0) texts.emplace_back(value, n);
                // The value is overwritten in place with 'x', keeping its length, so argv's layout
                // is unchanged.
                std::memset(value, 'x', n);
                // An argument carries at most one key, so the second name is not tried once the
                // first has matched.
                break;
            }
        }
    }
    std::string Clean(std::string text) const {
        for (const std::string& s : texts) {
            // Every occurrence of every taken key text becomes "(key)". The next search starts
            // where the replacement begins.
            for (std::size_t at = text.find(s); at != std::string::npos; at = text.find(s, at))
                text.replace(at, s.size(), "(key)");
        }
        return text;
    }
};

struct TArguments {
    std::string protocol;
    bool list_protocols = false;
    bool list_devices = false;
    bool json = false, csv = false, summary = false;
    bool problems = false;
    bool strict = false;
    std::string color = "auto";
    std::vector<std::string> files;
    std::string device, ftdi, tcp;
    std::string count;
    std::string dk, ak;
    std::string record;
    std::string report;
    bool pace = false;
};

// The help's own layout: the usage line first, then what the program does;
// option texts wrapped to the terminal's customary width; the value's name
// after an option and nothing else.
class THelpFormat : public CLI::Formatter {
  public:
    // Empty, because make_usage already places the description after the usage line.
    std::string make_description(const CLI::App*) const override { return {}; }
    std::string make_usage(const CLI::App* app, std::string name) const override {
        return CLI::Formatter::make_usage(app, std::move(name)) + "\n" + std::string(kDescription) +
               "\n";
    }
    std::string make_option_opts(const CLI::Option* opt) const override {
        // Flags (type size 0) and options given an empty type name, such as FILE, show nothing
        // after their names.
        if (opt->get_type_size() == 0 || opt->get_type_name().empty()) return {};
        return " " + opt->get_type_name();
    }
    // Words are split at single spaces and gathered into lines. A word that would make a line
    // longer than 52 characters starts a new one. Example: a 50-character line and a 3-word gives
    // 50 + 1 + 3 = 54 > 52, so the word moves on. A word longer than 52 stands alone on its line.
    std::string make_option_desc(const CLI::Option* opt) const override {
        // Words to lines of at most 52 characters.
        const std::string& text = opt->get_description();
        std::string out, line;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find(' ', start);
            if (end == std::string::npos) end = text.size();
            const std::string word = text.substr(start, end - start);
            if (!line.empty() && line.size() + 1 + word.size() > 52) {
                out += line + "\n";
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
            // Skips the space that ended the word. At the last word this goes past the size and
            // ends the loop.
            start = end + 1;
        }
        return out + line;
    }
};

std::string Version_text() {
    // TELVANE_VERSION comes from the build as a string literal.
    return std::string("telvane-check ") + TELVANE_VERSION;
}

// The options, each with its help text.
void Add_options(CLI::App& app, TArguments& a) {
    app.footer(std::string(kFooter));
    app.set_help_flag("-h,--help", "this text");
    app.set_version_flag("--version", Version_text(), "the program's version");
    auto format = std::make_shared<THelpFormat>();
    // The width of the column that holds the option names in the help.
    format->column_width(24);
    app.formatter(format);
    app.add_option("-p,--protocol", a.protocol,
                   "a protocol name (dsmr-5.0.2, dsmr-4.2.2, e-mucs-1.5, ...) or a country code "
                   "(NL, BE, LU, AT, SE, CH, IR or IE) and the position of the version in that "
                   "country's list, from 0 (NL:2 is dsmr-5.0.2); see --list-protocols. \"auto\" "
                   "checks the first telegram against every protocol (with --dk: every "
                   "encrypted one of its kind), takes the one with the fewest findings, says "
                   "which on standard error and checks the whole input with it. Without --dk, "
                   "LU and AT input is taken as plain telegram text")
        ->type_name("NAME|CC:N|auto");
    // A flag is set when given and never needs a value.
    app.add_flag("--list-protocols", a.list_protocols,
                 "prints every protocol: CC:N, name, country, title, version and mode name");
    app.add_flag("--list-devices", a.list_devices,
                 "lists the USB serial ports (receivers among them) and the FTDI USB cables, "
                 "and how to read each one");
    auto* device = app.add_option("--device", a.device,
                                  "reads a serial port (a QOV-560 radio receiver, a P1 cable "
                                  "with a serial driver) at 115200 baud, 8N1")
                       ->type_name("PATH");
    auto* ftdi = app.add_option("--ftdi", a.ftdi,
                                "reads a USB P1 cable (an FTDI device) with this USB serial "
                                "number at 115200 baud, 8N1")
                     ->type_name("SERIAL");
    auto* tcp = app.add_option("--tcp", a.tcp,
                               "reads the raw stream of a network P1 server (ser2net, a Wi-Fi "
                               "P1 dongle); connects again after a drop, waiting 0.5 s "
                               "doubling to 30 s")
                    ->type_name("HOST:PORT");
    // Declared as excludes between the three live inputs, so CLI11 refuses a command line that
    // combines them.
    device->excludes(ftdi)->excludes(tcp);
    ftdi->excludes(tcp);
    // Kept as text and read in Parse_command_line, so a bad value gets the program's own message
    // and not CLI11's.
    app.add_option("--count", a.count, "stops after N telegrams have been checked")->type_name("N");
    app.add_option("--dk", a.dk,
                   "the input holds encrypted frames (LU and AT protocols): decrypts them with "
                   "this decryption key of 32 hexadecimal digits (upper or lower case; spaces, "
                   "colons or dashes between them are ignored)")
        ->type_name("HEX");
    app.add_option("--ak", a.ak,
                   "the authentication key of the AT protocols, 32 hexadecimal digits; LU "
                   "protocols use the fixed Luxmetering key and take no --ak")
        ->type_name("HEX");
    auto* json = app.add_flag("--json", a.json,
                              "one JSON object per telegram and line (rows as objects, absent "
                              "values null), then {\"totals\":...}");
    auto* csv = app.add_flag("--csv", a.csv,
                             "RFC 4180 CSV: a header row, then telegram number, kind and the ten "
                             "columns per row");
    auto* summary = app.add_flag("--summary", a.summary,
                                 "only the header line of each telegram, with its notes and "
                                 "advisories");
    // The output forms are exclusive in the same way as the live inputs.
    json->excludes(csv)->excludes(summary);
    csv->excludes(summary);
    app.add_flag("--problems", a.problems,
                 "only rows whose verdict is not OK, and only telegrams that have such rows");
    app.add_option("--color", a.color,
                   "colours the verdicts: auto (on a terminal, unless NO_COLOR is set), always "
                   "or never")
        ->type_name("WHEN");
    app.add_flag("--strict", a.strict, "advisories count as findings for the exit status");
    app.add_option("--record", a.record,
                   "writes every received chunk with its arrival time into a recording, which "
                   "telvane-check reads back like a capture; FILE must not be an input (nor a "
                   "link to one). A write that fails is told at once and makes the exit status 2; "
                   "the check goes on")
        ->type_name("FILE");
    app.add_option("--report", a.report,
                   "writes a report of the run at its end (after Ctrl-C too): one self-contained "
                   "HTML file with the meter's identity, the figures, the problems with their "
                   "texts and the last telegram's rows; a report that cannot be written is told "
                   "and makes the exit status 2")
        ->type_name("FILE");
    // The help names the cut-off taken from kPaceMaxWait, so the text follows that constant.
    const std::string pace_help =
        "replays a recording at its recorded pace; a wait between two chunks is cut to " +
        std::to_string(kPaceMaxWait.count()) +
        " s and the replay goes on from there, which standard error tells once";
    app.add_flag("--pace", a.pace, pace_help);
    // The positional FILE. Its empty type name keeps make_option_opts from printing anything after
    // it.
    app.add_option("FILE", a.files, "captures or recordings; \"-\" is standard input")
        ->type_name("");
}

// What the command line asks for, its values checked.
struct TRequest {
    TArguments a;
    // Set by Pick_protocol; checked valid before anything reads its mode.
    TProtocolPick pick;
    std::optional<std::int64_t> count;        // --count
    std::unique_ptr<TDecryption> decryption;  // --dk and --ak, accepted
    bool live_input = false;                  // --device, --ftdi or --tcp
};

// The keys: which ones the protocol takes, then whether each is a key.
// Returns the exit status of wrong usage.
std::optional<int> Read_keys(TRequest& request, bool has_dk, bool has_ak, const TSecrets& secrets) {
    const TArguments& a = request.a;
    const TProtocolPick& pick = request.pick;
    std::unique_ptr<TDecryption>& decryption = request.decryption;
    // Without either key the run reads plain telegrams and decryption stays null.
    if (!has_dk && !has_ak) return std::nullopt;
    // With auto, the keys tell the kind: an --ak is for the AT protocols.
    const TModeKind kind = pick.automatic ? (has_ak ? TModeKind::Sagemcom : TModeKind::Luxmetering)
                                          : kModes[static_cast<std::size_t>(pick.mode)].Kind;
    // The checks run in order: encrypted kind first, then whether --dk is given, then whether --ak
    // fits the kind. Each failure returns at once with its own message.
    if (kind != TModeKind::Luxmetering && kind != TModeKind::Sagemcom)
        return Usage_error("--dk and --ak apply only to the encrypted protocols of LU and AT");
    if (!has_dk) return Usage_error("--ak goes with --dk, the decryption key");
    if (kind == TModeKind::Luxmetering && has_ak)
        return Usage_error("--ak: LU protocols use the fixed Luxmetering authentication key");
    if (kind == TModeKind::Sagemcom && !has_ak)
        return Usage_error("--ak HEX, the authentication key, is needed for AT protocols");
    // A key is read as "Check Keys" reads it: upper or lower case, in
    // groups or not; the reason of a refusal names no digit of it.
    const TKey_text_reading dk = Read_key_text(a.dk);
    const TKey_text_reading ak =
        kind == TModeKind::Luxmetering ? Read_key_text(kLuxmetering_fixed_AK) : Read_key_text(a.ak);
    for (const auto& [key, name] : {std::pair{&dk, "--dk"}, std::pair{&ak, "--ak"}}) {
        // Either key failing ends the run. The message is cleaned of key texts in case the reason
        // quotes part of one.
        if (!key->accepted())
            return Usage_error(secrets.Clean(std::string(name) + ": not a key (" + key->reason +
                                             "); a key is 32 hexadecimal digits, not all "
                                             "zero, which spaces, colons or dashes may group"));
    }
    // Only built once both key texts have been read.
    decryption = std::make_unique<TDecryption>();
    decryption->type =
        kind == TModeKind::Luxmetering ? Luxmetering_enctryption : Sagemcom_encryption;
    // As the reading switch does: "Check Keys", then the keys in use.
    const TKey_check_result accepted = decryption->keys.On_Check_Keys(ak.key, dk.key);
    // Both keys must be accepted one by one, and Check_Keys must then agree, before the run may
    // decrypt.
    if (!accepted.ak_accepted || !accepted.dk_accepted || !decryption->keys.Check_Keys())
        return Usage_error("the keys are not accepted");
    return std::nullopt;
}

// Reads and checks the command line into request. Returns the exit status
// when the program ends here: after --help, --version or a list, and on
// wrong usage (told on standard error).
std::optional<int> Parse_command_line(int argc, char** argv, TRequest& request) {
    TSecrets secrets;
    // The arguments are copied first, then the keys blanked in argv.
    std::vector<std::string> args;
    // CLI11's parse of a vector expects the arguments in reverse order, so they are copied from
    // last to first, argv[0] left out.
    for (int i = argc - 1; i >= 1; --i) args.emplace_back(argv[i]);
    // The copy comes before the blanking, so the parser still sees the real keys.
    secrets.Take(argc, argv);

    TArguments& a = request.a;
    // The description stays empty, because THelpFormat prints kDescription after the usage line
    // itself.
    CLI::App app{"", "telvane-check"};
    Add_options(app, a);

    try {
        app.parse(args);
    } catch (const CLI::CallForHelp&) {
        TBufferedWriter out(STDOUT_FILENO);
        out.Put(app.help());
        // A help text that cannot be written gives status 2, as any unwritable output does.
        return out.Flush() ? kExitGood : kExitUsage;
    } catch (const CLI::CallForVersion&) {
        TBufferedWriter out(STDOUT_FILENO);
        out.Put(Version_text());
        out.Put('\n');
        return out.Flush() ? kExitGood : kExitUsage;
    } catch (const CLI::ExtrasError&) {
        // Only the option's name: what follows "=" may be a key.
        const std::vector<std::string> extra = app.remaining();
        // "?" stands in the message when CLI11 reports extras but gives none back.
        const std::string first = extra.empty() ? std::string("?") : extra.front();
        return Usage_error(secrets.Clean("unknown option " + first.substr(0, first.find('='))));
    } catch (const CLI::ParseError& e) {
        // CLI11's messages can quote the values they refused, a key among them, so they are
        // cleaned as well.
        return Usage_error(secrets.Clean(e.what()));
    }

    // The lists are handled before --protocol is required, so they work without it. Their own exit
    // statuses are returned.
    if (a.list_protocols) return List_protocols();
    if (a.list_devices) return List_devices();

    // The second test catches "--count" given with an empty value, which leaves a.count empty.
    if (!a.count.empty() || app.count("--count") > 0) {
        std::int64_t n = 0;
        // Example: "3x" stops at 'x' and is refused by the end test. "0" and "-2" parse but fail n
        // < 1. A number too large for int64 sets ec to result_out_of_range.
        const auto [end, ec] = std::from_chars(a.count.data(), a.count.data() + a.count.size(), n);
        if (a.count.empty() || ec != std::errc() || end != a.count.data() + a.count.size() || n < 1)
            return Usage_error("--count needs a whole number of telegrams, 1 or more");
        request.count = n;
    }
    if (a.color != "auto" && a.color != "always" && a.color != "never")
        return Usage_error("--color takes auto, always or never");
    // Checked after the lists, so that only a real run needs it.
    if (a.protocol.empty()) return Usage_error("--protocol NAME, CC:N or auto is required");
    request.pick = Pick_protocol(a.protocol);
    const TProtocolPick& pick = request.pick;
    if (!pick.valid) {
        // The message holds the user's own text, so the whole of it goes through Safe_text.
        return Usage_error(
            Safe_text("--protocol " + a.protocol + ": " + pick.error, TTextKind::Name) +
            " (see --list-protocols)");
    }
    // Any one of the three live inputs makes the run live. Their exclusion of each other is left
    // to CLI11.
    request.live_input = !a.device.empty() || !a.ftdi.empty() || !a.tcp.empty();
    if (!a.device.empty() && !a.files.empty())
        return Usage_error("--device reads a serial port; no FILE goes with it");
    if (!a.ftdi.empty() && !a.files.empty())
        return Usage_error("--ftdi reads a USB cable; no FILE goes with it");
    if (!a.tcp.empty() && !a.files.empty())
        return Usage_error("--tcp reads a network stream; no FILE goes with it");
    // A live input can never be paced, so --pace with one is wrong usage rather than ignored.
    if (a.pace && request.live_input)
        return Usage_error("--pace replays a recording; it goes with FILE or standard input");

    // Presence is taken from app.count, so "--dk ''" counts as given and is then refused as not a
    // key.
    if (const std::optional<int> status =
            Read_keys(request, app.count("--dk") > 0, app.count("--ak") > 0, secrets))
        return *status;
    return std::nullopt;
}

// The inputs of a run, opened, and the recording.
struct TOpenInputs {
    std::vector<TInputFile> files;  // every input that is a file, to keep the recording off it
    // The back-end outlives the source that reads through it.
    std::unique_ptr<TFtdiBackend> ftdi_backend;
    std::unique_ptr<TByteSource> live_source;
    std::string live_name;
    std::unique_ptr<TRecorder> recorder;
};

// Makes sure every named input can be read, opens the live input and the
// recording. Returns the exit status when one of them cannot be (told on
// standard error).
std::optional<int> Open_inputs(TRequest& request, bool stdin_closed, TOpenInputs& opened) {
    // Every named input must be readable before any output, so that a typo in
    // the last name does not come after pages of results.
    const TArguments& a = request.a;
    std::vector<TInputFile>& inputs = opened.files;
    // Standard input is read when there is no live input and either no FILE is given or one of
    // them is "-".
    const bool reads_stdin =
        !request.live_input &&
        (a.files.empty() || std::find(a.files.begin(), a.files.end(), "-") != a.files.end());
    // A closed standard input was taken by a write-only /dev/null in main, so it is refused here
    // with its own message before any output.
    if (reads_stdin && stdin_closed) {
        Print_error("standard input: cannot be read (it is closed)");
        return kExitUsage;
    }
    // Standard input is recorded by device and inode too, so a recording cannot be written over a
    // file redirected into it.
    if (reads_stdin) Add_input_file(inputs, "standard input", STDIN_FILENO);
    // Each file is opened here only to prove it readable and to note its identity. It is closed
    // again at once and opened anew in Run.
    for (const std::string& name : a.files) {
        if (name == "-") continue;
        std::string error;
        const int fd = Open_input(name, error);
        if (fd < 0) {
            Print_error(error);
            return kExitUsage;
        }
        Add_input_file(inputs, name, fd);
        ::close(fd);
    }

    std::unique_ptr<TFtdiBackend>& ftdi_backend = opened.ftdi_backend;
    std::unique_ptr<TByteSource>& live_source = opened.live_source;
    std::string& live_name = opened.live_name;
    if (!a.device.empty()) {
        std::string error;
        const int fd = Posix_serial_open(a.device, error);
        if (fd < 0) {
            Print_error(Safe_text(error, TTextKind::Name));
            return kExitUsage;
        }
        // The port is added to the inputs, so neither --record nor --report may name the device.
        Add_input_file(inputs, a.device, fd);
        // The source takes ownership of fd and closes it when it is destroyed.
        live_source = std::make_unique<TDescriptorSource>(fd, true);
        live_name = a.device;
    } else if (!a.ftdi.empty()) {
        // Held in opened, declared ahead of live_source, so it is destroyed after the source that
        // reads through it.
        ftdi_backend = std::make_unique<TFtdiBackend>();
        std::string error;
        live_source = TD2xxSource::Open(*ftdi_backend, a.ftdi, error);
        if (!live_source) {
            Print_error(Safe_text(error, TTextKind::Name));
            return kExitUsage;
        }
        // The name under which this input is shown and given to the report.
        live_name = "USB cable " + a.ftdi;
    }
    // From here on, SIGINT and SIGTERM end reading cleanly. Before this point they end the program
    // by their default action, and this comes before the network source is opened.
    Stop_on_interrupt();
    if (!a.tcp.empty()) {
        std::string error;
        auto source = TTcpSource::Open(a.tcp, error);
        if (!source) {
            Print_error(Safe_text(error, TTextKind::Name));
            return kExitUsage;
        }
        // Messages the network source gives during the run go to standard error, escaped through
        // Safe_text.
        source->note = [](const std::string& text) {
            Print_error(Safe_text(text, TTextKind::Name));
        };
        live_source = std::move(source);
        live_name = a.tcp;
    }

    if (!a.report.empty()) {
        // The report is only written at the end of the run, but its path is checked here, so a bad
        // path is refused before any output.
        if (const TInputFile* in = Input_at(inputs, a.report)) {
            return Usage_error(Safe_text("--report " + a.report + ": is the input " + in->name +
                                             "; a report cannot be written over its input",
                                         TTextKind::Name));
        }
        std::string error;
        if (!Report_path_usable(a.report, error)) {
            Print_error(error);
            return kExitUsage;
        }
    }

    std::unique_ptr<TRecorder>& recorder = opened.recorder;
    if (!a.record.empty()) {
        // Opening the recording empties the file, so it must not be an input.
        if (const TInputFile* in = Input_at(inputs, a.record)) {
            return Usage_error(Safe_text("--record " + a.record + ": is the input " + in->name +
                                             "; a recording cannot be written over its input",
                                         TTextKind::Name));
        }
        std::string error;
        recorder = TRecorder::Open(a.record, error);
        if (!recorder) {
            Print_error(Safe_text(error, TTextKind::Name));
            return kExitUsage;
        }
        // A failure already known right after opening is told here but does not end the run. Run
        // returns status 2 for it after the totals.
        if (recorder->failed()) Print_error(Safe_text(recorder->failure(), TTextKind::Name));
    }

    return std::nullopt;
}

// The checker's options from the command line; the run is checked in mode.
TCheckOptions Check_options(const TRequest& request, std::int32_t mode) {
    const TArguments& a = request.a;
    TCheckOptions options;
    options.mode = mode;
    // JSON wins over CSV and CSV over summary. CLI11's excludes keep any two of them from being
    // given together anyway.
    options.form = a.json      ? TOutputForm::Json
                   : a.csv     ? TOutputForm::Csv
                   : a.summary ? TOutputForm::Summary
                               : TOutputForm::Rows;
    options.problems_only = a.problems;
    options.strict = a.strict;
    // Only with more than one FILE does a "file NAME" line come before each file's telegrams.
    options.name_files = a.files.size() > 1;
    options.count = request.count;
    // The report needs the rows of the last telegram, so the checker keeps them only when a report
    // is asked for.
    options.keep_rows = !a.report.empty();
    const char* no_color = std::getenv("NO_COLOR");
    // "always" turns colour on. "auto" turns it on only when standard output is a terminal and
    // NO_COLOR is unset or empty. "never" leaves it off.
    options.colors.on = a.color == "always" || (a.color == "auto" && ::isatty(STDOUT_FILENO) == 1 &&
                                                (no_color == nullptr || *no_color == '\0'));
    return options;
}

// Checks the inputs through to the totals; returns the exit status.
int Run(TRequest& request, TOpenInputs& opened) {
    // --protocol auto: the candidates for this input; the run is checked in
    // the first one's mode until the first telegram has chosen.
    std::vector<TProtocolListing> candidates;
    TArguments& a = request.a;
    const TProtocolPick& pick = request.pick;
    const std::unique_ptr<TDecryption>& decryption = request.decryption;
    std::int32_t mode = pick.mode;
    if (pick.automatic) {
        // The candidates depend on the kind of decryption, or on none, so only protocols of the
        // input's own kind compete.
        candidates = Protocol_auto_candidates(decryption ? decryption->type : no_enctryption);
        if (candidates.empty()) return Usage_error("--protocol auto: no protocol to choose from");
        // The checker starts in this mode and changes once choose_protocol has seen the first
        // telegram.
        mode = candidates.front().Mode;
    }

    const TCheckOptions options = Check_options(request, mode);

    TCheckExtras extras;  // outlives the checker, whose hooks it serves
    // Writes its results to standard output.
    auto checker = std::make_unique<TChecker>(options, STDOUT_FILENO);
    checker->decryption = decryption.get();
    checker->recorder = opened.recorder.get();
    checker->error = [](const std::string& text) { Print_error(text); };
    extras.Install(*checker);
    if (pick.automatic) {
        // candidates is captured by reference. It is declared before the checker in this function,
        // so it is destroyed after it.
        checker->choose_protocol = [&candidates](std::string_view telegram) {
            const TAutoChoice choice = Protocol_choose_auto(telegram, candidates);
            Print_error(Safe_text(choice.Reason, TTextKind::Name));
            // When no candidate gives a valid choice, the run keeps the first candidate's mode.
            // The reason is told either way.
            return choice.Choice.Valid ? choice.Choice.Mode : candidates.front().Mode;
        };
    }
    int status = kExitGood;
    if (opened.live_source) {
        // A live input is checked in one call, which runs until the source ends, hangs up or is
        // stopped.
        status = checker->Check_input(*opened.live_source, opened.live_name);
    } else {
        // No FILE means standard input, named "-" like an explicit one, so the loop and the report
        // treat both alike.
        if (a.files.empty()) a.files.emplace_back("-");
        for (const std::string& name : a.files) {
            // Ends before the next file once --count is reached or the user has interrupted. Files
            // not yet read are left out.
            if (checker->Count_reached() || Stop_requested()) break;
            int fd = STDIN_FILENO;
            const std::string shown = name == "-" ? std::string("standard input") : name;
            if (name != "-") {
                std::string error;
                fd = Open_input(name, error);
                // A file that passed Open_inputs can still fail here if it vanished or changed in
                // between. The results so far are flushed before the message, so they come first.
                if (fd < 0) {
                    checker->out().Flush();
                    Print_error(error);
                    return kExitUsage;
                }
            }
            // Every file and standard input is read through TRecordingSource, so recordings and
            // plain captures go through the same path, paced only with --pace. The descriptor
            // source closes fd unless it is standard input.
            TRecordingSource source(std::make_unique<TDescriptorSource>(fd, false), a.pace);
            // Captures shown and checker by reference; both outlive source. Flushing first keeps a
            // note after the results it follows.
            source.note = [&](const std::string& text) {
                checker->out().Flush();
                Print_error(Safe_text(shown + ": " + text, TTextKind::Name));
            };
            int s = checker->Check_input(source, shown);
            if (source.Damaged()) {
                // What it held is checked; the rest is lost, which is a finding.
                Print_error(Safe_text(shown, TTextKind::Name) +
                            ": the recording breaks off in the middle of a chunk");
                s = std::max(s, kExitFindings);
            }
            // The run's status is the worst status of any file.
            if (s > status) status = s;
        }
    }
    TRecorder* recorder = opened.recorder.get();
    // A recorder that has already failed is not closed here; its failure was told when it
    // happened. A failing close is told now.
    if (recorder && !recorder->failed() && !recorder->Close())
        Print_error(Safe_text(recorder->failure(), TTextKind::Name));
    bool report_failed = false;
    if (!a.report.empty()) {
        // With a live input there are no FILE names, and otherwise live_name is empty, so the text
        // names either the live input or the files joined by ", ".
        std::string input = opened.live_name;
        for (const std::string& name : a.files)
            input += (input.empty() ? "" : ", ") + (name == "-" ? std::string("standard input") : name);
        std::string error;
        // The report is written before Finish, so a report failure is told ahead of the totals. It
        // makes the status 2 only after Finish has run.
        report_failed = !Write_check_report(a.report, *checker, input,
                                            decryption ? decryption->type : no_enctryption, error);
        if (report_failed) Print_error(error);
    }
    // Output that cannot be written ends with status 2, whatever was found.
    if (!checker->Finish()) {
        Print_error("cannot write the output");
        return kExitUsage;
    }
    // A recording that could not be written is a failure as the output's is,
    // after the totals of what was checked.
    if (recorder && recorder->failed()) return kExitUsage;
    if (report_failed) return kExitUsage;
    // Findings counted by the checker only raise a good status to the findings status. A worse
    // status from an input stays as it is.
    if (status == kExitGood && checker->Any_finding()) status = kExitFindings;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    bool stdin_closed = false;
    // Runs before anything else is opened, so that no descriptor the program opens later can take
    // 0, 1 or 2.
    if (!Hold_standard_descriptors(stdin_closed)) return kExitUsage;
    TRequest request;
    // Parsing also ends the run for --help, --version and the lists, returning their statuses.
    if (const std::optional<int> status = Parse_command_line(argc, argv, request)) return *status;
    TOpenInputs opened;
    if (const std::optional<int> status = Open_inputs(request, stdin_closed, opened))
        return *status;
    // Run returns the final exit status after the totals.
    return Run(request, opened);
}
