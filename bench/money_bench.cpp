/*
 * Times the conversion of an amount to cents, from text and from a double.
 */
#include <benchmark/benchmark.h>

#include "kelvo/core/money.hpp"

namespace {

void BM_MoneyFromText(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(kelvo::core::money_to_cents("12345.675"));
  }
}
BENCHMARK(BM_MoneyFromText);

void BM_MoneyFromDouble(benchmark::State& state) {
  // The nearest double lies just under 2.675, so the half cent is not exact.
  double v = 2.675;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kelvo::core::money_to_cents(v));
  }
}
BENCHMARK(BM_MoneyFromDouble);

}  // namespace
