// End to end: runs the built telvane-check on captures and checks its output
// and exit status.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "decrypt/zt_aes_encryption.h"
#include "libkrypta/KRYPTA.h"
#include "links/frame_assembly.h"
#include "protocol/crc16.h"
#include "codes/parsing_modes.h"
#include "telegram/line_dispatcher.h"
#include "record/p1_parsed_data.h"
#include "test_data.h"

#ifdef TELVANE_CHECK_BIN

namespace {

namespace fs = std::filesystem;

// Outcome of one checker run: the exit status when the process exited normally, or -1 when it did
// not (killed by a signal, for example), plus everything it wrote to standard output and standard
// error.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads the whole file in binary mode. A file that cannot be opened gives an empty string rather
// than an error, because inserting a closed filebuf copies nothing.
std::string Read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// One directory per test process: CTest runs the tests of this file in
// parallel, and they must not write over each other's captures and outputs.
struct ProcessWorkDir {
    // Keyed by process id, so each test process writes under its own directory inside the build
    // tree.
    fs::path dir =
        fs::path(TELVANE_BINARY_DIR) / "telvane_check_test_files" / std::to_string(::getpid());
    // Any directory left by an earlier process that had the same id is removed first, so no stale
    // capture can be read by mistake.
    ProcessWorkDir() {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // The error_code overload keeps this destructor from throwing while static objects are
    // destroyed at program exit.
    ~ProcessWorkDir() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

// A function-local static: the directory is made on the first call and removed at exit. Every
// helper that writes a file goes through here.
fs::path Work_dir() {
    static const ProcessWorkDir d;
    return d.dir;
}

// Overwrites any earlier file of that name. The temporary ofstream is flushed and closed at the
// end of its statement, before the path is returned, so a checker started afterwards sees the
// whole content.
fs::path Write_file(const std::string& name, const std::string& content) {
    const fs::path p = Work_dir() / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
}

// Single-quotes s for /bin/sh. Each quote inside is written as '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s' and no character is special to the shell.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the checker with args (already quoted as needed) and an optional
// standard input file.
RunResult Run_checker(const std::string& args, const std::string& stdin_file = "") {
    // Both capture files are shared by every call in this process and are overwritten each time. A
    // RunResult is therefore read completely before the next run starts.
    const fs::path out = Work_dir() / "stdout.txt", err = Work_dir() / "stderr.txt";
    // An empty stdin_file means /dev/null, so a checker with no file argument reads end of input
    // at once instead of waiting on the terminal.
    std::string cmd = Quote(TELVANE_CHECK_BIN) + " " + args + " >" + Quote(out) + " 2>" +
                      Quote(err) + " <" + Quote(stdin_file.empty() ? "/dev/null" : stdin_file);
    RunResult r;
    // std::system runs cmd through the shell and returns a wait status, not an exit code.
    const int raw = std::system(cmd.c_str());
    // A checker killed by a signal reports -1, which no exit status (0, 1 or 2 in these tests) can
    // be mistaken for.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Read_file(out);
    r.err = Read_file(err);
    return r;
}

// Splits on '\n' only. A final newline gives no empty last element, and a '\r' stays at the end of
// its line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream ss(text);
    for (std::string l; std::getline(ss, l);) v.push_back(l);
    return v;
}

// The text output without its totals block, which begins with "totals: ".
std::string Body(const std::string& out) {
    // The last "totals: " counts only when it starts a line, at offset 0 or after a '\n';
    // otherwise the whole output is the body. For "a\ntotals: x" the body is "a\n".
    const std::size_t at = out.rfind("totals: ");
    return at == std::string::npos || (at > 0 && out[at - 1] != '\n') ? out : out.substr(0, at);
}

// A small strict JSON reader: true when text is exactly one JSON value.
class JsonValidator {
  public:
    // Keeps a reference to the text, so the string must outlive the validator. Tests build it as a
    // temporary on a line that is still alive.
    explicit JsonValidator(const std::string& t) : t_(t) {}
    // Leading and trailing whitespace is allowed; any other trailing byte makes the text invalid.
    // The position is never reset, so each validator is meant for one call.
    bool Valid() {
        Ws();
        if (!Value()) return false;
        Ws();
        return i_ == t_.size();
    }

