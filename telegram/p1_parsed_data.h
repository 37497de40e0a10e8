// The record of everything known about the telegram being checked.
//
// Field names end in the OBIS code that fills them (__1_8_1 belongs to
// 1-0:1.8.1). A value field has a unit and an _erco (remark) companion. The
// fields of each group follow a group key named ID_..._last.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/types.h"

enum Mbus_submeter_type : std::uint8_t { mNONE = 0, mGAS = 1, mWATER = 2, mHEAT = 3, mUNKNOWN = 4 };

// References to the fields of one M-Bus channel, so that code can work on
// channel n without spelling out mBus1 ... mBus4.
struct TMbusChannelFields {
    ShortText<96>& Equipment_ID__96_1_0;
    std::string& Equipment_ID__96_1_0_erco;
    ShortText<96>& device_ID2__96_1_1;
    std::string& device_ID2__96_1_1_erco;
    std::int32_t& device_type__24_1_0;
    std::string& device_type__24_1_0_erco;
    TDateTime& temp_corr_timestamp__24_2_1;
    std::string& temp_corr_timestamp__24_2_1_erco;
    Currency& temp_corr_register__24_2_1;
    ShortText<10>& temp_corr_register__24_2_1_units;
    std::string& temp_corr_register__24_2_1_erco;
    Currency& gas_last;
    TDateTime& not_temp_corr_timestamp__24_2_3;
    std::string& not_temp_corr_timestamp__24_2_3_erco;
    Currency& not_temp_corr_register__24_2_3;
    ShortText<10>& not_temp_corr_register__24_2_3_units;
    std::string& not_temp_corr_register__24_2_3_erco;
    std::int32_t& valve_state__24_4_0;
    std::string& valve_state__24_4_0_erco;
};

#define TELVANE_MBUS_CHANNEL_GROUP(n)                             \
    std::int32_t ID_mBus##n##_static_data_last = 0;               \
    ShortText<96> mBus##n##_Equipment_ID__96_1_0;                 \
    std::string mBus##n##_Equipment_ID__96_1_0_erco;              \
    ShortText<96> mBus##n##_device_ID2__96_1_1;                   \
    std::string mBus##n##_device_ID2__96_1_1_erco;                \
    std::int32_t mBus##n##_device_type__24_1_0 = -1;              \
    std::string mBus##n##_device_type__24_1_0_erco;               \
    std::int32_t ID_mBus##n##_registers_last = 0;                 \
    TDateTime mBus##n##_temp_corr_timestamp__24_2_1 = 0;          \
    std::string mBus##n##_temp_corr_timestamp__24_2_1_erco;       \
    Currency mBus##n##_temp_corr_register__24_2_1;                \
    ShortText<10> mBus##n##_temp_corr_register__24_2_1_units;     \
    std::string mBus##n##_temp_corr_register__24_2_1_erco;        \
    Currency mBus##n##_gas_last;                                  \
    TDateTime mBus##n##_not_temp_corr_timestamp__24_2_3 = 0;      \
    std::string mBus##n##_not_temp_corr_timestamp__24_2_3_erco;   \
    Currency mBus##n##_not_temp_corr_register__24_2_3;            \
    ShortText<10> mBus##n##_not_temp_corr_register__24_2_3_units; \
    std::string mBus##n##_not_temp_corr_register__24_2_3_erco;    \
    std::int32_t mBus##n##_valve_state__24_4_0 = 0;               \
    std::string mBus##n##_valve_state__24_4_0_erco;

class TP1_parsed_data {
  public:
    TP1_parsed_data() { init(); }

    // Gives every field its value before any line is parsed. The fields
    // marked "kept" below run on from telegram to telegram.
    void init();

    // Channel n = 1 ... 4.
    TMbusChannelFields mbus_channel(int n);
    Mbus_submeter_type& device_type_ch(int n);
    Mbus_submeter_type device_type_ch(int n) const;

    // Field by field; the tests compare records with it.
    friend bool operator==(const TP1_parsed_data&, const TP1_parsed_data&) = default;

    // --- Frame group
    std::int32_t ID_p1_data_last = 0;
    bool meter_is_polyphase = false;
    Mbus_submeter_type device_type_ch1 = mNONE;
    Mbus_submeter_type device_type_ch2 = mNONE;
    Mbus_submeter_type device_type_ch3 = mNONE;
    Mbus_submeter_type device_type_ch4 = mNONE;
    ShortText<5> CRC_received;
    ShortText<5> CRC_calculated;
    std::int32_t CRC_correct = 0;
    bool P1_header_found = false;
    bool P1_timestamp_found = false;
    TDateTime P1_time_stamp = 0;
    TDateTime P1_server_stamp = 0;  // kept
    std::int32_t time_diff_P1 = 0;  // kept; nothing computes it

