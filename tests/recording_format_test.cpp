// The recording format's chunk decoder, fed in pieces of every size, and the
// reconnect schedule of network inputs.
#include "links/recording_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The decoder's events as text: "C<time>/<length>" per chunk line, the
// chunk's bytes in brackets, then "end" or "damaged".
std::string Decode(std::string_view recording, std::size_t piece, std::size_t max_bytes) {
    // Feeds the recording to the decoder only when it asks with Need_more, at most piece bytes at
    // a time. Once every byte is fed, Finish tells the decoder that no more comes, so it must
    // answer End or Damaged.
    TRecordingDecoder d;
    std::string out;
    std::size_t fed = 0;
    for (;;) {
        const TRecordingEvent e = d.Next(max_bytes);
        switch (e.kind) {
            case TRecordingEvent::TKind::Need_more:
                if (fed == recording.size()) {
                    d.Finish();
                } else {
                    const std::size_t n = std::min(piece, recording.size() - fed);
                    d.Feed(recording.substr(fed, n));
                    fed += n;
                }
                break;
            case TRecordingEvent::TKind::Chunk:
                // The time is scaled by 10 and cut to an integer, so 1.5 prints as "C15" and the
                // expectations need no float formatting.
                out += "C" + std::to_string(static_cast<long long>(e.time * 10)) + "/" +
                       std::to_string(e.length);
                break;
            case TRecordingEvent::TKind::Bytes:
                // No Bytes event may exceed max_bytes: with max 2, a chunk "abc" comes as
                // "[ab][c]".
                EXPECT_LE(e.bytes.size(), max_bytes);
                out += "[" + std::string(e.bytes) + "]";
                break;
            case TRecordingEvent::TKind::End:
                return out + " end";
            case TRecordingEvent::TKind::Damaged:
                // The Damaged event and the decoder's Damaged() must agree.
                EXPECT_TRUE(d.Damaged());
                return out + " damaged";
        }
    }
}

// Bytes of a chunk split by max_bytes are joined again, so the expectation
// holds for every max_bytes.
std::string Joined(std::string text) {
    std::string out;
    // Drops each "][" pair, so "[ab][c]" becomes "[abc]". Bytes of two chunks never meet this way,
    // because a "C" entry always lies between them.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ']' && i + 1 < text.size() && text[i + 1] == '[') {
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

struct TCase {
    const char* name;
    std::string body;  // after the magic line
    std::string expected;
};

class RecordingDecoder : public ::testing::TestWithParam<TCase> {};

TEST_P(RecordingDecoder, GivesTheSameChunksWhateverPiecesTheFileComesIn) {
    const TCase& c = GetParam();
    // Piece sizes: single bytes, 3, 64, and one more than the body, so the whole body fits in one
    // Feed.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{64}, c.body.size() + 1}) {
        // A max of 2 splits every chunk longer than two bytes, while 1 << 20 leaves each chunk
        // whole.
        for (std::size_t max_bytes : {std::size_t{2}, std::size_t{1} << 20}) {
            EXPECT_EQ(Joined(Decode(c.body, piece, max_bytes)), c.expected)
                << "piece " << piece << ", max " << max_bytes;
        }
    }
}

// A chunk's length counts only its bytes; a line feed follows them. So "2.5 4\n/\n!\n\n" gives the
// four bytes "/\n!\n", and "2.0 0\n\n" gives an empty chunk. The binary case passes explicit sizes
// (12 and 16) because of the embedded NUL.
INSTANTIATE_TEST_SUITE_P(
    Recordings, RecordingDecoder,
    ::testing::Values(
        TCase{"empty", "", " end"},
        TCase{"chunks_and_break", "1.5 3\nabc\n2.0 0\n\n2.5 4\n/\n!\n\n",
              "C15/3[abc]C20/0C25/4[/\n!\n] end"},
        TCase{"binary_bytes_and_line_feeds_inside", std::string("7.0 5\n\n\0\xff\n!\n", 12),
              std::string("C70/5[\n\0\xff\n!] end", 16)},
        TCase{"cut_in_chunk_bytes", "1.0 10\nabc", "C10/10[abc] damaged"},
        TCase{"cut_in_chunk_line", "1.0 3\nabc\n2.0", "C10/3[abc] damaged"},
        TCase{"missing_line_feed_after_chunk", "1.0 3\nabcX2.0 1\nd\n", "C10/3[abc] damaged"},
        TCase{"line_feed_missing_at_the_end", "1.0 3\nabc", "C10/3[abc] damaged"},
        TCase{"not_a_chunk_line", "hello world\n", " damaged"},
        TCase{"line_too_long", std::string(70, '1') + "\n", " damaged"},
        TCase{"no_line_end_within_64", std::string(65, '1'), " damaged"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordingFormat, ChunkLinesAreReadBackAsWritten) {
    using namespace std::chrono;
    // The chunk line is written as seconds with six decimals, so the 42 microseconds show as
    // ".000042".
    const system_clock::time_point t{seconds(1700000000) + microseconds(42)};
    const std::string line = Recording_chunk_line(t, 17);
    EXPECT_EQ(line, "1700000000.000042 17\n");
    TRecordingDecoder d;
    d.Feed(line);
    const TRecordingEvent e = d.Next();
    ASSERT_EQ(e.kind, TRecordingEvent::TKind::Chunk);
    EXPECT_DOUBLE_EQ(e.time, 1700000000.000042);
    EXPECT_EQ(e.length, 17u);
    // The magic followed by a chunk line counts as a start, but the first 10 bytes of the magic
    // alone do not.
    EXPECT_TRUE(Is_recording_start(std::string(kRecordingMagic) + line));
    EXPECT_FALSE(Is_recording_start(kRecordingMagic.substr(0, 10)));
}

TEST(RecordingFormat, ALongRecordingIsDecodedInABufferOfSteadySize) {
    TRecordingDecoder d;
    // Each chunk is 1010 bytes: the 9-byte line, 1000 bytes and the closing line feed.
    const std::string chunk = "1.0 1000\n" + std::string(1000, 'x') + "\n";
    std::size_t bytes = 0;
    for (int i = 0; i < 2000; ++i) {
        d.Feed(chunk);
        for (TRecordingEvent e = d.Next(); e.kind != TRecordingEvent::TKind::Need_more;
             e = d.Next()) {
            bytes += e.bytes.size();
        }
        // Draining to Need_more after each Feed must leave nothing buffered, so the buffer does
        // not grow over 2000 chunks.
        ASSERT_EQ(d.Buffered(), 0u);
    }
    EXPECT_EQ(bytes, 2000u * 1000u);
}

TEST(ReconnectBackoff, WaitsHalfASecondThenTwiceAsLongUpToThirtySeconds) {
    TReconnectBackoff b;
    std::vector<long long> waits;
    for (int i = 0; i < 9; ++i) {
        // Wait is read before each Failed. It starts at 500 ms and doubles per failure: 16000
        // would double to 32000, so the seventh wait is capped at 30000.
        waits.push_back(b.Wait().count());
        b.Failed();
    }
    EXPECT_EQ(waits,
              (std::vector<long long>{500, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    // Reset brings the next wait back to the first one.
    b.Reset();
    EXPECT_EQ(b.Wait().count(), 500);
}

}  // namespace
