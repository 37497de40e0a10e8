// The shared library offers exactly its eleven entry points and needs only the C run time.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

// Returns everything the command writes to standard output, or an empty string if popen fails; the
// unique_ptr runs pclose on every path out.
std::string RunCommand(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return {};
    std::string out;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe.get())) > 0) out.append(chunk, n);
    return out;
}

class KryptaExports : public testing::Test {
  protected:
    void SetUp() override {
#ifdef TELVANE_SANITIZE
        // Sanitizer builds add symbols and library dependencies, so both checks are skipped there.
        GTEST_SKIP() << "sanitizer builds add run-time symbols and libraries";
#endif
    }
    // KRYPTA_LIBRARY_FILE is a macro that gives the path of the built library.
    const std::string library_ = KRYPTA_LIBRARY_FILE;
};

TEST_F(KryptaExports, DefinesExactlyTheElevenFunctionsOfTheHeader) {
    // The path is single-quoted for the shell; nm -D --defined-only lists only the dynamic symbols
    // the library defines itself.
    std::istringstream nm(RunCommand("nm -D --defined-only '" + library_ + "'"));
    std::set<std::string> functions;
    std::string line;
    int lines = 0;
    while (std::getline(nm, line)) {
        ++lines;
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        // A line reads as address, type letter and name. T (text), W (weak) and i (indirect
        // function) count as functions, and other types such as data are ignored.
        if (type == "T" || type == "W" || type == "i") functions.insert(name);
    }
    // No lines at all means nm failed or could not be run, and comparing an empty set would say
    // nothing about the library.
    ASSERT_GT(lines, 0) << "nm gave no output for " << library_;
    const std::set<std::string> expected = {"KRYPTA_decrypt_frame",
                                            "KRYPTA_decrypt_get_decrypted",
                                            "SAGEMCOM_decrypt_frame",
                                            "SAGEMCOM_decrypt_get_decrypted",
                                            "KRYPTA_check_tag",
                                            "KRYPTA_encrypt",
                                            "KRYPTA_encrypt_get_encrypted_frame",
                                            "KRYPTA_encrypt_get_encrypted_length",
                                            "SAGEMCOM_encrypt",
                                            "SAGEMCOM_encrypt_get_encrypted_frame",
                                            "SAGEMCOM_encrypt_get_encrypted_length"};
    // Set equality fails on an extra export as well as on a missing one.
    EXPECT_EQ(functions, expected);
}

TEST_F(KryptaExports, NeedsNoLibraryButTheCRunTime) {
    std::istringstream readelf(RunCommand("readelf -d '" + library_ + "'"));
    std::set<std::string> needed;
    std::string line;
    while (std::getline(readelf, line)) {
        // In readelf -d output each NEEDED entry gives the library name in square brackets after
        // the tag.
        const size_t open = line.find("(NEEDED)");
        if (open == std::string::npos) continue;
        const size_t from = line.find('[', open), to = line.find(']', open);
        if (from != std::string::npos && to != std::string::npos) {
            needed.insert(line.substr(from + 1, to - from - 1));
        }
    }
    for (const auto& lib : needed) {
        // Allowed are libc.so.6 and a loader whose name begins with ld-linux; libc.so.6 must also
        // be present.
        EXPECT_TRUE(lib == "libc.so.6" || lib.rfind("ld-linux", 0) == 0) << lib;
    }
    EXPECT_EQ(needed.count("libc.so.6"), 1u);
}

}  // namespace