  private:
    // Skips only the four JSON whitespace characters; a form feed or vertical tab is left for the
    // value parser to reject.
    void Ws() {
        while (i_ < t_.size() &&
               (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r'))
            ++i_;
    }
    // Consumes the literal only on an exact match and leaves the position unchanged otherwise.
    // That lets callers try "," and then "}" at the same spot.
    bool Lit(const char* s) {
        const std::string l(s);
        if (t_.compare(i_, l.size(), l) != 0) return false;
        i_ += l.size();
        return true;
    }
    // Entered on the opening quote and, on success, leaves the position just past the closing
    // quote. Escapes are checked for form but not decoded; reaching the end of the text without a
    // closing quote fails.
    bool String() {
        if (i_ >= t_.size() || t_[i_] != '"') return false;
        for (++i_; i_ < t_.size(); ++i_) {
            const unsigned char c = static_cast<unsigned char>(t_[i_]);
            if (c == '"') {
                ++i_;
                return true;
            }
            // JSON requires the bytes below 0x20 to be escaped; DEL is refused here as well, which
            // is stricter than JSON.
            if (c < 0x20 || c == 0x7F) return false;  // a raw control character
            if (c >= 0x80) {
                // Only whole UTF-8 sequences, and no C1 control characters.
                const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
                // n is 0 for a stray continuation byte (0x80 to 0xBF) and for the overlong leads
                // 0xC0 and 0xC1. A sequence that would run past the end of the text also fails.
                if (n == 0 || i_ + n > t_.size()) return false;
                for (std::size_t k = 1; k < n; ++k)
                    if ((static_cast<unsigned char>(t_[i_ + k]) & 0xC0) != 0x80) return false;
                // C2 followed by 80 to 9F encodes U+0080 to U+009F, the C1 controls, so a byte
                // pair such as C2 85 is refused even though it is well-formed UTF-8.
                if (c == 0xC2 && static_cast<unsigned char>(t_[i_ + 1]) < 0xA0) return false;
                // Steps over n-1 bytes only, because the loop's ++i_ takes the last one.
                i_ += n - 1;
                continue;
            }
            if (c == '\\') {
                // A backslash as the last byte leaves the string unterminated.
                if (++i_ >= t_.size()) return false;
                const char e = t_[i_];
                if (e == 'u') {
                    for (int k = 0; k < 4; ++k)
                        if (++i_ >= t_.size() || !std::isxdigit(static_cast<unsigned char>(t_[i_])))
                            return false;
                } else if (std::string("\"\\/bfnrt").find(e) == std::string::npos) {
                    return false;
                }
            }
        }
        return false;
    }
    // Takes an optional '-' and then any run of digits, '.', 'e', 'E' and '+'. The token counts
    // when at least one character was taken and the last is a digit, so "-" or "1." fails while
    // "4.4260" passes.
    bool Number() {
        const std::size_t s = i_;
        if (i_ < t_.size() && t_[i_] == '-') ++i_;
        while (i_ < t_.size() && (std::isdigit(static_cast<unsigned char>(t_[i_])) ||
                                  t_[i_] == '.' || t_[i_] == 'e' || t_[i_] == 'E' || t_[i_] == '+'))
            ++i_;
        // The index i_ - 1 is valid here: i_ > s holds first, and s is at least 0.
        return i_ > s && std::isdigit(static_cast<unsigned char>(t_[i_ - 1]));
    }
    // depth_ counts nesting, and more than 64 levels fail, which bounds the recursion. A false
    // return skips the decrement, but any false ends the whole parse, so the counter is not used
    // again.
    bool Value() {
        if (++depth_ > 64 || i_ >= t_.size()) return false;
        bool ok = false;
        const char c = t_[i_];
        // An object is either {} or string-colon-value pairs separated by commas. After a comma
        // the loop demands another key string, so a trailing comma before } fails.
        if (c == '{') {
            ++i_;
            Ws();
            ok = true;
            if (i_ < t_.size() && t_[i_] == '}') {
                ++i_;
            } else {
                for (;;) {
                    Ws();
                    if (!String()) return false;
                    Ws();
                    if (!Lit(":")) return false;
                    Ws();
                    if (!Value()) return false;
                    Ws();
                    if (Lit(",")) continue;
                    if (!Lit("}")) return false;
                    break;
                }
            }
        } else if (c == '[') {
            ++i_;
            Ws();
            ok = true;
            if (i_ < t_.size() && t_[i_] == ']') {
                ++i_;
            } else {
                // Arrays follow the same pattern as objects. A trailing comma fails because the
                // next step requires a value.
                for (;;) {
                    Ws();
                    if (!Value()) return false;
                    Ws();
                    if (Lit(",")) continue;
                    if (!Lit("]")) return false;
                    break;
                }
            }
        } else if (c == '"') {
            ok = String();
        } else if (c == 't') {
            ok = Lit("true");
        } else if (c == 'f') {
            ok = Lit("false");
        } else if (c == 'n') {
            ok = Lit("null");
        } else {
            // Everything not opened by a bracket, quote or t/f/n goes to Number, which rejects a
            // character that can begin no number.
            ok = Number();
        }
        --depth_;
        return ok;
    }
    // A reference, not a copy (see the constructor): the checked text must stay alive for the
    // validator's whole life.
    const std::string& t_;
    std::size_t i_ = 0;
    int depth_ = 0;
};

// Matches a whole header line of the text form. The received CRC may be any text up to the comma,
// since a damaged telegram can carry anything there, while the calculated CRC is always four
// upper-case hex digits. The eight groups feed Parse_header in order.
const std::regex kHeader(
    R"(telegram (\d+): CRC (OK|NOK) \(received [^,]*, calculated [0-9A-F]{4}\) OK=(\d+) PAR=(\d+) NOK=(\d+) SUP=(\d+) \?\?\?=(\d+) MIS=(\d+))");

struct Header {
    int number = 0;
    bool crc_ok = false;
    int ok = 0, par = 0, nok = 0, sup = 0, unknown = 0, mis = 0;
    bool Clean() const { return crc_ok && nok == 0 && unknown == 0 && mis == 0; }
};

// Returns false and leaves h untouched when the line is no header. stoi sees only digit groups,
// because the regex admits nothing else there.
bool Parse_header(const std::string& line, Header& h) {
    std::smatch m;
    if (!std::regex_match(line, m, kHeader)) return false;
    h.number = std::stoi(m[1]);
    h.crc_ok = m[2] == "OK";
    h.ok = std::stoi(m[3]);
    h.par = std::stoi(m[4]);
    h.nok = std::stoi(m[5]);
    h.sup = std::stoi(m[6]);
    h.unknown = std::stoi(m[7]);
    h.mis = std::stoi(m[8]);
    return true;
}

// The three-telegram sample capture; tests below rely on its third telegram having a bad CRC.
const std::string kSample =
    std::string(TELVANE_SOURCE_DIR) + "/resources/samples/dsmr502_sample.p1";

// Checks the row layout of the default text form: header lines each followed by ten-column rows,
// with a row count tied to the header's counters.
TEST(TelvaneCheck, SampleCaptureGivesOneHeaderPerTelegramAndTenColumnRows) {
    const RunResult r = Run_checker("--protocol NL:2 " + Quote(kSample));
    // The third telegram of the sample carries a CRC error.
    EXPECT_EQ(r.status, 1) << r.err;
    // headers and rows run in parallel: rows[i] is the number of row lines counted after
    // headers[i].
    std::vector<Header> headers;
    int rows_of_current = 0;
    std::vector<int> rows;
    for (const std::string& line : Lines(Body(r.out))) {
        Header h;
        if (Parse_header(line, h)) {
            // A header closes the count of the previous one; the count of the last header is
            // pushed after the loop.
            if (!headers.empty()) rows.push_back(rows_of_current);
            headers.push_back(h);
            rows_of_current = 0;
            continue;
        }
        // ASSERT in a loop ends the whole test, so one stray line is reported once rather than
        // once per later line.
        ASSERT_FALSE(headers.empty()) << "row before any header: " << line;
        // Ten tab-separated columns means exactly nine tabs. A raw tab inside a value would break
        // this, which is why the text form escapes tabs.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 9) << line;
        ++rows_of_current;
    }
    rows.push_back(rows_of_current);
    ASSERT_EQ(headers.size(), 3u) << r.out;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(headers[i].number, i + 1);
        EXPECT_EQ(headers[i].nok + headers[i].unknown + headers[i].mis, 0);
        // Every counted verdict has its row, plus the CRC row.
        const Header& h = headers[i];
        // One row per counted verdict plus the CRC row. For a header with OK=36 and every other
        // count 0, 37 rows are expected.
        EXPECT_EQ(rows[i], h.ok + h.par + h.nok + h.sup + h.unknown + h.mis + 1);
    }
    EXPECT_TRUE(headers[0].crc_ok);
    EXPECT_TRUE(headers[1].crc_ok);
    EXPECT_FALSE(headers[2].crc_ok);
    // The first row of the first telegram is its header line, mandatory (M) and OK, followed by
    // its empty OBIS columns.
    EXPECT_NE(r.out.find("M\tOK\t/XMX5LGBBFG1012463170\t/\t/\t"), std::string::npos);
    // The CRC row ends with its table row number, 150, and an empty remark.
    EXPECT_NE(r.out.find("\tCRC calculation\t\t150\n"), std::string::npos);

    // Standard input gives the same output; --summary only the headers.
    const RunResult piped = Run_checker("--protocol NL:2", kSample);
    EXPECT_EQ(piped.out, r.out);
    EXPECT_EQ(piped.status, 1);
    const RunResult summary = Run_checker("--protocol NL:2 --summary " + Quote(kSample));
    // --summary keeps only the three header lines in the body.
    EXPECT_EQ(Lines(Body(summary.out)).size(), 3u);
    EXPECT_EQ(summary.status, 1);
    // The totals close every form: the CRC error is the one finding.
    EXPECT_EQ(summary.out.substr(Body(summary.out).size()),
              "totals: telegrams=3 CRC_OK=2 CRC_NOK=1 OK=108 PAR=0 NOK=0 SUP=0 ?\?\?=0 MIS=0 "
              "advisories=0\nfindings\tCRC\t1\n");
    // The totals block is the text after Body, identical in the row form and the summary form; 108
    // is the OK count over all three telegrams.
    EXPECT_EQ(r.out.substr(Body(r.out).size()), summary.out.substr(Body(summary.out).size()));

    // The first two alone are clean.
    const std::string capture = Read_file(kSample);
    // Relies on '/' in the sample appearing only where a telegram starts: the first find after
    // offset 1 is the second telegram's '/', and the next one the third's, so the cut keeps the
    // first two telegrams whole.
    const std::size_t third = capture.find('/', capture.find('/', 1) + 1);
    const fs::path good = Write_file("good_two.p1", capture.substr(0, third));
    // With the bad-CRC telegram gone, nothing is a finding and the status is 0.
    EXPECT_EQ(Run_checker("--protocol NL:2 --summary " + Quote(good)).status, 0);
}

// A reference telegram file and the protocol, written CC:N, listed beside it.
struct ReferenceTelegram {
    std::string file;
    std::string protocol;
};

// The plain-text telegrams of the reference set with the protocol
// their list names.
std::vector<ReferenceTelegram> Reference_telegrams() {
    // Reads the Markdown table in the test data's README. Only rows of the form | name.txt | CC:N
    // | ... match, so the table header, separator and any other row are skipped.
    std::vector<ReferenceTelegram> v;
    const std::string dir = test_data::Path("telegrams/");
    const std::regex row(R"(\|\s*(\S+\.txt)\s*\|\s*([A-Z]{2}:\d+)\s*\|.*)");
    for (const std::string& line : Lines(test_data::Read("README.md"))) {
        std::smatch m;
        if (std::regex_match(line, m, row)) v.push_back({dir + m[1].str(), m[2].str()});
    }
    return v;
}

// Every listed reference telegram, checked with its own protocol, must give exactly one header
// with a good CRC and matching JSON.
TEST(TelvaneCheck, EveryReferenceTelegramChecksWithItsProtocol) {
    const auto refs = Reference_telegrams();
    // At least five rows, so a README that stops matching cannot let the loop pass with nothing
    // checked.
    ASSERT_GE(refs.size(), 5u);
    for (const ReferenceTelegram& ref : refs) {
        SCOPED_TRACE(ref.file + " " + ref.protocol);
        const RunResult r =
            Run_checker("--summary --protocol " + ref.protocol + " " + Quote(ref.file));
        // The header line, then perhaps notes and advisories.
        auto lines = Lines(Body(r.out));
        // Keeps only header lines; notes and advisories may follow a header in the summary form.
        std::erase_if(lines, [](const std::string& l) { return l.rfind("telegram ", 0) != 0; });
        ASSERT_EQ(lines.size(), 1u) << r.out << r.err;
        Header h;
        ASSERT_TRUE(Parse_header(lines[0], h)) << lines[0];
        EXPECT_EQ(h.number, 1);
        EXPECT_TRUE(h.crc_ok) << lines[0];
        // The exit status follows the header: 0 exactly when Clean() holds.
        EXPECT_EQ(r.status, h.Clean() ? 0 : 1) << lines[0];

        // The JSON form has one line per telegram followed by one totals line, here two lines for
        // one telegram.
        const RunResult j =
            Run_checker("--json --protocol " + ref.protocol + " " + Quote(ref.file));
        const auto jl = Lines(j.out);
        ASSERT_EQ(jl.size(), 2u);
        EXPECT_TRUE(JsonValidator(jl[0]).Valid()) << jl[0];
        EXPECT_TRUE(JsonValidator(jl[1]).Valid()) << jl[1];
        EXPECT_NE(jl[0].find("\"crc\":\"OK\""), std::string::npos);
        // The first row object is the header row: mandatory, OK, with the line starting "/".
        EXPECT_NE(jl[0].find("\"rows\":[{\"requirement\":\"M\",\"verdict\":\"OK\",\"line\":\"/"),
                  std::string::npos);
        EXPECT_NE(jl[0].find("\"record\":{\"meter_is_polyphase\":"), std::string::npos);
        // rfind(x, 0) == 0 is a starts-with test: the totals object opens with a telegram count of
        // 1.
        EXPECT_EQ(jl[1].rfind("{\"totals\":{\"telegrams\":1,", 0), 0u) << jl[1];
        EXPECT_EQ(j.status, r.status);
    }
}

TEST(TelvaneCheck, JsonEscapesControlAndLatin1BytesAndTextKeepsColumnsApart) {
    // A header with a tab, a quote, a backslash and Latin-1 "é" (0xE9).
    std::string t = "/AB\tC\"x\\\xE9\r\n1-3:0.2.8(50)\r\n!";
    // The CRC digits 0000 do not match the text, so the run is expected to end with status 1.
    t += "0000\r\n";
    const fs::path p = Write_file("escapes.p1", t);
    const RunResult j = Run_checker("--json --protocol NL:2 " + Quote(p));
    const auto jl = Lines(j.out);
    ASSERT_EQ(jl.size(), 2u);
    EXPECT_TRUE(JsonValidator(jl[0]).Valid()) << jl[0];
    // UTF-8 out: the Latin-1 "\xE9" is "\xC3\xA9".
    EXPECT_NE(jl[0].find(R"("/AB\tC\"x\\)"
                         "\xC3\xA9\""),
              std::string::npos)
        << jl[0];
    // The JSON escaped the tab, the quote and the backslash, and wrote the Latin-1 byte as UTF-8;
    // only the CRC is wrong.
    EXPECT_EQ(j.status, 1);  // the CRC is wrong

    // In the rows the tab is shown escaped, so the columns stay apart.
    const RunResult r = Run_checker("--protocol NL:2 " + Quote(p));
    // lines[0] is the header and lines[1] the header row, whose value holds the escaped tab.
    const auto lines = Lines(r.out);
    ASSERT_GE(lines.size(), 2u);
    // The tab inside the header shows as \x09, so the row keeps its nine separating tabs.
    EXPECT_EQ(std::count(lines[1].begin(), lines[1].end(), '\t'), 9) << lines[1];
    EXPECT_NE(lines[1].find("/AB\\x09C\"x\\\xC3\xA9"), std::string::npos) << lines[1];
}

TEST(TelvaneCheck, CountersAndNumberingRunAcrossFiles) {
    // The same capture twice: telegram numbers run on from 1 to 6 across files, and each file gets
    // its own "file " line.
    const RunResult r =
        Run_checker("--summary --protocol NL:2 " + Quote(kSample) + " " + Quote(kSample));
    int headers = 0;
    std::vector<std::string> files;
    for (const std::string& line : Lines(r.out)) {
        Header h;
        if (Parse_header(line, h)) {
            // ++headers demands consecutive numbers with no restart at the second file.
            EXPECT_EQ(h.number, ++headers);
        }
        if (line.rfind("file ", 0) == 0) files.push_back(line);
    }
    EXPECT_EQ(headers, 6);
    EXPECT_EQ(files.size(), 2u);
}

TEST(TelvaneCheck, BadInputsAndUsageGiveClearErrors) {
    // Inputs of the error cases: an empty file; 100000 'x' bytes with no '/'; a header with no
    // closing '!'; and a name that is never created.
    const fs::path empty = Write_file("empty.p1", "");
    const fs::path garbage = Write_file("garbage.p1", std::string(100000, 'x') + "!!!!\x01\x02");
    const fs::path no_end = Write_file("no_end.p1", "/ABC5\r\n1-3:0.2.8(50)\r\n");
    const fs::path missing = Work_dir() / "does_not_exist.p1";
    // The tests show exit status 2 for arguments or inputs that cannot be used at all, and 1 for
    // input that was read but held no telegram; stderr_part must appear in standard error.
    struct Case {
        const char* name;
        std::string args;
        int status;
        const char* stderr_part;
    } cases[] = {
        {"missing file", "--protocol NL:2 " + Quote(missing), 2, "does_not_exist.p1: not found"},
        {"directory", "--protocol NL:2 " + Quote(Work_dir()), 2, "is a directory"},
        {"empty file", "--protocol NL:2 " + Quote(empty), 2, "empty.p1: empty input"},
        {"empty standard input", "--protocol NL:2", 2, "standard input: empty input"},
        {"garbage", "--protocol NL:2 " + Quote(garbage), 1, "garbage.p1: no telegram found"},
        {"telegram without end", "--protocol NL:2 " + Quote(no_end), 1, "no telegram found"},
        {"no protocol", Quote(kSample), 2, "--protocol NAME, CC:N or auto is required"},
        {"unknown country", "--protocol XX:0 " + Quote(kSample), 2, "XX:0"},
        {"version out of range", "--protocol CH:1 " + Quote(kSample), 2, "CH:1"},
        {"unknown option", "--protocol NL:2 --fast " + Quote(kSample), 2, "unknown option --fast"},
        {"missing file after a good one",
         "--protocol NL:2 " + Quote(kSample) + " " + Quote(missing), 2, "not found"},
        // /sys takes no file, not even from root.
        {"report into a folder that takes no file",
         "--protocol NL:2 --report /sys/report.html " + Quote(kSample), 2,
         "--report /sys/report.html: cannot be written (permission denied)"},
        {"report onto its input", "--protocol NL:2 --report " + Quote(kSample) + " " + Quote(kSample),
         2, "a report cannot be written over its input"},
    };
    // Each case runs on its own; the name labels any failure.
    for (const Case& k : cases) {
        const RunResult r = Run_checker(k.args);
        EXPECT_EQ(r.status, k.status) << k.name << ": " << r.err;
        EXPECT_NE(r.err.find(k.stderr_part), std::string::npos) << k.name << ": " << r.err;
    }
    // A missing file is found before anything is checked.
    EXPECT_EQ(Run_checker("--protocol NL:2 " + Quote(kSample) + " " + Quote(missing)).out, "");

    // Skipped as root, since root can read a file even with mode 0.
    if (geteuid() != 0) {
        const fs::path locked = Write_file("locked.p1", "/x");
        ::chmod(locked.c_str(), 0);
        // Mode 0 makes the open fail, which must give status 2 and a permission message.
        const RunResult r = Run_checker("--protocol NL:2 " + Quote(locked));
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("permission denied"), std::string::npos) << r.err;
    }
}

// --report writes its file beside an output that stays as it is, and the
// report counts what the totals line counts.
TEST(TelvaneCheck, ReportIsWrittenBesideTheSameOutput) {
    // The same report path is reused for both forms and removed first, so each form's report is
    // read fresh.
    const fs::path report = Work_dir() / "report.html";
    for (const char* form : {"--summary", "--json"}) {
        fs::remove(report);
        const std::string args = std::string("--protocol NL:2 ") + form + " " + Quote(kSample);
        const RunResult plain = Run_checker(args);
        const RunResult with = Run_checker("--report " + Quote(report.string()) + " " + args);
        // --report changes neither the standard output, the standard error nor the exit status.
        EXPECT_EQ(with.out, plain.out) << form;
        EXPECT_EQ(with.err, plain.err) << form;
        EXPECT_EQ(with.status, plain.status) << form;
        const std::string html = Read_file(report);
        // The report's counts agree with the totals: 3 telegrams checked, 1 with a failed CRC.
        EXPECT_NE(html.find("<tr><th>Checked</th><td>3</td></tr>"), std::string::npos) << form;
        EXPECT_NE(html.find("<tr><th>CRC failed</th><td>1</td></tr>"), std::string::npos) << form;
    }
}

// --list-protocols prints one tab-separated line per protocol: code, name, country and more.
TEST(TelvaneCheck, ListsProtocolsAndHelp) {
    const RunResult list = Run_checker("--list-protocols");
    EXPECT_EQ(list.status, 0);
    for (const char* s : {"NL:2\tdsmr-5.0.2\tNetherlands\tDSMR 5.0\tversion 5.0.2",
                          "BE:0\te-mucs-1.3\tBelgium", "BE:3\te-mucs-1.7.1\tBelgium",
                          "LU:1\tluxmetering-v2\tLuxemburg", "AT:1\tat-dsmr-5-v2\tAustria",
                          "SE:1\tse-dsmr-5-v2\tSweden", "CH:0\tch-dsmr-5-v1\tSwitzerland",
                          "IR:0\tie-dsmr-5-v1\tIreland", "also accepted: IE for IR"}) {
        EXPECT_NE(list.out.find(s), std::string::npos) << s;
    }
    // The count adds up to 17 lines; any added or dropped line of the list fails here.
    EXPECT_EQ(Lines(list.out).size(), 1u + 3 + 4 + 2 + 2 + 2 + 1 + 1 + 1);
    const RunResult help = Run_checker("--help");
    EXPECT_EQ(help.status, 0);
    // The help text names the exit statuses, the "no telegram found" message, the automatic
    // choice, the IE alias and the --strict option.
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
    EXPECT_NE(help.out.find("no telegram found"), std::string::npos);
    for (const char* s : {"dsmr-5.0.2", "auto", "IE", "--strict", "Advisories", "additional"})
        EXPECT_NE(help.out.find(s), std::string::npos) << s;
}

// --- Encrypted input -------------------------------------------------------

const std::string kDK = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
// Test keys of 32 hex digits (16 bytes each): kDK is the decryption key, kAK the authentication
// key.
const std::string kAK = "A1B2C3D4E5F60718293A4B5C6D7E8F90";

// Turns the hex keys into 16-byte arrays and encrypts text as one frame. Luxmetering_enctryption
// takes only the decryption key, every other type also kAK; the frame bytes are then read through
// the KRYPTA_encrypt_get_* accessors.
std::string Encrypt(T_encryptions type, const std::string& text, const std::string& dk = kDK) {
    T_AES_Key_16 key{}, auth{};
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(Convert_HEX_to_Byte_area(dk, key));
    EXPECT_TRUE(Convert_HEX_to_Byte_area(kAK, auth));
    if (type == Luxmetering_enctryption) {
        KRYPTA_encrypt(key.data(), text.c_str());
    } else {
        SAGEMCOM_encrypt(key.data(), auth.data(), text.c_str());
    }
    return std::string(reinterpret_cast<const char*>(KRYPTA_encrypt_get_encrypted_frame()),
                       KRYPTA_encrypt_get_encrypted_length());
}

// Every reference telegram, as the capture cutter hands it on.
std::vector<std::string> Reference_texts() {
    // Reference files may hold several telegrams; Usb_plain_split_capture splits each file, and
    // the texts keep the README order.
    std::vector<std::string> texts;
    for (const ReferenceTelegram& ref : Reference_telegrams()) {
        for (const std::string& t : Usb_plain_split_capture(Read_file(ref.file)))
            texts.push_back(t);
    }
    return texts;
}

// Noise between telegrams and frames: no "/" for the plain capture, start
// bytes that begin no frame for the encrypted one.
const std::string kPlainNoise = std::string("\x00\xDB noise\r\n", 10);
// Both noise strings are built with an explicit length so the leading NUL byte is kept; the
// char-pointer constructor would stop at it.
const std::string kFrameNoise = std::string("\x00\xDB\x07 noise\r\n/\xDB", 12);

// Noise comes before every telegram and none after the last, so the capture ends with a complete
// telegram.
std::string Plain_capture(const std::vector<std::string>& texts) {
    std::string capture;
    for (const std::string& t : texts) capture += kPlainNoise + t;
    return capture;
}

// Noise comes before every frame and once more after the last one.
std::string Frame_capture(T_encryptions type, const std::vector<std::string>& texts) {
    std::string capture;
    for (const std::string& t : texts) capture += kFrameNoise + Encrypt(type, t);
    return capture + kFrameNoise;
}

// --ak goes only with Sagemcom_encryption; the other encrypted type takes just --dk.
std::string Key_args(T_encryptions type) {
    return "--dk " + kDK + (type == Sagemcom_encryption ? " --ak " + kAK : "");
}

struct EncryptedCase {
    const char* name;
    const char* protocol;
    T_encryptions type;
};

// Lets googletest print a parameter by its name in messages instead of as raw bytes.
void PrintTo(const EncryptedCase& c, std::ostream* os) {
    *os << c.name;
}

class TelvaneCheckEncrypted : public ::testing::TestWithParam<EncryptedCase> {};

// Frames hidden among noise must give the same output, status and empty standard error as the
// plain texts among plain noise.
TEST_P(TelvaneCheckEncrypted, FramesAmongNoiseGiveTheRowsOfTheirPlainTelegrams) {
    const EncryptedCase& c = GetParam();
    const std::vector<std::string> texts = Reference_texts();
    ASSERT_GE(texts.size(), 5u);
    const std::string tag = c.name;
    const fs::path plain = Write_file(tag + "_plain.p1", Plain_capture(texts));
    const fs::path frames = Write_file(tag + "_frames.bin", Frame_capture(c.type, texts));
    const std::string protocol = std::string("--protocol ") + c.protocol + " ";

    const RunResult expected = Run_checker(protocol + Quote(plain));
    // More output lines than telegrams means rows were printed, not just one error line, so the
    // comparison below is meaningful.
    ASSERT_EQ(Lines(expected.out).size() > texts.size(), true) << expected.err;
    const RunResult got = Run_checker(protocol + Key_args(c.type) + " " + Quote(frames));
    // The whole output is compared, totals included; decryption must leave no trace in it.
    EXPECT_EQ(got.out, expected.out);
    EXPECT_EQ(got.status, expected.status);
    EXPECT_EQ(got.err, "");
    // Lower-case digits count as upper case.
    std::string lower = Key_args(c.type);
    // Lower-cases the entire argument string. Only the hex letters change, since the option names
    // are already lower case.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(Run_checker(protocol + lower + " --summary " + Quote(frames)).out,
              Run_checker(protocol + "--summary " + Quote(plain)).out);
}

// The third argument names each instance after its case, so test names read like
// Protocols/TelvaneCheckEncrypted/...
INSTANTIATE_TEST_SUITE_P(
    Protocols, TelvaneCheckEncrypted,
    ::testing::Values(EncryptedCase{"SagemcomV1", "AT:0", Sagemcom_encryption},
                      EncryptedCase{"AustrianDsmr5", "AT:1", Sagemcom_encryption},
                      EncryptedCase{"LuxmeteringNew", "LU:1", Luxmetering_enctryption}),
    [](const auto& info) { return std::string(info.param.name); });

// A real frame from the reference set, with its keys taken from a side file of DK= and AK= lines
// of 32 upper-case hex digits.
TEST(TelvaneCheckEncryptedFile, RealSagemcomFrameChecksAsItsTelegram) {
    const std::string base = test_data::Path("telegrams/dsmr_parser__sagemcom_t210_d_r");
    const std::string keys = Read_file(base + "_encrypted_test_frame.keys");
    std::smatch dk, ak;
    ASSERT_TRUE(std::regex_search(keys, dk, std::regex("DK=([0-9A-F]{32})")));
    ASSERT_TRUE(std::regex_search(keys, ak, std::regex("AK=([0-9A-F]{32})")));
    const RunResult got =
        Run_checker("--protocol AT:0 --dk " + dk[1].str() + " --ak " + ak[1].str() + " " +
                    Quote(base + "_encrypted_test_frame.bin"));
    // The plain text of the same frame is the expected output.
    const RunResult plain = Run_checker("--protocol AT:0 " + Quote(base + ".txt"));
    EXPECT_EQ(got.out, plain.out);
    EXPECT_NE(got.out.find("telegram 1: CRC OK"), std::string::npos) << got.out;
    EXPECT_EQ(got.status, plain.status);
}

// A frame whose ciphertext is damaged must be reported on standard error and skipped, while its
// neighbours are checked.
TEST(TelvaneCheckEncryptedFile, FrameThatFailsIsReportedAndNotChecked) {
    const std::vector<std::string> texts = Reference_texts();
    const std::string first = Encrypt(Sagemcom_encryption, texts[0]);
    std::string damaged = Encrypt(Sagemcom_encryption, texts[1]);
    // Flipping bit 0x20 of a byte past DATA_START_POS changes the ciphertext but not the header,
    // so the frame is still found and then fails its tag check.
    damaged[DATA_START_POS + 5] ^= 0x20;
    const std::string third = Encrypt(Sagemcom_encryption, texts[2]);
    // No noise between the first two frames, one noise block before the third.
    const fs::path capture = Write_file("damaged.bin", first + damaged + kFrameNoise + third);
    // The expected telegrams: only the first and third texts.
    const fs::path plain = Write_file("damaged_plain.p1", texts[0] + texts[2]);

    const RunResult r = Run_checker("--protocol AT:1 --summary " + Key_args(Sagemcom_encryption) +
                                    " " + Quote(capture));
    EXPECT_EQ(r.status, 1);
    std::ostringstream counter;
    // The frame counter shown in the message is the bytes from FRAME_CNT_POS up to DATA_START_POS,
    // as upper-case hex, two digits per byte.
    for (std::size_t i = FRAME_CNT_POS; i < DATA_START_POS; ++i) {
        counter << "0123456789ABCDEF"[static_cast<std::uint8_t>(damaged[i]) >> 4]
                << "0123456789ABCDEF"[static_cast<std::uint8_t>(damaged[i]) & 0xF];
    }
    // The whole message is fixed: file, frame number, system title, counter, cause, and "not
    // checked".
    EXPECT_EQ(r.err, "telvane-check: " + capture.string() +
                         ": frame 2: cannot be decrypted, system title 2D4E6F727665782D "
                         "(\"-Norvex-\"), frame counter " +
                         counter.str() +
                         ": the tag does not match the given keys (a wrong decryption key, a wrong "
                         "authentication key or a damaged frame); not checked\n");
    // Telegrams 1 and 3 are checked as their plain texts are; the failed frame
    // keeps its number.
    const auto headers = [](const std::string& out) {
        // Only header lines, without any notes or advisories.
        auto l = Lines(Body(out));
        std::erase_if(l, [](const std::string& x) { return x.rfind("telegram ", 0) != 0; });
        return l;
    };
    const auto got = headers(r.out);
    const auto expected = headers(Run_checker("--protocol AT:1 --summary " + Quote(plain)).out);
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(got[0], expected[0]);
    // The failed frame keeps number 2, so the plain run's second telegram appears here as telegram
    // 3.
    EXPECT_EQ(got[1], std::regex_replace(expected[1], std::regex("^telegram 2:"), "telegram 3:"));

    // With a wrong key every frame fails; nothing is checked.
    const std::string wrong = "0F1E2D3C4B5A69788796A5B4C3D2E1F1";
    // A decryption key one digit off: every frame fails its tag.
    const RunResult w =
        Run_checker("--protocol AT:1 --dk " + wrong + " --ak " + kAK + " " + Quote(capture));
    EXPECT_EQ(w.status, 1);
    // Nothing is checked, so no line precedes the totals block.
    EXPECT_EQ(Body(w.out), "");
    EXPECT_NE(w.out.find("telegrams=0 "), std::string::npos) << w.out;
    // The totals line ends with the count of frames that could not be decrypted.
    EXPECT_NE(w.out.find(" not_decrypted=3\n"), std::string::npos) << w.out;
    // One standard-error line per failed frame, three in all.
    EXPECT_EQ(Lines(w.err).size(), 3u) << w.err;
    // The wrong key itself never appears in the messages.
    EXPECT_EQ(w.err.find(wrong), std::string::npos);
}

// --- Resynchronisation in encrypted streams ---------------------------------

const std::string kWrongDK = "0F1E2D3C4B5A69788796A5B4C3D2E1F1";

// The frame damaged so that its ciphertext holds a whole frame header whose
// length field reaches 20 bytes past the frame's end, over the next frame's
// header: the frame fails, and so does the candidate that header starts.
std::string With_header_inside(std::string frame) {
    // at lies 4 bytes into the ciphertext, so the header-like pattern is wholly inside the frame's
    // data.
    const std::size_t at = DATA_START_POS + 4;
    // The fake header's length field is chosen so that at + FRAME_HEADER_LENGTH + length equals
    // frame.size() + 20: the fake frame claims to run 20 bytes past the real end, over the next
    // frame's header.
    const std::size_t length = frame.size() - at - FRAME_HEADER_LENGTH + 20;
    // The header-like pattern: start byte, title length, an 8-character title, UNKNOWN_BYTE, the
    // length in big-endian order, then BYTE_30H.
    std::string header{static_cast<char>(START_BYTE), static_cast<char>(TITLE_LENGTH)};
    header += "PHANTOM!";
    // length must stay below 65536 for the two length bytes to hold it; frames here are far
    // shorter.
    header += {static_cast<char>(UNKNOWN_BYTE), static_cast<char>(length >> 8),
               static_cast<char>(length & 0xFF), static_cast<char>(BYTE_30H)};
    // replace keeps the frame size unchanged, so only content inside the frame differs.
    frame.replace(at, header.size(), header);
    return frame;
}

struct ResyncCase {
    const char* name;
    bool wrong_key;
    // The stream made of three frames.
    std::function<std::string(const std::string& a, const std::string& b, const std::string& c)>
        stream;
    // Indexes into the three texts whose telegrams must come out, in this order.
    std::vector<std::size_t> checked;  // the frames whose telegrams are checked, in order
    // Also the number of standard-error lines and the not_decrypted total expected.
    int failed;                        // frames reported as not decrypted
};

// One start byte on its own, used to put stray start bytes between frames.
const std::string kDB(1, static_cast<char>(START_BYTE));

// Each case builds a stream from frames a, b and c. Stray start bytes lose no frame. A frame cut
// short fails once and the next is still found. The header pattern inside a makes a fail and its
// overlapping candidate fail too, with only one failure reported. With the wrong key all three
// frames fail, and stray start bytes add no failure.
const ResyncCase kResyncCases[] = {
    {"FramesAlone", false, [](auto& a, auto& b, auto& c) { return a + b + c; }, {0, 1, 2}, 0},
    {"StrayStartByte",
     false,
     [](auto& a, auto& b, auto& c) { return a + kDB + b + c; },
     {0, 1, 2},
     0},
    {"TwoStartBytes",
     false,
     [](auto& a, auto& b, auto& c) { return kDB + a + kDB + kDB + b + c; },
     {0, 1, 2},
     0},
    {"NoiseHoldingStartBytes",
     false,
     [](auto& a, auto& b, auto& c) {
         // Start bytes alone, before a title length, and before the first
         // bytes of a header that the next frame's own header breaks.
         return std::string("\xDB\x08x", 3) + a + std::string("\x00\xDB\x07\r\n\xDB\xDB\x08", 8) +
                b + std::string("\xDB\x08-Nor", 6) + c;
     },
     {0, 1, 2},
     0},
    {"FrameCutInTheMiddle",
     false,
     [](auto& a, auto& b, auto& c) { return a + b.substr(0, b.size() / 2) + c; },
     {0, 2},
     1},
    {"FrameCutBeforeItsTag",
     false,
     [](auto& a, auto& b, auto& c) { return a + b.substr(0, b.size() - 5) + c; },
     {0, 2},
     1},
    {"HeaderInsideADamagedFrame",
     false,
     [](auto& a, auto& b, auto& c) { return With_header_inside(a) + b + c; },
     {1, 2},
     1},
    {"WrongKeys",
     true,
     [](auto& a, auto& b, auto& c) { return a + kDB + b + kDB + kDB + c; },
     {},
     3},
    {"WrongKeysHeaderInside",
     true,
     [](auto& a, auto& b, auto& c) { return With_header_inside(a) + b + c; },
     {},
     3},
};

// Prints the case by name in googletest messages.
void PrintTo(const ResyncCase& c, std::ostream* os) {
    *os << c.name;
}

// Parameters are every pair of encryption scheme and stream case.
class TelvaneCheckResync : public ::testing::TestWithParam<std::tuple<EncryptedCase, ResyncCase>> {
};

// What the window's paths make of the stream fed byte by byte, the consumer
// taking each telegram at once: the decrypted telegrams, and how many failed
// frames were handed over (as empty telegrams).
struct WindowResult {
    // The telegrams delivered non-empty, in order.
    std::vector<std::string> telegrams;
    // Deliveries whose telegram text was empty, which is how a failed frame is handed on.
    int failed = 0;
};

// Feeds the stream one byte per call to the USB path (Usb_chunk) or the radio path (Radio_chunk).
// After each delivery it sorts the result by whether gs2 is empty, then marks the telegram
// consumed so the next can arrive.
WindowResult Through_window(bool usb, const std::string& stream, T_encryptions type,
                            ZT_AES_Encryption& keys) {
    // The assembly is given a function that always returns 0.0.
    TFrameAssembly fa([](bool) { return 0.0; });
    TP1_parsed_data rec;
    WindowResult r;
    for (char ch : stream) {
        const std::string_view chunk(&ch, 1);
        const bool delivered = usb ? fa.Usb_chunk(chunk, type, true, rec, keys).delivered
                                   : fa.Radio_chunk(chunk, type, keys).delivered;
        if (!delivered) continue;
        // An empty gs2 on delivery counts as a failed frame, not as a telegram.
        if (fa.gs2.empty()) {
            ++r.failed;
        } else {
            r.telegrams.push_back(fa.gs2);
        }
        // Called only after a delivery, as a consumer that takes each telegram at once.
        fa.Telegram_consumed();
    }
    return r;
}

// Every frame of the stream that can be read is read, by telvane-check and the
// window's paths alike: a start byte before a frame, a frame cut short or a
// header-like pattern in a failed frame loses none of the frames after it,
// and a frame that fails is reported once.
TEST_P(TelvaneCheckResync, EveryFrameIsFoundOnEveryPath) {
    // The tuple parameter unpacked: the encryption scheme and the stream case.
    const auto& [scheme, c] = GetParam();
    const std::vector<std::string> texts = Reference_texts();
    const std::string dk = c.wrong_key ? kWrongDK : kDK;
    std::vector<std::string> frames;
    // The first three reference texts become frames a, b and c.
    for (std::size_t i = 0; i < 3; ++i) frames.push_back(Encrypt(scheme.type, texts[i]));
    const std::string stream = c.stream(frames[0], frames[1], frames[2]);
    std::vector<std::string> expected;
    for (std::size_t i : c.checked) expected.push_back(texts[i]);

    // telvane-check: the checked telegrams are those of the plain texts,
    // numbered on after each failed frame.
    const std::string tag = std::string(scheme.name) + "_" + c.name;
    // File names carry both parameter names, so instances in one process never share a file.
    const fs::path capture = Write_file(tag + ".bin", stream);
    std::string plain;
    for (const std::string& t : expected) plain += t;
    const fs::path plain_file = Write_file(tag + "_plain.p1", plain);
    // --summary keeps the comparison to header lines and totals.
    const std::string protocol = std::string("--protocol ") + scheme.protocol + " --summary ";
    std::string keys_args = "--dk " + dk;
    if (scheme.type == Sagemcom_encryption) keys_args += " --ak " + kAK;
    const RunResult got = Run_checker(protocol + keys_args + " " + Quote(capture));
    // Keeps each header from its ':' on, dropping the "telegram N" number, which shifts after a
    // failed frame.
    const auto headers = [](const std::string& out) {
        std::vector<std::string> h;
        for (const std::string& l : Lines(Body(out)))
            if (l.rfind("telegram ", 0) == 0) h.push_back(l.substr(l.find(':')));
        return h;
    };
    // With no expected telegram there is no plain run to compare with, only an empty body.
    if (!expected.empty()) {
        const RunResult plain_run = Run_checker(protocol + Quote(plain_file));
        EXPECT_EQ(headers(got.out), headers(plain_run.out));
        // Any failed frame makes the status 1, whatever the telegrams themselves give.
        EXPECT_EQ(got.status, c.failed > 0 ? 1 : plain_run.status) << got.err;
    } else {
        EXPECT_EQ(Body(got.out), "");
        EXPECT_EQ(got.status, 1) << got.err;
    }
    // Exactly one standard-error line per failed frame.
    EXPECT_EQ(Lines(got.err).size(), static_cast<std::size_t>(c.failed)) << got.err;
    // The not_decrypted field is absent when nothing failed, and otherwise ends the line with the
    // failure count.
    const bool counted = c.failed == 0
                             ? got.out.find(" not_decrypted=") == std::string::npos
                             : got.out.find(" not_decrypted=" + std::to_string(c.failed) + "\n") !=
                                   std::string::npos;
    EXPECT_TRUE(counted) << got.out;

    // The window's paths.
    ZT_AES_Encryption keys;
    // Arguments go authentication key first, then decryption key. kAK is given for both schemes,
    // and both keys must be accepted before the paths are run.
    const TKey_check_result accepted = keys.On_Check_Keys(kAK, dk);
    ASSERT_TRUE(accepted.ak_accepted && accepted.dk_accepted);
    // The USB path and the radio path must each find the same telegrams and failures as the
    // checker.
    for (const bool usb : {true, false}) {
        SCOPED_TRACE(usb ? "USB link" : "radio link");
        const WindowResult w = Through_window(usb, stream, scheme.type, keys);
        EXPECT_EQ(w.telegrams, expected);
        EXPECT_EQ(w.failed, c.failed);
    }
}

// Two schemes by nine stream cases give eighteen instances, named scheme_case.
INSTANTIATE_TEST_SUITE_P(
    Streams, TelvaneCheckResync,
    ::testing::Combine(::testing::Values(EncryptedCase{"Sagemcom", "AT:1", Sagemcom_encryption},
                                         EncryptedCase{"Luxmetering", "LU:1",
                                                       Luxmetering_enctryption}),
                       ::testing::ValuesIn(kResyncCases)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// Bad key texts and options that do not fit the protocol are usage errors (status 2), with no
// output and no key digits echoed.
TEST(TelvaneCheckEncryptedFile, BadKeysAndKeyOptionsAreUsageErrorsThatShowNoKey) {
    const fs::path capture =
        Write_file("keys.bin", Encrypt(Sagemcom_encryption, Reference_texts()[0]));
    // A valid pair of key options, used where the keys are right but the protocol is not.
    const std::string good = "--dk " + kDK + " --ak " + kAK;
    struct Case {
        const char* name;
        std::string args;
        std::string stderr_part;
        // The key text, or the part of it, that no output may contain.
        std::string secret;  // must appear in no output
    };
    std::vector<Case> cases;
    const std::vector<std::pair<std::string, std::string>> bad_texts = {
        {"31 digits", kDK.substr(1)},
        {"33 digits", kDK + "0"},
        {"a space", kDK.substr(0, 16) + " " + kDK.substr(17)},
        {"not hexadecimal", "G" + kDK.substr(1)},
        {"all zero", std::string(32, '0')},
    };
    // Each bad text is tried as --dk and as --ak=, the second also covering the option=value form.
    for (const auto& [what, text] : bad_texts) {
        cases.push_back({what.c_str(), "--protocol AT:1 --dk " + Quote(text) + " --ak " + kAK,
                         "--dk: not a key", text});
        cases.push_back({what.c_str(), "--protocol AT:1 --dk " + kDK + " --ak=" + Quote(text),
                         "--ak: not a key", text});
    }
    // Key options with a plain protocol are refused, and the good key must not be echoed.
    cases.push_back({"plain protocol", "--protocol NL:2 " + good, "only to the encrypted", kDK});
    cases.push_back(
        {"ak with LU", "--protocol LU:0 " + good, "--ak: LU protocols use the fixed", kAK});
    cases.push_back({"AT without ak", "--protocol AT:0 --dk " + kDK, "--ak HEX", kDK});
    cases.push_back({"ak alone", "--protocol AT:0 --ak " + kAK, "goes with --dk", kAK});
    // An unknown option holding a key is refused without showing the key.
    cases.push_back({"key in an unknown option", "--protocol AT:0 --dkey=" + kDK,
                     "unknown option --dkey", kDK});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = Run_checker(c.args + " " + Quote(capture));
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.stderr_part), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        // For "31 digits" the secret is the key minus its first digit, so even a partial echo is
        // caught.
        EXPECT_EQ(r.err.find(c.secret), std::string::npos) << r.err;
    }
}

// --- Live input from a serial port -------------------------------------------

// A pseudo-terminal whose other end the checker opens as its serial port.
struct Pty {
    // The side the test writes to.
    int master = -1;
    // The side the checker opens by name; the test keeps it open as well.
    int slave = -1;
    std::string name;
    Pty() {
        // cfmakeraw turns off echo and every byte translation, so the bytes arrive exactly as
        // written, CR and LF included.
        termios raw{};
        ::cfmakeraw(&raw);
        char n[256];
        // On failure name stays empty; tests assert a non-empty name before using the terminal.
        if (::openpty(&master, &slave, n, &raw, nullptr) != 0) return;
        name = n;
        // The checker must not inherit the master end: closing it here is
        // how the test pulls the cable.
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    }
    // Closes whatever is still open; Close_master may already have run.
    ~Pty() {
        Close_master();
        if (slave >= 0) ::close(slave);
    }
    // Safe to call twice: master is set to -1 after the first close.
    void Close_master() {
        if (master >= 0) ::close(master);
        master = -1;
    }
    // Writes in odd chunk sizes, as a link delivers them.
    void Write(const std::string& bytes) {
        // Chunk sizes cycle through this list, so a telegram arrives split at odd places, down to
        // single bytes.
        static constexpr std::size_t kSizes[] = {1, 5, 17, 64, 3, 250, 2};
        std::size_t k = 0;
        for (std::size_t i = 0; i < bytes.size();) {
            // The last chunk is cut to what remains. For 20 bytes the writes are 1, 5, 14.
            const std::size_t n = std::min(kSizes[k++ % std::size(kSizes)], bytes.size() - i);
            // A short write fails the test; ASSERT in a void function returns at once.
            ASSERT_EQ(::write(master, bytes.data() + i, n), static_cast<ssize_t>(n));
            i += n;
        }
    }
};

// A started checker: its process id and the files that get its standard output and standard error.
struct Running {
    pid_t pid = -1;
    fs::path out, err;
};

// How Start_checker sets up the child's standard descriptors and file size limit.
struct StartOptions {
    fs::path in = "/dev/null";  // standard input
    // -1 leaves all three standard descriptors open.
    int closed = -1;            // 0, 1 or 2: closed instead
    // Above 0: the size the checker's files may reach; a write past it fails
    // (EFBIG) as on a full disk.
    rlim_t file_limit = 0;
};

// Limits the size of the files this process writes.
void Limit_file_size(rlim_t bytes) {
    // Soft and hard limit alike, so the checker cannot raise it.
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
}

// Builds argv before fork, so the child only opens, duplicates, closes and execs. The pointers
// stay valid because all outlives the call. A failed exec ends the child with status 127.
Running Start_checker(const std::vector<std::string>& args, const std::string& tag,
                      const StartOptions& options = {}) {
    Running r;
    r.out = Work_dir() / (tag + ".out");
    r.err = Work_dir() / (tag + ".err");
    // argv[0] is the checker's path, which execv also uses as the program to run.
    std::vector<std::string> all{TELVANE_CHECK_BIN};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    r.pid = ::fork();
    if (r.pid == 0) {
        // Files are truncated, so output from an earlier run with the same tag never mixes in.
        const int out = ::open(r.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(r.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open(options.in.c_str(), O_RDONLY);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::dup2(in, 0);
        ::close(out);
        ::close(err);
        ::close(in);
        // Closed after the dup2 calls, so the chosen standard descriptor really is closed when the
        // checker starts.
        if (options.closed >= 0) ::close(options.closed);
        // Set in the child only, so the test process itself keeps writing files freely.
        if (options.file_limit > 0) Limit_file_size(options.file_limit);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return r;
}

// Waits up to a few seconds for the condition.
bool Eventually(const std::function<bool()>& condition) {
    // Twenty seconds at most, polled every 5 ms; the condition is checked at least once even on a
    // slow machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Live input also gets the meter-clock advisories (the test telegrams are
// old); without them, it reads as from a file. The text forms print an
// advisory only when it is new while the totals count each one, so the
// totals' advisory count is left out on both sides.
std::string Advisory_count_masked(const std::string& out) {
    // Puts "(n)" in place of the advisory count at the end of the totals line, so outputs that
    // differ only there compare equal.
    return std::regex_replace(out, std::regex(" advisories=\\d+\n"), " advisories=(n)\n");
}

// Drops advisory lines about the computer's clock, then masks the count. Every kept line gains a
// '\n', even a last line that had none.
std::string Without_meter_clock(const std::string& out) {
    std::string kept;
    for (const std::string& l : Lines(out)) {
        // Only lines that both start with "advisory\t" and name the computer's clock are dropped.
        if (l.rfind("advisory\t", 0) == 0 && l.find("the computer's clock") != std::string::npos)
            continue;
        kept += l + "\n";
    }
    return Advisory_count_masked(kept);
}

// Waits for the checker to end; a checker that does not is killed and fails.
RunResult Finish(Running& r) {
    // Filled by waitpid; stays 0 if the process is never reaped.
    int raw = 0;
    // WNOHANG polling inside Eventually, so a hung checker cannot hang the test.
    const bool ended = Eventually([&] { return ::waitpid(r.pid, &raw, WNOHANG) == r.pid; });
    // A checker still running after the deadline is killed and reaped, and the test is marked
    // failed.
    if (!ended) {
        ::kill(r.pid, SIGKILL);
        ::waitpid(r.pid, &raw, 0);
        ADD_FAILURE() << "telvane-check did not end";
    }
    RunResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // Standard output is filtered through Without_meter_clock; standard error is kept as written.
    result.out = Without_meter_clock(Read_file(r.out));
    result.err = Read_file(r.err);
    return result;
}

struct DeviceCase {
    const char* name;
    const char* protocol;
    T_encryptions type;
};

void PrintTo(const DeviceCase& c, std::ostream* os) {
    *os << c.name;
}

// Shared set-up for each input scheme: plain, or one of the two encrypted types.
class TelvaneCheckDevice : public ::testing::TestWithParam<DeviceCase> {
  protected:
    // Splits Key_args into separate words for execv. For a plain input the list is empty, whatever
    // Key_args returned.
    std::vector<std::string> Key_arg_list() const {
        const std::string k = Key_args(GetParam().type);
        std::vector<std::string> v;
        std::istringstream in(k);
        for (std::string w; in >> w;) v.push_back(w);
        return GetParam().type == no_enctryption ? std::vector<std::string>{} : v;
    }
    // Plain telegrams among plain noise, or frames among frame noise, matching the scheme.
    std::string Stream(const std::vector<std::string>& texts) const {
        return GetParam().type == no_enctryption ? Plain_capture(texts)
                                                 : Frame_capture(GetParam().type, texts);
    }
};

// A serial port fed the same stream as a file must give the same output once --count telegrams
// have been read.
TEST_P(TelvaneCheckDevice, ReadsUntilCountAsTheSameCaptureFromAFile) {
    const DeviceCase& c = GetParam();
    const std::vector<std::string> texts = Reference_texts();
    const std::string stream = Stream(texts);
    const fs::path file = Write_file(std::string(c.name) + "_capture", stream);
    std::vector<std::string> args{"--protocol", c.protocol};
    for (const std::string& k : Key_arg_list()) args.push_back(k);
    std::string file_args;
    for (const std::string& a : args) file_args += a + " ";
    // The file run is the expected output; its advisory count is masked when compared below.
    const RunResult expected = Run_checker(file_args + Quote(file));

    // The pseudo-terminal stands in for the serial port.
    Pty pty;
    ASSERT_FALSE(pty.name.empty());
    // --count is the number of telegrams in the stream, so the checker stops on its own after the
    // last one.
    args.insert(args.end(), {"--count", std::to_string(texts.size()), "--device", pty.name});
    Running run = Start_checker(args, c.name);
    pty.Write(stream);
    const RunResult got = Finish(run);
    // got already has its clock advisories dropped by Finish; masking the count on the expected
    // side makes the totals comparable.
    EXPECT_EQ(got.out, Advisory_count_masked(expected.out));
    EXPECT_EQ(got.status, expected.status);
    EXPECT_EQ(got.err, "");
}

INSTANTIATE_TEST_SUITE_P(Inputs, TelvaneCheckDevice,
                         ::testing::Values(DeviceCase{"Plain", "NL:2", no_enctryption},
                                           DeviceCase{"Sagemcom", "AT:1", Sagemcom_encryption},
                                           DeviceCase{"Luxmetering", "LU:0",
                                                      Luxmetering_enctryption}),
                         [](const auto& info) { return std::string(info.param.name); });

// The header lines written so far (notes and advisories may follow each).
std::size_t Line_count(const fs::path& file) {
    // Reads the file as written so far, so while the checker runs it counts only the headers
    // already flushed.
    std::size_t n = 0;
    for (const std::string& l : Lines(Read_file(file))) n += l.rfind("telegram ", 0) == 0 ? 1 : 0;
    return n;
}

// Each telegram is shown as soon as it is complete; Ctrl-C ends reading with
// the usual output and exit status. The keys are not left readable in the
// process list either.
TEST(TelvaneCheckDeviceLive, ShowsEachTelegramAtOnceAndEndsCleanlyOnInterrupt) {
    // Texts 3 and 4 become two frames.
    const std::vector<std::string> texts = Reference_texts();
    const std::string a = Encrypt(Sagemcom_encryption, texts[3]);
    const std::string b = Encrypt(Sagemcom_encryption, texts[4]);
    Pty pty;
    ASSERT_FALSE(pty.name.empty());
    // Keys are given as separate words, the form that shows up in the process list.
    Running run = Start_checker(
        {"--protocol", "AT:1", "--summary", "--dk", kDK, "--ak", kAK, "--device", pty.name},
        "interrupt");
    pty.Write(a);
    // The first header must appear while the port is still open, before any more bytes come.
    EXPECT_TRUE(Eventually([&] { return Line_count(run.out) == 1; }));
    // Noise, the second frame, and the first 40 bytes of another copy of it, which is left as an
    // incomplete frame.
    pty.Write(kFrameNoise + b + b.substr(0, 40));
    EXPECT_TRUE(Eventually([&] { return Line_count(run.out) == 2; }));

    // /proc/PID/cmdline holds the arguments, NUL-separated, as the process list shows them.
    const std::string cmdline = Read_file("/proc/" + std::to_string(run.pid) + "/cmdline");
    // The option names stay while the key digits are gone from the listing.
    EXPECT_NE(cmdline.find("--dk"), std::string::npos);
    EXPECT_EQ(cmdline.find(kDK), std::string::npos);
    EXPECT_EQ(cmdline.find(kAK), std::string::npos);

    ::kill(run.pid, SIGINT);
    // SIGINT ends reading with the normal output and exit status.
    const RunResult got = Finish(run);
    const fs::path plain = Write_file("interrupt_plain.p1", texts[3] + texts[4]);
    const RunResult expected = Run_checker("--protocol AT:1 --summary " + Quote(plain));
    EXPECT_EQ(got.out, Advisory_count_masked(expected.out));
    EXPECT_EQ(got.status, expected.status);
    // The 40 trailing bytes are reported as an incomplete frame, not checked.
    EXPECT_EQ(got.err, "telvane-check: " + pty.name +
                           ": incomplete frame when reading stopped, not checked\n");
}

TEST(TelvaneCheckDeviceLive, PortThatGoesAwayEndsReadingWithANote) {
    const std::string capture = Read_file(kSample);
    const std::vector<std::string> telegrams = Usb_plain_split_capture(capture);
    Pty pty;
    ASSERT_FALSE(pty.name.empty());
    // No --count, so only the loss of the port can end this run.
    Running run =
        Start_checker({"--protocol", "NL:2", "--summary", "--device", pty.name}, "hangup");
    // One telegram in, then wait for its header before hanging up.
    pty.Write(telegrams[0]);
    EXPECT_TRUE(Eventually([&] { return Line_count(run.out) == 1; }));
    // Closing the master end is the hang-up the checker sees.
    pty.Close_master();
    const RunResult got = Finish(run);
    // The port going away is not a finding: status 0.
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(Lines(Body(got.out)).size(), 1u);
    EXPECT_NE(got.err.find("has gone away; reading stopped"), std::string::npos) << got.err;
}

TEST(TelvaneCheckDeviceLive, DeviceUsageErrors) {
    Pty pty;
    // --device with a file argument is refused whether or not the device can be opened.
    const RunResult both =
        Run_checker("--protocol NL:2 --device " + pty.name + " " + Quote(kSample));
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("no FILE goes with it"), std::string::npos);
    // A regular file named as the device is refused as not a serial port.
    const RunResult file = Run_checker("--protocol NL:2 --device " + Quote(kSample));
    EXPECT_EQ(file.status, 2);
    EXPECT_NE(file.err.find("not a serial port"), std::string::npos) << file.err;
    // Zero, negative, non-numeric and trailing-junk counts are all usage errors.
    for (const char* count : {"0", "-1", "x", "2x"}) {
        const RunResult r = Run_checker(std::string("--protocol NL:2 --count ") + count);
        EXPECT_EQ(r.status, 2) << count;
        EXPECT_NE(r.err.find("--count needs"), std::string::npos) << count;
    }
    // --count also ends a capture early.
    const RunResult one = Run_checker("--protocol NL:2 --summary --count 1 " + Quote(kSample));
    EXPECT_EQ(Lines(Body(one.out)).size(), 1u);
    EXPECT_EQ(one.status, 0);

    const RunResult list = Run_checker("--list-devices");
    EXPECT_EQ(list.status, 0);
    // The first line of the device list is its column header.
    EXPECT_EQ(Lines(list.out).at(0), "open with\tdevice\tUSB serial\tUSB id\tdescription");
}

// Without a USB bus the real cable driver finds nothing; the cable paths
// themselves are tested over the fake driver.
TEST(TelvaneCheckDeviceLive, UsbCableThatIsNotThereIsAClearError) {
    // The requested USB serial number matches no device, so the run ends with status 2 and no
    // output.
    const RunResult none = Run_checker("--protocol NL:2 --ftdi FT4XQ9B1");
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("--ftdi FT4XQ9B1: no FTDI USB device"), std::string::npos) << none.err;
    // A file argument with --ftdi is refused like one with --device.
    const RunResult with_file = Run_checker("--protocol NL:2 --ftdi FT4XQ9B1 " + Quote(kSample));
    EXPECT_EQ(with_file.status, 2);
    EXPECT_NE(with_file.err.find("no FILE goes with it"), std::string::npos) << with_file.err;
    // --ftdi and --device together are refused.
    const RunResult both = Run_checker("--protocol NL:2 --ftdi FT4XQ9B1 --device /dev/null");
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.out, "");
}

// --- Output forms ------------------------------------------------------------

// A telegram with its CRC: body runs from "/" up to, not including, "!".
std::string With_crc(const std::string& body) {
    // The CRC covers everything from '/' through '!'.
    const std::string t = body + "!";
    char crc[8];
    // The CRC is printed as four upper-case hex digits followed by CR LF; the buffer holds those 6
    // characters and the terminating NUL.
    std::snprintf(crc, sizeof crc, "%04X\r\n", static_cast<unsigned>(crc16reverse(t)) & 0xFFFFu);
    return t + crc;
}

// A DSMR 5.0.2 telegram of the reference set, as text.
std::string Dsmr5_telegram() {
    // The first telegram of the reference DSMR 5 file; at(0) throws if the file holds none.
    return Usb_plain_split_capture(Read_file(test_data::Path("telegrams/dsmr_parser__v5.txt")))
        .at(0);
}

// Checks that text is UTF-8 without any control character (C0, DEL or C1)
// but the ones allowed; returns the first offending offset or npos.
std::size_t First_unsafe_byte(const std::string& text, const std::string& allowed) {
    // Returns the offset of the first byte that is not allowed. The allowed list covers only C0
    // controls and DEL.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            if (allowed.find(static_cast<char>(c)) == std::string::npos) return i;
            continue;
        }
        if (c < 0x80) continue;
        // Lead bytes F0 to F4 take four bytes; F5 to FF and C0 or C1 get n = 0 and are refused.
        // This is stricter than JsonValidator.
        const std::size_t n = c >= 0xF0 && c <= 0xF4  ? 4
                              : c >= 0xE0             ? 3
                              : c >= 0xC2 && c < 0xE0 ? 2
                                                      : 0;
        // A sequence that would run past the end of the text is refused at its lead byte.
        if (n == 0 || i + n > text.size()) return i;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return i;
        // A two-byte sequence from C2 80 to C2 9F is a C1 control.
        if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) return i;  // C1
        // Steps over n-1 bytes; the loop's ++i takes the last.
        i += n - 1;
    }
    return std::string::npos;
}

