#include "check_output.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "common/helpers.h"

TBufferedWriter::TBufferedWriter(int fd, std::size_t capacity) : fd_(fd), buffer_(capacity, '\0') {}

TBufferedWriter::~TBufferedWriter() {
    Flush();
}

void TBufferedWriter::Put_slow(std::string_view s) {
    while (!s.empty()) {
        if (used_ == buffer_.size()) Flush();
        const std::size_t n = std::min(s.size(), buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, s.data(), n);
        used_ += n;
        s.remove_prefix(n);
    }
}

void TBufferedWriter::PutInt(std::int64_t v) {
    char buf[24];
    Put(std::string_view(buf, std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}

bool TBufferedWriter::Flush() {
    std::size_t done = 0;
    while (done < used_ && !failed_) {
        const ssize_t w = ::write(fd_, buffer_.data() + done, used_ - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            failed_ = true;
            break;
        }
        done += static_cast<std::size_t>(w);
    }
    used_ = 0;
    return !failed_;
}

namespace {

// A cell on a text line: tabs and line breaks would break the columns.
void Put_cell(TBufferedWriter& out, std::string_view s) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\t' || c == '\r' || c == '\n') {
            out.Put(s.substr(start, i - start));
            out.Put(' ');
            start = i + 1;
        }
    }
    out.Put(s.substr(start));
}

void Put_count(TBufferedWriter& out, std::string_view name, std::int32_t n) {
    out.Put(name);
    out.PutInt(n);
}

// Currency as a JSON number with its four decimals.
void Put_currency(TBufferedWriter& out, Currency c) {
    std::uint64_t mag =
        c.raw < 0 ? 0 - static_cast<std::uint64_t>(c.raw) : static_cast<std::uint64_t>(c.raw);
    if (c.raw < 0) out.Put('-');
    char buf[24];
    out.Put(std::string_view(buf, std::to_chars(buf, buf + sizeof buf, mag / 10000).ptr - buf));
    out.Put('.');
    const unsigned frac = static_cast<unsigned>(mag % 10000);
    const char digits[4] = {
        static_cast<char>('0' + frac / 1000), static_cast<char>('0' + frac / 100 % 10),
        static_cast<char>('0' + frac / 10 % 10), static_cast<char>('0' + frac % 10)};
    out.Put(std::string_view(digits, 4));
}

// One overload per kind of record field.
void Put_value(TBufferedWriter& out, bool v) {
    out.Put(v ? "true" : "false");
}
void Put_value(TBufferedWriter& out, std::int32_t v) {
    out.PutInt(v);
}
void Put_value(TBufferedWriter& out, Mbus_submeter_type v) {
    out.PutInt(static_cast<std::int32_t>(v));
}
void Put_value(TBufferedWriter& out, Currency v) {
    Put_currency(out, v);
}
void Put_value(TBufferedWriter& out, TDateTime v) {
    Write_json_string(out, FormatDateTime_ymd_hns(v));
}
void Put_value(TBufferedWriter& out, const std::string& v) {
    Write_json_string(out, v);
}
template <std::size_t N>
void Put_value(TBufferedWriter& out, const ShortText<N>& v) {
    Write_json_string(out, v.str());
}

}  // namespace

void Write_json_string(TBufferedWriter& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.Put('"');
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') continue;
        out.Put(s.substr(start, i - start));
        start = i + 1;
        switch (c) {
            case '"':
                out.Put("\\\"");
                break;
            case '\\':
                out.Put("\\\\");
                break;
            case '\n':
                out.Put("\\n");
                break;
            case '\r':
                out.Put("\\r");
                break;
            case '\t':
                out.Put("\\t");
                break;
            default: {
                // Control characters, DEL and the Latin-1 upper half: the
                // byte is its own code point.
                const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                out.Put(std::string_view(esc, 6));
            }
        }
    }
    out.Put(s.substr(start));
    out.Put('"');
}

void Write_header_line(TBufferedWriter& out, std::int64_t number, const TTelegramCheck& check,
                       const TP1_parsed_data& data) {
    out.Put("telegram ");
    out.PutInt(number);
    out.Put(": CRC ");
    out.Put(check.crc_verdict);
    out.Put(" (received ");
    Put_cell(out, data.CRC_received.str());
    out.Put(", calculated ");
    out.Put(data.CRC_calculated.str());
    out.Put(')');
    const TCheckCounts& c = check.counts;
    Put_count(out, " OK=", c.ok);
    Put_count(out, " PAR=", c.par);
    Put_count(out, " NOK=", c.nok);
    Put_count(out, " SUP=", c.sup);
    Put_count(out, " ?\?\?=", c.unknown);
    Put_count(out, " MIS=", c.mis);
    out.Put('\n');
}

void Write_text_rows(TBufferedWriter& out, const TTelegramCheck& check) {
    const TResultsGrid& grid = check.grid();
    for (std::int32_t row = 1; row <= check.filled_rows; ++row) {
        for (std::int32_t col = 0; col < kGridColumns; ++col) {
            if (col > 0) out.Put('\t');
            Put_cell(out, grid.Cell(col, row));
        }
        out.Put('\n');
    }
}

void Write_json_telegram(TBufferedWriter& out, std::int64_t number, std::string_view file,
                         const TTelegramCheck& check, const TP1_parsed_data& data) {
    out.Put("{\"telegram\":");
    out.PutInt(number);
    out.Put(",\"file\":");
    Write_json_string(out, file);
    out.Put(",\"crc\":");
    Write_json_string(out, check.crc_verdict);
    out.Put(",\"crc_received\":");
    Write_json_string(out, data.CRC_received.str());
    out.Put(",\"crc_calculated\":");
    Write_json_string(out, data.CRC_calculated.str());
    out.Put(",\"crc_correct\":");
    out.PutInt(data.CRC_correct);
    const TCheckCounts& c = check.counts;
    out.Put(",\"counts\":{\"OK\":");
    out.PutInt(c.ok);
    out.Put(",\"PAR\":");
    out.PutInt(c.par);
    out.Put(",\"NOK\":");
    out.PutInt(c.nok);
    out.Put(",\"SUP\":");
    out.PutInt(c.sup);
    out.Put(",\"???\":");
    out.PutInt(c.unknown);
    out.Put(",\"MIS\":");
    out.PutInt(c.mis);
    out.Put("},\"rows\":[");
    const TResultsGrid& grid = check.grid();
    for (std::int32_t row = 1; row <= check.filled_rows; ++row) {
        if (row > 1) out.Put(',');
        out.Put('[');
        for (std::int32_t col = 0; col < kGridColumns; ++col) {
            if (col > 0) out.Put(',');
            Write_json_string(out, grid.Cell(col, row));
        }
        out.Put(']');
    }
    out.Put("],\"record\":{");
    bool first = true;
#define TELVANE_PUT_FIELD(name) \
    if (!first) out.Put(',');   \
    first = false;              \
    out.Put("\"" #name "\":");  \
    Put_value(out, data.name);
    TELVANE_RECORD_JSON_FIELDS(TELVANE_PUT_FIELD)
#undef TELVANE_PUT_FIELD
    out.Put("}}\n");
}
