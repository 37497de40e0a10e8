// The encrypted frame reader: synchronisation, chunking, garbage and length fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decrypt/zt_lux_parser.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Header(std::uint16_t length_field,
             std::array<std::uint8_t, 8> title = {'T', 'I', 'T', 'L', 'E', '0', '0', '1'}) {
    Bytes b{START_BYTE, TITLE_LENGTH};
    b.insert(b.end(), title.begin(), title.end());
    b.push_back(UNKNOWN_BYTE);
    b.push_back(static_cast<std::uint8_t>(length_field >> 8));
    b.push_back(static_cast<std::uint8_t>(length_field & 0xFF));
    return b;
}

// A frame of the right shape; the content is arbitrary (no 0xDB in it, so a
// found frame cannot come from inside another one by chance).
Bytes Frame(std::size_t ciphertext_length, std::uint8_t seed = 1,
            std::array<std::uint8_t, 8> title = {'T', 'I', 'T', 'L', 'E', '0', '0', '1'}) {
    Bytes b = Header(static_cast<std::uint16_t>(MIN_FRAME_LENGTH_FIELD + ciphertext_length), title);
    b.push_back(BYTE_30H);
    for (std::size_t i = 0; i < 4 + ciphertext_length + GCM_TAG_LENGTH; ++i)
        b.push_back(static_cast<std::uint8_t>((seed + i * 7) % 0xD0));
    return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Feeds the stream in the given chunk sizes (cycled) and collects every frame
// the way the frame assembly does: copy, restart, go on with the chunk's rest.
std::vector<Bytes> Collect(const Bytes& stream, const std::vector<std::size_t>& chunks) {
    ZT_LUX_parser reader;
    reader.lux_parse_init();
    std::vector<Bytes> frames;
    std::size_t pos = 0;
    for (std::size_t c = 0; pos < stream.size(); ++c) {
        const std::size_t size = std::min(chunks[c % chunks.size()], stream.size() - pos);
        std::span<const std::uint8_t> rest(stream.data() + pos, size);
        pos += size;
        while (!rest.empty()) {
            rest = rest.subspan(reader.lux_parse_bytes(rest));
            if (reader.Frame_found()) {
                frames.emplace_back(reader.Found_frame().begin(), reader.Found_frame().end());
                reader.lux_parse_init();
            }
        }
    }
    return frames;
}

std::vector<std::size_t> Random_chunks(unsigned seed, std::size_t max_chunk) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::size_t> size(1, max_chunk);
    std::vector<std::size_t> chunks(500);
    for (auto& c : chunks) c = size(rng);
    return chunks;
}

struct TChunking {
    std::string name;
    std::vector<std::size_t> chunks;
};

class LuxParserChunking : public testing::TestWithParam<TChunking> {};

TEST_P(LuxParserChunking, FindsTheSameFramesWhateverTheChunking) {
    const Bytes shortest = Frame(0, 3);
    const Bytes longest = Frame(MAX_FRAME_LENGTH_FIELD - MIN_FRAME_LENGTH_FIELD, 5);
    const Bytes typical = Frame(480, 9);
    const Bytes garbage{0x00, 0x2F, 0xFF, 0x08, 0x82, 0x30, 0x0D, 0x0A, '/', '!'};
    const Bytes stream = Concat({garbage, typical, garbage, shortest, longest, garbage, typical,
                                 Bytes{START_BYTE, TITLE_LENGTH, 1, 2}});

    const auto frames = Collect(stream, GetParam().chunks);

    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0], typical);
    EXPECT_EQ(frames[1], shortest);
    EXPECT_EQ(frames[2], longest);
    EXPECT_EQ(frames[3], typical);
}