// Upper-case hex, two digits per byte: "\x1B" gives "1B".
std::string Hex_of(const std::string& bytes) {
    std::string h;
    for (unsigned char c : bytes) {
        h += "0123456789ABCDEF"[c >> 4];
        h += "0123456789ABCDEF"[c & 15];
    }
    return h;
}

// Every byte value passes through the header, a line of its own and two hex-encoded text messages;
// every output form must come out as UTF-8 with only the control characters it writes itself.
TEST(TelvaneCheckSafeText, EveryByteValueComesOutEscapedInEveryForm) {
    // Every byte value in the header, in a line of its own (CR and LF end
    // lines) and, hex-encoded, in a text message whose value is shown
    // decoded.
    std::string all;
    // '!' would end the telegram and '/' would start a new one, so both are left out, leaving 254
    // bytes.
    for (int b = 0; b < 256; ++b)
        if (b != '!' && b != '/') all += static_cast<char>(b);
    std::string every;
    // All 256 values: the first 128 go into 96.13.0 and the rest into 96.13.1, each hex-encoded so
    // the telegram keeps only the printable bytes there.
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    // The CR and LF inside all split the header into further lines; With_crc makes the CRC right
    // for the result.
    const std::string t = With_crc("/XMX5" + all + "\r\n\r\n1-3:0.2.8(50)\r\n0-0:96.13.0(" +
                                   Hex_of(every.substr(0, 128)) + ")\r\n0-0:96.13.1(" +
                                   Hex_of(every.substr(128)) + ")\r\n" + all + "\r\n");
    const fs::path p = Write_file("every_byte.p1", t);
    // Each form with the control characters it emits: CSV ends records with CR LF, and the colour
    // form adds ESC.
    struct Form {
        const char* option;
        std::string allowed;  // control characters the form itself writes
    } forms[] = {{"", "\t\n"},      {"--summary", "\t\n"},  {"--json", "\n"},
                 {"--csv", "\r\n"}, {"--problems", "\t\n"}, {"--color=always", "\t\n\x1b"}};
    for (const Form& f : forms) {
        SCOPED_TRACE(f.option);
        const RunResult r = Run_checker(std::string(f.option) + " --protocol NL:2 " + Quote(p));
        // Status 2 would mean nothing was checked and there would be nothing to inspect.
        ASSERT_NE(r.status, 2) << r.err;
        ASSERT_FALSE(r.out.empty());
        const std::size_t bad = First_unsafe_byte(r.out, f.allowed);
        // The message is built only when the expectation fails, so bad is then a valid offset.
        EXPECT_EQ(bad, std::string::npos)
            << "raw byte "
            << (bad < r.out.size() ? static_cast<int>(static_cast<unsigned char>(r.out[bad])) : -1)
            << " near: " << r.out.substr(bad < 20 ? 0 : bad - 20, 40);
        EXPECT_EQ(First_unsafe_byte(r.err, "\t\n"), std::string::npos) << r.err;
    }
    // The escapes name the bytes: ESC as \x1B, in JSON as \u001b.
    EXPECT_NE(Run_checker("--protocol NL:2 " + Quote(p)).out.find("\\x1B"), std::string::npos);
    EXPECT_NE(Run_checker("--json --protocol NL:2 " + Quote(p)).out.find("\\u001b"),
              std::string::npos);
}

