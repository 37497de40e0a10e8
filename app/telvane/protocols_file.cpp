/*
 * Holds the table of last chosen versions per country and converts it to and from its fixed-size
 * file. Load fills m_table by decoding the file or creating it, Remember_version edits the table,
 * and Save writes it through Encode. Record and Restore read it with guards, so an out-of-range
 * index or hand-edited bytes still give a usable choice.
 */
#include "app/telvane/protocols_file.h"

#include "app/telvane/atomic_file.h"

QByteArray TProtocolsFile::Encode(const TProtocols_table& table) {
    QByteArray data(kProtocols_file_size, '\0');
    for (std::size_t i = 0; i < table.size(); ++i) {
        char* r = data.data() + static_cast<qsizetype>(i) * kProtocol_record_size;
        const auto& rec = table[i];
        r[0] = static_cast<char>(rec.CC);
        for (std::size_t k = 0; k < rec.Padding.size(); ++k)
            r[1 + k] = static_cast<char>(rec.Padding[k]);
        const auto v = static_cast<std::uint32_t>(rec.VER);
        // VER is stored little-endian; for example, 2 becomes the bytes 02 00 00 00 at offsets 4
        // to 7 of its record.
        for (int k = 0; k < 4; ++k) r[4 + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
    }
    return data;
}

TProtocols_table TProtocolsFile::Decode(const QByteArray& data) {
    TProtocols_table table = Default_protocols_table();
    const auto byte = [&](qsizetype i) { return static_cast<std::uint8_t>(data[i]); };
    for (std::size_t i = 0; i < table.size(); ++i) {
        const qsizetype at = static_cast<qsizetype>(i) * kProtocol_record_size;
        // For example, 20 bytes give records 0 and 1; record 2 starts at 16 but needs 24 bytes, so
        // it and every later record stay default.
        if (at + kProtocol_record_size > data.size()) break;  // a part record counts as missing
        auto& rec = table[i];
        rec.CC = static_cast<cc_country_type>(byte(at));
        for (std::size_t k = 0; k < rec.Padding.size(); ++k)
            rec.Padding[k] = byte(at + 1 + static_cast<qsizetype>(k));
        std::uint32_t v = 0;
        // The bytes are reassembled little-endian, and the cast back to int32 restores negative
        // values that Encode wrote.
        for (int k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(byte(at + 4 + k)) << (8 * k);
        rec.VER = static_cast<std::int32_t>(v);
    }
    return table;
}

bool TProtocolsFile::Load(const QString& path, QString* error) {
    // The table and flags are reset first, so a failed read leaves the default table rather than
    // an earlier file's state.
    m_table = Default_protocols_table();
    m_created = false;
    m_unreadable = false;
    QByteArray data;
    switch (Read_regular_file(path, &data, error, kProtocols_file_size)) {
        case TFileRead::Read:
            m_table = Decode(data);
            return true;
        case TFileRead::Failed:
            m_unreadable = true;
            return false;
        case TFileRead::Missing:
            break;
    }
    // A missing file is written from the default table just set, and m_created is set only once
    // that write has succeeded.
    if (!Save(path, error)) return false;
    m_created = true;
    return true;
}

bool TProtocolsFile::Save(const QString& path, QString* error) const {
    return Write_file_atomically(path, Encode(m_table), error);
}

const protocol_version_type& TProtocolsFile::Record(std::int32_t index) const {
    if (index < 0 || index >= static_cast<std::int32_t>(m_table.size())) index = 0;
    return m_table[static_cast<std::size_t>(index)];
}

TProtocol_restore TProtocolsFile::Restore(std::int32_t index) const {
    const auto& rec = Record(index);
    TProtocol_restore r;
    // A stored code out of range falls back to the index when the index names a country, else to
    // NL; for example, index 12 with code 200 gives NL.
    r.CC = rec.CC < kCountryCount                ? rec.CC
           : index >= 0 && index < kCountryCount ? static_cast<cc_country_type>(index)
                                                 : NL;
    // The bound comes from r.CC after the country fallback, so the version is checked against the
    // country actually restored.
    r.VER = rec.VER >= 0 && rec.VER < Utils_country_version_count(r.CC) ? rec.VER : 0;
    r.Mode = Utils_convert_CC_VER_to_parsing_mode(r.CC, r.VER);
    return r;
}

void TProtocolsFile::Remember_version(cc_country_type CC, std::int32_t VER) {
    // The slot comes from Utils_convert_CC_to_protocol_index, so CC must be a country that
    // converts to an index inside the table.
    auto& rec = m_table[static_cast<std::size_t>(Utils_convert_CC_to_protocol_index(CC))];
    rec.CC = CC;
    rec.VER = VER;
}

std::int32_t TProtocolsFile::Parsing_mode(std::int32_t index) const {
    const auto& rec = Record(index);
    // The stored code and version are used raw, without Restore's fallbacks.
    return Utils_convert_CC_VER_to_parsing_mode(rec.CC, rec.VER);
}

std::string_view TProtocolsFile::Mode_name(const TDB_protocols& DB_protocols, std::int32_t mode) {
    // A mode outside the name table yields an empty view.
    if (mode < 0 || mode >= static_cast<std::int32_t>(DB_protocols.size())) return {};
    return DB_protocols[static_cast<std::size_t>(mode)].DSMR_mode_name;
}
