#include "telegram/p1_parsed_data.h"

#include "common/helpers.h"

// Every field to its Init value, field by field in the order of the header.
// The check resets the record for every telegram, and clearing the texts in
// place costs a fraction of building, moving and destroying a whole new
// record. A field added to the header needs its line here too; the record's
// tests compare init with a new record.
#define TELVANE_MBUS_CHANNEL_RESET(n)                       \
    ID_mBus##n##_static_data_last = 0;                      \
    mBus##n##_Equipment_ID__96_1_0.clear();                 \
    mBus##n##_Equipment_ID__96_1_0_erco.clear();            \
    mBus##n##_device_ID2__96_1_1.clear();                   \
    mBus##n##_device_ID2__96_1_1_erco.clear();              \
    mBus##n##_device_type__24_1_0 = -1;                     \
    mBus##n##_device_type__24_1_0_erco.clear();             \
    ID_mBus##n##_registers_last = 0;                        \
    mBus##n##_temp_corr_timestamp__24_2_1 = missing;        \
    mBus##n##_temp_corr_timestamp__24_2_1_erco.clear();     \
    mBus##n##_temp_corr_register__24_2_1 = Currency{};      \
    mBus##n##_temp_corr_register__24_2_1_units.clear();     \
    mBus##n##_temp_corr_register__24_2_1_erco.clear();      \
    mBus##n##_not_temp_corr_timestamp__24_2_3 = missing;    \
    mBus##n##_not_temp_corr_timestamp__24_2_3_erco.clear(); \
    mBus##n##_not_temp_corr_register__24_2_3 = Currency{};  \
    mBus##n##_not_temp_corr_register__24_2_3_units.clear(); \
    mBus##n##_not_temp_corr_register__24_2_3_erco.clear();  \
    mBus##n##_valve_state__24_4_0 = 0;                      \
    mBus##n##_valve_state__24_4_0_erco.clear();