    // --- Electricity static group
    std::int32_t ID_ele_static_data_last = 0;
    std::int32_t breaker_state__96_3_10 = 0;
    std::string breaker_state__96_3_10_erco;
    Currency limiter_threshold_17_0_0;
    ShortText<10> limiter_threshold_17_0_0_unit;
    std::string limiter_threshold_17_0_0_erco;
    Currency fuse_supervision_31_4_0;
    ShortText<10> fuse_supervision_31_4_0_unit;
    std::string fuse_supervision_31_4_0_erco;

    // --- Power failure group
    std::int32_t ID_ele_power_failures_last = 0;
    std::int32_t failures_any_phase__96_7_21 = 0;
    std::string failures_any_phase__96_7_21_erco;
    std::int32_t long_failures_any_phase__96_7_9 = 0;
    std::string long_failures_any_phase__96_7_9_erco;
    std::int32_t voltage_sags_L1__32_32_0 = 0;
    std::string voltage_sags_L1__32_32_0_erco;
    std::int32_t voltage_sags_L2__52_32_0 = 0;
    std::string voltage_sags_L2__52_32_0_erco;
    std::int32_t voltage_sags_L3__72_32_0 = 0;
    std::string voltage_sags_L3__72_32_0_erco;
    std::int32_t voltage_swells_L1__32_36_0 = 0;
    std::string voltage_swells_L1__32_36_0_erco;
    std::int32_t voltage_swells_L2__52_36_0 = 0;
    std::string voltage_swells_L2__52_36_0_erco;
    std::int32_t voltage_swells_L3__72_36_0 = 0;
    std::string voltage_swells_L3__72_36_0_erco;

    // --- Register group
    std::int32_t ID_ele_register_data_last = 0;
    Currency ele_toC_t1__1_8_1;
    std::string ele_toC_t1__1_8_1_erco;
    ShortText<10> ele_toC_t1__1_8_1_unit;
    Currency ele_toC_t2__1_8_2;
    std::string ele_toC_t2__1_8_2_erco;
    ShortText<10> ele_toC_t2__1_8_2_unit;
    Currency ele_byC_t1__2_8_1;
    std::string ele_byC_t1__2_8_1_erco;
    ShortText<10> ele_byC_t1__2_8_1_unit;
    Currency ele_byC_t2__2_8_2;
    std::string ele_byC_t2__2_8_2_erco;
    ShortText<10> ele_byC_t2__2_8_2_unit;
    // In this block the remark is a short text: it keeps its first 10 characters.
    Currency ele_lux_Pp__1_8_0;
    std::string ele_lux_Pp__1_8_0_unit;
    ShortText<10> ele_lux_Pp__1_8_0_erco;
    Currency ele_lux_Pm__2_8_0;
    std::string ele_lux_Pm__2_8_0_unit;
    ShortText<10> ele_lux_Pm__2_8_0_erco;
    Currency ele_lux_Qp__3_8_0;
    std::string ele_lux_Qp__3_8_0_unit;
    ShortText<10> ele_lux_Qp__3_8_0_erco;
    Currency ele_lux_Qm__4_8_0;
    std::string ele_lux_Qm__4_8_0_unit;
    ShortText<10> ele_lux_Qm__4_8_0_erco;
    Currency ele_lux_Qp__3_7_0;
    std::string ele_lux_Qp__3_7_0_unit;
    ShortText<10> ele_lux_Qp__3_7_0_erco;
    Currency ele_lux_Qm__4_7_0;
    std::string ele_lux_Qm__4_7_0_unit;
    ShortText<10> ele_lux_Qm__4_7_0_erco;
    Currency ele_10381;
    std::string ele_10381_unit;
    ShortText<10> ele_10381_erco;
    Currency ele_10382;
    std::string ele_10382_unit;
    ShortText<10> ele_10382_erco;
    Currency ele_10481;
    std::string ele_10481_unit;
    ShortText<10> ele_10481_erco;
    Currency ele_10482;
    std::string ele_10482_unit;
    ShortText<10> ele_10482_erco;
    std::int32_t tariff__96_14_0 = 0;
    std::string tariff__96_14_0_erco;

