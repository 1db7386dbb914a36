// Cost of OSC input: parsing and mapping a typical message, parsing the
// largest datagram we accept, and what a flood of datagrams past the rate
// gate costs the receiver thread (reported as "receiverCores", the share of
// one core its thread used while 50,000 datagrams a second arrived).

#include "control/OSCReceiver.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velorama {
namespace {

// Appends an OSC string: the text, one zero byte, then zeros up to a multiple of 4. The loop
// measures the whole buffer, so the padding is right only if `out` is already 4-aligned on entry.
// "/velorama/intensity" has 19 characters and takes 20 bytes; ",f" takes 4.
void padded(std::vector<uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    while (out.size() % 4) out.push_back(0);
}

// Appends `v` with its most significant byte first, as OSC requires: 0.5f, bits 0x3F000000, goes
// out as 3F 00 00 00. `shift` must be signed, because the loop ends when it reaches -8.
void word(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// Address, type tags and arguments must be written in this order, with one 'f' tag per float. Each
// part ends 4-aligned, which the next one relies on.
std::vector<uint8_t> floatMessage(const std::string& address, int count)
{
    std::vector<uint8_t> out;
    padded(out, address);
    padded(out, "," + std::string(size_t(count), 'f'));
    for (int i = 0; i < count; ++i) word(out, std::bit_cast<uint32_t>(0.5f + float(i) * 1e-4f));
    return out;
}

void BM_ParseAndMapTypicalMessage(benchmark::State& state)
{
    const auto bytes = floatMessage("/velorama/intensity", 1);
    for (auto _ : state) {
        auto message = OSCReceiver::parseMessage(bytes);
        auto command = OSCReceiver::makeCommand(message->address, message->arguments);
        benchmark::DoNotOptimize(command);
    }
}
BENCHMARK(BM_ParseAndMapTypicalMessage);

void BM_ParseLargestDatagram(benchmark::State& state)
{
    auto bytes = floatMessage("/velorama/parameter/speed", 4000);
    // The message itself takes 28 + 4004 + 16000 = 20032 bytes. The resize sets the exact datagram
    // size, and bytes added by it are zeros behind the last argument.
    bytes.resize(OSCReceiver::maximumDatagramBytes, 0);
    for (auto _ : state) {
        auto message = OSCReceiver::parseMessage(bytes);
        benchmark::DoNotOptimize(message);
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_ParseLargestDatagram);

// CPU seconds of this process's thread named `name`, from /proc.
double threadCpuSeconds(const std::string& name)
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return 0.0;
    double seconds = 0.0;
    while (dirent* entry = readdir(tasks)) {
        const std::string tid = entry->d_name;
        if (tid == "." || tid == "..") continue;
        std::ifstream comm("/proc/self/task/" + tid + "/comm");
        std::string threadName;
        std::getline(comm, threadName);
        // Times of all threads with this name are added up; with no match the result stays 0.
        if (threadName != name) continue;
        std::ifstream stat("/proc/self/task/" + tid + "/stat");
        std::string line;
        std::getline(stat, line);
        // The thread name stands in parentheses and may itself hold spaces or ')', so splitting
        // starts after the last ')'. The first field read is then number 3, where the loop's count
        // begins.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::stoull(field);
            if (i == 15) stime = std::stoull(field);
        }
        // Both times are in clock ticks, so the tick length limits the resolution: at 100 ticks a
        // second, 10 ms.
        seconds += double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }
    closedir(tasks);
    return seconds;
}

void BM_FloodPastTheRateGate(benchmark::State& state)
{
    OSCReceiver receiver;
    auto commands = receiver.commands();
    // Binding to port 0 lets the kernel pick a free port, and getsockname writes it into
    // `address`, which later serves as the destination too. The probe is closed first so that the
    // receiver can bind that port.
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    receiver.start(ntohs(address.sin_port), true, false);
    // Gives the receiver's thread time to start before the first reading looks it up by name.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    const auto bytes = floatMessage("/velorama/intensity", 1);
    double cores = 0.0;
    for (auto _ : state) {
        const double cpuBefore = threadCpuSeconds("osc");
        const auto start = std::chrono::steady_clock::now();
        // 50,000 datagrams over one second, in bursts of 50 every millisecond.
        for (int burst = 0; burst < 1000; ++burst) {
            for (int i = 0; i < 50; ++i) {
                sendto(sender, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
            }
            // Deadlines count from `start`, not from the previous burst, so a late burst does not
            // delay the ones after it.
            std::this_thread::sleep_until(start + std::chrono::microseconds(1000 * (burst + 1)));
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // 0.25 CPU seconds over 1.0 s elapsed gives 0.25 cores. Each iteration overwrites the
        // value, so the counter shows the last one.
        cores = (threadCpuSeconds("osc") - cpuBefore) / elapsed;
    }
    close(sender);
    state.counters["receiverCores"] = cores;
    receiver.stop();
}
// An iteration lasts about a second, hence the fixed count; real time is used because this thread
// sleeps between bursts.
BENCHMARK(BM_FloodPastTheRateGate)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace velorama