INSTANTIATE_TEST_SUITE_P(Chunkings, LuxParserChunking,
                         testing::Values(TChunking{"whole", {1u << 20}},
                                         TChunking{"byte_by_byte", {1}},
                                         TChunking{"chunks_of_13", {13}},
                                         TChunking{"chunks_of_4096", {4096}},
                                         TChunking{"random_small", Random_chunks(1, 20)},
                                         TChunking{"random_large", Random_chunks(2, 3000)},
                                         TChunking{"random_mixed", Random_chunks(3, 600)}),
                         [](const auto& info) { return info.param.name; });

TEST(LuxParser, SignalsTheFrameExactlyWithItsLastByte) {
    for (std::size_t ciphertext : {0u, 1u, 5u, 4066u}) {
        SCOPED_TRACE(ciphertext);
        const Bytes frame = Frame(ciphertext);
        ASSERT_EQ(frame.size(), ciphertext + 30);
        ZT_LUX_parser reader;
        reader.lux_parse_init();
        for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
            reader.lux_parse_byte(frame[i]);
            ASSERT_FALSE(reader.Frame_found()) << "byte " << i;
        }
        reader.lux_parse_byte(frame.back());
        EXPECT_TRUE(reader.Frame_found());
        EXPECT_EQ(reader.lux_frame_length(), MIN_FRAME_LENGTH_FIELD + ciphertext);
    }
}

TEST(LuxParser, IgnoresBytesAfterAFoundFrameUntilRestarted) {
    const Bytes frame = Frame(10);
    ZT_LUX_parser reader;
    reader.lux_parse_init();
    for (auto b : Concat({frame, Frame(4)})) reader.lux_parse_byte(b);

    ASSERT_TRUE(reader.Frame_found());
    EXPECT_EQ(reader.lux_parse_frame_ptr(), frame.size());
    EXPECT_EQ(reader.lux_parse_frame()[frame.size()], 0) << "a later byte was stored";
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), reader.Found_frame().begin()));

    reader.lux_parse_init();
    EXPECT_EQ(reader.lux_parse_state(), LUX_PARSE_STATE_MATCH_START_BYTE);
    EXPECT_EQ(reader.lux_parse_frame_ptr(), 0);
    EXPECT_EQ(reader.lux_frame_length(), frame.size() - 13) << "init keeps the length field";
    EXPECT_TRUE(reader.Found_frame().empty());
}

struct TPrefixCase {
    std::string name;
    Bytes prefix;
};

void PrintTo(const TPrefixCase& c, std::ostream* os) {
    *os << c.name;
}

class LuxParserStartByte : public testing::TestWithParam<TPrefixCase> {};

// The bytes of a broken candidate after its start byte, the one that broke it
// included, are looked at again: a start byte or a broken header before a
// frame cannot hide it.
TEST_P(LuxParserStartByte, FindsTheFrameWhateverCameBefore) {
    const Bytes frame = Frame(20);
    for (const auto& chunks : {std::vector<std::size_t>{1}, std::vector<std::size_t>{1000}}) {
        const auto frames = Collect(Concat({GetParam().prefix, frame}), chunks);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0], frame);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Prefixes, LuxParserStartByte,
    testing::Values(TPrefixCase{"none", {}}, TPrefixCase{"single_start_byte", {START_BYTE}},
                    TPrefixCase{"two_start_bytes", {START_BYTE, START_BYTE}},
                    TPrefixCase{"start_byte_then_wrong_title_length", {START_BYTE, 0x07}},
                    TPrefixCase{"start_byte_and_title_length", {START_BYTE, TITLE_LENGTH}},
                    TPrefixCase{"title_cut_short", {START_BYTE, TITLE_LENGTH, 'T', 'I', 'T'}},
                    // The frame's start byte becomes the low byte of a usable length
                    // field; its title length then stands where 0x30 should.
                    TPrefixCase{
                        "header_broken_at_its_security_byte",
                        {START_BYTE, TITLE_LENGTH, 1, 2, 3, 4, 5, 6, 7, 8, UNKNOWN_BYTE, 0x00}},
                    TPrefixCase{"plain_text", {'/', 'K', 'F', 'M', '5', '\r', '\n'}}),
    [](const auto& info) { return info.param.name; });

