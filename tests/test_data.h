// Files of tests/data: reference telegrams and crypto vectors kept with the
// sources. A missing or unreadable file fails the test with its path, so a
// broken checkout never shows up as a bare "Actual: false".
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace test_data {

inline std::string Path(const std::string& relative) {
    return std::string(TELVANE_TEST_DATA_DIR) + "/" + relative;
}

// The whole file as bytes; an empty string and a test failure naming the file
// when it cannot be read.
inline std::string Read(const std::string& relative) {
    const std::string path = Path(relative);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "test data file missing or unreadable: " << path;
        return {};
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Telegram(const std::string& name) { return Read("telegrams/" + name); }

}  // namespace test_data
