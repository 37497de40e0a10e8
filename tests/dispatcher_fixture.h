// A fresh record, requirement matrix and line dispatcher per test, and one
// call of parse_line with all its outputs gathered.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "codes/obis_table.h"
#include "telegram/line_dispatcher.h"
#include "record/p1_parsed_data.h"

struct Outcome {
    bool recognised = false;
    std::int32_t row = -1;
    std::string s, s1, obis, time_stamp, value, units, remark, verdict;
};

class DispatcherTest : public ::testing::Test {
  protected:
    DispatcherTest() { tables.Rebuild(true); }

    Outcome run(std::int32_t mode, std::string line) {
        Outcome o;
        o.s = std::move(line);
        o.recognised = dispatcher.parse_line(mode, o.row, o.s, o.s1, o.obis, o.time_stamp, o.value,
                                             o.units, o.remark, o.verdict);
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
