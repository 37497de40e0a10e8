// A fresh record, requirement matrix and line dispatcher per test, and one
// call of parse_line with its result kept.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "codes/obis_table.h"
#include "telegram/line_dispatcher.h"
#include "record/p1_parsed_data.h"

// What parse_line gave, with the line it was given.
struct Outcome : TLineResult {
    std::string s;
};

class DispatcherTest : public ::testing::Test {
  protected:
    DispatcherTest() { tables.Rebuild(true); }

    Outcome run(std::int32_t mode, std::string line) {
        Outcome o;
        o.s = std::move(line);
        static_cast<TLineResult&>(o) = dispatcher.parse_line(mode, o.s);
        return o;
    }
    bool found(std::int32_t mode, std::int32_t row) {
        return tables.DSMR_obis_found_mandatory[mode][row].found;
    }
    T_mandatory requirement(std::int32_t mode, std::int32_t row) {
        return tables.DSMR_obis_found_mandatory[mode][row].mandatory;
    }

    TP1_parsed_data data;
    TObisTables tables;
    TLineDispatcher dispatcher{data, tables};
};