// The byte 0x92 is a C1 control in meter text and is shown escaped, while the protocol tables use
// Windows-1252 and must list cleanly.
TEST(TelvaneCheckSafeText, TableTextsAreWindows1252AndMeterTextLatin1) {
    // A right single quotation mark is 0x92 in Windows-1252; the same byte
    // in meter text is a C1 control character.
    const fs::path p = Write_file("quote.p1", With_crc("/XMX5\x92\xE9\r\n\r\n1-3:0.2.8(50)\r\n"));
    const RunResult r = Run_checker("--protocol NL:2 " + Quote(p));
    // In the header 0x92 shows as \x92 and 0xE9 as UTF-8 é.
    EXPECT_NE(r.out.find("/XMX5\\x92\xC3\xA9\t"), std::string::npos) << r.out;
    // The protocol list, from the tables, holds only UTF-8 text, tabs and newlines.
    const RunResult list = Run_checker("--list-protocols");
    EXPECT_EQ(First_unsafe_byte(list.out, "\t\n"), std::string::npos);
}

// An RFC 4180 reader: records of fields, quotes doubled inside quoted fields.
std::vector<std::vector<std::string>> Parse_csv(const std::string& text, bool& ok) {
    // Starts with one empty record. ok turns false on any construction outside RFC 4180, while
    // parsing continues. For a,"b""c" plus CR LF the result is one record {a, b"c}.
    std::vector<std::vector<std::string>> records(1);
    std::string field;
    ok = true;
    // was_quoted marks a field that had a quoted part, after which no more text may follow.
    bool quoted = false, was_quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A doubled quote inside a quoted field stands for one quote.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            // A quote may only open a field; a quote after text or after a closed quoted part is
            // malformed.
            if (!field.empty() || was_quoted) ok = false;
            quoted = was_quoted = true;
        } else if (c == ',') {
            records.back().push_back(field);
            field.clear();
            was_quoted = false;
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // CR LF ends the field and the record; the next record starts empty.
            records.back().push_back(field);
            field.clear();
            was_quoted = false;
            records.emplace_back();
            ++i;
        } else if (c == '\n' || c == '\r') {
            // A CR or LF outside quotes that is not part of CR LF is a malformed line break.
            ok = false;  // a bare line break
        } else {
            // Text after the closing quote of a quoted field is malformed.
            if (was_quoted) ok = false;
            field += c;
        }
    }
    // An unclosed quote at the end of the text is malformed.
    if (quoted) ok = false;
    // A final CR LF leaves an empty record, which is dropped; empty text gives no records.
    if (records.back().empty() && field.empty()) records.pop_back();
    return records;
}