TEST(LuxParser, RestartsWhenAFixedByteIsWrong) {
    struct {
        std::size_t pos;
        std::uint8_t value;
    } const cases[] = {{TITLE_LENGTH_POS, 0x09}, {UNKNOWN_POS, 0x81}, {POS_FOR_30H, 0x31}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pos);
        Bytes broken = Frame(30, 2);
        broken[c.pos] = c.value;
        const Bytes good = Frame(12, 4);
        const auto frames = Collect(Concat({broken, good}), {1});
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0], good);
    }
}

// With the length field taken as it comes, a huge one would swallow the frames
// behind it (and overrun the buffer), a tiny one would yield a frame without tag.
TEST(LuxParser, DropsACandidateWithAnUnusableLengthField) {
    for (std::uint16_t length : {0, 1, 16, 4084, 4096, 0x7FFF, 0xFFFF}) {
        SCOPED_TRACE(length);
        Bytes candidate = Header(length);
        candidate.push_back(BYTE_30H);
        const Bytes good = Frame(25);
        const auto frames = Collect(Concat({candidate, good, good}), {1});
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0], good);
    }
}

TEST(LuxParser, FindsAFrameThatStartsInsideADroppedHeader) {
    // A real frame two bytes into a candidate whose length field, read from the
    // real frame's title, is 0x1082: too long, so the search resumes at byte 1.
    const Bytes real = Frame(40, 6, {'S', 'Y', 'S', 'T', 'E', 'M', UNKNOWN_BYTE, 0x10});
    const Bytes stream = Concat({Bytes{START_BYTE, TITLE_LENGTH}, real});
    ASSERT_EQ(Lux_frame_length_field(stream.data()), 0x1082);

    for (const auto& chunks : {std::vector<std::size_t>{1}, std::vector<std::size_t>{1000}}) {
        const auto frames = Collect(stream, chunks);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0], real);
    }
}

TEST(LuxParser, ReadsLengthFieldsAtTheLimits) {
    for (std::size_t ciphertext : {0u, 4066u}) {
        const Bytes frame = Frame(ciphertext);
        const auto frames = Collect(frame, {1});
        ASSERT_EQ(frames.size(), 1u) << ciphertext;
        EXPECT_EQ(frames[0].size(), ciphertext + 30);
    }
}

TEST(LuxParser, StaysBoundedBeforeItsFirstInitialisation) {
    ZT_LUX_parser reader;
    const Bytes frame = Frame(8);
    for (int i = 0; i < 600; ++i)
        for (auto b : frame) reader.lux_parse_byte(b);
    EXPECT_EQ(reader.lux_parse_state(), LUX_PARSE_STATE_IDLE);
    EXPECT_LE(reader.lux_parse_frame_ptr(), reader.lux_parse_frame().size());
    EXPECT_FALSE(reader.Frame_found());
}

}  // namespace

// A restart clears only what was stored since the last one; nothing of a
// longer frame or of discarded candidates may stay behind a shorter frame.
TEST(LuxParser, RestartLeavesNoTraceOfEarlierBytes) {
    ZT_LUX_parser reader;
    reader.lux_parse_init();
    const Bytes small = Frame(3);
    Bytes broken = Header(MIN_FRAME_LENGTH_FIELD + 50);
    broken.push_back(0x31);  // not the security byte: the candidate is dropped
    for (const Bytes& stream : {Frame(900), Concat({broken, small}), broken}) {
        EXPECT_EQ(reader.lux_parse_bytes(stream), stream.size());
        EXPECT_EQ(reader.Frame_found(), stream != broken);
        reader.lux_parse_init();
        const auto& buffer = reader.lux_parse_frame();
        EXPECT_TRUE(
            std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0; }));
    }
}

