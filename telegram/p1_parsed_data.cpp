#include "telegram/p1_parsed_data.h"

namespace {

// Puts a field back to its reset value. Texts are cleared in place: the
// check resets the record for every telegram, and that costs a fraction of
// building, moving and destroying a whole new record.
template <class T>
void Reset(T& field, const T& value) {
    field = value;
}
void Reset(std::string& field, std::string_view value) {
    if (value.empty()) {
        field.clear();
    } else {
        field.assign(value.data(), value.size());
    }
}
template <std::size_t N>
void Reset(ShortText<N>& field, std::string_view value) {
    if (value.empty()) {
        field.clear();
    } else {
        field.assign(value);
    }
}

}  // namespace

void TP1_parsed_data::init() {
#define TELVANE_FIELD(type, name, reset, line, role, life, json) \
    if constexpr (TFieldLife::life == TFieldLife::Reset) Reset(name, reset);
#include "telegram/record_fields.def"
}

TMbusChannelFields TP1_parsed_data::mbus_channel(int n) {
#define TELVANE_FIELD(type, name, reset, line, role, life, json)
#define TELVANE_MBUS_FIELD(n, type, part, reset, line, role, life, json) mBus##n##_##part,
    switch (n) {
        case 1:
            return {TELVANE_MBUS_CHANNEL_FIELDS(1)};
        case 2:
            return {TELVANE_MBUS_CHANNEL_FIELDS(2)};
        case 3:
            return {TELVANE_MBUS_CHANNEL_FIELDS(3)};
        default:
            return {TELVANE_MBUS_CHANNEL_FIELDS(4)};
    }
#undef TELVANE_FIELD
#undef TELVANE_MBUS_FIELD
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