// CSV records must carry the text form's rows, each prefixed with its telegram number and the kind
// "row".
TEST(TelvaneCheckForms, CsvHoldsTheRowsOfTheTextForm) {
    const RunResult csv = Run_checker("--csv --protocol NL:2 " + Quote(kSample));
    const RunResult rows = Run_checker("--protocol NL:2 " + Quote(kSample));
    EXPECT_EQ(csv.status, rows.status);
    bool ok = false;
    const auto records = Parse_csv(csv.out, ok);
    ASSERT_TRUE(ok) << csv.out.substr(0, 400);
    ASSERT_FALSE(records.empty());
    // Twelve columns: telegram and kind, then the ten columns of the text form.
    EXPECT_EQ(records[0], (std::vector<std::string>{"telegram", "kind", "requirement", "verdict",
                                                    "line", "reference_obis", "obis", "value",
                                                    "units", "description", "remark", "row"}));
    // Each text row, tab-separated, is a CSV record after its number and kind.
    std::vector<std::string> text_rows;
    // The number of the latest header, given to each row that follows it.
    int number = 0;
    for (const std::string& line : Lines(Body(rows.out))) {
        Header h;
        if (Parse_header(line, h)) {
            number = h.number;
            continue;
        }
        // Header lines give no CSV record; each row line is prefixed to match a record joined with
        // tabs.
        text_rows.push_back(std::to_string(number) + "\trow\t" + line);
    }
    // One more record than rows: the column header record.
    ASSERT_EQ(records.size(), text_rows.size() + 1);
    for (std::size_t i = 1; i < records.size(); ++i) {
        std::string joined;
        // Fields are joined with tabs for comparison, which holds because the text form escapes
        // any tab in a value.
        for (std::size_t k = 0; k < records[i].size(); ++k)
            joined += (k ? "\t" : "") + records[i][k];
        EXPECT_EQ(joined, text_rows[i - 1]);
    }
    // The totals go to standard error, so the CSV stays one table.
    EXPECT_NE(csv.err.find("totals: telegrams=3 "), std::string::npos) << csv.err;
}

// A field sent with its reset value is the meter's value whether its line
// is parsed or given again by the line memory; the same field is null once
// its line is gone.
TEST(TelvaneCheckForms, JsonFieldsSentAsZeroAreNumbersAndMissingOnesNull) {
    // The reference telegram with one counter sent as zero, and a copy without that line.
    std::string zero = Dsmr5_telegram();
    const std::string line = "0-0:96.7.21(00013)";
    ASSERT_NE(zero.find(line), std::string::npos);
    // "(00000)" has the length of "(00013)", so the rest of the telegram keeps its offsets.
    zero.replace(zero.find(line), line.size(), "0-0:96.7.21(00000)");
    std::string gone = zero;
    // line.size() + 2 removes the line and its CR LF.
    gone.erase(gone.find("0-0:96.7.21(00000)"), line.size() + 2);
    // Four telegrams: zero, zero, gone, zero; the last one shows that the field comes back once
    // its line does.
    const fs::path p = Write_file("zero.p1", zero + zero + gone + zero);
    const RunResult j = Run_checker("--json --protocol NL:2 " + Quote(p));
    const auto jl = Lines(j.out);
    // Four telegram lines and the totals line.
    ASSERT_EQ(jl.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(JsonValidator(jl[i]).Valid()) << jl[i];
        // Only the third telegram, the one without the line, gives null.
        const std::string expected = i == 2 ? "null" : "0";
        EXPECT_NE(jl[i].find("\"failures_any_phase__96_7_21\":" + expected + ","),
                  std::string::npos)
            << jl[i];
    }
}

// Checks the JSON row layout and that the record's fields are null exactly when their line is
// absent.
TEST(TelvaneCheckForms, JsonRowsAreObjectsAndAbsentValuesNull) {
    const fs::path p = Write_file("v5.p1", Dsmr5_telegram());
    const RunResult j = Run_checker("--json --protocol NL:2 " + Quote(p));
    const auto jl = Lines(j.out);
    ASSERT_EQ(jl.size(), 2u);
    ASSERT_TRUE(JsonValidator(jl[0]).Valid()) << jl[0];
    const std::string& t = jl[0];
    const auto has = [&](const std::string& part) { return t.find(part) != std::string::npos; };
    // A full row object has keys in this order: requirement, verdict, line, reference_obis, obis,
    // value, and then the rest.
    EXPECT_TRUE(
        has("{\"requirement\":\"M\",\"verdict\":\"OK\",\"line\":\"1-3:0.2.8(50)\","
            "\"reference_obis\":\"1-3:0.2.8.255\",\"obis\":\"1-3:0.2.8\",\"value\":\"50\","))
        << t;
    // The CRC row has its table row number; a missing row's value is empty.
    EXPECT_TRUE(has("\"description\":\"CRC calculation\",\"remark\":\"\",\"row\":150}")) << t;
    // Present: the time stamp, a register, a zero with its unit. Absent: a
    // fourth M-Bus channel, the limiter the telegram does not hold.
    EXPECT_TRUE(has("\"P1_time_stamp\":\"20")) << t;
    // Values keep the number of decimals the meter sent.
    EXPECT_TRUE(has("\"ele_toC_t1__1_8_1\":4.4260")) << t;
    EXPECT_TRUE(has("\"ele_byC_t2__2_8_2\":0.0000")) << t;
    // A fourth M-Bus channel the telegram lacks gives null fields.
    EXPECT_TRUE(has("\"mBus4_Equipment_ID__96_1_0\":null")) << t;
    EXPECT_TRUE(has("\"mBus4_temp_corr_timestamp__24_2_1\":null")) << t;
    EXPECT_TRUE(has("\"limiter_threshold_17_0_0\":null")) << t;
    EXPECT_TRUE(has("\"meter_is_polyphase\":true")) << t;
    // No default date shows where a time stamp is missing.
    EXPECT_FALSE(has("1899-12-30")) << t;
    // Which fields came is known from the lines, not guessed from values: a
    // count sent as zero is 0, the breaker and the power-failure log the
    // telegram lacks are null.
    EXPECT_TRUE(has("\"long_failures_any_phase__96_7_9\":0,")) << t;
    EXPECT_TRUE(has("\"breaker_state__96_3_10\":null")) << t;
    EXPECT_TRUE(has("\"value_0\":null")) << t;
    // The totals line must start with these fixed counts, and its OK count must equal the first
    // "OK" count in the telegram line; stoi reads that number up to the comma. The rest is taken
    // from the totals line itself.
    EXPECT_EQ(jl[1], "{\"totals\":{\"telegrams\":1,\"crc_ok\":1,\"crc_nok\":0,\"counts\":{\"OK\":" +
                         std::to_string(std::stoi(t.substr(t.find("\"OK\":") + 5))) +
                         jl[1].substr(jl[1].find(",\"PAR\"")));
}

TEST(TelvaneCheckForms, ProblemsShowOnlyRowsThatAreNotOkAndTotalsNameTheCodes) {
    // Telegram 1 is this v4.2 file and telegrams 2 to 4 are the sample.
    const std::string v42 = test_data::Path("telegrams/dsmr_parser__v4_2.txt");
    // The v4.2 telegram checked as DSMR 5.0.2 lacks the voltages; the sample's
    // first two telegrams are clean and left out.
    const RunResult r =
        Run_checker("--problems --protocol NL:2 " + Quote(v42) + " " + Quote(kSample));
    // Findings exist, so the status is 1.
    EXPECT_EQ(r.status, 1);
    const auto lines = Lines(Body(r.out));
    // Telegram numbers whose headers are shown; clean telegrams are left out entirely.
    std::vector<int> numbers;
    for (const std::string& line : lines) {
        Header h;
        if (Parse_header(line, h)) {
            numbers.push_back(h.number);
        } else if (line.rfind("file ", 0) != 0) {
            // The verdict, the second column, is never OK.
            const std::size_t tab = line.find('\t');
            // The text between the first and second tab is the verdict column.
            EXPECT_NE(line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1), "OK") << line;
        }
    }
    // Only the v4.2 telegram (1) and the sample's bad-CRC third (4) appear.
    EXPECT_EQ(numbers, (std::vector<int>{1, 4}));
    // Most frequent first, then by code.
    const std::string totals = r.out.substr(Body(r.out).size());
    // Each finding counted once, so the order falls back to the code, with OBIS codes before CRC.
    EXPECT_NE(totals.find("findings\t1-0:32.7.0\t1\nfindings\t1-0:52.7.0\t1\n"
                          "findings\t1-0:72.7.0\t1\nfindings\tCRC\t1\n"),
              std::string::npos)
        << totals;
    // The summary names the same codes, though it fills no rows.
    const RunResult s =
        Run_checker("--summary --protocol NL:2 " + Quote(v42) + " " + Quote(kSample));
    // The summary's totals block matches byte for byte, though it prints no rows.
    EXPECT_EQ(s.out.substr(Body(s.out).size()), totals);
    std::size_t headers = 0;
    // The summary still shows all four headers; only --problems leaves clean ones out.
    for (const std::string& l : Lines(Body(s.out))) headers += l.rfind("telegram ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(headers, 4u) << s.out;
}

// Colour escapes appear only with --color=always; output to a file has none by default.
TEST(TelvaneCheckForms, ColoursOnlyWhenAskedOrOnATerminal) {
    const RunResult plain = Run_checker("--protocol NL:2 " + Quote(kSample));
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
    const RunResult always = Run_checker("--color=always --protocol NL:2 " + Quote(kSample));
    // OK is green and NOK red, each reset after its word.
    EXPECT_NE(always.out.find("\t\x1b[32mOK\x1b[0m\t"), std::string::npos);
    EXPECT_NE(always.out.find("CRC \x1b[31mNOK\x1b[0m"), std::string::npos);
    // The option also takes its value as a separate word.
    const RunResult never = Run_checker("--color never --protocol NL:2 " + Quote(kSample));
    EXPECT_EQ(never.out, plain.out);
    // An unknown colour value is a usage error.
    EXPECT_EQ(Run_checker("--color sometimes --protocol NL:2 " + Quote(kSample)).status, 2);
}

// --- What was seen ------------------------------------------------------------

struct SeenCase {
    // Names the test instance and its capture file.
    const char* name;
    std::string capture;
    int status;
    // Parts that must each appear in standard error.
    std::vector<std::string> err_parts;
    // A part that must appear in standard output.
    std::string out_part;
};

// Prints the case by name in googletest messages.
void PrintTo(const SeenCase& c, std::ostream* os) {
    *os << c.name;
}

class TelvaneCheckSeen : public ::testing::TestWithParam<SeenCase> {};

// Each capture is checked as NL:2, and its messages say what was seen.
TEST_P(TelvaneCheckSeen, SaysWhatWasSeen) {
    const SeenCase& c = GetParam();
    const fs::path p = Write_file(std::string(c.name) + ".p1", c.capture);
    const RunResult r = Run_checker("--protocol NL:2 " + Quote(p));
    EXPECT_EQ(r.status, c.status) << r.err;
    // Each part is looked for on its own, so order between messages is not checked.
    for (const std::string& part : c.err_parts)
        EXPECT_NE(r.err.find(part), std::string::npos) << part << " in " << r.err;
    EXPECT_NE(r.out.find(c.out_part), std::string::npos) << r.out;
}

// A small telegram with a correct CRC; it lacks mandatory lines, so any run that checks it ends
// with status 1.
const std::string kGood = With_crc("/ABC5\r\n\r\n1-3:0.2.8(50)\r\n");

