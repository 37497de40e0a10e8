// The window's file replay cuts a capture into the telegrams the terminal
// checker cuts from it.
#include "links/file_replay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_data.h"

namespace {

// Drops every CR, turning CRLF line ends into LF.
std::string Without_cr(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

// Feeds the capture in pieces of the given size and takes the ready telegrams after each piece.
// Finish is called at the end and the queue drained again. turned, when given, gets lf_turned.
std::vector<std::string> Replay(const std::string& capture, std::size_t piece,
                                std::int64_t* turned = nullptr) {
    TFileReplay replay;
    std::vector<std::string> telegrams;
    for (std::size_t at = 0; at < capture.size(); at += piece) {
        replay.Feed(std::string_view(capture).substr(at, piece));
        while (replay.Has_telegram()) {
            telegrams.push_back(replay.Front().text);
            replay.Pop();
        }
    }
    replay.Finish();
    while (replay.Has_telegram()) {
        telegrams.push_back(replay.Front().text);
        replay.Pop();
    }
    if (turned != nullptr) *turned = replay.lf_turned();
    return telegrams;
}

// The capture is the telegram with CRLF, then LF only, then CRLF again. Every piece size must
// yield three telegrams, each equal to the CRLF one, and lf_turned must count only the LF
// telegram.
TEST(FileReplay, TelegramsWithLfLineEndsAreCheckedWithTheirCrLfAndTheCountSaysSo) {
    const std::string original = test_data::Telegram("dsmr_parser__v5.txt");
    const std::vector<std::string> expected = Usb_plain_split_capture(original);
    ASSERT_EQ(expected.size(), 1u);
    const std::string capture = original + Without_cr(original) + original;
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, capture.size()}) {
        std::int64_t turned = 0;
        const std::vector<std::string> got = Replay(capture, piece, &turned);
        ASSERT_EQ(got.size(), 3u) << "pieces of " << piece;
        for (const std::string& t : got) {
            EXPECT_EQ(t, expected[0]) << "pieces of " << piece;
        }
        EXPECT_EQ(turned, 1);
    }
}

}  // namespace