void TP1_parsed_data::init() {
    // Kept across telegrams, so left alone: P1_server_stamp, time_diff_P1,
    // max_power, min_power and the four mBusN_gas_last values.
    static const TDateTime missing = DefaultTimeStamp();

    // --- Frame group
    ID_p1_data_last = 0;
    meter_is_polyphase = false;
    device_type_ch1 = mNONE;
    device_type_ch2 = mNONE;
    device_type_ch3 = mNONE;
    device_type_ch4 = mNONE;
    CRC_received.clear();
    CRC_calculated.clear();
    CRC_correct = 0;
    P1_header_found = false;
    P1_timestamp_found = false;
    P1_time_stamp = missing;

    // --- Electricity static group
    ID_ele_static_data_last = 0;
    breaker_state__96_3_10 = 0;
    breaker_state__96_3_10_erco.clear();
    limiter_threshold_17_0_0 = Currency{};
    limiter_threshold_17_0_0_unit.clear();
    limiter_threshold_17_0_0_erco.clear();
    fuse_supervision_31_4_0 = Currency{};
    fuse_supervision_31_4_0_unit.clear();
    fuse_supervision_31_4_0_erco.clear();

    // --- Power failure group
    ID_ele_power_failures_last = 0;
    failures_any_phase__96_7_21 = 0;
    failures_any_phase__96_7_21_erco.clear();
    long_failures_any_phase__96_7_9 = 0;
    long_failures_any_phase__96_7_9_erco.clear();
    voltage_sags_L1__32_32_0 = 0;
    voltage_sags_L1__32_32_0_erco.clear();
    voltage_sags_L2__52_32_0 = 0;
    voltage_sags_L2__52_32_0_erco.clear();
    voltage_sags_L3__72_32_0 = 0;
    voltage_sags_L3__72_32_0_erco.clear();
    voltage_swells_L1__32_36_0 = 0;
    voltage_swells_L1__32_36_0_erco.clear();
    voltage_swells_L2__52_36_0 = 0;
    voltage_swells_L2__52_36_0_erco.clear();
    voltage_swells_L3__72_36_0 = 0;
    voltage_swells_L3__72_36_0_erco.clear();

    // --- Register group
    ID_ele_register_data_last = 0;
    ele_toC_t1__1_8_1 = Currency{};
    ele_toC_t1__1_8_1_erco.clear();
    ele_toC_t1__1_8_1_unit.clear();
    ele_toC_t2__1_8_2 = Currency{};
    ele_toC_t2__1_8_2_erco.clear();
    ele_toC_t2__1_8_2_unit.clear();
    ele_byC_t1__2_8_1 = Currency{};
    ele_byC_t1__2_8_1_erco.clear();
    ele_byC_t1__2_8_1_unit.clear();
    ele_byC_t2__2_8_2 = Currency{};
    ele_byC_t2__2_8_2_erco.clear();
    ele_byC_t2__2_8_2_unit.clear();
    ele_lux_Pp__1_8_0 = Currency{};
    ele_lux_Pp__1_8_0_unit.clear();
    ele_lux_Pp__1_8_0_erco.clear();
    ele_lux_Pm__2_8_0 = Currency{};
    ele_lux_Pm__2_8_0_unit.clear();
    ele_lux_Pm__2_8_0_erco.clear();
    ele_lux_Qp__3_8_0 = Currency{};
    ele_lux_Qp__3_8_0_unit.clear();
    ele_lux_Qp__3_8_0_erco.clear();
    ele_lux_Qm__4_8_0 = Currency{};
    ele_lux_Qm__4_8_0_unit.clear();
    ele_lux_Qm__4_8_0_erco.clear();
    ele_lux_Qp__3_7_0 = Currency{};
    ele_lux_Qp__3_7_0_unit.clear();
    ele_lux_Qp__3_7_0_erco.clear();
    ele_lux_Qm__4_7_0 = Currency{};
    ele_lux_Qm__4_7_0_unit.clear();
    ele_lux_Qm__4_7_0_erco.clear();
    ele_10381 = Currency{};
    ele_10381_unit.clear();
    ele_10381_erco.clear();
    ele_10382 = Currency{};
    ele_10382_unit.clear();
    ele_10382_erco.clear();
    ele_10481 = Currency{};
    ele_10481_unit.clear();
    ele_10481_erco.clear();
    ele_10482 = Currency{};
    ele_10482_unit.clear();
    ele_10482_erco.clear();
    tariff__96_14_0 = 0;
    tariff__96_14_0_erco.clear();

    // --- Instantaneous power group
    ID_ele_instant_power_last = 0;
    power_balans = Currency{};
    p_plus__1_7_0 = Currency{};
    p_plus__1_7_0_unit.clear();
    p_plus__1_7_0_erco.clear();
    p_minus__2_7_0 = Currency{};
    p_minus__2_7_0_unit.clear();
    p_minus__2_7_0_erco.clear();
    current_L1__31_7_0 = Currency{};
    current_L1__31_7_0_unit.clear();
    current_L1__31_7_0_erco.clear();
    current_L2__51_7_0 = Currency{};
    current_L2__51_7_0_unit.clear();
    current_L2__51_7_0_erco.clear();
    current_L3__71_7_0 = Currency{};
    current_L3__71_7_0_unit.clear();
    current_L3__71_7_0_erco.clear();
    active_power_plus_L1__21_7_0 = Currency{};
    active_power_plus_L1__21_7_0_unit.clear();
    active_power_plus_L1__21_7_0_erco.clear();
    active_power_plus_L2__41_7_0 = Currency{};
    active_power_plus_L2__41_7_0_unit.clear();
    active_power_plus_L2__41_7_0_erco.clear();
    active_power_plus_L3__61_7_0 = Currency{};
    active_power_plus_L3__61_7_0_unit.clear();
    active_power_plus_L3__61_7_0_erco.clear();
    active_power_minus_L1__22_7_0 = Currency{};
    active_power_minus_L1__22_7_0_unit.clear();
    active_power_minus_L1__22_7_0_erco.clear();
    active_power_minus_L2__42_7_0 = Currency{};
    active_power_minus_L2__42_7_0_unit.clear();
    active_power_minus_L2__42_7_0_erco.clear();
    active_power_minus_L3__62_7_0 = Currency{};
    active_power_minus_L3__62_7_0_unit.clear();
    active_power_minus_L3__62_7_0_erco.clear();

    // --- Voltage group (a voltage the telegram did not carry reads -1.0)
    ID_ele_voltage_last = 0;
    voltage_L1__32_7_0 = Currency::FromInt(-1);
    voltage_L1__32_7_0_unit.clear();
    voltage_L1__32_7_0_erco.clear();
    voltage_L2__52_7_0 = Currency::FromInt(-1);
    voltage_L2__52_7_0_unit.clear();
    voltage_L2__52_7_0_erco.clear();
    voltage_L3__72_7_0 = Currency::FromInt(-1);
    voltage_L3__72_7_0_unit.clear();
    voltage_L3__72_7_0_erco.clear();

    // --- Message group
    ID_messages_last = 0;
    text_message__96_13_0.clear();
    text_message__96_13_0_erco.clear();
    consumer_message__96_13_1.clear();
    consumer_message__96_13_1_erco.clear();

    // --- Meter static group
    ID_meter_static_data_last = 0;
    header_info.clear();
    version_P1_output__0_2_8.clear();
    version_P1_output__0_2_8_erco.clear();
    version_information__96_1_4.clear();
    version_information__96_1_4_erco.clear();
    equipment_ID__96_1_1.clear();
    equipment_ID__96_1_1_erco.clear();
    logical_name_ID__42_0_0.clear();
    logical_name_ID__42_0_0_erco.clear();

    // --- M-Bus channel groups (mBusN_gas_last is kept)
    TELVANE_MBUS_CHANNEL_RESET(1)
    TELVANE_MBUS_CHANNEL_RESET(2)
    TELVANE_MBUS_CHANNEL_RESET(3)
    TELVANE_MBUS_CHANNEL_RESET(4)

    // --- Power-failure log group
    ID_ele_failure_log_last = 0;
    event_count = -1;
    timestamp_0 = missing;
    value_0 = Currency{};
    timestamp_1 = missing;
    value_1 = Currency{};
    timestamp_2 = missing;
    value_2 = Currency{};
    timestamp_3 = missing;
    value_3 = Currency{};
    timestamp_4 = missing;
    value_4 = Currency{};
    timestamp_5 = missing;
    value_5 = Currency{};
    timestamp_6 = missing;
    value_6 = Currency{};
    timestamp_7 = missing;
    value_7 = Currency{};
    timestamp_8 = missing;
    value_8 = Currency{};
    timestamp_9 = missing;
    value_9 = Currency{};
    full_log.assign("empty");

    // --- Which lines came
    fields_sent.fill(0);
}

