/*
 * Tests how TFrameAssembly puts unencrypted telegrams together on the USB and radio paths, and
 * checks the standalone TUsbPlainCutter against Usb_plain_split_capture. The clock is a lambda
 * that returns one of two fixed times, so stamps can be compared exactly. FeedUsb and FeedRadio
 * feed chunks in order, record what each chunk delivered, and consume each telegram at once so the
 * next delivery starts clean. Parameterised edge cases compare per-chunk deliveries and what is
 * left in the accumulator: gs on USB, P1_part_incomplete on radio. Other tests push the
 * accumulators against USB_accumulator_limit and check that chunk size never changes the telegrams
 * found.
 */
#include "links/frame_assembly.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "record/p1_parsed_data.h"
#include "test_data.h"

namespace {

// The two times differ, so a delivered stamp shows which zone the utc flag picked.
constexpr TDateTime kLocalNow = 46000.5;
constexpr TDateTime kUtcNow = 46000.25;

TFrameAssembly MakeAssembly() {
    return TFrameAssembly([](bool utc) { return utc ? kUtcNow : kLocalNow; });
}

std::string ReadShared(const std::string& name) {
    return test_data::Telegram(name);
}

// Feeds the chunks to the USB path; records what each chunk delivered (empty:
// nothing) and consumes every telegram as soon as it is ready.
std::vector<std::string> FeedUsb(TFrameAssembly& fa, const std::vector<std::string>& chunks) {
    // One record serves every chunk; only its stamp is ever checked, in other tests.
    TP1_parsed_data rec;
    std::vector<std::string> out;
    for (const auto& c : chunks) {
        const TUsbChunkResult r = fa.Usb_plain_chunk(c, true, rec);
        EXPECT_EQ(r.delivered, fa.P1_frame_ready);
        // On the plain USB path a purge request goes with a delivery and with nothing else.
        EXPECT_EQ(r.delivered, r.purge_usb_rx);
        out.push_back(r.delivered ? fa.gs2 : "");
        // Consuming at once keeps the next delivery from overwriting a telegram that is still
        // waiting.
        fa.Telegram_consumed();
    }
    return out;
}

// Unlike the USB path, the radio path takes no record or zone and returns only whether it
// delivered.
std::vector<std::string> FeedRadio(TFrameAssembly& fa, const std::vector<std::string>& chunks) {
    std::vector<std::string> out;
    for (const auto& c : chunks) {
        const bool delivered = fa.Radio_plain_chunk(c);
        EXPECT_EQ(delivered, fa.P1_frame_ready);
        out.push_back(delivered ? fa.gs2 : "");
        fa.Telegram_consumed();
    }
    return out;
}

// delivered holds one entry per chunk, and left is compared with gs for USB or with
// P1_part_incomplete for radio.
struct ChunkCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> delivered;  // per chunk, empty: nothing
    std::string left;                    // accumulator afterwards
};

class UsbPlainPath : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(UsbPlainPath, DeliversTelegramsPerChunk) {
    const ChunkCase& c = GetParam();
    TFrameAssembly fa = MakeAssembly();
    EXPECT_EQ(FeedUsb(fa, c.chunks), c.delivered);
    EXPECT_EQ(fa.gs, c.left);
}

