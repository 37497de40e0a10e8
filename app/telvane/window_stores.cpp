/*
 * Holds the settings as the file's own lines, keeps the protocol choice as fixed 8-byte records
 * and moves keys between a secret store and those lines. TSettingsLines remembers the encoding
 * Load found, so Save writes the same byte order mark back. Value, Set_value and Remove work only
 * on the lines held, so a file's content survives only when Load ran first. Restore_keys prefers a
 * non-empty secret over the settings line. Store_keys drops a settings line only when the store
 * took that key.
 */
#include "app/telvane/window_stores.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <cstring>

namespace {

// --- Settings file ---------------------------------------------------------------

enum class TFileEncoding { Latin1, Utf8Bom, Utf16LeBom, Utf16BeBom };

class TSettingsLines final : public TWindowSettings {
  public:
    bool Load(const QString& path, QString* error) override;
    std::optional<QString> Value(const QString& name) const override;
    void Set_value(const QString& name, const QString& value) override;
    void Remove(const QString& name) override;
    bool Save(const QString& path, QString* error) const override;

  private:
    // A line matches when the text before its first '=' equals the name, ignoring case:
    // "user_gak=x" matches "User_GAK". A line without '=' matches no name, and a value may itself
    // hold '='.
    static bool Has_name(const QString& line, const QString& name) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        return eq >= 0 && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0;
    }

    QStringList lines_;
    TFileEncoding encoding_ = TFileEncoding::Latin1;
};

bool TSettingsLines::Load(const QString& path, QString* error) {
    QFile f(path);
    // A file that cannot be opened leaves the held lines and encoding as they were.
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    QByteArray bytes = f.readAll();
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        encoding_ = TFileEncoding::Utf8Bom;
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE")) {
        encoding_ = TFileEncoding::Utf16LeBom;
        text = QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        encoding_ = TFileEncoding::Utf16BeBom;
        text = QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    } else {
        encoding_ = TFileEncoding::Latin1;
        text = QString::fromLatin1(bytes);
    }
    // Only CRLF pairs become LF, and a lone CR stays inside its line. "a=1\r\nb=2\r\n" splits into
    // "a=1", "b=2" and "", and the empty last item is then dropped.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines_ = text.split(QLatin1Char('\n'));
    // The line end after the last line opens no further line.
    if (!lines_.isEmpty() && lines_.last().isEmpty()) lines_.removeLast();
    return true;
}

std::optional<QString> TSettingsLines::Value(const QString& name) const {
    for (const QString& line : lines_) {
        if (Has_name(line, name)) return line.mid(line.indexOf(QLatin1Char('=')) + 1);
    }
    return std::nullopt;
}

// Only the first matching line changes, and it keeps the case of its name. Value also reads the
// first match, while Remove drops every match.
void TSettingsLines::Set_value(const QString& name, const QString& value) {
    for (QString& line : lines_) {
        if (Has_name(line, name)) {
            line = line.left(line.indexOf(QLatin1Char('=')) + 1) + value;
            return;
        }
    }
    lines_.append(name + QLatin1Char('=') + value);
}

void TSettingsLines::Remove(const QString& name) {
    lines_.removeIf([&](const QString& line) { return Has_name(line, name); });
}