// CutInTheMiddle: after kGood and two junk bytes, 12 bytes of another telegram start at
// kGood.size() + 2. CrcCharactersMissing drops the last four bytes, two CRC digits and CR LF.
// NoSlash is 500 bytes plus "!1234", 505 in all. TooLong puts 9000 bytes, more than the 8096
// searched, between '/' and '!'.
INSTANTIATE_TEST_SUITE_P(
    Cases, TelvaneCheckSeen,
    ::testing::Values(
        SeenCase{"CutInTheMiddle",
                 kGood + "xx" + kGood.substr(0, 12),
                 1,
                 {"incomplete telegram at byte " + std::to_string(kGood.size() + 2) +
                  " (12 bytes, no closing \"!\") at the end of the capture, not checked"},
                 "telegrams=1 "},
        SeenCase{"CrcCharactersMissing",
                 kGood.substr(0, kGood.size() - 4),
                 1,
                 {"incomplete telegram at byte 0 (" + std::to_string(kGood.size() - 4) +
                      " bytes, CRC characters missing)",
                  "no telegram found (" + std::to_string(kGood.size() - 4) +
                      " bytes read, a \"/\" among them)"},
                 "telegrams=0 "},
        SeenCase{"NoSlash",
                 std::string(500, 'x') + "!1234",
                 1,
                 {"no telegram found (505 bytes read, no \"/\" among them)"},
                 "telegrams=0 "},
        SeenCase{"TooLong",
                 "/ABC5\r\n" + std::string(9000, 'y') + "\r\n!1234\r\n" + kGood,
                 1,
                 {"the \"/\" at byte 0 starts no telegram: no \"!\" follows within 8096 bytes"},
                 "telegrams=1 "},  // the good telegram lacks mandatory lines: status 1
        SeenCase{"LineEndsConverted",
                 "/ABC5\n\n1-3:0.2.8(50)\n!0000\n",
                 1,
                 {},
                 "note: the lines ended in LF alone (converted on the way"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Recordings ----------------------------------------------------------------

TEST(TelvaneCheckRecording, ARecordedSessionChecksAsItsInput) {
    // The path the checker records into.
    const fs::path rec = Work_dir() / "session.rec";
    // The sample comes in on standard input while --record writes it to a file.
    const RunResult live = Run_checker("--summary --protocol NL:2 --record " + Quote(rec), kSample);
    const std::string recording = Read_file(rec);
    // The recording starts with a fixed header line.
    ASSERT_EQ(recording.rfind("telvane-check recording 1\n", 0), 0u) << recording.substr(0, 60);
    // A chunk line gives seconds with six decimals and a byte count; the first chunk's bytes begin
    // with the sample's header.
    EXPECT_TRUE(std::regex_search(recording, std::regex("\n\\d+\\.\\d{6} \\d+\n/XMX5")))
        << recording.substr(0, 80);
    // As a file and from standard input, known by its first line.
    const RunResult again = Run_checker("--summary --protocol NL:2 " + Quote(rec));
    // A recording given as a file is read as its recorded input, not as a raw capture.
    EXPECT_EQ(again.out, live.out);
    EXPECT_EQ(again.status, live.status);
    // The header line also identifies a recording given through standard input.
    EXPECT_EQ(Run_checker("--summary --protocol NL:2", rec.string()).out, live.out);

    // A recording cut in the middle of a chunk says so.
    const fs::path cut = Write_file("cut.rec", recording.substr(0, recording.size() - 100));
    // The cut recording must be reported as breaking off inside a chunk.
    const RunResult damaged = Run_checker("--summary --protocol NL:2 " + Quote(cut));
    EXPECT_NE(damaged.err.find("the recording breaks off in the middle of a chunk"),
              std::string::npos)
        << damaged.err;
}

// A recording of chunks given as (time, bytes).
std::string Recording_text(const std::vector<std::pair<std::string, std::string>>& chunks) {
    // The same layout the checker writes: a header line, then per chunk a "time count" line, the
    // bytes and a newline.
    std::string rec = "telvane-check recording 1\n";
    // The count is the byte length, so bytes may hold newlines or any other value.
    for (const auto& [time, bytes] : chunks)
        rec += time + " " + std::to_string(bytes.size()) + "\n" + bytes + "\n";
    return rec;
}

TEST(TelvaneCheckRecording, ARecordingThatBreaksOffIsAFindingAfterWhatItHeldIsChecked) {
    const std::vector<std::string> t = Usb_plain_split_capture(Read_file(kSample));
    // One whole telegram per chunk.
    const std::string whole =
        Recording_text({{"1700000000.000000", t[0]}, {"1700000001.000000", t[1]}});
    // -p is the short form of --protocol; both sample telegrams are clean, so the status is 0.
    EXPECT_EQ(Run_checker("--summary -p NL:2 " + Quote(Write_file("whole.rec", whole))).status, 0);
    // Cut in the second chunk's bytes and in its chunk line.
    for (const std::size_t cut : {whole.size() - 100, whole.find(t[1]) - 5}) {
        SCOPED_TRACE(cut);
        const fs::path p = Write_file("broken.rec", whole.substr(0, cut));
        const RunResult r = Run_checker("--summary -p NL:2 " + Quote(p));
        EXPECT_EQ(r.status, 1);
        // The first chunk is still checked and counted before the break is reported.
        EXPECT_EQ(r.out.rfind("telegram 1: CRC OK", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("totals: telegrams=1 CRC_OK=1 "), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(p.string() + ": the recording breaks off in the middle of a chunk"),
                  std::string::npos)
            << r.err;
    }
}

// Opening a recording empties its file: one that is an input, under its own
// name or through a link, is refused before anything is written.
TEST(TelvaneCheckRecording, ARecordingOntoAnInputIsRefusedAndTheInputKept) {
    // The input's content, compared again after each refused run.
    const std::string capture = Read_file(kSample);
    const fs::path input = Write_file("kept.p1", capture);
    // Both links are removed first, because create_hard_link and create_symlink fail when the name
    // exists.
    const fs::path hard = Work_dir() / "kept_hard.p1", soft = Work_dir() / "kept_soft.p1";
    fs::remove(hard);
    fs::remove(soft);
    // A hard link shares the input's inode and a symbolic link points to it; both must be refused
    // as the input.
    fs::create_hard_link(input, hard);
    fs::create_symlink(input, soft);
    struct Case {
        const char* name;
        fs::path target;
        std::vector<std::string> inputs;  // the file arguments
        fs::path in;                      // standard input
    };
    // The last case records onto the symbolic link while the input comes through standard input.
    const Case cases[] = {
        {"the second of two inputs", input, {kSample, input.string()}, "/dev/null"},
        {"a hard link", hard, {input.string()}, "/dev/null"},
        {"a symbolic link", soft, {input.string()}, "/dev/null"},
        {"standard input", soft, {}, input},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recording target comes before the file arguments.
        std::vector<std::string> args{"--summary", "-p", "NL:2", "--record", c.target.string()};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        // A checker that recorded into its own input would read what it
        // writes without end: the limit and Finish's time stop it.
        Running run = Start_checker(args, "onto_input", {.in = c.in, .file_limit = 1 << 20});
        const RunResult r = Finish(run);
        // Refused as a usage error, before any output.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("--record " + c.target.string() + ": is the input "),
                  std::string::npos)
            << r.err;
        // Refusal comes before the recording is opened, so the input keeps its content.
        EXPECT_EQ(Read_file(input), capture);
    }
    // Another file is recorded into as usual.
    const fs::path other = Work_dir() / "other.rec";
    // Recording from a file into a different file works as usual.
    const RunResult r =
        Run_checker("--summary -p NL:2 --record " + Quote(other) + " " + Quote(input));
    EXPECT_EQ(r.status, 1);  // the sample's third telegram has a bad CRC
    // Replaying that recording gives the same summary.
    EXPECT_EQ(r.out, Run_checker("--summary -p NL:2 " + Quote(other)).out);
    EXPECT_EQ(Read_file(input), capture);
}

TEST(TelvaneCheckRecording, PaceReplaysAtTheRecordedTimes) {
    const std::vector<std::string> t = Usb_plain_split_capture(Read_file(kSample));
    std::string rec = "telvane-check recording 1\n";
    // Appends one chunk in the recording layout; an empty string gives a chunk of 0 bytes.
    const auto chunk = [&](const char* time, const std::string& bytes) {
        rec += std::string(time) + " " + std::to_string(bytes.size()) + "\n" + bytes + "\n";
    };
    // The first telegram arrives in two chunks 0.1 s apart.
    chunk("1700000000.000000", t[0].substr(0, 50));
    chunk("1700000000.100000", t[0].substr(50));
    chunk("1700000000.600000", t[1]);
    // A chunk of no bytes marks a break in the input.
    chunk("1700000000.600100", "");  // a break in the input
    chunk("1700000000.600200", t[2]);
    const fs::path p = Write_file("paced.rec", rec);
    // Wall time around the run; the chunk times add up to about 0.6 s of waiting.
    const auto start = std::chrono::steady_clock::now();
    const RunResult paced = Run_checker("--summary --pace --protocol NL:2 " + Quote(p));
    const auto took = std::chrono::steady_clock::now() - start;
    // At least 550 ms: the 0.1 s and 0.5 s gaps, with a margin below the 0.6 s total.
    EXPECT_GE(took, std::chrono::milliseconds(550));
    // Pacing changes only the timing; the output is that of the plain sample.
    EXPECT_EQ(paced.out, Run_checker("--summary --protocol NL:2 " + Quote(kSample)).out);
    // --pace with live input is a usage error.
    EXPECT_EQ(Run_checker("--pace --protocol NL:2 --device /dev/null").status, 2);
}

// A gap of hours and a clock set back are not waited for: the replay ends
// within seconds (Finish fails a run that does not), keeps the spacing of
// the chunks after them and says once that it did not follow the times.
TEST(TelvaneCheckRecording, PaceCutsLongWaitsAndSaysSoOnce) {
    const std::vector<std::string> t = Usb_plain_split_capture(Read_file(kSample));
    // After 0.1 s the next chunk comes 10800 s (3 hours) later, then 0.5 s, then a time earlier
    // than the first.
    const fs::path p =
        Write_file("gap.rec", Recording_text({
                                  {"1700000000.000000", t[0].substr(0, 50)},
                                  {"1700000000.100000", t[0].substr(50)},
                                  {"1700010800.100000", t[1]},  // three hours later
                                  {"1700010800.600000", t[2].substr(0, 50)},
                                  {"1699990000.000000", t[2].substr(50)},  // a clock set back
                              }));
    // Timed around start and Finish, so the replay's full duration is measured.
    const auto start = std::chrono::steady_clock::now();
    // Started directly, so Finish fails the test if the three-hour wait were not cut.
    Running run = Start_checker({"--summary", "--pace", "-p", "NL:2", p.string()}, "gap");
    const RunResult paced = Finish(run);
    const auto took = std::chrono::steady_clock::now() - start;
    // The wait cut to 5 s, then the half second the recording has after it.
    EXPECT_GE(took, std::chrono::milliseconds(5500));
    EXPECT_EQ(paced.out,
              Without_meter_clock(Run_checker("--summary --protocol NL:2 " + Quote(kSample)).out));
    // The notice names the file and gives the gap in hours and the 5 s it was cut to.
    const std::string notice = p.string() +
                               ": --pace: the recording's times are not followed: a gap of 3.0 h "
                               "between two chunks is cut to 5 s";
    EXPECT_NE(paced.err.find(notice), std::string::npos) << paced.err;
    // The first and last occurrence are the same, so the notice appears only once even though the
    // clock set back also breaks the times.
    EXPECT_EQ(paced.err.find("times are not followed"), paced.err.rfind("times are not followed"))
        << paced.err;
}

// --- Live input: pipes, SIGTERM, network ------------------------------------------

// The checker reading from a pipe the test writes into.
struct Piped {
    // The checker started with the pipe's read end as its standard input.
    Running run;
    // The write end kept by the test; closing it gives the checker end of input.
    int in = -1;
};

// A file_limit above 0 limits the size of the files the checker writes
// (see StartOptions).
Piped Start_piped(const std::vector<std::string>& args, const std::string& tag,
                  rlim_t file_limit = 0) {
    // fds[0] is the read end and fds[1] the write end.
    int fds[2];
    // O_CLOEXEC keeps the write end out of the exec'd checker, which would otherwise hold its own
    // input open. dup2 clears the flag on descriptor 0.
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    Piped p;
    p.run.out = Work_dir() / (tag + ".out");
    p.run.err = Work_dir() / (tag + ".err");
    std::vector<std::string> all{TELVANE_CHECK_BIN};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child puts the read end on 0 and the files on 1 and 2, then execs.
    p.run.pid = ::fork();
    if (p.run.pid == 0) {
        const int out = ::open(p.run.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(p.run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fds[0], 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // The size limit is set in the child only, as in Start_checker.
        if (file_limit > 0) Limit_file_size(file_limit);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[0]);
    // The parent keeps only the write end; the read end was closed above.
    p.in = fds[1];
    return p;
}

// Over a pipe each telegram is shown as soon as it is complete, and SIGTERM ends reading with the
// totals.
TEST(TelvaneCheckLive, APipeShowsEachTelegramAtOnceAndSigtermEndsWithTotals) {
    const std::vector<std::string> t = Usb_plain_split_capture(Read_file(kSample));
    Piped p = Start_piped({"--summary", "-p", "NL:2"}, "pipe");
    // One write, read at once: the first telegram and the start of the next.
    const std::string first = t[0] + t[1].substr(0, 30);
    // A write below PIPE_BUF is atomic, so both parts arrive in one read.
    ASSERT_LT(first.size(), static_cast<std::size_t>(PIPE_BUF));
    // The first telegram and the first 30 bytes of the second.
    ASSERT_EQ(::write(p.in, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    // The header appears while the pipe is still open, before any end of input.
    EXPECT_TRUE(Eventually([&] { return Line_count(p.run.out) == 1; }));
    ::kill(p.run.pid, SIGTERM);
    // Finish reaps the checker before the write end is closed.
    const RunResult got = Finish(p.run);
    ::close(p.in);
    // An incomplete telegram left when reading stops is not a finding.
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(Lines(Body(got.out)).size(), 1u);
    EXPECT_NE(got.out.find("totals: telegrams=1 CRC_OK=1 "), std::string::npos) << got.out;
    // The message names the offset where the cut telegram started, t[0].size(), and its 30 bytes.
    EXPECT_NE(got.err.find("incomplete telegram at byte " + std::to_string(t[0].size()) +
                           " (30 bytes, no closing \"!\") when reading stopped"),
              std::string::npos)
        << got.err;
}

// A recording that cannot be written (a full device, a file past the size
// the system allows) is told while reading goes on; the telegrams are still
// checked and counted, and the run ends with status 2 after the totals.
struct RecordFailCase {
    // Names the instance and its output files.
    const char* name;
    // A name starting with '/' is used as it is.
    const char* target;  // a name without "/" lies in the work directory
    // Above 0: the file size limit for the checker (see StartOptions).
    rlim_t file_limit;
    // The system's error text expected in the message.
    const char* why;
};

void PrintTo(const RecordFailCase& c, std::ostream* os) {
    *os << c.name;
}

// Parameters: recording targets that cannot be written.
class TelvaneCheckRecordFails : public ::testing::TestWithParam<RecordFailCase> {};

// A failing recording is reported while input is still coming; the telegrams are still checked,
// and the run ends with status 2 after the totals.
TEST_P(TelvaneCheckRecordFails, IsToldAtOnceAndTheRunEndsWithStatusTwoAfterTheTotals) {
    const RecordFailCase& c = GetParam();
    // Relative names resolve into the work directory.
    const std::string target =
        c.target[0] == '/' ? std::string(c.target) : (Work_dir() / c.target).string();
    const std::vector<std::string> t = Usb_plain_split_capture(Read_file(kSample));
    // Started over a pipe, so the test chooses when input ends.
    Piped p = Start_piped({"--summary", "-p", "NL:2", "--record", target}, c.name, c.file_limit);
    // Two telegrams first; the limit lets the recording take the first and not the second.
    const std::string first = t[0] + t[1];
    ASSERT_EQ(::write(p.in, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    // The message the checker must give, ending with the system's error text.
    const std::string message =
        "telvane-check: --record " + target + ": the recording cannot be written (" + c.why + ")";
    // Waits until the message has come and both telegrams have been checked.
    EXPECT_TRUE(Eventually([&] {
        return Read_file(p.run.err).find(message) != std::string::npos &&
               Line_count(p.run.out) == 2;
    })) << Read_file(p.run.err);
    // Told while the input is still open.
    EXPECT_EQ(::waitpid(p.run.pid, nullptr, WNOHANG), 0);
    // The third telegram is written after the failure, so reading goes on after it.
    ASSERT_EQ(::write(p.in, t[2].data(), t[2].size()), static_cast<ssize_t>(t[2].size()));
    ::close(p.in);
    // Reaped after the write end is closed, which gives the checker end of input.
    const RunResult got = Finish(p.run);
    // Status 2 because the recording failed, though the telegrams themselves give only 1.
    EXPECT_EQ(got.status, 2);
    EXPECT_NE(got.out.find("totals: telegrams=3 CRC_OK=2 CRC_NOK=1 "), std::string::npos)
        << got.out;
    // The failure is reported once, not at each later write.
    EXPECT_EQ(got.err.find(message), got.err.rfind(message)) << got.err;
}

// /dev/full fails every write with ENOSPC. The file limit fails writes past 1500 bytes with EFBIG.
INSTANTIATE_TEST_SUITE_P(
    Targets, TelvaneCheckRecordFails,
    // The size limit lets the first telegram in and stops the second; the
    // output stays far below it.
    ::testing::Values(RecordFailCase{"FullDevice", "/dev/full", 0, "No space left on device"},
                      RecordFailCase{"FileSizeLimit", "limited.rec", 1500, "File too large"}),
    [](const auto& info) { return std::string(info.param.name); });

// A descriptor 0, 1 or 2 that is closed at start is not taken by the
// checker's own files and pipes: closed standard input is a read error when
// it is the input and does not matter otherwise; output into a closed
// descriptor fails; nothing goes into the recording but the input.
class TelvaneCheckClosedDescriptor : public ::testing::TestWithParam<int> {};

// With one of the standard descriptors closed at start, the checker must neither write into what
// reuses that number nor block on it.
TEST_P(TelvaneCheckClosedDescriptor, IsNeitherReusedNorWaitedOn) {
    const int closed = GetParam();
    const std::string tag = "closed" + std::to_string(closed);
    const RunResult normal = Run_checker("--summary -p NL:2 " + Quote(kSample));
    const fs::path rec = Work_dir() / (tag + ".rec");
    // A file input with a recording, started with one descriptor closed.
    Running run = Start_checker({"--summary", "-p", "NL:2", "--record", rec.string(), kSample}, tag,
                                {.closed = closed});
    const RunResult got = Finish(run);
    // With standard output closed the output cannot be written, which is status 2; otherwise the
    // normal status.
    EXPECT_EQ(got.status, closed == 1 ? 2 : normal.status);
    // The normal output compared after Without_meter_clock, as Finish does to got.
    EXPECT_EQ(got.out, closed == 1 ? std::string() : Without_meter_clock(normal.out));
    if (closed == 1) {
        EXPECT_NE(got.err.find("cannot write the output"), std::string::npos) << got.err;
    } else {
        // With standard error closed nothing reaches the error file.
        EXPECT_EQ(got.err, closed == 2 ? std::string() : normal.err);
    }
    // The recording holds only the input, so replaying it gives the normal summary.
    EXPECT_EQ(Run_checker("--summary -p NL:2 " + Quote(rec)).out, normal.out);

    // Only with descriptor 0 closed is standard input also tried as the input.
    if (closed == 0) {
        // With standard input as the input: an error at once, not a wait.
        Running from_stdin =
            Start_checker({"--summary", "-p", "NL:2"}, tag + "_stdin", {.closed = 0});
        const RunResult r = Finish(from_stdin);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // A closed standard input as the input fails at once with its own message.
        EXPECT_EQ(r.err, "telvane-check: standard input: cannot be read (it is closed)\n");
        return;
    }
    // A serial port opened while 1 or 2 is closed: neither the output nor
    // the message about the "/" that starts no telegram goes to the meter.
    const std::string capture = "/ABC5\r\n" + std::string(9000, 'y') + Read_file(kSample);
    // The file run gives the expected status for the same bytes.
    const RunResult from_file =
        Run_checker("--summary -p NL:2 " + Quote(Write_file(tag + ".p1", capture)));
    Pty pty;
    ASSERT_FALSE(pty.name.empty());
    // The checker opens the terminal while a standard descriptor is closed; --count 3 ends it
    // after the sample.
    Running live = Start_checker({"--summary", "-p", "NL:2", "--count", "3", "--device", pty.name},
                                 tag + "_device", {.closed = closed});
    pty.Write(capture);
    // Status 2 with standard output closed, as for a file.
    EXPECT_EQ(Finish(live).status, closed == 1 ? 2 : from_file.status);
    ::fcntl(pty.master, F_SETFL, O_NONBLOCK);
    // O_NONBLOCK was set on the master, so read returns at once: -1 or 0 when the checker wrote
    // nothing back.
    char back[256];
    const ssize_t n = ::read(pty.master, back, sizeof back);
    // Any bytes that came back are shown in the failure message.
    EXPECT_LE(n, 0) << std::string(back, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
}

INSTANTIATE_TEST_SUITE_P(Descriptors, TelvaneCheckClosedDescriptor, ::testing::Values(0, 1, 2),
                         [](const auto& info) {
                             // Names the instances after the closed descriptor.
                             return std::string(info.param == 0   ? "StandardInput"
                                                : info.param == 1 ? "StandardOutput"
                                                                  : "StandardError");
                         });

// A plain TCP server on 127.0.0.1 that serves one connection at a time.
struct TcpServer {
    // The listening socket, with close-on-exec so the checker does not inherit it.
    int fd = -1;
    // The port the kernel chose, or 0 if binding or listening failed.
    int port = 0;
    // Binds port 0 on the loopback address, so the kernel picks a free port, which getsockname
    // then reports.
    TcpServer() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // On failure port stays 0, and tests assert a port above 0.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0)
            return;
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    // close(-1) after a failed socket() just fails with EBADF.
    ~TcpServer() { ::close(fd); }
    // Accepts the next connection (within seconds), sends bytes, closes it.
    bool Serve(const std::string& bytes) {
        // Waits up to 20 s for the checker to connect.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20000) != 1) return false;
        // The accepted connection also gets close-on-exec.
        const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return false;
        // MSG_NOSIGNAL makes a peer that is gone an error, not SIGPIPE. A short send counts as
        // failure.
        const bool sent = ::send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                          static_cast<ssize_t>(bytes.size());
        ::close(c);
        return sent;
    }
};

// After the server closes, the checker connects again; the telegram cut by the break is dropped
// and the others are checked.
TEST(TelvaneCheckLive, NetworkInputConnectsAgainAndDropsTheCutTelegram) {
    const std::vector<std::string> t = Reference_texts();
    ASSERT_GE(t.size(), 4u);
    TcpServer server;
    ASSERT_GT(server.port, 0);
    // --count 3 ends the run after the three whole telegrams.
    Running run = Start_checker({"--summary", "--protocol", "NL:2", "--count", "3", "--tcp",
                                 "127.0.0.1:" + std::to_string(server.port)},
                                "tcp");
    // The first connection ends halfway through the second telegram.
    EXPECT_TRUE(server.Serve(t[0] + t[1].substr(0, t[1].size() / 2)));
    // The second connection brings texts 2 and 3, which, with text 0, make the three counted.
    EXPECT_TRUE(server.Serve(t[2] + t[3]));
    const RunResult got = Finish(run);
    // The expected telegrams: without the cut text 1.
    const fs::path plain = Write_file("tcp_plain.p1", t[0] + t[2] + t[3]);
    const RunResult expected = Run_checker("--summary --protocol NL:2 " + Quote(plain));
    EXPECT_EQ(got.out, Advisory_count_masked(expected.out));
    EXPECT_EQ(got.status, expected.status);
    // The reconnect delay is half a second.
    EXPECT_NE(got.err.find("the server closed the connection; connecting again in 0.5 s"),
              std::string::npos)
        << got.err;
    EXPECT_NE(got.err.find("the telegram at byte " + std::to_string(t[0].size()) +
                           " was cut by the break in the input, not checked"),
              std::string::npos)
        << got.err;
}

TEST(TelvaneCheckLive, NetworkUsageErrors) {
    // No port, port 0, a port above 65535, and no host: each is refused as not HOST:PORT.
    for (const char* address : {"nohostport", "127.0.0.1:0", "127.0.0.1:99999", ":2001"}) {
        const RunResult r = Run_checker(std::string("--protocol NL:2 --tcp ") + address);
        EXPECT_EQ(r.status, 2) << address;
        EXPECT_NE(r.err.find("not HOST:PORT"), std::string::npos) << r.err;
    }
    // A port nobody listens on: the server it names cannot be reached.
    int port = 0;
    {
        // Bound and then closed at the end of the block, so the port is almost certainly free of
        // listeners.
        const TcpServer closed;
        port = closed.port;
    }
    // Connection refused there; the server counts as not reachable.
    const RunResult r = Run_checker("--protocol NL:2 --tcp 127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot be reached"), std::string::npos) << r.err;
    // --tcp with a file argument is a usage error.
    EXPECT_EQ(Run_checker("--protocol NL:2 --tcp 127.0.0.1:2001 " + Quote(kSample)).status, 2);
}

// --- Protocol names, hints and the automatic choice ----------------------------

std::string Telegram_path(const std::string& name) {
    // Returns the path already quoted for the shell.
    return Quote(test_data::Path("telegrams/" + name));
}

// A protocol is named by CC:N or by name, in any letter case.
TEST(TelvaneCheckProtocols, NamesAreTheirCountryAndPosition) {
    const std::string v5 = Telegram_path("dsmr_parser__v5.txt");
    const RunResult by_code = Run_checker("-p NL:2 " + v5);
    ASSERT_EQ(by_code.status, 0) << by_code.err;
    for (const char* same : {"-p dsmr-5.0.2", "--protocol DSMR-5.0.2", "-p nl:2"}) {
        const RunResult r = Run_checker(std::string(same) + " " + v5);
        EXPECT_EQ(r.out, by_code.out) << same;
        EXPECT_EQ(r.status, 0) << same;
    }
    // IE is accepted for IR, both as a code and in the name.
    EXPECT_EQ(Run_checker("-p IE:0 " + v5).out, Run_checker("-p IR:0 " + v5).out);
    EXPECT_EQ(Run_checker("-p ie-dsmr-5-v1 " + v5).out, Run_checker("-p IR:0 " + v5).out);
    // An unknown name is quoted back in the error.
    const RunResult bad = Run_checker("-p dsmr-9 " + v5);
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("unknown protocol \"dsmr-9\""), std::string::npos) << bad.err;
}

TEST(TelvaneCheckProtocols, VersionHintComesOncePerRunWithTheFirstTelegramThatShowsIt) {
    const std::string v42 = Read_file(test_data::Path("telegrams/dsmr_parser__v4_2.txt"));
    // Three copies of one v4.2 telegram, checked as DSMR 5.0.2.
    const fs::path capture = Write_file("v42_three.p1", v42 + v42 + v42);
    const RunResult r = Run_checker("-p NL:2 " + Quote(capture));
    const std::string hint =
        "note: 1-3:0.2.8(42): the telegram is of version 42, the chosen protocol dsmr-5.0.2 "
        "(NL:2) expects 1-3:0.2.8(50); it fits dsmr-4.2.2 (NL:1)\n";
    // The note names the version found, the chosen protocol and the one that fits.
    const std::size_t at = r.out.find(hint);
    ASSERT_NE(at, std::string::npos) << r.out;
    // Searching past the first hit finds no second copy.
    EXPECT_EQ(r.out.find(hint, at + 1), std::string::npos) << "given twice";
    // It comes with the first telegram, before the second header.
    EXPECT_LT(at, r.out.find("telegram 2:"));
    // Checked as its own version, it gets none; the verdicts are the same.
    EXPECT_EQ(Run_checker("-p NL:1 " + Quote(capture)).out.find("note: "), std::string::npos);
}

TEST(TelvaneCheckProtocols, AutoPicksFromTheFirstTelegramAndChecksTheWholeInputWithIt) {
    struct Case {
        const char* file;
        const char* protocol;
        const char* reason;
    };
    // Each case lists the protocol auto must pick and the line it prints to standard error.
    for (const Case& c :
         {Case{"dsmr_parser__v4_2.txt", "NL:1", "protocol auto: dsmr-4.2.2 (NL:1), 0 findings"},
          Case{"dsmr_parser__fluvius_v171.txt", "BE:3",
               "protocol auto: e-mucs-1.7.1 (BE:3), 0 findings"}}) {
        SCOPED_TRACE(c.file);
        const std::string one = Read_file(test_data::Path(std::string("telegrams/") + c.file));
        // Two copies, so the chosen protocol is seen checking more than the first telegram.
        const fs::path capture = Write_file("auto_two.p1", one + one);
        const RunResult a = Run_checker("-p auto " + Quote(capture));
        const RunResult named = Run_checker(std::string("-p ") + c.protocol + " " + Quote(capture));
        // The choice is reported as the first line of standard error.
        EXPECT_EQ(a.err.rfind(std::string("telvane-check: ") + c.reason, 0), 0u) << a.err;
        // That line is the only one on standard error.
        EXPECT_EQ(Lines(a.err).size(), 1u) << a.err;
        // Auto gives exactly the output of naming the chosen protocol.
        EXPECT_EQ(a.out, named.out);
        EXPECT_EQ(a.status, named.status);
    }
}

TEST(TelvaneCheckProtocols, AdvisoriesAreShownCountedAndFindingsOnlyWithStrict) {
    // A DSMR 4.2.2 telegram without advisories, and one whose time stamp is
    // no real time.
    const std::string clean =
        Usb_plain_split_capture(Read_file(test_data::Path("telegrams/dsmr_parser__v4_2.txt")))
            .at(0);
    // The body up to '!', so With_crc can add a new CRC after the edit.
    const std::string body = clean.substr(0, clean.find('!'));
    std::string stamp = body;
    // 24 is the length of "0-0:1.0.0(123412341234W)": 10 for the prefix, 12 digits and "W)". It
    // replaces the time-stamp line of the same length with a time that is no real time.
    stamp.replace(stamp.find("0-0:1.0.0("), 24, "0-0:1.0.0(123412341234W)");
    const fs::path capture = Write_file("advisory.p1", With_crc(stamp));
    const RunResult r = Run_checker("-p NL:1 " + Quote(capture));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The advisory is shown and counted, but without --strict it is no finding, so the status
    // stays 0.
    EXPECT_NE(r.out.find("advisory\t0-0:1.0.0\t"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" advisories=1\n"), std::string::npos) << r.out;
    // --strict makes advisories findings: status 1.
    EXPECT_EQ(Run_checker("-p NL:1 --strict " + Quote(capture)).status, 1);
    const RunResult j = Run_checker("-p NL:1 --json " + Quote(capture));
    EXPECT_NE(j.out.find("\"advisories\":[{\"kind\":\"time-stamp\",\"row\":"), std::string::npos)
        << j.out;
    // The telegram without advisories stays 0 even with --strict.
    EXPECT_EQ(Run_checker("-p NL:1 --strict " + Quote(Write_file("clean.p1", clean))).status, 0);

    // A Belgian current shown with fewer decimals than sent.
    const std::string fluvius =
        Usb_plain_split_capture(
            Read_file(test_data::Path("telegrams/dsmr_parser__fluvius_v171.txt")))
            .at(0);
    std::string be = fluvius.substr(0, fluvius.find('!'));
    // 20 is the length of "1-0:31.7.0(000.00*A)": 11 + 6 + 3. A non-zero value with decimals takes
    // its place.
    be.replace(be.find("1-0:31.7.0(000.00*A)"), 20, "1-0:31.7.0(000.27*A)");
    const RunResult b = Run_checker("-p BE:2 --csv " + Quote(Write_file("be.p1", With_crc(be))));
    // In CSV the advisory text is quoted, with its inner quotes doubled.
    EXPECT_NE(b.out.find("advisory,,,,,\"1-0:31.7.0\",,,,\"000.27 is shown as \"\"0\"\""),
              std::string::npos)
        << b.out;
}

TEST(TelvaneCheckProtocols, LuxmeteringFrameWithAWrongKeyNamesTheCauseAndNoKey) {
    const std::vector<std::string> texts = Reference_texts();
    const fs::path capture =
        Write_file("lux_wrong.bin", Encrypt(Luxmetering_enctryption, texts[0]));
    // One digit off from kDK.
    const std::string wrong = "0F1E2D3C4B5A69788796A5B4C3D2E1F1";
    const RunResult r = Run_checker("-p LU:1 --dk " + wrong + " " + Quote(capture));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(": frame 1: cannot be decrypted, system title 2D4E6F727665782D "
                         "(\"-Norvex-\"), frame counter "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("the tag does not match the given key (a wrong decryption key"),
              std::string::npos)
        << r.err;
    // Neither the wrong key nor the right one appears in any output.
    for (const std::string& key : {wrong, kDK}) {
        EXPECT_EQ(r.err.find(key), std::string::npos);
        EXPECT_EQ(r.out.find(key), std::string::npos);
    }
}

// --- Input as users bring it ------------------------------------------------

std::string Without_cr(const std::string& text) {
    // Removes every CR, including any inside values, not only at line ends.
    std::string lf;
    for (char c : text)
        if (c != '\r') lf += c;
    return lf;
}

// The start of the note given when line ends were turned back to CR LF.
const std::string kTurnedNote = "note: the lines ended in LF alone (converted on the way";

// Each telegram of the sample set with its line ends turned into LF alone,
// from a file and from standard input: the rows, verdicts and CRC of the
// CR LF original, and a note that says the line ends were turned.
TEST(TelvaneCheckInput, LfOnlyTelegramsGetTheVerdictsOfTheirCrLfOriginals) {
    // At least five, as in EveryReferenceTelegramChecksWithItsProtocol.
    const auto refs = Reference_telegrams();
    ASSERT_GE(refs.size(), 5u);
    for (const ReferenceTelegram& ref : refs) {
        SCOPED_TRACE(ref.file + " " + ref.protocol);
        const RunResult original =
            Run_checker("--protocol " + ref.protocol + " " + Quote(ref.file));
        const fs::path lf = Write_file("lf_only.p1", Without_cr(Read_file(ref.file)));
        // The first argument list names the file; the second has none, so the file goes through
        // standard input.
        for (const std::string& args :
             {"--protocol " + ref.protocol + " " + Quote(lf), "--protocol " + ref.protocol}) {
            // An argument list ending in the protocol has no file, so lf is given as standard
            // input.
            const RunResult r = Run_checker(args, args.ends_with(ref.protocol) ? lf.string() : "");
            std::string without_note;
            int notes = 0;
            for (const std::string& l : Lines(r.out)) {
                // Notes of this kind are counted and dropped, and everything else is compared.
                if (l.rfind(kTurnedNote, 0) == 0) {
                    ++notes;
                    continue;
                }
                without_note += l + "\n";
            }
            // The note appears exactly once per input.
            EXPECT_EQ(notes, 1) << r.out;
            // Without the note, the output equals the CR LF original's.
            EXPECT_EQ(without_note, original.out);
            EXPECT_NE(r.out.find(": CRC OK ("), std::string::npos) << r.out;
            EXPECT_EQ(r.status, original.status);
        }
    }
}

// From a meter the bytes are checked as they came: the whole telegram is one
// header line, which is not OK, and the CRC cannot match.
TEST(TelvaneCheckInput, LfOnlyTelegramFromADeviceIsCheckedAsItCame) {
    // The sample's first telegram with CRs removed, sent over the pseudo-terminal.
    const std::string lf = Without_cr(Usb_plain_split_capture(Read_file(kSample)).at(0));
    Pty pty;
    ASSERT_FALSE(pty.name.empty());
    // --count 1: the LF-only bytes end up as one telegram.
    Running run =
        Start_checker({"--protocol", "NL:2", "--count", "1", "--device", pty.name}, "lf_live");
    pty.Write(lf);
    const RunResult got = Finish(run);
    EXPECT_EQ(got.status, 1);
    const auto lines = Lines(got.out);
    ASSERT_GE(lines.size(), 3u) << got.out;
    // The CR LF that the CRC covers is missing, so the CRC cannot match.
    EXPECT_EQ(lines[0].rfind("telegram 1: CRC NOK ", 0), 0u) << lines[0];
    // The whole telegram is one header line, with each LF shown as \x0A; that line is not OK.
    EXPECT_EQ(lines[1].rfind("M\tNOK\t/XMX5LGBBFG1012463170\\x0A", 0), 0u) << lines[1];
    EXPECT_NE(got.out.find("note: the lines end in LF alone: the line ends were probably "
                           "converted"),
              std::string::npos)
        << got.out;
    // Device input is never turned back to CR LF, so the conversion note must not appear.
    EXPECT_EQ(got.out.find(kTurnedNote), std::string::npos);
}

// A meter repeats its advisories: the text forms print one when it first
// appears, again when it changes or comes back; JSON and CSV keep each
// telegram whole, and the totals count every one.
TEST(TelvaneCheckInput, AdvisoriesArePrintedWhenNewAndCountedEveryTime) {
    // The reference Belgian telegram, edited below.
    const std::string fluvius =
        Usb_plain_split_capture(
            Read_file(test_data::Path("telegrams/dsmr_parser__fluvius_v171.txt")))
            .at(0);
    // The body up to '!', so With_crc can rebuild the CRC.
    const std::string body = fluvius.substr(0, fluvius.find('!'));
    // The L1 current with the value given; without its line for none.
    const auto with_current = [&](const std::string& value) {
        // 22 is the 20 characters of the current line plus CR LF. An empty value removes the line
        // entirely.
        std::string b = body;
        b.replace(b.find("1-0:31.7.0(000.00*A)\r\n"), 22,
                  value.empty() ? "" : "1-0:31.7.0(" + value + "*A)\r\n");
        return With_crc(b);
    };
    // The same advisory three times (its value moving in the third), a
    // change (1 decimal sent, not 2), gone, back.
    const std::string stream = with_current("000.27") + with_current("000.27") +
                               with_current("000.31") + with_current("000.2") + with_current("") +
                               with_current("000.27");
    // Six telegrams: 000.27, 000.27, 000.31, 000.2, none, 000.27.
    const fs::path capture = Write_file("repeated_advisory.p1", stream);
    // The advisory lines about this current, in order.
    const auto advisory_lines = [](const std::string& out) {
        std::vector<std::string> v;
        for (const std::string& l : Lines(out))
            if (l.rfind("advisory\t1-0:31.7.0\t", 0) == 0) v.push_back(l);
        return v;
    };
    // Printed: the first 000.27; then 000.2, because one decimal is a change; then 000.27, because
    // it comes back after the gap. The repeat and the moved value 000.31 are not printed.
    const std::vector<std::string> want = {
        "advisory\t1-0:31.7.0\t000.27 is shown as \"0\": the meter sent 2 decimals, the check "
        "shows 0 decimals",
        "advisory\t1-0:31.7.0\t000.2 is shown as \"0\": the meter sent 1 decimal, the check "
        "shows 0 decimals",
        "advisory\t1-0:31.7.0\t000.27 is shown as \"0\": the meter sent 2 decimals, the check "
        "shows 0 decimals"};
    // The row form and the summary must print the same advisories.
    const RunResult rows = Run_checker("-p BE:2 " + Quote(capture));
    EXPECT_EQ(advisory_lines(rows.out), want) << rows.out;
    const RunResult summary = Run_checker("-p BE:2 --summary " + Quote(capture));
    EXPECT_EQ(advisory_lines(summary.out), want) << summary.out;
    // The totals blocks of the two text forms match.
    EXPECT_EQ(summary.out.substr(Body(summary.out).size()), rows.out.substr(Body(rows.out).size()));

    const RunResult json = Run_checker("-p BE:2 --json " + Quote(capture));
    const auto jl = Lines(json.out);
    // Six telegram lines and the totals line.
    ASSERT_EQ(jl.size(), 7u);
    int with_advisory = 0;
    // Counts telegram lines with an advisory object for this current; a bool adds as 0 or 1.
    for (int i = 0; i < 6; ++i)
        with_advisory += jl[i].find("\"obis\":\"1-0:31.7.0\",\"text\":") != std::string::npos;
    // Five telegrams carry the line with decimals and the one without it does not.
    EXPECT_EQ(with_advisory, 5);
    const RunResult csv = Run_checker("-p BE:2 --csv " + Quote(capture));
    std::size_t csv_rows = 0;
    // Each CSV advisory record for this current is counted; the search restarts one byte past the
    // previous hit.
    for (std::size_t at = csv.out.find(",advisory,,,,,\"1-0:31.7.0\""); at != std::string::npos;
         at = csv.out.find(",advisory,,,,,\"1-0:31.7.0\"", at + 1))
        ++csv_rows;
    EXPECT_EQ(csv_rows, 5u);
    // Every occurrence counted, in every form.
    std::smatch m;
    // The count from the text form's totals line.
    ASSERT_TRUE(std::regex_search(rows.out, m, std::regex(" advisories=(\\d+)\n")));
    EXPECT_NE(jl[6].find("\"advisories\":" + m[1].str() + ","), std::string::npos) << jl[6];
    // At least the five advisories of this current; other advisories may add to it.
    EXPECT_GE(std::stoi(m[1].str()), 5);
}

// The CRC verdict appears in JSON as true or false, both in the counts part and in the record.
TEST(TelvaneCheckInput, CrcVerdictsAreJsonBooleans) {
    const RunResult j = Run_checker("--json --protocol NL:2 " + Quote(kSample));
    const auto jl = Lines(j.out);
    // Three telegram lines and the totals.
    ASSERT_EQ(jl.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 1);
        // The first two CRCs are good.
        const std::string b = i < 2 ? "true" : "false";  // the third has a bad CRC
        EXPECT_NE(jl[i].find(",\"crc_correct\":" + b + ",\"counts\":"), std::string::npos) << jl[i];
        EXPECT_NE(jl[i].find(",\"CRC_correct\":" + b + ","), std::string::npos) << jl[i];
        EXPECT_TRUE(JsonValidator(jl[i]).Valid());
    }
}

// Encrypted frames given without --dk: standard error says what they are,
// once, and how to read them; the check itself goes on as before.
TEST(TelvaneCheckInput, EncryptedFramesWithoutAKeyAreNamed) {
    // Frames and plain telegrams are all checked with the plain protocol AT:1 and no key.
    const std::vector<std::string> texts = Reference_texts();
    struct Case {
        const char* name;
        std::string capture;
        bool named;
    };
    // The real frame comes from the reference set; the plain capture has start bytes that begin no
    // frame.
    const Case cases[] = {
        {"sagemcom", Frame_capture(Sagemcom_encryption, {texts[0], texts[1]}), true},
        {"luxmetering", Frame_capture(Luxmetering_enctryption, {texts[0]}), true},
        {"real_frame",
         Read_file(
             test_data::Path("telegrams/dsmr_parser__sagemcom_t210_d_r_encrypted_test_frame.bin")),
         true},
        // Start bytes that begin no frame, among plain telegrams.
        {"plain_with_noise", Plain_capture({texts[0], texts[1]}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = Write_file(std::string(c.name) + ".bin", c.capture);
        const RunResult r = Run_checker("--summary -p AT:1 " + Quote(p));
        // The part of the standard-error line that names an encrypted frame.
        const std::string hint = " begins like an encrypted frame (system title ";
        std::size_t n = 0;
        // A bool adds as 0 or 1: the count of lines with the hint.
        for (const std::string& l : Lines(r.err)) n += l.find(hint) != std::string::npos;
        // Once per input, even with two frames in it.
        EXPECT_EQ(n, c.named ? 1u : 0u) << r.err;
        if (c.named) {
            EXPECT_NE(r.err.find("choose an encrypted protocol (LU, AT) and give its decryption "
                                 "key with --dk (and the authentication key with --ak for AT)"),
                      std::string::npos)
                << r.err;
        }
    }
}

// A megabyte of random bytes is cut into junk telegrams; after the first of
// them standard error says, once, that the input does not look like P1 text.
TEST(TelvaneCheckInput, RandomBytesAreNamedOnceAsNotText) {
    // A fixed seed, so every run checks the same bytes.
    std::mt19937 random(19);
    // 1 MiB of random bytes.
    std::string bytes(1 << 20, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    const fs::path p = Write_file("random.bin", bytes);
    const RunResult r = Run_checker("--summary -p NL:2 " + Quote(p));
    EXPECT_EQ(r.status, 1);
    // The random bytes are still cut into many telegrams and checked.
    EXPECT_GT(Lines(Body(r.out)).size(), 100u);  // the junk is checked as before
    std::size_t named = 0;
    for (const std::string& l : Lines(r.err)) {
        if (l.find("the input does not look like P1 text") == std::string::npos) continue;
        ++named;
        // The message names the telegram it came with and why it was given.
        EXPECT_TRUE(std::regex_search(
            l, std::regex(": telegram \\d+: its lines are mostly not printable text; ")))
            << l;
    }
    // Said once for the whole input, not per telegram.
    EXPECT_EQ(named, 1u) << r.err.substr(0, 2000);
    // Text is not named so, not even with a bad CRC.
    EXPECT_EQ(Run_checker("-p NL:2 " + Quote(kSample)).err.find("does not look like"),
              std::string::npos);
}

// Keys as people write them: lower case, in groups.
TEST(TelvaneCheckInput, KeysInLowerCaseAndGroupsDecryptAsTheirUpperCaseForm) {
    // One frame encrypted with the upper-case keys.
    const fs::path capture =
        Write_file("grouped_keys.bin", Encrypt(Sagemcom_encryption, Reference_texts()[0]));
    // Lower-cases the key and puts the separator after every four digits: ABCD1234 becomes abcd
    // 1234.
    const auto grouped = [](const std::string& key, char separator) {
        std::string g;
        for (std::size_t i = 0; i < key.size(); ++i) {
            if (i > 0 && i % 4 == 0) g += separator;
            g += static_cast<char>(std::tolower(static_cast<unsigned char>(key[i])));
        }
        return g;
    };
    const RunResult upper =
        Run_checker("-p AT:1 --dk " + kDK + " --ak " + kAK + " " + Quote(capture));
    ASSERT_NE(upper.out.find("telegram 1: CRC OK"), std::string::npos) << upper.err;
    // A space, a colon and a dash are each accepted as group separators.
    for (char separator : {' ', ':', '-'}) {
        const RunResult r =
            Run_checker("-p AT:1 --dk " + Quote(grouped(kDK, separator)) +
                        " --ak=" + Quote(grouped(kAK, separator)) + " " + Quote(capture));
        EXPECT_EQ(r.out, upper.out) << separator << r.err;
        EXPECT_EQ(r.status, upper.status);
    }
    // Anything else is refused with its reason, and no digit of the key.
    const std::string bad = kDK.substr(0, 8) + "." + kDK.substr(8);
    // A dot at the ninth position is not a hexadecimal digit.
    const RunResult r = Run_checker("-p AT:1 --dk " + bad + " --ak " + kAK + " " + Quote(capture));
    EXPECT_EQ(r.status, 2);
    // The message gives the position (counting from 1) and the character.
    EXPECT_NE(r.err.find("--dk: not a key (character 9 (\".\") is not a hexadecimal digit"),
              std::string::npos)
        << r.err;
    // Not even the digits before the bad character are shown.
    EXPECT_EQ(r.err.find(kDK.substr(0, 8)), std::string::npos) << r.err;
}

TEST(TelvaneCheck, VersionAndShortProtocolOption) {
    const RunResult v = Run_checker("--version");
    EXPECT_EQ(v.status, 0);
    // The version has four numeric parts.
    EXPECT_TRUE(std::regex_match(v.out, std::regex("telvane-check \\d+\\.\\d+\\.\\d+\\.\\d+\n")))
        << v.out;
    // -p and --protocol=VALUE give the same output as each other.
    EXPECT_EQ(Run_checker("-p NL:2 " + Quote(kSample)).out,
              Run_checker("--protocol=NL:2 " + Quote(kSample)).out);
    // --json and --csv together are a usage error with no output.
    const RunResult both = Run_checker("-p NL:2 --json --csv " + Quote(kSample));
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.out, "");
}

// The reference DSMR 5.0.2 telegram with its text message at the longest the
// table allows is clean; one character more than the line limit makes the
// line wrong, and still nothing missing.
TEST(TelvaneCheck, LongestTextMessageIsCheckedAndALongerLineIsWrongNotMissing) {
    // The reference telegram holds 96.13.0 with an empty message.
    const std::string telegram = Dsmr5_telegram();
    // "0-0:96.13.0()" is 13 characters; the message goes between the parentheses.
    const std::size_t at = telegram.find("0-0:96.13.0()");
    ASSERT_NE(at, std::string::npos);
    // The body up to '!', so With_crc can rebuild the CRC.
    const std::string body = telegram.substr(0, telegram.find('!'));
    // A text message of digits: the length, the expected status and the counts expected in the
    // totals.
    struct {
        std::size_t digits;
        int status;
        const char* totals;
    } cases[] = {
        {2048, 0, "OK=31 PAR=7 NOK=0 SUP=0 ?\?\?=0 MIS=0"},
        {kMaxLineLength + 1 - 13, 1, "OK=30 PAR=7 NOK=1 SUP=0 ?\?\?=0 MIS=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digits);
        std::string text = body;
        // The line is 13 + digits characters long. kMaxLineLength + 1 - 13 digits give a line of
        // kMaxLineLength + 1, one over the limit.
        text.replace(at, 13, "0-0:96.13.0(" + std::string(c.digits, '4') + ")");
        const fs::path file = Write_file("long_message.p1", With_crc(text));
        const RunResult r = Run_checker("-p NL:2 " + Quote(file.string()));
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.totals), std::string::npos) << r.out;
        // Too long makes the line NOK, not missing: no MIS row appears.
        EXPECT_EQ(r.out.find("MIS\t"), std::string::npos) << r.out;
        if (c.status != 0) {
            EXPECT_NE(
                r.out.find("Line too long (" + std::to_string(kMaxLineLength + 1) + " characters)"),
                std::string::npos);
        }
    }
}
}  // namespace

#else
// Stands in when TELVANE_CHECK_BIN is not defined, so the suite reports a skip instead of nothing.
TEST(TelvaneCheck, NotBuilt) {
    GTEST_SKIP() << "telvane-check is not part of this build";
}
#endif