// Reading many bytes at once (the body in one copy, the search for a start
// byte and a sound header at once) must leave the reader exactly as reading
// them one at a time does, whatever the stream: noise full of the header's
// fixed bytes, broken and unusable headers, frames cut short.
TEST(LuxParser, ReadingInBlocksEqualsReadingByteByByte) {
    std::mt19937 rng(7);
    Bytes stream;
    const std::uint8_t fixed[] = {START_BYTE, TITLE_LENGTH, UNKNOWN_BYTE, BYTE_30H, 0x00, 0x11};
    for (int part = 0; part < 400; ++part) {
        switch (rng() % 5) {
            case 0: {  // noise made of the bytes the reader looks for
                for (int i = rng() % 40; i > 0; --i) stream.push_back(fixed[rng() % 6]);
                break;
            }
            case 1: {  // a frame, perhaps with one byte of its header changed
                Bytes f = Frame(rng() % 60, static_cast<std::uint8_t>(rng()));
                if (rng() % 2) f[rng() % 14] = fixed[rng() % 6];
                stream.insert(stream.end(), f.begin(), f.end());
                break;
            }
            case 2: {  // a frame cut short
                const Bytes f = Frame(rng() % 60);
                stream.insert(stream.end(), f.begin(), f.begin() + rng() % f.size());
                break;
            }
            case 3: {  // an unusable length field
                const Bytes h = Header(rng() % 2 ? 3 : 0xF000);
                stream.insert(stream.end(), h.begin(), h.end());
                break;
            }
            default:
                stream.push_back(static_cast<std::uint8_t>(rng()));
        }
    }
    ZT_LUX_parser one, block;
    one.lux_parse_init();
    block.lux_parse_init();
    std::size_t pos = 0, frames = 0;
    while (pos < stream.size()) {
        const std::size_t size = std::min<std::size_t>(1 + rng() % 100, stream.size() - pos);
        const std::size_t taken =
            block.lux_parse_bytes(std::span<const std::uint8_t>(stream).subspan(pos, size));
        for (std::size_t i = 0; i < taken; ++i) one.lux_parse_byte(stream[pos + i]);
        pos += taken;
        ASSERT_EQ(block.lux_parse_state(), one.lux_parse_state()) << "at " << pos;
        ASSERT_EQ(block.lux_parse_frame_ptr(), one.lux_parse_frame_ptr()) << "at " << pos;
        ASSERT_EQ(block.lux_frame_length(), one.lux_frame_length()) << "at " << pos;
        ASSERT_TRUE(block.lux_parse_frame() == one.lux_parse_frame()) << "at " << pos;
        if (block.Frame_found()) {
            ++frames;
            one.lux_parse_init();
            block.lux_parse_init();
        }
    }
    EXPECT_GT(frames, 40u);
}

namespace {

// What the frame assembly reports when the frames not in `genuine` fail their
// tag check: each failed frame's bytes after its start byte are read again,
// and a failure inside a reported one is not reported.
struct TReported {
    Bytes frame;
    bool failed;
    bool operator==(const TReported&) const = default;
};

std::vector<TReported> Collect_checked(const Bytes& stream, std::size_t chunk,
                                       const std::vector<Bytes>& genuine, ZT_LUX_parser& reader) {
    reader.lux_parse_init();
    std::vector<TReported> reported;
    for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
        std::span<const std::uint8_t> rest(stream.data() + pos,
                                           std::min(chunk, stream.size() - pos));
        while (!rest.empty() || reader.Rereading()) {
            rest = rest.subspan(reader.lux_parse_bytes(rest));
            if (!reader.Frame_found()) break;
            const Bytes found(reader.Found_frame().begin(), reader.Found_frame().end());
            if (std::find(genuine.begin(), genuine.end(), found) != genuine.end()) {
                reported.push_back({found, false});
                reader.Next_frame();
                continue;
            }
            if (!reader.Found_frame_within_failed()) reported.push_back({found, true});
            reader.Reread_failed_frame();
        }
    }
    return reported;
}

