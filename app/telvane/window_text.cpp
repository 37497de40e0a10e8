/*
 * Converts between bytes and QString for the window: telegram bytes one-to-one as Latin-1, the
 * program's table bytes as Windows-1252 through the 32-entry high table, and Memo2 text back into
 * a byte telegram ended by CR LF. Grid cells pick one of the two converters by column. File text
 * is tried as UTF-8 first and falls back to the table conversion. Message HTML is flattened to
 * plain lines for Write_to_stderr.
 */
#include "app/telvane/window_text.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <array>
#include <cstdio>

#include "protocol/protocol_catalogue.h"

namespace {

// Windows-1252 0x80 to 0x9F; 0 marks the five codes the code page leaves
// undefined, which keep their Latin-1 value.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

}  // namespace

QString Text_from_tables(std::string_view text) {
    // One QChar per byte, so the string is sized up front and filled through data(); the loop
    // writes every position, so none stays uninitialized.
    QString out(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    QChar* d = out.data();
    for (const char ch : text) {
        // The cast to unsigned char matters: a signed char would turn bytes from 0x80 up negative
        // and index the table with a negative offset.
        const auto b = static_cast<unsigned char>(ch);
        char16_t u = b;
        // Only bytes 0x80 to 0x9F with a nonzero entry are mapped; any other byte, e.g. 0x41,
        // becomes the code point of the same value, U+0041.
        if (b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80] != 0) u = kCp1252High[b - 0x80];
        *d++ = QChar(u);
    }
    return out;
}

QString Text_from_telegram(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

bool Grid_column_is_telegram_text(std::int32_t column) {
    // 2 the line, 4 the OBIS code read from it, 5 the value, 6 the units.
    return column == 2 || column == 4 || column == 5 || column == 6;
}

QString Grid_cell_text(std::int32_t column, std::string_view text) {
    return Grid_column_is_telegram_text(column) ? Text_from_telegram(text) : Text_from_tables(text);
}

QString Memo_text_from_telegram(std::string_view telegram) {
    QString text = Text_from_telegram(telegram);
    // Only CR LF pairs become LF; a lone CR stays in the text.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

QByteArray Telegram_from_memo_text(const QString& text) {
    QString t = text;
    t.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    t.replace(QChar::LineSeparator, QLatin1Char('\n'));
    // CR LF must be folded before lone CRs are replaced, or "\r\n" would turn into two line
    // breaks.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QByteArray out;
    // Each LF grows to two bytes, and two more are kept for the CR LF that may be appended at the
    // end.
    out.reserve(t.size() + t.count(QLatin1Char('\n')) + 2);
    for (const QChar c : t) {
        if (c == QLatin1Char('\n')) {
            out.append("\r\n");
        } else {
            // Each character becomes exactly one byte; anything above U+00FF becomes '?'.
            out.append(c.unicode() < 0x100 ? static_cast<char>(c.unicode()) : '?');
        }
    }
    // A link always ends a telegram with CR LF after its CRC.
    if (!out.isEmpty() && !out.endsWith("\r\n")) out.append("\r\n");
    return out;
}

QString Text_from_file_bytes(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // Any invalid UTF-8 sequence anywhere sends the whole file through the Windows-1252
    // conversion, not only the bad bytes.
    if (!utf8.hasError()) return text;
    return Text_from_tables(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

QString Plain_text_from_html(const QString& html) {
    QString text = html;
    static const QRegularExpression breaks(QStringLiteral("<br\\s*/?>|</p>"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    // Breaks become LF before tags are removed, since the tag pattern would otherwise drop them
    // without a trace.
    text.replace(breaks, QStringLiteral("\n"));
    text.remove(tags);
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    // &amp; goes last, so "&amp;lt;" ends as "&lt;" and not as "<".
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    // One line per paragraph, no empty ones.
    QStringList lines = text.split(QLatin1Char('\n'));
    // simplified() trims and collapses whitespace, so lines of only spaces become empty and
    // removeAll drops them.
    for (QString& line : lines) line = line.simplified();
    lines.removeAll(QString());
    return lines.join(QLatin1Char('\n'));
}

void Write_to_stderr(const QString& text) {
    const QByteArray bytes = QStringLiteral("telvane: %1\n").arg(text).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

QString Mode_name_text(std::int32_t mode) {
    // Checked before kModes is indexed; e.g. -1 gives "mode -1".
    if (mode < 0 || mode >= kModeCount) return QStringLiteral("mode %1").arg(mode);
    return Text_from_tables(kModes[static_cast<std::size_t>(mode)].Mode_name);
}