// Worked case: in "xx/T\r\n!12", "3", "4" the bytes before "/" are cut away, and the telegram is
// handed over only when the fourth character after "!" arrives, with CR LF added. Any four
// characters count as the CRC, so in "/T\r\n!\r\n/U\r\n" the CRC is "\r\n/U". A second telegram in
// the same chunk is purged, not kept.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, UsbPlainPath,
    ::testing::Values(
        ChunkCase{"StartInMiddleDiscardsPartialTelegram",
                  {"1-0:1.8.1(00)\r\n!AB", "CD\r\n/ISK5\r\n\r\n1-0:1.8.1(1)\r\n!1234\r\n"},
                  {"", "/ISK5\r\n\r\n1-0:1.8.1(1)\r\n!1234\r\n"},
                  ""},
        ChunkCase{"WaitsForFourthCrcCharacter",
                  {"xx/T\r\n!12", "3", "4"},
                  {"", "", "/T\r\n!1234\r\n"},
                  ""},
        ChunkCase{"GarbageWithoutSlashIsKept", {"abc", "def"}, {"", ""}, "abcdef"},
        ChunkCase{"CutsAtFirstSlashWhileWaiting", {"ab/T\r\n1-0"}, {""}, "/T\r\n1-0"},
        ChunkCase{
            "ExclamationBeforeSlashIsIgnored", {"!zzzz /T!9", "876"}, {"", "/T!9876\r\n"}, ""},
        ChunkCase{
            "MissingCrcTakesLineEndAndNextTwo", {"/T\r\n!\r\n/U\r\n"}, {"/T\r\n!\r\n/U\r\n"}, ""},
        ChunkCase{"SecondTelegramInChunkIsPurged",
                  {"/A!1111\r\n/B!2222\r\n", "/C!3333\r\n"},
                  {"/A!1111\r\n", "/C!3333\r\n"},
                  ""},
        ChunkCase{"LowerCaseOrNonHexCrcCharactersAreTakenAsTheyCome",
                  {"/A!zq\xE9."},
                  {"/A!zq\xE9.\r\n"},
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UsbPlainPathOverflow, FullAccumulatorDropsTheChunkAndEmpties) {
    TFrameAssembly fa = MakeAssembly();
    // The first chunk is limit−1 bytes long and "12" takes it to limit+1. That chunk is still
    // accepted because the size was checked before it was added; "!1234" then meets a full
    // accumulator.
    const std::string filler(USB_accumulator_limit - 1, 'x');
    // Below the limit a chunk is still taken, even one that goes past it.
    const std::vector<std::string> got =
        FeedUsb(fa, {"/" + filler.substr(1), "12", "!1234", "/T!5678"});
    EXPECT_EQ(got[0], "");
    EXPECT_EQ(got[1], "");
    // The accumulator reached the limit: "!1234" is lost with it.
    EXPECT_EQ(got[2], "");
    EXPECT_EQ(got[3], "/T!5678\r\n");
}

TEST(UsbPlainPathOverflow, AccumulatorJustBelowLimitTakesChunk) {
    TFrameAssembly fa = MakeAssembly();
    const std::string body(USB_accumulator_limit - 1, 'x');
    // At limit−1 bytes the accumulator still takes "!1234" and delivers the whole long telegram,
    // leaving gs empty.
    const auto got = FeedUsb(fa, {"/" + body.substr(1), "!1234"});
    ASSERT_EQ(fa.gs, "");
    EXPECT_EQ(got[1], "/" + body.substr(1) + "!1234\r\n");
}

TEST(UsbPlainPathOverflow, GarbageWithoutTelegramIsGivenUp) {
    TFrameAssembly fa = MakeAssembly();
    TP1_parsed_data rec;
    // An empty accumulator takes even an oversized chunk whole. The next chunk finds it past the
    // limit, is dropped, and the accumulator is emptied, so "/T!1234" is lost.
    fa.Usb_plain_chunk(std::string(USB_accumulator_limit + 100, 'x'), false, rec);
    EXPECT_EQ(fa.gs.size(), USB_accumulator_limit + 100);
    fa.Usb_plain_chunk("/T!1234", false, rec);
    EXPECT_TRUE(fa.gs.empty());
    EXPECT_FALSE(fa.P1_frame_ready);
}

TEST(UsbPlainPath, DeliveryStampsServerTimeInChosenZoneAndReportsFrameSize) {
    for (const bool utc : {true, false}) {
        TFrameAssembly fa = MakeAssembly();
        TP1_parsed_data rec;
        // Bytes with no telegram leave the stamp at zero.
        fa.Usb_plain_chunk("junk", utc, rec);
        EXPECT_EQ(rec.P1_server_stamp, 0);
        const TUsbChunkResult r = fa.Usb_plain_chunk("/T!1234\r\n/U", utc, rec);
        // The stamp comes from the injected clock, which is called with the same utc flag.
        EXPECT_EQ(rec.P1_server_stamp, utc ? kUtcNow : kLocalNow);
        // The size is that of the accumulator from "/" on, tail included.
        EXPECT_EQ(r.status_text, "Frame size = 11");
    }
}

TEST(UsbPlainPath, NothingDeliveredLeavesStatusAndStampAlone) {
    TFrameAssembly fa = MakeAssembly();
    TP1_parsed_data rec;
    const TUsbChunkResult r = fa.Usb_plain_chunk("/T!12", true, rec);
    EXPECT_FALSE(r.delivered);
    EXPECT_FALSE(r.purge_usb_rx);
    EXPECT_TRUE(r.status_text.empty());
    EXPECT_EQ(rec.P1_server_stamp, 0);
}

TEST(UsbPlainPath, LaterTelegramReplacesOneNotYetConsumed) {
    TFrameAssembly fa = MakeAssembly();
    TP1_parsed_data rec;
    fa.Usb_plain_chunk("/A!1111", true, rec);
    // Nothing consumed "/A!1111\r\n", so the later delivery overwrites gs2.
    fa.Usb_plain_chunk("/B!2222", true, rec);
    EXPECT_TRUE(fa.P1_frame_ready);
    EXPECT_EQ(fa.gs2, "/B!2222\r\n");
}

TEST(UsbPlainPath, ReadingStartEmptiesAccumulator) {
    TFrameAssembly fa = MakeAssembly();
    TP1_parsed_data rec;
    fa.Usb_plain_chunk("/A\r\n1-0:1.8.1", true, rec);
    // Reading_started drops the partial "/A…", so "!1234" has no slash before it and delivers
    // nothing.
    fa.Reading_started();
    fa.Usb_plain_chunk("!1234", true, rec);
    EXPECT_FALSE(fa.P1_frame_ready);
}

class RadioPlainPath : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(RadioPlainPath, DeliversTelegramsPerChunk) {
    const ChunkCase& c = GetParam();
    TFrameAssembly fa = MakeAssembly();
    EXPECT_EQ(FeedRadio(fa, c.chunks), c.delivered);
    EXPECT_EQ(fa.P1_part_incomplete, c.left);
}

// Radio delivers only once a character follows the CR LF after the CRC; that character stays as
// the start of what comes next. With "/A!1111\r\n/B!2222\r\n/", "", "C" the second telegram comes
// out on the empty chunk and "/C" remains.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, RadioPlainPath,
    ::testing::Values(
        ChunkCase{"TailBeforeFirstSlashIsSkipped",
                  {"(1)\r\n!ABCD\r\n/T\r\n!1234\r\nx"},
                  {"/T\r\n!1234\r\n"},
                  "x"},
        ChunkCase{"LineEndAsLastCharacterWaitsForOneMore",
                  {"/T\r\n!1234\r\n", "/"},
                  {"", "/T\r\n!1234\r\n"},
                  "/"},
        ChunkCase{"TwoTelegramsInOneChunkSecondWaitsForNextChunk",
                  {"/A!1111\r\n/B!2222\r\n/", "", "C"},
                  {"/A!1111\r\n", "/B!2222\r\n", ""},
                  "/C"},
        ChunkCase{"MissingCrcTakesLineEndAndNextFour",
                  {"/T\r\n!\r\n/U\r\n", "1"},
                  {"", "/T\r\n!\r\n/U\r\n"},
                  "1"},
        ChunkCase{"SplitAcrossManyChunks",
                  {"/", "T\r", "\n!12", "34\r", "\n", "/"},
                  {"", "", "", "", "", "/T\r\n!1234\r\n"},
                  "/"},
        ChunkCase{"StreamWithoutSlashDoesNotPileUp", {"abc!1234\r\n", "def"}, {"", ""}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RadioPlainPath, LaterTelegramReplacesOneNotYetConsumedAndStampIsNotTouched) {
    TFrameAssembly fa = MakeAssembly();
    // The trailing "/" lets /A out now and /B on the next call, even an empty one.
    fa.Radio_plain_chunk("/A!1111\r\n/B!2222\r\n/");
    fa.Radio_plain_chunk("");
    EXPECT_TRUE(fa.P1_frame_ready);
    EXPECT_EQ(fa.gs2, "/B!2222\r\n");
}

TEST(RadioPlainPath, ClearingDeviceListEmptiesAccumulator) {
    TFrameAssembly fa = MakeAssembly();
    fa.Radio_plain_chunk("/A\r\n");
    // Clearing the device list drops "/A\r\n", so the rest finds no start.
    fa.Radio_list_cleared();
    EXPECT_FALSE(fa.Radio_plain_chunk("!1234\r\nxx"));
}

// --- Chunking must not change what the USB path finds ------------------------

std::vector<std::string> UsbFirstTelegram(const std::string& stream, std::size_t chunk) {
    TFrameAssembly fa = MakeAssembly();
    TP1_parsed_data rec;
    for (std::size_t i = 0; i < stream.size(); i += chunk) {
        fa.Usb_plain_chunk(std::string_view(stream).substr(i, chunk), true, rec);
        // The USB path purges the rest of a chunk after a delivery, so only the first telegram can
        // be compared across chunkings.
        if (fa.P1_frame_ready) return {fa.gs2};
    }
    return {};
}

std::vector<std::string> CutterTelegrams(const std::string& stream, std::size_t chunk) {
    TUsbPlainCutter cutter;
    std::vector<std::string> all;
    for (std::size_t i = 0; i < stream.size(); i += chunk) {
        for (auto& t : cutter.Feed(std::string_view(stream).substr(i, chunk))) all.push_back(t);
    }
    return all;
}

TEST(UsbPlainChunking, ReferenceCaptureGivesSameTelegramsInAnyChunking) {
    const std::string v5 = ReadShared("dsmr_parser__v5.txt");
    const std::string v42 = ReadShared("dsmr_parser__v4_2.txt");
    ASSERT_FALSE(v5.empty());
    ASSERT_FALSE(v42.empty());
    // Starts mid-telegram, as a cable plugged in at a random moment does.
    const std::string stream = v5.substr(v5.size() / 2) + v42 + v5 + "/partial";

    // Splitting the whole stream at once gives the reference that every chunking must match.
    const std::vector<std::string> whole = Usb_plain_split_capture(stream);
    ASSERT_EQ(whole.size(), 2u);
    // The captures end in CR LF: the telegram comes out byte for byte.
    EXPECT_EQ(whole[0], v42);
    EXPECT_EQ(whole[1], v5);
    // Sizes run from single bytes to chunks larger than a telegram.
    for (std::size_t chunk : {1u, 2u, 7u, 64u, 1000u}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(CutterTelegrams(stream, chunk), whole);
        EXPECT_EQ(UsbFirstTelegram(stream, chunk), std::vector<std::string>{v42});
    }
}

TEST(UsbPlainChunking, CutterKeepsOnlyTheUnfinishedTelegram) {
    TUsbPlainCutter cutter;
    // After a telegram, bytes with no "/" are thrown away, so nothing is pending.
    EXPECT_EQ(cutter.Feed("noise/A!1111tail"), std::vector<std::string>{"/A!1111\r\n"});
    EXPECT_EQ(cutter.pending(), "");
    EXPECT_TRUE(cutter.Feed("more noise/B\r\n!12").empty());
    EXPECT_EQ(cutter.pending(), "/B\r\n!12");
    // The completed /B ends at its four CRC characters, and pending starts again at the next "/".
    EXPECT_EQ(cutter.Feed("34/C!"), std::vector<std::string>{"/B\r\n!1234\r\n"});
    EXPECT_EQ(cutter.pending(), "/C!");
    EXPECT_TRUE(cutter.Feed("").empty());
    EXPECT_EQ(cutter.Feed("5678/D"), std::vector<std::string>{"/C!5678\r\n"});
}

TEST(UsbPlainChunking, CutterFindsEndOfTelegramGrownOverManyBlocks) {
    TUsbPlainCutter cutter;
    EXPECT_TRUE(cutter.Feed("/D").empty());
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(cutter.Feed("1-0:1.8.1(000001.000*kWh)\r\n").empty());
    EXPECT_TRUE(cutter.Feed("!").empty());
    // The CRC is split across three feeds: "AB" and "CD" arrive separately after "!".
    EXPECT_TRUE(cutter.Feed("AB").empty());
    const auto got = cutter.Feed("CD!/E");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].substr(got[0].size() - 7), "!ABCD\r\n");
    EXPECT_EQ(cutter.pending(), "/E");
}

}  // namespace