// A frame whose ciphertext holds a whole header with a length field that
// reaches `past` bytes beyond the frame's end.
Bytes With_header_inside(std::size_t past, std::uint8_t seed) {
    Bytes frame = Frame(80, seed);
    const std::size_t at = DATA_START_POS + 10;
    Bytes inner = Header(static_cast<std::uint16_t>(frame.size() - at - FRAME_HEADER_LENGTH + past),
                         {'P', 'H', 'A', 'N', 'T', 'O', 'M', '!'});
    inner.push_back(BYTE_30H);
    std::copy(inner.begin(), inner.end(), frame.begin() + static_cast<std::ptrdiff_t>(at));
    return frame;
}

TEST(LuxParser, ReadsAFailedFrameAgainAndReportsItOnce) {
    const Bytes a = Frame(40, 1), b = Frame(60, 2), c = Frame(20, 3);
    const Bytes cut(b.begin(), b.begin() + 30);
    const Bytes damaged = With_header_inside(20, 4);
    struct {
        const char* name;
        Bytes stream;
        std::vector<Bytes> genuine;
        std::vector<TReported> reported;
    } const cases[] = {
        // The cut frame takes the first bytes of the next one, which is then
        // found inside it; the one after is read as usual.
        {"cut_frame",
         Concat({a, cut, b, c}),
         {a, b, c},
         {{a, false},
          {Concat({cut, Bytes(b.begin(), b.begin() + 60)}), true},
          {b, false},
          {c, false}}},
        // A frame so short that it lies whole inside the failed one.
        {"frames_inside_a_cut_frame",
         Concat({cut, c, c, b}),
         {a, b, c},
         {{Concat({cut, c, Bytes(c.begin(), c.begin() + 10)}), true},
          {c, false},
          {c, false},
          {b, false}}},
        // The failed candidate that the pattern starts is no second failure,
        // and the frame whose header it covers is still found.
        {"header_inside_a_failed_frame",
         Concat({damaged, b, c}),
         {b, c},
         {{damaged, true}, {b, false}, {c, false}}},
        // A wrong key: every frame fails once, however their bytes look.
        {"all_fail",
         Concat({damaged, b, Bytes{START_BYTE}, c, a}),
         {},
         {{damaged, true}, {b, true}, {c, true}, {a, true}}},
    };
    for (const auto& t : cases) {
        for (std::size_t chunk : {1u, 13u, 100000u}) {
            SCOPED_TRACE(std::string(t.name) + " in chunks of " + std::to_string(chunk));
            ZT_LUX_parser reader;
            EXPECT_EQ(Collect_checked(t.stream, chunk, t.genuine, reader), t.reported);
            EXPECT_FALSE(reader.Rereading());
        }
    }
}

// The start of a header left at the end of a failed frame is part of that
// failure, not a frame cut by the end of the input; a header after it is.
TEST(LuxParser, AHeaderBegunInsideAFailedFrameIsNotAFrameBegun) {
    Bytes failed = Frame(30, 5);
    failed[failed.size() - 2] = START_BYTE;
    failed[failed.size() - 1] = TITLE_LENGTH;
    ZT_LUX_parser reader;
    ASSERT_EQ(Collect_checked(failed, 1000, {}, reader), (std::vector<TReported>{{failed, true}}));
    EXPECT_EQ(reader.lux_parse_frame_ptr(), 2);
    EXPECT_FALSE(reader.Frame_begun());

    Bytes next = Header(MIN_FRAME_LENGTH_FIELD + 10);
    next.push_back(BYTE_30H);
    ZT_LUX_parser other;
    ASSERT_EQ(Collect_checked(Concat({failed, next}), 1000, {}, other).size(), 1u);
    EXPECT_EQ(other.lux_parse_frame_ptr(), next.size());
    EXPECT_TRUE(other.Frame_begun());
}

}  // namespace