#undef TELVANE_MBUS_CHANNEL_RESET

#define TELVANE_MBUS_CHANNEL_REFS(n)                                                           \
    TMbusChannelFields {                                                                       \
        mBus##n##_Equipment_ID__96_1_0, mBus##n##_Equipment_ID__96_1_0_erco,                   \
            mBus##n##_device_ID2__96_1_1, mBus##n##_device_ID2__96_1_1_erco,                   \
            mBus##n##_device_type__24_1_0, mBus##n##_device_type__24_1_0_erco,                 \
            mBus##n##_temp_corr_timestamp__24_2_1, mBus##n##_temp_corr_timestamp__24_2_1_erco, \
            mBus##n##_temp_corr_register__24_2_1, mBus##n##_temp_corr_register__24_2_1_units,  \
            mBus##n##_temp_corr_register__24_2_1_erco, mBus##n##_gas_last,                     \
            mBus##n##_not_temp_corr_timestamp__24_2_3,                                         \
            mBus##n##_not_temp_corr_timestamp__24_2_3_erco,                                    \
            mBus##n##_not_temp_corr_register__24_2_3,                                          \
            mBus##n##_not_temp_corr_register__24_2_3_units,                                    \
            mBus##n##_not_temp_corr_register__24_2_3_erco, mBus##n##_valve_state__24_4_0,      \
            mBus##n##_valve_state__24_4_0_erco                                                 \
    }

TMbusChannelFields TP1_parsed_data::mbus_channel(int n) {
    switch (n) {
        case 1:
            return TELVANE_MBUS_CHANNEL_REFS(1);
        case 2:
            return TELVANE_MBUS_CHANNEL_REFS(2);
        case 3:
            return TELVANE_MBUS_CHANNEL_REFS(3);
        default:
            return TELVANE_MBUS_CHANNEL_REFS(4);
    }
}

Mbus_submeter_type& TP1_parsed_data::device_type_ch(int n) {
    switch (n) {
        case 1:
            return device_type_ch1;
        case 2:
            return device_type_ch2;
        case 3:
            return device_type_ch3;
        default:
            return device_type_ch4;
    }
}

Mbus_submeter_type TP1_parsed_data::device_type_ch(int n) const {
    return const_cast<TP1_parsed_data*>(this)->device_type_ch(n);
}
