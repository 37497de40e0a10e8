/*
 * Reads a name=value settings file into lines that keep their raw bytes, line break and decoded
 * text, so that Save writes unchanged lines back byte for byte. Load takes the encoding from a
 * byte-order mark (no mark means Latin-1), splits lines per code unit and keeps any trailing half
 * unit in m_tail. Value, Set_value and Remove find lines by case-insensitive name, and the typed
 * getters and setters at the end map the program's settings onto them.
 */
#include "app/telvane/settings_file.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include "app/telvane/atomic_file.h"
#include "common/numbers.h"
#include "protocol/protocol_catalogue.h"

namespace {

constexpr unsigned char kBom_utf8[] = {0xEF, 0xBB, 0xBF};
constexpr unsigned char kBom_utf16le[] = {0xFF, 0xFE};
constexpr unsigned char kBom_utf16be[] = {0xFE, 0xFF};

// Returns false for data shorter than the prefix, so a one-byte file never matches a two-byte
// mark.
bool Starts_with(const QByteArray& data, const unsigned char* prefix, qsizetype n) {
    if (data.size() < n) return false;
    for (qsizetype i = 0; i < n; ++i)
        if (static_cast<unsigned char>(data[i]) != prefix[i]) return false;
    return true;
}

QByteArray Bom_of(TSettingsEncoding e) {
    auto bytes = [](const unsigned char* p, qsizetype n) {
        return QByteArray(reinterpret_cast<const char*>(p), n);
    };
    switch (e) {
        case TSettingsEncoding::Utf8_bom:
            return bytes(kBom_utf8, sizeof kBom_utf8);
        case TSettingsEncoding::Utf16le_bom:
            return bytes(kBom_utf16le, sizeof kBom_utf16le);
        case TSettingsEncoding::Utf16be_bom:
            return bytes(kBom_utf16be, sizeof kBom_utf16be);
        case TSettingsEncoding::Latin1:
            break;
    }
    return {};
}

// Bytes per code unit: line breaks are found per unit, so a UTF-16 "\n" is
// never mistaken for half of another character.
int Unit_size(TSettingsEncoding e) {
    return e == TSettingsEncoding::Utf16le_bom || e == TSettingsEncoding::Utf16be_bom ? 2 : 1;
}

// pos must leave room for a whole unit; the callers check pos + unit <= size first.
char16_t Unit_at(const QByteArray& data, qsizetype pos, TSettingsEncoding e) {
    const auto b = [&](qsizetype i) { return static_cast<unsigned char>(data[i]); };
    switch (e) {
        case TSettingsEncoding::Utf16le_bom:
            // For example, LF is the bytes 0A 00 in little-endian and 00 0A in big-endian, and
            // both give 0x000A.
            return static_cast<char16_t>(b(pos) | (b(pos + 1) << 8));
        case TSettingsEncoding::Utf16be_bom:
            return static_cast<char16_t>((b(pos) << 8) | b(pos + 1));
        default:
            return b(pos);
    }
}

// Stateless decoders carry nothing between calls, so each line is decoded on its own.
QString Decode(const QByteArray& raw, TSettingsEncoding e) {
    switch (e) {
        case TSettingsEncoding::Latin1:
            return QString::fromLatin1(raw);
        case TSettingsEncoding::Utf8_bom:
            return QString::fromUtf8(raw);
        case TSettingsEncoding::Utf16le_bom: {
            QStringDecoder d(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
            return d.decode(raw);
        }
        case TSettingsEncoding::Utf16be_bom: {
            QStringDecoder d(QStringConverter::Utf16BE, QStringConverter::Flag::Stateless);
            return d.decode(raw);
        }
    }
    return {};
}

QByteArray Encode(const QString& text, TSettingsEncoding e) {
    switch (e) {
        case TSettingsEncoding::Latin1:
            // Characters that Latin-1 cannot hold do not survive toLatin1 unchanged.
            return text.toLatin1();
        case TSettingsEncoding::Utf8_bom:
            return text.toUtf8();
        case TSettingsEncoding::Utf16le_bom: {
            QStringEncoder enc(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
            return enc.encode(text);
        }
        case TSettingsEncoding::Utf16be_bom: {
            QStringEncoder enc(QStringConverter::Utf16BE, QStringConverter::Flag::Stateless);
            return enc.encode(text);
        }
    }
    return {};
}

}  // namespace

bool TSettingsFile::Load(const QString& path, QString* error) {
    // Everything is reset, so a missing file leaves no lines, Latin-1 encoding and m_existed
    // false.
    m_lines.clear();
    m_tail.clear();
    m_encoding = TSettingsEncoding::Latin1;
    m_existed = false;

    QByteArray data;
    switch (Read_regular_file(path, &data, error)) {
        case TFileRead::Missing:
            // A missing file is not an error; the caller simply starts with no lines.
            return true;
        case TFileRead::Failed:
            return false;
        case TFileRead::Read:
            break;
    }
    m_existed = true;

    qsizetype pos = 0;
    // The mark is skipped rather than decoded, and Bom_of puts it back at Save.
    if (Starts_with(data, kBom_utf8, sizeof kBom_utf8)) {
        m_encoding = TSettingsEncoding::Utf8_bom;
        pos = sizeof kBom_utf8;
    } else if (Starts_with(data, kBom_utf16le, sizeof kBom_utf16le)) {
        m_encoding = TSettingsEncoding::Utf16le_bom;
        pos = sizeof kBom_utf16le;
    } else if (Starts_with(data, kBom_utf16be, sizeof kBom_utf16be)) {
        m_encoding = TSettingsEncoding::Utf16be_bom;
        pos = sizeof kBom_utf16be;
    }

    // Lines end at CR LF, CR or LF; each keeps the line break it was read
    // with. A line break at the very end does not start another line.
    const int unit = Unit_size(m_encoding);
    qsizetype start = pos;
    auto add_line = [&](qsizetype end, qsizetype next) {
        TLine line;
        line.Raw = data.mid(start, end - start);
        line.Break = data.mid(end, next - end);
        line.Text = Decode(line.Raw, m_encoding);
        m_lines.push_back(std::move(line));
        start = next;
    };
    // Scanning stops when less than one unit remains; for example, a 9-byte UTF-16 file (the mark
    // plus seven bytes) scans the units at 2, 4 and 6 and stops at 8.
    while (pos + unit <= data.size()) {
        const char16_t c = Unit_at(data, pos, m_encoding);
        if (c != u'\r' && c != u'\n') {
            pos += unit;
            continue;
        }
        const qsizetype end = pos;
        pos += unit;
        // CR followed by LF is one break, and a lone CR or LF is one as well, so "a\r\rb" gives
        // "a", an empty line and "b".
        if (c == u'\r' && pos + unit <= data.size() && Unit_at(data, pos, m_encoding) == u'\n')
            pos += unit;
        add_line(end, pos);
    }
    // Text after the last break becomes a final line with an empty Break; when nothing follows the
    // break, no line is added.
    if (start < pos) add_line(pos, pos);
    // The odd last byte of a UTF-16 file is half a character: it belongs to
    // no line and is written back last, as it was.
    m_tail = data.mid(pos);
    return true;
}

QString TSettingsFile::Name_of(const QString& line) {
    // Only the first '=' splits name from value, and a line without '=' gets a null name that
    // never matches.
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.left(eq);
}

std::vector<TSettingsFile::TLine>::const_iterator TSettingsFile::Find(const QString& name) const {
    // An empty name matches nothing, not even a line "=x" whose name is empty.
    if (name.isEmpty()) return m_lines.end();
    for (auto it = m_lines.begin(); it != m_lines.end(); ++it) {
        const QString n = Name_of(it->Text);
        // The first matching line wins, so later duplicates are seen by neither Value nor
        // Set_value.
        if (!n.isNull() && n.compare(name, Qt::CaseInsensitive) == 0) return it;
    }
    return m_lines.end();
}

std::optional<QString> TSettingsFile::Value(const QString& name) const {
    const auto it = Find(name);
    if (it == m_lines.end()) return std::nullopt;
    // Everything after the first '=' is the value, untrimmed; "a=b=c" gives "b=c".
    return it->Text.mid(it->Text.indexOf(u'=') + 1);
}

void TSettingsFile::Set_value(const QString& name, const QString& value) {
    QString v = value;
    // Line breaks are stripped, so a value can never split its line in two.
    v.remove(u'\r');
    v.remove(u'\n');
    const auto found = Find(name);
    if (found == m_lines.end()) {
        TLine line;
        line.Text = name + u'=' + v;
        // A new line goes at the end with CR LF in the file's encoding, and its name keeps the
        // case it was given.
        line.Break = Encode(QStringLiteral("\r\n"), m_encoding);
        line.Changed = true;
        m_lines.push_back(std::move(line));
        return;
    }
    auto& line = m_lines[static_cast<std::size_t>(found - m_lines.begin())];
    // The stored name keeps its original case, so setting "NAME" on the line "Name=1" writes
    // "Name=" and the new value.
    const QString text = Name_of(line.Text) + u'=' + v;
    if (text == line.Text) return;  // unchanged: its bytes stay as read
    line.Text = text;
    // A changed line is encoded from Text at Save, and its Raw bytes are no longer used.
    line.Changed = true;
}

void TSettingsFile::Remove(const QString& name) {
    if (name.isEmpty()) return;
    // Unlike Find, this removes every line with that name, duplicates included.
    std::erase_if(m_lines, [&](const TLine& line) {
        const QString n = Name_of(line.Text);
        return !n.isNull() && n.compare(name, Qt::CaseInsensitive) == 0;
    });
}

bool TSettingsFile::Save(const QString& path, QString* error) const {
    // The mark read at Load is written again, and a Latin-1 file gets none.
    QByteArray data = Bom_of(m_encoding);
    const QByteArray line_break = Encode(QStringLiteral("\r\n"), m_encoding);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const TLine& line = m_lines[i];
        // Unchanged lines are written from Raw, so a line whose bytes would not survive decoding
        // and re-encoding still keeps them.
        data += line.Changed ? Encode(line.Text, m_encoding) : line.Raw;
        // A last line without a line break gets one only when a line was
        // added after it.
        data += line.Break.isEmpty() && i + 1 < m_lines.size() ? line_break : line.Break;
    }
    // m_tail goes last, after all lines, including any that were added.
    data += m_tail;
    return Write_file_atomically(path, data, error);
}

QStringList TSettingsFile::Lines() const {
    QStringList out;
    out.reserve(static_cast<qsizetype>(m_lines.size()));
    for (const auto& line : m_lines) out << line.Text;
    return out;
}

// --- The program's settings ----------------------------------------------------

bool TSettingsFile::Start_maximized() const {
    // A missing file means not maximized; in an existing file, a missing setting or any value but
    // "0" means maximized.
    if (!m_existed) return false;
    return Value(QString::fromLatin1(kSetting_Start_maximized)).value_or(QString()) !=
           QStringLiteral("0");
}

std::int32_t TSettingsFile::Last_used_protocol_number() const {
    const QByteArray text = Value(QString::fromLatin1(kSetting_Last_used_protocol_number))
                                .value_or(QString())
                                .toLatin1();
    // Any number outside 0 to kCountryCount - 1 falls back to 0.
    const std::int32_t n = StrToInt(std::string_view(text.constData(), text.size()));
    return n >= 0 && n < kCountryCount ? n : 0;
}

void TSettingsFile::Set_last_used_protocol_number(std::int32_t number) {
    Set_value(QString::fromLatin1(kSetting_Last_used_protocol_number), QString::number(number));
}

bool TSettingsFile::Remember_user_keys() const {
    const QByteArray text =
        Value(QString::fromLatin1(kSetting_Remember_user_keys)).value_or(QString()).toLatin1();
    // The text is parsed as a number first and then mapped to a bool by Int_to_Bool.
    return Int_to_Bool(StrToInt(std::string_view(text.constData(), text.size())));
}

void TSettingsFile::Set_remember_user_keys(bool remember) {
    Set_value(QString::fromLatin1(kSetting_Remember_user_keys),
              remember ? QStringLiteral("1") : QStringLiteral("0"));
}

QString TSettingsFile::Update_URL() const {
    // Blanks around the address are trimmed.
    return Value(QString::fromLatin1(kSetting_Update_URL)).value_or(QString()).trimmed();
}

std::optional<TWindowPlace> TSettingsFile::Window_place() const {
    const auto number = [this](const char* name) -> std::optional<int> {
        const std::optional<QString> v = Value(QString::fromLatin1(name));
        if (!v) return std::nullopt;
        bool ok = false;
        // Blanks around the number are allowed, but any other text makes the whole place invalid.
        const int n = v->trimmed().toInt(&ok);
        if (!ok) return std::nullopt;
        return n;
    };
    const auto left = number(kSetting_Window_left);
    const auto top = number(kSetting_Window_top);
    const auto width = number(kSetting_Window_width);
    const auto height = number(kSetting_Window_height);
    const auto maximized = number(kSetting_Window_maximized);
    // All five settings must parse, and width and height must be positive; for example, width=0
    // gives nullopt.
    if (!left || !top || !width || !height || !maximized || *width <= 0 || *height <= 0)
        return std::nullopt;
    // Only the value 1 counts as maximized; 2 or -1 mean not maximized.
    return TWindowPlace{*left, *top, *width, *height, *maximized == 1};
}

void TSettingsFile::Set_window_place(const TWindowPlace& place) {
    // Each of the five values goes through Set_value, so those that did not change keep their
    // bytes in the file.
    Set_value(QString::fromLatin1(kSetting_Window_left), QString::number(place.left));
    Set_value(QString::fromLatin1(kSetting_Window_top), QString::number(place.top));
    Set_value(QString::fromLatin1(kSetting_Window_width), QString::number(place.width));
    Set_value(QString::fromLatin1(kSetting_Window_height), QString::number(place.height));
    Set_value(QString::fromLatin1(kSetting_Window_maximized),
              QString::number(place.maximized ? 1 : 0));
}