    // --- Instantaneous power group
    std::int32_t ID_ele_instant_power_last = 0;
    Currency power_balans;
    Currency max_power;  // kept
    Currency min_power;  // kept
    Currency p_plus__1_7_0;
    ShortText<10> p_plus__1_7_0_unit;
    std::string p_plus__1_7_0_erco;
    Currency p_minus__2_7_0;
    ShortText<10> p_minus__2_7_0_unit;
    std::string p_minus__2_7_0_erco;
    Currency current_L1__31_7_0;
    ShortText<10> current_L1__31_7_0_unit;
    std::string current_L1__31_7_0_erco;
    Currency current_L2__51_7_0;
    ShortText<10> current_L2__51_7_0_unit;
    std::string current_L2__51_7_0_erco;
    Currency current_L3__71_7_0;
    ShortText<10> current_L3__71_7_0_unit;
    std::string current_L3__71_7_0_erco;
    Currency active_power_plus_L1__21_7_0;
    ShortText<10> active_power_plus_L1__21_7_0_unit;
    std::string active_power_plus_L1__21_7_0_erco;
    Currency active_power_plus_L2__41_7_0;
    ShortText<10> active_power_plus_L2__41_7_0_unit;
    std::string active_power_plus_L2__41_7_0_erco;
    Currency active_power_plus_L3__61_7_0;
    ShortText<10> active_power_plus_L3__61_7_0_unit;
    std::string active_power_plus_L3__61_7_0_erco;
    Currency active_power_minus_L1__22_7_0;
    ShortText<10> active_power_minus_L1__22_7_0_unit;
    std::string active_power_minus_L1__22_7_0_erco;
    Currency active_power_minus_L2__42_7_0;
    ShortText<10> active_power_minus_L2__42_7_0_unit;
    std::string active_power_minus_L2__42_7_0_erco;
    Currency active_power_minus_L3__62_7_0;
    ShortText<10> active_power_minus_L3__62_7_0_unit;
    std::string active_power_minus_L3__62_7_0_erco;

    // --- Voltage group (a voltage the telegram did not carry reads -1.0)
    std::int32_t ID_ele_voltage_last = 0;
    Currency voltage_L1__32_7_0;
    ShortText<10> voltage_L1__32_7_0_unit;
    std::string voltage_L1__32_7_0_erco;
    Currency voltage_L2__52_7_0;
    ShortText<10> voltage_L2__52_7_0_unit;
    std::string voltage_L2__52_7_0_erco;
    Currency voltage_L3__72_7_0;
    ShortText<10> voltage_L3__72_7_0_unit;
    std::string voltage_L3__72_7_0_erco;

    // --- Message group
    std::int32_t ID_messages_last = 0;
    std::string text_message__96_13_0;
    std::string text_message__96_13_0_erco;
    std::string consumer_message__96_13_1;
    std::string consumer_message__96_13_1_erco;

    // --- Meter static group
    std::int32_t ID_meter_static_data_last = 0;
    std::string header_info;
    std::string version_P1_output__0_2_8;
    std::string version_P1_output__0_2_8_erco;
    std::string version_information__96_1_4;
    std::string version_information__96_1_4_erco;
    std::string equipment_ID__96_1_1;
    std::string equipment_ID__96_1_1_erco;
    std::string logical_name_ID__42_0_0;
    std::string logical_name_ID__42_0_0_erco;

    // --- M-Bus channel groups (mBusN_gas_last is kept)
    TELVANE_MBUS_CHANNEL_GROUP(1)
    TELVANE_MBUS_CHANNEL_GROUP(2)
    TELVANE_MBUS_CHANNEL_GROUP(3)
    TELVANE_MBUS_CHANNEL_GROUP(4)

    // --- Power-failure log group
    std::int32_t ID_ele_failure_log_last = 0;
    std::int32_t event_count = -1;
    TDateTime timestamp_0 = 0;
    Currency value_0;
    TDateTime timestamp_1 = 0;
    Currency value_1;
    TDateTime timestamp_2 = 0;
    Currency value_2;
    TDateTime timestamp_3 = 0;
    Currency value_3;
    TDateTime timestamp_4 = 0;
    Currency value_4;
    TDateTime timestamp_5 = 0;
    Currency value_5;
    TDateTime timestamp_6 = 0;
    Currency value_6;
    TDateTime timestamp_7 = 0;
    Currency value_7;
    TDateTime timestamp_8 = 0;
    Currency value_8;
    TDateTime timestamp_9 = 0;
    Currency value_9;
    std::string full_log = "empty";

    // --- Which lines came. Bit f of fields_sent[ch] is set by a line that
    // wrote the record fields of TObisField f (of M-Bus channel ch; 0 for
    // the fields outside the channels), whatever its verdict. A field whose
    // line did not come keeps its reset value, which the meter never sent.
    // See Field_sent in telegram/obis_code_table.h.
    std::array<std::uint64_t, 5> fields_sent{};
};

#undef TELVANE_MBUS_CHANNEL_GROUP
