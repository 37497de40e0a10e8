// The record of everything known about the telegram being checked.
//
// Field names end in the OBIS code that fills them (__1_8_1 belongs to
// 1-0:1.8.1). A value field has a unit and an _erco (remark) companion. The
// fields of each group follow a group key named ID_..._last. The fields are
// listed once, in telegram/record_fields.def.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/types.h"
#include "telegram/record_fields.h"

enum Mbus_submeter_type : std::uint8_t { mNONE = 0, mGAS = 1, mWATER = 2, mHEAT = 3, mUNKNOWN = 4 };

// References to the fields of one M-Bus channel, so that code can work on
// channel n without spelling out mBus1 ... mBus4.
struct TMbusChannelFields {
#define TELVANE_MBUS_FIELD(n, type, part, reset, line, role, life, json) type& part;
#define TELVANE_FIELD(type, name, reset, line, role, life, json)
    TELVANE_MBUS_CHANNEL_FIELDS(1)
#undef TELVANE_FIELD
#undef TELVANE_MBUS_FIELD
};

// The record of one telegram. Its fields, their reset values and which
// line writes them are those of telegram/record_fields.def.
class TP1_parsed_data {
  public:
    // Every field holds its reset value.
    TP1_parsed_data() = default;

    // Gives every field its reset value before any line is parsed. The
    // fields the list marks Kept run on from telegram to telegram.
    void init();

    // Channel n = 1 ... 4.
    TMbusChannelFields mbus_channel(int n);
    Mbus_submeter_type& device_type_ch(int n);
    Mbus_submeter_type device_type_ch(int n) const;

    // Field by field; the tests compare records with it.
    friend bool operator==(const TP1_parsed_data&, const TP1_parsed_data&) = default;

    // Bit Sent_bit(f, ch) of fields_sent is set by a line that wrote the
    // record fields of TObisField f (of M-Bus channel ch; 0 for the fields
    // outside the channels), whatever its verdict. A field whose line did
    // not come keeps its reset value, which the meter never sent.
#define TELVANE_FIELD(type, name, reset, line, role, life, json) type name{reset};
#include "telegram/record_fields.def"
};

// A line of the telegram wrote the record fields of `field` (of M-Bus
// channel `channel`, 0 for the fields outside the channels).
inline void Mark_field_sent(TP1_parsed_data& d, TObisField field, int channel) {
    const int bit = Sent_bit(field, channel);
    if (bit >= 0) d.fields_sent[static_cast<std::size_t>(bit)] = true;
}
// Whether a line of the last telegram wrote the fields of `field`: when not,
// they hold their reset values, which no meter sent.
inline bool Field_sent(const TP1_parsed_data& d, TObisField field, int channel = 0) {
    const int bit = Sent_bit(field, channel);
    return bit >= 0 && d.fields_sent[static_cast<std::size_t>(bit)];
}
