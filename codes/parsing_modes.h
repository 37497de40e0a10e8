// Parsing modes, countries and encryption types: the small integers that
// every other module uses to decide how to read and judge a telegram.
#pragma once

#include <cstdint>

enum cc_country_type : std::uint8_t { NL = 0, BE = 1, LU = 2, AT = 3, SE = 4, CH = 5, IR = 6 };

enum T_encryptions : std::uint8_t {
    no_enctryption = 0,
    Luxmetering_enctryption = 1,
    Sagemcom_encryption = 2,
};

inline constexpr std::int32_t DSMR22 = 0;
inline constexpr std::int32_t NL_DSMR407 = 1;
inline constexpr std::int32_t NL_DSMR422 = 2;
inline constexpr std::int32_t NL_DSMR502 = 3;
inline constexpr std::int32_t BE_DSMR50213 = 4;
inline constexpr std::int32_t BE_DSMR50214 = 5;
inline constexpr std::int32_t BE_DSMR50215 = 6;
inline constexpr std::int32_t LU_LUX_v1 = 7;
inline constexpr std::int32_t LU_LUX_v2 = 8;
inline constexpr std::int32_t AT_Sagemcom_v1 = 9;
inline constexpr std::int32_t AT_DSMR5_v2 = 10;
inline constexpr std::int32_t SE_DSMR5_v1 = 11;
inline constexpr std::int32_t SE_DSMR5_v2 = 12;
inline constexpr std::int32_t SE_DSMR5_v3 = 13;
inline constexpr std::int32_t CH_DSMR5_v1 = 14;
inline constexpr std::int32_t IR_DSMR5_v1 = 15;
inline constexpr std::int32_t BE_DSMR50217 = 16;