bool TSettingsLines::Save(const QString& path, QString* error) const {
    QString text;
    // Every line ends in CRLF, so a file that used bare LF comes back with CRLF.
    for (const QString& line : lines_) text += line + QStringLiteral("\r\n");
    QByteArray bytes;
    switch (encoding_) {
        case TFileEncoding::Latin1:
            bytes = text.toLatin1();
            break;
        case TFileEncoding::Utf8Bom:
            bytes = "\xEF\xBB\xBF" + text.toUtf8();
            break;
        case TFileEncoding::Utf16LeBom:
            bytes = QByteArray("\xFF\xFE", 2) + QStringEncoder(QStringEncoder::Utf16LE).encode(text);
            break;
        case TFileEncoding::Utf16BeBom:
            bytes = QByteArray("\xFE\xFF", 2) + QStringEncoder(QStringEncoder::Utf16BE).encode(text);
            break;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file whole.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

// --- Secret storage ------------------------------------------------------------------

// Until a secret service is wired in, no key can be kept: every key line of
// the settings stays as it was.
class TNoSecretStore final : public TSecretStore {
  public:
    bool Available() override { return false; }
    std::optional<QString> Read(const QString&) override { return std::nullopt; }
    bool Write(const QString&, const QString&) override { return false; }
    bool Remove(const QString&) override { return false; }
};

// Each record is one country byte, three padding bytes and a 32-bit version stored low byte first.
constexpr qsizetype kRecordSize = 8;

}  // namespace

std::unique_ptr<TWindowSettings> Make_window_settings() {
    return std::make_unique<TSettingsLines>();
}

bool Read_protocols_file(const QString& path, TProtocols_table& table, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    // Only whole records are taken and the rest of the table keeps what the caller put there. A
    // 20-byte file fills records 0 and 1, and its last 4 bytes are ignored. A short or empty file
    // still returns true.
    const QByteArray bytes = f.read(kRecordSize * kProtocolsTableSize);
    for (int i = 0; i < kProtocolsTableSize; ++i) {
        if ((i + 1) * kRecordSize > bytes.size()) break;
        const auto* r = reinterpret_cast<const std::uint8_t*>(bytes.constData() + i * kRecordSize);
        table[i].CC = static_cast<cc_country_type>(r[0]);
        table[i].padding = {r[1], r[2], r[3]};
        // Bytes 02 00 00 00 give a version of 2.
        const std::uint32_t v = static_cast<std::uint32_t>(r[4]) | static_cast<std::uint32_t>(r[5]) << 8 |
                                static_cast<std::uint32_t>(r[6]) << 16 |
                                static_cast<std::uint32_t>(r[7]) << 24;
        table[i].VER = static_cast<std::int32_t>(v);
    }
    return true;
}

bool Write_protocols_file(const QString& path, const TProtocols_table& table, QString* error) {
    // The whole table is always written, and the version's bits go out low byte first, as
    // Read_protocols_file expects.
    QByteArray bytes(kRecordSize * kProtocolsTableSize, '\0');
    for (int i = 0; i < kProtocolsTableSize; ++i) {
        auto* r = reinterpret_cast<std::uint8_t*>(bytes.data() + i * kRecordSize);
        r[0] = table[i].CC;
        std::memcpy(r + 1, table[i].padding.data(), 3);
        const auto v = static_cast<std::uint32_t>(table[i].VER);
        for (int b = 0; b < 4; ++b) r[4 + b] = static_cast<std::uint8_t>(v >> (8 * b));
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

std::unique_ptr<TSecretStore> Make_platform_secret_store() {
    return std::make_unique<TNoSecretStore>();
}

TStoredKeys Restore_keys(TSecretStore& store, const TWindowSettings& settings) {
    // An empty secret counts as none and falls back to the settings line. A secret comes back as
    // UTF-8 bytes, while a settings line comes back as Latin-1 bytes.
    const auto one = [&](const char* name) {
        if (store.Available()) {
            if (const auto v = store.Read(QString::fromLatin1(name)); v && !v->isEmpty())
                return v->toStdString();
        }
        const auto line = settings.Value(QString::fromLatin1(name));
        return line ? line->toLatin1().toStdString() : std::string();
    };
    return TStoredKeys{one(kSetting_User_GAK), one(kSetting_User_GUDK)};
}

void Store_keys(TSecretStore& store, TWindowSettings& settings, const TStoredKeys& keys) {
    // With no store available, neither the store nor the settings change.
    if (!store.Available()) return;
    const auto one = [&](const char* name, const std::string& key) {
        const QString n = QString::fromLatin1(name);
        // An empty key removes the secret, and a settings line goes only when the store accepted
        // the key, so a refused key stays in the settings.
        const bool taken = key.empty() ? store.Remove(n)
                                       : store.Write(n, QString::fromStdString(key));
        if (taken) settings.Remove(n);
    };
    one(kSetting_User_GAK, keys.AK);
    one(kSetting_User_GUDK, keys.DK);
}
