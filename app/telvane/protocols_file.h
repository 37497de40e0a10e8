// The protocol-choice file "protocols.bin": the version last chosen for each
// country, so that choosing a country again brings back its version.
//
// 21 records of 8 bytes, no header, little-endian: byte 0 the country code,
// bytes 1 to 3 padding (zero in a new file, otherwise written back as read),
// bytes 4 to 7 the signed 32-bit version index within that country's list.
// Record i belongs to the country with code i; records 7 to 20 are unused.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <string_view>

#include "protocol/protocol_catalogue.h"

inline constexpr char kProtocols_file_name[] = "protocols.bin";

struct protocol_version_type {
    cc_country_type CC = NL;
    std::array<std::uint8_t, 3> Padding{};
    std::int32_t VER = 0;

    friend bool operator==(const protocol_version_type&, const protocol_version_type&) = default;
};

inline constexpr std::size_t kProtocols_table_size = 21;
inline constexpr qsizetype kProtocol_record_size = 8;
inline constexpr qsizetype kProtocols_file_size =
    kProtocol_record_size * static_cast<qsizetype>(kProtocols_table_size);

using TProtocols_table = std::array<protocol_version_type, kProtocols_table_size>;

// The content of a new file: NL and BE on their third version (DSMR 5.0.2 and
// e-MUCS 1.5), the other countries on their first, unused records (0, 0).
constexpr TProtocols_table Default_protocols_table() {
    TProtocols_table t{};
    for (std::int32_t i = 0; i < kCountryCount; ++i)
        t[static_cast<std::size_t>(i)].CC = static_cast<cc_country_type>(i);
    t[NL].VER = 2;
    t[BE].VER = 2;
    return t;
}

static_assert(Default_protocols_table()[NL].VER < Utils_country_version_count(NL));
static_assert(Default_protocols_table()[BE].VER < Utils_country_version_count(BE));

// A country, version and parsing mode restored from the table.
struct TProtocol_restore {
    cc_country_type CC = NL;
    std::int32_t VER = 0;
    std::int32_t Mode = NL_DSMR407;
};

class TProtocolsFile {
  public:
    // Reads the file into the table. A missing file is created with the
    // default content. Only the first 21 records are read; records a shorter
    // file lacks keep the default content. Only a regular file is opened. On
    // failure (the file cannot be created, or something of its name exists
    // that cannot be read as a file) the table holds the default content,
    // *error says what went wrong and the result is false.
    bool Load(const QString& path, QString* error);

    // Writes exactly 21 records, replacing the file only with a complete new
    // one (a temporary file in the same folder takes its place).
    bool Save(const QString& path, QString* error) const;

    // The file was missing at Load and has been created.
    bool Created() const { return m_created; }
    // Something of the file's name existed at Load but could not be read:
    // saving the table would write over choices that were never read.
    bool Unreadable() const { return m_unreadable; }

    const TProtocols_table& Table() const { return m_table; }
    TProtocols_table& Table() { return m_table; }

    // The record of a country list index, as the file holds it (index
    // outside 0 to 20: record 0).
    const protocol_version_type& Record(std::int32_t index) const;

    // The country and version of a country list index, ready for the lists:
    // a code byte outside 0 to 6 (a hand-edited file) gives the country of
    // the index, a version index outside that country's list gives 0.
    TProtocol_restore Restore(std::int32_t index) const;

    // A version was chosen: the record of that country takes the code and the
    // version index; its padding bytes stay as they are.
    void Remember_version(cc_country_type CC, std::int32_t VER);

    // The parsing mode of a record and its name in the mode-name table.
    std::int32_t Parsing_mode(std::int32_t index) const;
    static std::string_view Mode_name(const TDB_protocols& DB_protocols, std::int32_t mode);

    // The file's bytes for a table, and the table of a file's bytes (records
    // beyond the data keep the default content).
    static QByteArray Encode(const TProtocols_table& table);
    static TProtocols_table Decode(const QByteArray& data);

  private:
    TProtocols_table m_table = Default_protocols_table();
    bool m_created = false;
    bool m_unreadable = false;
};
