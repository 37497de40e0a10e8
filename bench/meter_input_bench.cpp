// CPU cost of reading a meter: the frame assembly's USB path, encrypted
// (frame reader, decryption, hand-over) and plain, fed as a cable poll
// delivers a meter's telegrams; and a recorded capture replayed through the
// paths the terminal checker reads it with.
//
// Counters: per_byte is the CPU time per received byte; per_telegram is the
// CPU time per telegram, which at one telegram a second is also the share of
// one core (10 us = 0.001 %).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "decrypt/zt_aes_encryption.h"
#include "libkrypta/KRYPTA.h"
#include "links/frame_assembly.h"
#include "record/p1_parsed_data.h"

namespace {

const char kDK[] = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
const char kAK[] = "A1B2C3D4E5F60718293A4B5C6D7E8F90";

// A three-phase DSMR 5 telegram with a gas meter, about 900 bytes.
std::string Telegram(int i) {
    char b[2048];
    const int n = std::snprintf(
        b, sizeof b,
        "/ISK5\\2M550T-1012\r\n\r\n1-3:0.2.8(50)\r\n0-0:1.0.0(231216120%02dW)\r\n"
        "0-0:96.1.1(4530303434303037313331363530323137)\r\n1-0:1.8.1(%010.3f*kWh)\r\n"
        "1-0:1.8.2(004325.456*kWh)\r\n1-0:2.8.1(000000.000*kWh)\r\n1-0:2.8.2(000000.000*kWh)\r\n"
        "0-0:96.14.0(0002)\r\n1-0:1.7.0(00.%03d*kW)\r\n1-0:2.7.0(00.000*kW)\r\n"
        "0-0:96.7.21(00010)\r\n0-0:96.7.9(00003)\r\n"
        "1-0:99.97.0(1)(0-0:96.7.19)(180124102305W)(0000002351*s)\r\n"
        "1-0:32.32.0(00002)\r\n1-0:52.32.0(00002)\r\n1-0:72.32.0(00002)\r\n"
        "1-0:32.36.0(00000)\r\n1-0:52.36.0(00000)\r\n1-0:72.36.0(00000)\r\n"
        "0-0:96.13.0()\r\n1-0:32.7.0(230.1*V)\r\n1-0:52.7.0(231.4*V)\r\n1-0:72.7.0(229.9*V)\r\n"
        "1-0:31.7.0(001*A)\r\n1-0:51.7.0(002*A)\r\n1-0:71.7.0(000*A)\r\n"
        "1-0:21.7.0(00.123*kW)\r\n1-0:41.7.0(00.456*kW)\r\n1-0:61.7.0(00.012*kW)\r\n"
        "1-0:22.7.0(00.000*kW)\r\n1-0:42.7.0(00.000*kW)\r\n1-0:62.7.0(00.000*kW)\r\n"
        "0-1:24.1.0(003)\r\n0-1:96.1.0(4730303339303031393338353231373139)\r\n"
        "0-1:24.2.1(231216120000W)(01234.567*m3)\r\n!%04X\r\n",
        i % 60, 1234.567 + i * 0.001, i % 1000, i & 0xFFFF);
    return std::string(b, static_cast<std::size_t>(n));
}

struct TKeys {
    ZT_AES_Encryption store;
    T_AES_Key_16 dk{}, ak{};
    TKeys() {
        store.On_Check_Keys(kAK, kDK);
        Convert_HEX_to_Byte_area(kDK, dk);
        Convert_HEX_to_Byte_area(kAK, ak);
    }
};

std::string Frame(TKeys& k, T_encryptions type, const std::string& text) {
    if (type == Luxmetering_enctryption) {
        KRYPTA_encrypt(k.dk.data(), text.c_str());
    } else {
        SAGEMCOM_encrypt(k.dk.data(), k.ak.data(), text.c_str());
    }
    return std::string(reinterpret_cast<const char*>(KRYPTA_encrypt_get_encrypted_frame()),
                       KRYPTA_encrypt_get_encrypted_length());
}

// What a 100 ms poll of a 115200-baud cable reads at most.
constexpr std::size_t kPollChunk = 115200 / 10 / 10;
constexpr int kTelegrams = 64;

// The telegrams of a meter, each cut into poll chunks, as the cable link
// hands them over one second apart.
std::vector<std::vector<std::string>> Meter_polls(const std::vector<std::string>& messages) {
    std::vector<std::vector<std::string>> polls;
    for (const std::string& m : messages) {
        std::vector<std::string> chunks;
        for (std::size_t i = 0; i < m.size(); i += kPollChunk)
            chunks.push_back(m.substr(i, kPollChunk));
        polls.push_back(std::move(chunks));
    }
    return polls;
}

void Set_counters(benchmark::State& state, std::size_t bytes_per_round, int telegrams_per_round) {
    const double rounds = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(rounds * bytes_per_round));
    state.counters["per_byte"] = benchmark::Counter(
        rounds * bytes_per_round, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["per_telegram"] = benchmark::Counter(
        rounds * telegrams_per_round, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The window's USB path with encrypted frames: reader, decryption, gs2.
void BM_UsbEncryptedMeter(benchmark::State& state) {
    const auto type = static_cast<T_encryptions>(state.range(0));
    TKeys keys;
    std::vector<std::string> frames;
    std::size_t bytes = 0;
    for (int i = 0; i < kTelegrams; ++i) {
        frames.push_back(Frame(keys, type, Telegram(i)));
        bytes += frames.back().size();
    }
    const auto polls = Meter_polls(frames);
    TFrameAssembly fa([](bool) { return 0.0; });
    std::size_t delivered = 0;
    for (auto _ : state) {
        for (const auto& telegram : polls) {
            for (const std::string& chunk : telegram) {
                const TUsbChunkResult r = fa.Usb_encrypted_chunk(chunk, type, keys.store);
                delivered += r.delivered;
            }
            benchmark::DoNotOptimize(fa.gs2.data());
            fa.Telegram_consumed();
        }
    }
    if (delivered != polls.size() * static_cast<std::size_t>(state.iterations()) || fa.gs2.empty())
        state.SkipWithError("a frame was not decrypted");
    Set_counters(state, bytes, kTelegrams);
}
BENCHMARK(BM_UsbEncryptedMeter)
    ->Arg(Luxmetering_enctryption)
    ->Arg(Sagemcom_encryption)
    ->ArgName("type");

// The window's USB path with plain telegrams.
void BM_UsbPlainMeter(benchmark::State& state) {
    std::vector<std::string> telegrams;
    std::size_t bytes = 0;
    for (int i = 0; i < kTelegrams; ++i) {
        telegrams.push_back(Telegram(i));
        bytes += telegrams.back().size();
    }
    const auto polls = Meter_polls(telegrams);
    TFrameAssembly fa([](bool) { return 0.0; });
    TP1_parsed_data rec;
    std::size_t delivered = 0;
    for (auto _ : state) {
        for (const auto& telegram : polls) {
            for (const std::string& chunk : telegram) {
                delivered += fa.Usb_plain_chunk(chunk, true, rec).delivered;
            }
            benchmark::DoNotOptimize(fa.gs2.data());
            fa.Telegram_consumed();
        }
    }
    if (delivered != polls.size() * static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("a telegram was not delivered");
    Set_counters(state, bytes, kTelegrams);
}
BENCHMARK(BM_UsbPlainMeter);

// A recorded capture of frames with noise between them, replayed in 64 KiB
// blocks through the assembly's frame feed, as the terminal checker reads it.
void BM_ReplayEncryptedCapture(benchmark::State& state) {
    const auto type = static_cast<T_encryptions>(state.range(0));
    TKeys keys;
    std::string capture;
    for (int i = 0; i < 1024; ++i) capture += "\r\n\xDB\x07" + Frame(keys, type, Telegram(i));
    TFrameAssembly fa([](bool) { return 0.0; });
    std::size_t decrypted = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < capture.size(); i += 65536) {
            fa.Encrypted_feed(std::string_view(capture).substr(i, 65536), type, keys.store,
                              [&](const TEncryptedFrame& f) {
                                  decrypted += f.decrypted;
                                  benchmark::DoNotOptimize(f.telegram.data());
                              });
        }
    }
    if (decrypted != 1024u * static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("a frame was not decrypted");
    Set_counters(state, capture.size(), 1024);
}
BENCHMARK(BM_ReplayEncryptedCapture)
    ->Arg(Luxmetering_enctryption)
    ->Arg(Sagemcom_encryption)
    ->ArgName("type");

// The same for a plain capture through the capture cutter.
void BM_ReplayPlainCapture(benchmark::State& state) {
    std::string capture;
    for (int i = 0; i < 1024; ++i) capture += Telegram(i);
    std::size_t cut = 0;
    for (auto _ : state) {
        TUsbPlainCutter cutter;
        for (std::size_t i = 0; i < capture.size(); i += 65536) {
            cutter.Feed(std::string_view(capture).substr(i, 65536), [&](std::string_view t) {
                ++cut;
                benchmark::DoNotOptimize(t.data());
            });
        }
    }
    if (cut != 1024u * static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("a telegram was not cut");
    Set_counters(state, capture.size(), 1024);
}
BENCHMARK(BM_ReplayPlainCapture);

}  // namespace

BENCHMARK_MAIN();
