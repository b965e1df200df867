// Figures of the signal acquisition: how fast the frame assembler eats bytes,
// and how long a frame takes from the device's write to the published image,
// for the serial concentrator and for Modbus TCP remote I/O.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "tools/concentrator_emulator.h"
#include "tools/concentrator_frame.h"
#include "acquisition/frame_assembler.h"
#include "acquisition/input_image.h"
#include "acquisition/modbus_link.h"
#include "acquisition/serial_link.h"
#include "tools/modbus_emulator.h"

namespace {
using namespace andon;
using SteadyClock = std::chrono::steady_clock;

// Bytes per second through the assembler; the line brings 960 bytes/s.
void BM_FrameAssembler(benchmark::State& state)
{
    std::mt19937 rng(1);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 4096; ++i) {
        const ConcentratorFrame f =
            buildFrame((uint64_t{rng()} << 32) | rng(), static_cast<uint16_t>(rng()), static_cast<uint8_t>(rng()));
        bytes.insert(bytes.end(), f.begin(), f.end());
    }
    FrameAssembler p;
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.feed(bytes.data(), bytes.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    // How many times faster than the line can deliver.
    state.counters["x_line_rate"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(bytes.size()) / 960.0,
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameAssembler);

#if !defined(_WIN32)
// From the emulator's write of an answer on a pseudo-terminal to the decoded
// inputs being visible in the image the engine reads, over 1000 frames.
void BM_FrameToImageLatency(benchmark::State& state)
{
    const int kFrames = 1000;
    std::unique_ptr<EmulatorLine> line = openPtyLine();
    if (!line || line->path().empty()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    ConcentratorEmulator emu(1);
    std::atomic<int64_t> sentNs{0};
    emu.onFrameSent = [&](SteadyClock::time_point t) { sentNs.store(t.time_since_epoch().count()); };
    std::atomic<bool> stop{false};
    std::thread device([&] {
        uint8_t buf[64];
        while (!stop.load()) {
            const int n = line->read(buf, sizeof buf, 5);
            if (n > 0)
                emu.onBytes(buf, n, *line);
        }
    });

    InputImage image;
    std::vector<double> us;
    {
        SerialLink link(image);
        if (!link.open(QString::fromStdString(line->path()), 4)) {
            state.SkipWithError("cannot open the pseudo-terminal");
        } else {
            for (auto _ : state) {
                us.clear();
                for (int i = 1; i <= kFrames; ++i) {
                    const uint64_t v = uint64_t(i) * 0x9E3779B97F4A7C15ull; // differs every frame
                    char cmd[40];
                    std::snprintf(cmd, sizeof cmd, "inputs %llx", static_cast<unsigned long long>(v));
                    emu.command(cmd, nullptr);
                    link.sendRequest();
                    const auto give_up = SteadyClock::now() + std::chrono::seconds(2);
                    while (image.inputs() != v && SteadyClock::now() < give_up)
                        std::this_thread::yield();
                    const auto seen = SteadyClock::now().time_since_epoch().count();
                    if (image.inputs() != v) {
                        state.SkipWithError("frame not seen");
                        break;
                    }
                    us.push_back(static_cast<double>(seen - sentNs.load()) / 1000.0);
                }
            }
        }
    }
    stop.store(true);
    device.join();
    if (us.size() == static_cast<size_t>(kFrames)) {
        std::sort(us.begin(), us.end());
        state.counters["median_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[us.size() * 99 / 100];
        state.counters["worst_us"] = us.back();
    }
}
BENCHMARK(BM_FrameToImageLatency)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

// Modbus TCP over the loopback: an input change at the emulator to the new
// inputs in the image the engine reads, with the link polling on its own
// every poll_ms (the argument), over 200 changes at random instants; and,
// of the same changes, the answer that carried each to the image, the
// figure that compares with the concentrator's frame above.
void BM_ModbusChangeToImageLatency(benchmark::State& state)
{
    const int kChanges = 200;
    ModbusEmulator emu;
    if (!emu.ok()) {
        state.SkipWithError("cannot listen");
        return;
    }
    std::atomic<int64_t> answeredNs{0};
    emu.onAnswerSent = [&](SteadyClock::time_point t) { answeredNs.store(t.time_since_epoch().count()); };
    ModbusSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = emu.port();
    settings.inputs = 64;
    settings.pollMs = static_cast<int>(state.range(0));
    InputImage image;
    ModbusLink link(image, settings);
    std::vector<double> changeMs, answerUs;
    std::mt19937 rng(3);
    link.open();
    for (auto _ : state) {
        const auto first = SteadyClock::now() + std::chrono::seconds(5);
        while (!image.hasFrame() && SteadyClock::now() < first)
            std::this_thread::yield();
        for (int i = 1; i <= kChanges && image.hasFrame(); ++i) {
            // A random instant within the poll period.
            std::this_thread::sleep_for(std::chrono::milliseconds(rng() % static_cast<unsigned>(settings.pollMs)));
            const uint64_t v = uint64_t(i) * 0x9E3779B97F4A7C15ull;
            char cmd[40];
            std::snprintf(cmd, sizeof cmd, "inputs %llx", static_cast<unsigned long long>(v));
            const auto changed = SteadyClock::now();
            emu.command(cmd);
            const auto give_up = changed + std::chrono::seconds(2);
            while (image.inputs() != v && SteadyClock::now() < give_up)
                std::this_thread::yield();
            const auto seen = SteadyClock::now();
            if (image.inputs() != v) {
                state.SkipWithError("change not seen");
                break;
            }
            changeMs.push_back(std::chrono::duration<double, std::milli>(seen - changed).count());
            answerUs.push_back(static_cast<double>(seen.time_since_epoch().count() - answeredNs.load()) / 1000.0);
        }
    }
    link.close();
    if (changeMs.size() == static_cast<size_t>(kChanges)) {
        std::sort(changeMs.begin(), changeMs.end());
        std::sort(answerUs.begin(), answerUs.end());
        state.counters["change_median_ms"] = changeMs[changeMs.size() / 2];
        state.counters["change_p99_ms"] = changeMs[changeMs.size() * 99 / 100];
        state.counters["answer_median_us"] = answerUs[answerUs.size() / 2];
        state.counters["answer_p99_us"] = answerUs[answerUs.size() * 99 / 100];
    } else {
        state.SkipWithError("no answers");
    }
}
BENCHMARK(BM_ModbusChangeToImageLatency)->Arg(100)->Arg(20)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
