// End to end: runs the built telvane-check on captures and checks its output
// and exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_data.h"

#ifdef TELVANE_CHECK_BIN

namespace {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// One directory per test process: CTest runs the tests of this file in
// parallel, and they must not write over each other's captures and outputs.
struct ProcessWorkDir {
    fs::path dir = fs::path(TELVANE_BINARY_DIR) / "telvane_check_test_files" /
                   std::to_string(::getpid());
    ProcessWorkDir() {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~ProcessWorkDir() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

fs::path Work_dir() {
    static const ProcessWorkDir d;
    return d.dir;
}

fs::path Write_file(const std::string& name, const std::string& content) {
    const fs::path p = Work_dir() / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the checker with args (already quoted as needed) and an optional
// standard input file.
RunResult Run_checker(const std::string& args, const std::string& stdin_file = "") {
    const fs::path out = Work_dir() / "stdout.txt", err = Work_dir() / "stderr.txt";
    std::string cmd = Quote(TELVANE_CHECK_BIN) + " " + args + " >" + Quote(out) + " 2>" +
                      Quote(err) + " <" + Quote(stdin_file.empty() ? "/dev/null" : stdin_file);
    RunResult r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Read_file(out);
    r.err = Read_file(err);
    return r;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream ss(text);
    for (std::string l; std::getline(ss, l);) v.push_back(l);
    return v;
}

// A small strict JSON reader: true when text is exactly one JSON value.
class JsonValidator {
  public:
    explicit JsonValidator(const std::string& t) : t_(t) {}
    bool Valid() {
        Ws();
        if (!Value()) return false;
        Ws();
        return i_ == t_.size();
    }

  private:
    void Ws() {
        while (i_ < t_.size() &&
               (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r'))
            ++i_;
    }
    bool Lit(const char* s) {
        const std::string l(s);
        if (t_.compare(i_, l.size(), l) != 0) return false;
        i_ += l.size();
        return true;
    }
    bool String() {
        if (i_ >= t_.size() || t_[i_] != '"') return false;
        for (++i_; i_ < t_.size(); ++i_) {
            const unsigned char c = static_cast<unsigned char>(t_[i_]);
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c < 0x20 || c >= 0x80) return false;  // raw control or non-ASCII byte
            if (c == '\\') {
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
    bool Number() {
        const std::size_t s = i_;
        if (i_ < t_.size() && t_[i_] == '-') ++i_;
        while (i_ < t_.size() && (std::isdigit(static_cast<unsigned char>(t_[i_])) ||
                                  t_[i_] == '.' || t_[i_] == 'e' || t_[i_] == 'E' || t_[i_] == '+'))
            ++i_;
        return i_ > s && std::isdigit(static_cast<unsigned char>(t_[i_ - 1]));
    }
    bool Value() {
        if (++depth_ > 64 || i_ >= t_.size()) return false;
        bool ok = false;
        const char c = t_[i_];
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
            ok = Number();
        }
        --depth_;
        return ok;
    }
    const std::string& t_;
    std::size_t i_ = 0;
    int depth_ = 0;
};

const std::regex kHeader(
    R"(telegram (\d+): CRC (OK|NOK) \(received [^,]*, calculated [0-9A-F]{4}\) OK=(\d+) PAR=(\d+) NOK=(\d+) SUP=(\d+) \?\?\?=(\d+) MIS=(\d+))");

struct Header {
    int number = 0;
    bool crc_ok = false;
    int ok = 0, par = 0, nok = 0, sup = 0, unknown = 0, mis = 0;
    bool Clean() const { return crc_ok && nok == 0 && unknown == 0 && mis == 0; }
};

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

const std::string kSample =
    std::string(TELVANE_SOURCE_DIR) + "/resources/samples/dsmr502_sample.p1";

TEST(TelvaneCheck, SampleCaptureGivesOneHeaderPerTelegramAndTenColumnRows) {
    const RunResult r = Run_checker("--protocol NL:2 " + Quote(kSample));
    // The third telegram of the sample carries a CRC error.
    EXPECT_EQ(r.status, 1) << r.err;
    std::vector<Header> headers;
    int rows_of_current = 0;
    std::vector<int> rows;
    for (const std::string& line : Lines(r.out)) {
        Header h;
        if (Parse_header(line, h)) {
            if (!headers.empty()) rows.push_back(rows_of_current);
            headers.push_back(h);
            rows_of_current = 0;
            continue;
        }
        ASSERT_FALSE(headers.empty()) << "row before any header: " << line;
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
        EXPECT_EQ(rows[i], h.ok + h.par + h.nok + h.sup + h.unknown + h.mis + 1);
    }
    EXPECT_TRUE(headers[0].crc_ok);
    EXPECT_TRUE(headers[1].crc_ok);
    EXPECT_FALSE(headers[2].crc_ok);
    EXPECT_NE(r.out.find("M\tOK\t/XMX5LGBBFG1012463170\t/\t/\t"), std::string::npos);
    EXPECT_NE(r.out.find("\tCRC calculation\t\t150\n"), std::string::npos);

    // Standard input gives the same output; --summary only the headers.
    const RunResult piped = Run_checker("--protocol NL:2", kSample);
    EXPECT_EQ(piped.out, r.out);
    EXPECT_EQ(piped.status, 1);
    const RunResult summary = Run_checker("--protocol NL:2 --summary " + Quote(kSample));
    EXPECT_EQ(Lines(summary.out).size(), 3u);
    EXPECT_EQ(summary.status, 1);

    // The first two alone are clean.
    const std::string capture = Read_file(kSample);
    const std::size_t third = capture.find('/', capture.find('/', 1) + 1);
    const fs::path good = Write_file("good_two.p1", capture.substr(0, third));
    EXPECT_EQ(Run_checker("--protocol NL:2 --summary " + Quote(good)).status, 0);
}

struct ReferenceTelegram {
    std::string file;
    std::string protocol;
};

// The plain-text telegrams of the reference set with the protocol
// their list names.
std::vector<ReferenceTelegram> Reference_telegrams() {
    std::vector<ReferenceTelegram> v;
    const std::string dir = test_data::Path("telegrams/");
    const std::regex row(R"(\|\s*(\S+\.txt)\s*\|\s*([A-Z]{2}:\d+)\s*\|.*)");
    for (const std::string& line : Lines(test_data::Read("README.md"))) {
        std::smatch m;
        if (std::regex_match(line, m, row)) v.push_back({dir + m[1].str(), m[2].str()});
    }
    return v;
}

TEST(TelvaneCheck, EveryReferenceTelegramChecksWithItsProtocol) {
    const auto refs = Reference_telegrams();
    ASSERT_GE(refs.size(), 5u);
    for (const ReferenceTelegram& ref : refs) {
        SCOPED_TRACE(ref.file + " " + ref.protocol);
        const RunResult r =
            Run_checker("--summary --protocol " + ref.protocol + " " + Quote(ref.file));
        const auto lines = Lines(r.out);
        ASSERT_EQ(lines.size(), 1u) << r.out << r.err;
        Header h;
        ASSERT_TRUE(Parse_header(lines[0], h)) << lines[0];
        EXPECT_EQ(h.number, 1);
        EXPECT_TRUE(h.crc_ok) << lines[0];
        EXPECT_EQ(r.status, h.Clean() ? 0 : 1) << lines[0];

        const RunResult j =
            Run_checker("--json --protocol " + ref.protocol + " " + Quote(ref.file));
        const auto jl = Lines(j.out);
        ASSERT_EQ(jl.size(), 1u);
        EXPECT_TRUE(JsonValidator(jl[0]).Valid()) << jl[0];
        EXPECT_NE(jl[0].find("\"crc\":\"OK\""), std::string::npos);
        EXPECT_NE(jl[0].find("\"rows\":[[\"M\",\"OK\",\"/"), std::string::npos);
        EXPECT_NE(jl[0].find("\"record\":{\"meter_is_polyphase\":"), std::string::npos);
        EXPECT_EQ(j.status, r.status);
    }
}

TEST(TelvaneCheck, JsonEscapesControlAndLatin1BytesAndTextKeepsColumnsApart) {
    // A header with a tab, a quote, a backslash and Latin-1 "é" (0xE9).
    std::string t = "/AB\tC\"x\\\xE9\r\n1-3:0.2.8(50)\r\n!";
    t += "0000\r\n";
    const fs::path p = Write_file("escapes.p1", t);
    const RunResult j = Run_checker("--json --protocol NL:2 " + Quote(p));
    const auto jl = Lines(j.out);
    ASSERT_EQ(jl.size(), 1u);
    EXPECT_TRUE(JsonValidator(jl[0]).Valid()) << jl[0];
    EXPECT_NE(jl[0].find(R"("/AB\tC\"x\\\u00e9")"), std::string::npos) << jl[0];
    EXPECT_EQ(j.status, 1);  // the CRC is wrong

    const RunResult r = Run_checker("--protocol NL:2 " + Quote(p));
    const auto lines = Lines(r.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::count(lines[1].begin(), lines[1].end(), '\t'), 9) << lines[1];
    EXPECT_NE(lines[1].find("/AB C\"x\\\xE9"), std::string::npos);
}

TEST(TelvaneCheck, CountersAndNumberingRunAcrossFiles) {
    const RunResult r =
        Run_checker("--summary --protocol NL:2 " + Quote(kSample) + " " + Quote(kSample));
    int headers = 0;
    std::vector<std::string> files;
    for (const std::string& line : Lines(r.out)) {
        Header h;
        if (Parse_header(line, h)) {
            EXPECT_EQ(h.number, ++headers);
        }
        if (line.rfind("file ", 0) == 0) files.push_back(line);
    }
    EXPECT_EQ(headers, 6);
    EXPECT_EQ(files.size(), 2u);
}

TEST(TelvaneCheck, BadInputsAndUsageGiveClearErrors) {
    const fs::path empty = Write_file("empty.p1", "");
    const fs::path garbage = Write_file("garbage.p1", std::string(100000, 'x') + "!!!!\x01\x02");
    const fs::path no_end = Write_file("no_end.p1", "/ABC5\r\n1-3:0.2.8(50)\r\n");
    const fs::path missing = Work_dir() / "does_not_exist.p1";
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
        {"no protocol", Quote(kSample), 2, "--protocol CC:N is required"},
        {"unknown country", "--protocol XX:0 " + Quote(kSample), 2, "XX:0"},
        {"version out of range", "--protocol CH:1 " + Quote(kSample), 2, "CH:1"},
        {"unknown option", "--protocol NL:2 --fast " + Quote(kSample), 2, "unknown option --fast"},
        {"missing file after a good one",
         "--protocol NL:2 " + Quote(kSample) + " " + Quote(missing), 2, "not found"},
    };
    for (const Case& k : cases) {
        const RunResult r = Run_checker(k.args);
        EXPECT_EQ(r.status, k.status) << k.name << ": " << r.err;
        EXPECT_NE(r.err.find(k.stderr_part), std::string::npos) << k.name << ": " << r.err;
    }
    // A missing file is found before anything is checked.
    EXPECT_EQ(Run_checker("--protocol NL:2 " + Quote(kSample) + " " + Quote(missing)).out, "");

    if (geteuid() != 0) {
        const fs::path locked = Write_file("locked.p1", "/x");
        ::chmod(locked.c_str(), 0);
        const RunResult r = Run_checker("--protocol NL:2 " + Quote(locked));
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("permission denied"), std::string::npos) << r.err;
    }
}

TEST(TelvaneCheck, ListsProtocolsAndHelp) {
    const RunResult list = Run_checker("--list-protocols");
    EXPECT_EQ(list.status, 0);
    for (const char* s :
         {"NL:2\tNetherlands\tDSMR 5.0\tversion 5.0.2", "BE:0\tBelgium", "LU:1\tLuxemburg",
          "AT:1\tAustria", "SE:1\tSweden", "CH:0\tSwitzerland", "IR:0\tIreland"}) {
        EXPECT_NE(list.out.find(s), std::string::npos) << s;
    }
    EXPECT_EQ(Lines(list.out).size(), 1u + 3 + 3 + 2 + 2 + 2 + 1 + 1);
    const RunResult help = Run_checker("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
    EXPECT_NE(help.out.find("no telegram found"), std::string::npos);
}

}  // namespace

#else
TEST(TelvaneCheck, NotBuilt) {
    GTEST_SKIP() << "telvane-check is not part of this build";
}
#endif
