#include "telegram/p1_parsed_data.h"

#include "common/helpers.h"

// The Init values: the in-class initialisers, except for the time stamps and
// voltages set here.
TP1_parsed_data TP1_parsed_data::Make_blank() {
    TP1_parsed_data blank{Uninitialised{}};
    const TDateTime missing = DefaultTimeStamp();
    blank.P1_time_stamp = missing;
    blank.voltage_L1__32_7_0 = Currency::FromInt(-1);
    blank.voltage_L2__52_7_0 = Currency::FromInt(-1);
    blank.voltage_L3__72_7_0 = Currency::FromInt(-1);
    for (int n = 1; n <= 4; ++n) {
        const TMbusChannelFields ch = blank.mbus_channel(n);
        ch.temp_corr_timestamp__24_2_1 = ch.not_temp_corr_timestamp__24_2_3 = missing;
    }
    for (TDateTime* t :
         {&blank.timestamp_0, &blank.timestamp_1, &blank.timestamp_2, &blank.timestamp_3,
          &blank.timestamp_4, &blank.timestamp_5, &blank.timestamp_6, &blank.timestamp_7,
          &blank.timestamp_8, &blank.timestamp_9}) {
        *t = missing;
    }
    return blank;
}

void TP1_parsed_data::init() {
    // Kept across telegrams: P1_server_stamp, time_diff_P1, max_power,
    // min_power and the four mBusN_gas_last values.
    const TDateTime server_stamp = P1_server_stamp;
    const std::int32_t time_diff = time_diff_P1;
    const Currency max_p = max_power;
    const Currency min_p = min_power;
    const Currency gas1 = mBus1_gas_last, gas2 = mBus2_gas_last, gas3 = mBus3_gas_last,
                   gas4 = mBus4_gas_last;

    // Copied from one blank record made once: the check resets the record for
    // every telegram, and a copy into the texts' own storage is much cheaper
    // than building, moving and destroying a whole new record each time.
    static const TP1_parsed_data blank = Make_blank();
    *this = blank;

    P1_server_stamp = server_stamp;
    time_diff_P1 = time_diff;
    max_power = max_p;
    min_power = min_p;
    mBus1_gas_last = gas1;
    mBus2_gas_last = gas2;
    mBus3_gas_last = gas3;
    mBus4_gas_last = gas4;
}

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
