// The rows of the OBIS reference table by name. A row is one kind of
// telegram line; its number is the row of the requirement matrix, the row a
// rule of the code table reports a line on and the number shown in the
// results grid's last column. The numbers never change: grids and outputs
// show them.
#pragma once

#include <cstdint>

// The four rows of an M-Bus channel set (Ch1 to Ch4) follow each other, so
// a code of channel n reports on the channel 1 row + n - 1.
enum TObisRow : std::int32_t {
    kRowNotApplicable = 0,
    kRowHeader = 1,
    kRowVersionDsmr = 2,   // 1-3:0.2.8
    kRowVersionEmucs = 3,  // 0-0:96.1.4
    kRowTimeStamp = 4,
    kRowEquipmentId = 5,
    kRowToClientT1 = 6,  // 1-0:1.8.1, kWh
    kRowToClientT2 = 7,
    kRowByClientT1 = 8,  // 1-0:2.8.1, kWh
    kRowByClientT2 = 9,
    kRowTariff = 10,         // 1 is the low tariff
    kRowTariffBelgian = 11,  // 2 is the low tariff
    kRowPowerPlus = 12,      // 1-0:1.7.0, kW
    kRowPowerMinus = 13,
    kRowFailuresAny = 14,
    kRowLongFailures = 15,
    kRowFailureLog = 16,
    kRowSagsL1 = 17,
    kRowSagsL2 = 18,
    kRowSagsL3 = 19,
    kRowSwellsL1 = 20,
    kRowSwellsL2 = 21,
    kRowSwellsL3 = 22,
    kRowTextMessage = 23,
    kRowVoltageL1 = 24,
    kRowVoltageL2 = 25,
    kRowVoltageL3 = 26,
    kRowCurrentL1 = 27,  // whole amperes
    kRowCurrentL2 = 28,
    kRowCurrentL3 = 29,
    kRowActivePlusL1 = 30,  // kW
    kRowActivePlusL2 = 31,
    kRowActivePlusL3 = 32,
    kRowActiveMinusL1 = 33,
    kRowActiveMinusL2 = 34,
    kRowActiveMinusL3 = 35,
    kRowConsumerMessage = 36,
    kRowBreakerState = 37,
    kRowLimiterThreshold = 38,
    kRowFuseThreshold = 39,
    kRowUnused40 = 40,
    kRowUnused41 = 41,
    kRowValveCh1 = 42,
    kRowValveCh2 = 43,
    kRowValveCh3 = 44,
    kRowValveCh4 = 45,
    kRowLogicalName = 46,
    // The Luxmetering row set (rows 47 to 83, and 96 to 99 and 120 to 123).
    kRowLuxEnergyPPlus = 47,  // 1-0:1.8.0, kWh
    kRowLuxEnergyPMinus = 48,
    kRowLuxEnergyQPlus = 49,  // 1-0:3.8.0, kvarh
    kRowLuxEnergyQMinus = 50,
    kRowLuxReactiveQPlus = 51,  // 1-0:3.7.0, kvar
    kRowLuxReactiveQMinus = 52,
    kRowLuxActiveThreshold = 53,  // kVA
    kRowLuxBreakerControl = 54,
    kRowLuxLongMessage = 55,
    kRowLuxLongMessageCh1 = 56,
    kRowLuxLongMessageCh2 = 57,
    kRowLuxLongMessageCh3 = 58,
    kRowLuxLongMessageCh4 = 59,
    kRowLuxPowerPlus = 60,  // 1-0:1.7.0, kW
    kRowLuxPowerMinus = 61,
    // Luxmetering v1 sends these without a unit.
    kRowLux1ActiveThreshold = 62,
    kRowLux1ReactiveQPlus = 63,
    kRowLux1ReactiveQMinus = 64,
    kRowLuxApparentPlus = 65,  // kVA
    kRowLuxApparentMinus = 66,
    kRowLuxCurrentThreshold = 67,  // 1-1:31.4.0, two values
    kRowSwitchPosition = 68,       // 0-0:96.3.10 in DSMR 4.0.7 and e-MUCS
    kRowLuxRelay1 = 69,
    kRowLuxRelay2 = 70,
    kRowUnused71 = 71,
    kRowLux1ActivePlusL1 = 72,  // without a unit
    kRowLux1ActivePlusL2 = 73,
    kRowLux1ActivePlusL3 = 74,
    kRowLux1ActiveMinusL1 = 75,
    kRowLux1ActiveMinusL2 = 76,
    kRowLux1ActiveMinusL3 = 77,
    kRowLuxReactivePlusL1 = 78,  // kvar
    kRowLuxReactivePlusL2 = 79,
    kRowLuxReactivePlusL3 = 80,
    kRowLuxReactiveMinusL1 = 81,
    kRowLuxReactiveMinusL2 = 82,
    kRowLuxReactiveMinusL3 = 83,
    // M-Bus channels.
    kRowDeviceTypeCh1 = 84,
    kRowDeviceTypeCh2 = 85,
    kRowDeviceTypeCh3 = 86,
    kRowDeviceTypeCh4 = 87,
    kRowEquipmentIdCh1 = 88,
    kRowEquipmentIdCh2 = 89,
    kRowEquipmentIdCh3 = 90,
    kRowEquipmentIdCh4 = 91,
    kRowDeviceId1Ch1 = 92,  // e-MUCS
    kRowDeviceId1Ch2 = 93,
    kRowDeviceId1Ch3 = 94,
    kRowDeviceId1Ch4 = 95,
    kRowLuxEquipmentIdCh1 = 96,
    kRowLuxEquipmentIdCh2 = 97,
    kRowLuxEquipmentIdCh3 = 98,
    kRowLuxEquipmentIdCh4 = 99,
    kRowDeviceId2Ch1 = 100,  // e-MUCS
    kRowDeviceId2Ch2 = 101,
    kRowDeviceId2Ch3 = 102,
    kRowDeviceId2Ch4 = 103,
    kRowGasCh1 = 104,  // temperature converted
    kRowGasCh2 = 105,
    kRowGasCh3 = 106,
    kRowGasCh4 = 107,
    kRowGasNotCorrectedCh1 = 108,
    kRowGasNotCorrectedCh2 = 109,
    kRowGasNotCorrectedCh3 = 110,
    kRowGasNotCorrectedCh4 = 111,
    kRowHeatCh1 = 112,
    kRowHeatCh2 = 113,
    kRowHeatCh3 = 114,
    kRowHeatCh4 = 115,
    kRowWaterCh1 = 116,
    kRowWaterCh2 = 117,
    kRowWaterCh3 = 118,
    kRowWaterCh4 = 119,
    kRowLuxGasCh1 = 120,
    kRowLuxGasCh2 = 121,
    kRowLuxGasCh3 = 122,
    kRowLuxGasCh4 = 123,
    // The integer Wh / W / varh / var registers of the Austrian meters.
    kRowWhPPlus = 124,
    kRowWhPPlusT1 = 125,
    kRowWhPPlusT2 = 126,
    kRowWhPMinus = 127,
    kRowWhPMinusT1 = 128,
    kRowWhPMinusT2 = 129,
    kRowWPowerPlus = 130,
    kRowWPowerMinus = 131,
    kRowVarhQPlus = 132,
    kRowVarhQMinus = 133,
    kRowVarhQPlusT1 = 134,
    kRowVarhQPlusT2 = 135,
    kRowVarhQMinusT1 = 136,
    kRowVarhQMinusT2 = 137,
    kRowVarReactiveQPlus = 138,
    kRowVarReactiveQMinus = 139,
    // e-MUCS 1.4 and 1.5: the currents with two decimals.
    kRowCurrentCentiL1 = 140,
    kRowCurrentCentiL2 = 141,
    kRowCurrentCentiL3 = 142,
    // e-MUCS 1.7.1: the capacity tariff.
    kRowDemandAverage = 143,  // 1-0:1.4.0, kW
    kRowMonthPeak = 144,      // 1-0:1.6.0, time stamp and kW
    kRowPeakHistory = 145,    // 0-0:98.1.0, the last 13 months' peaks
    kRowUnused146 = 146,
    kRowUnused147 = 147,
    kRowUnused148 = 148,
    kRowUnspecified = 149,  // a line of no known code
    kRowCrc = 150,
};

// Highest row number.
inline constexpr std::int32_t Max_OBIS_elements = kRowCrc;
inline constexpr std::int32_t kObisRows = Max_OBIS_elements + 1;