namespace {

// A "/" in noise must not hold everything after it in memory, and giving it
// up must not depend on how the bytes were chunked.
TEST(UsbPlainChunking, CutterGivesUpSlashWhoseEndIsBeyondTheLimit) {
    // This slash has no "!" within the limit, so it is given up. In the second copy the later
    // "!ABCD" therefore makes no telegram.
    const std::string noise = "/" + std::string(USB_accumulator_limit + 10, 'x');
    const std::string stream = noise + "/T\r\n!1234\r\n" + noise + "!ABCD/U!5678";
    const std::vector<std::string> whole = Usb_plain_split_capture(stream);
    EXPECT_EQ(whole, (std::vector<std::string>{"/T\r\n!1234\r\n", "/U!5678\r\n"}));
    for (std::size_t chunk : {1u, 3u, 500u, 9000u}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(CutterTelegrams(stream, chunk), whole);
    }

    TUsbPlainCutter cutter;
    // Each feed brings a new slash with 99 bytes after it; pending stays within the limit plus one
    // chunk.
    for (int i = 0; i < 1000; ++i) cutter.Feed("/" + std::string(99, 'y'));
    EXPECT_LE(cutter.pending().size(), USB_accumulator_limit + 100);
}

TEST(RadioPlainPath, NoiseWithoutEndMarkKeepsAtMostTheLimitFromASlash) {
    TFrameAssembly fa = MakeAssembly();
    for (int i = 0; i < 1000; ++i) {
        EXPECT_FALSE(fa.Radio_plain_chunk("/" + std::string(99, 'y')));
        // The radio accumulator never grows past the limit, and what it keeps starts at a slash.
        ASSERT_LE(fa.P1_part_incomplete.size(), USB_accumulator_limit);
    }
    EXPECT_EQ(fa.P1_part_incomplete.front(), '/');
    fa.Radio_plain_chunk("/T\r\n!1234\r\nx");
    ASSERT_TRUE(fa.P1_frame_ready);
    // Only the end is checked: the delivered telegram must finish with the real frame's CRC and
    // line end.
    EXPECT_EQ(fa.gs2.substr(fa.gs2.size() - 7), "!1234\r\n");
}

}  // namespace
