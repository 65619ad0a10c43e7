#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "keyplay/player.hpp"

// Key throughput of the engine, through the same player the tests use. The separator is
// fixed so that the figures do not depend on the machine's locale.
namespace {

constexpr std::string_view kSeparator = ",";

// Presses the keys one after the other, round and round; one iteration is one key.
void playCycle(benchmark::State& state, std::span<const std::string_view> cycle) {
    keyplay::KeyPlayer player{std::string(kSeparator)};
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(player.press(cycle[next]));
        next = next + 1 == cycle.size() ? 0 : next + 1;
    }
    benchmark::DoNotOptimize(player.readout());
    state.SetItemsProcessed(state.iterations());
}

constexpr std::array<std::string_view, 11> kCalculation{"1", "2", ",", "5", "+", "3",
                                                        "X", "2", "=", "%", "C"};
// Ten percent of fifty, a percent of the result, and a percent of a percent.
constexpr std::array<std::string_view, 12> kPercentChain{"5", "0", "+", "1", "0", "%",
                                                         "=", "%", "=", "%", "%", "C"};

void BM_Calculation(benchmark::State& state) { playCycle(state, kCalculation); }
void BM_PercentChain(benchmark::State& state) { playCycle(state, kPercentChain); }
BENCHMARK(BM_Calculation);
BENCHMARK(BM_PercentChain);

// A readout that already holds `digits` digits, before or after the decimal point, typed
// after the `first` keys.
enum class Place { Whole, Fraction };

[[nodiscard]] keyplay::KeyPlayer longNumber(std::size_t digits, Place place,
                                            std::span<const std::string_view> first) {
    keyplay::KeyPlayer player{std::string(kSeparator)};
    for (const std::string_view key : first) player.press(key);
    if (place == Place::Fraction) player.press(",");
    constexpr std::string_view kDigits = "123456789";
    for (std::size_t i = 0; i < digits; ++i) player.press(kDigits.substr(i % kDigits.size(), 1));
    return player;
}

// Each press would make the readout one digit longer, so every key is pressed on a fresh
// copy of the prepared calculator; the copies are made outside the timed part, in batches
// that keep the cost of pausing the clock small beside the keys.
constexpr std::size_t kBatch = 64;

void pressOnLongReadout(benchmark::State& state, Place place, std::string_view key,
                        std::span<const std::string_view> first = {}) {
    const auto digits = static_cast<std::size_t>(state.range(0));
    const keyplay::KeyPlayer prepared = longNumber(digits, place, first);
    std::vector<keyplay::KeyPlayer> batch(kBatch, prepared);
    if (keyplay::KeyPlayer trial = prepared; !trial.press(key) || trial.window().refused()) {
        state.SkipWithError("the key is refused on this readout: nothing would be measured");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& player : batch) player = prepared;
        state.ResumeTiming();
        for (auto& player : batch) benchmark::DoNotOptimize(player.press(key));
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBatch));
    state.counters["per_key"] = benchmark::Counter(
        static_cast<double>(kBatch),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DigitBeforeSeparator(benchmark::State& state) {
    pressOnLongReadout(state, Place::Whole, "7");
}
void BM_DigitAfterSeparator(benchmark::State& state) {
    pressOnLongReadout(state, Place::Fraction, "7");
}
// "5" "+" and a long second operand: "=" reads it as a double, the conversion's cost per digit.
constexpr std::array<std::string_view, 2> kFivePlus{"5", "+"};
void BM_EvaluateLongFraction(benchmark::State& state) {
    pressOnLongReadout(state, Place::Fraction, "=", kFivePlus);
}

BENCHMARK(BM_DigitBeforeSeparator)
    ->RangeMultiplier(10)
    ->Range(10, 10'000)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_DigitAfterSeparator)
    ->RangeMultiplier(10)
    ->Range(10, 10'000)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_EvaluateLongFraction)
    ->RangeMultiplier(10)
    ->Range(10, 10'000)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
