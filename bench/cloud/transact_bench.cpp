// Atomic tally increments on one document: 16 clients, each with its own
// connection, as 16 phones at an event, against databases with their safe
// durability settings. Reports increments per second and checks that none
// was lost.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_databases.h"
#include "core/numbers/number_text.h"

namespace quorvel::bench {
namespace {

std::optional<cloud::Fields> increment(const cloud::DocumentSnapshot& doc) {
  if (!doc.exists()) return std::nullopt;
  const auto it = doc.fields().find("like");
  std::int32_t n = it == doc.fields().end() ? 0 : numbers::parse_int32(cloud::value_text(it->second));
  return cloud::Fields{{"like", numbers::int_text(n + 1)}};
}

void Increments(benchmark::State& state, const std::string& backend) {
  const int clients = static_cast<int>(state.range(0));
  const int each = static_cast<int>(state.range(1));
  cloud::DatabaseConfig config = durable_database(backend);
  config.workers = 1;
  engine::MainThreadQueue queue;
  std::vector<std::shared_ptr<cloud::Database>> phones;
  for (int c = 0; c < clients; ++c) phones.push_back(cloud::open_database(config, queue));
  auto like = phones[0]->collection("reaction").document("like");
  cloud::await(like.set({{"like", std::string("0")}}));
  for (auto& p : phones) cloud::await(p->ping());  // connections open before timing

  // queued: every client hands over all its increments at once; one at a
  // time: each waits for its increment before the next, as a phone does.
  const bool queued = state.range(2) != 0;
  long total = 0;
  for (auto _ : state) {
    if (queued) {
      std::vector<cloud::Task<cloud::DocumentSnapshot>> tasks;
      tasks.reserve(static_cast<std::size_t>(clients * each));
      for (int i = 0; i < each; ++i)
        for (auto& p : phones) tasks.push_back(p->collection("reaction").document("like").transact(increment));
      for (auto& t : tasks) cloud::await(t);
    } else {
      std::vector<std::thread> threads;
      for (auto& p : phones)
        threads.emplace_back([&p, each] {
          for (int i = 0; i < each; ++i) cloud::await(p->collection("reaction").document("like").transact(increment));
        });
      for (auto& t : threads) t.join();
    }
    total += clients * each;
  }
  auto stored = cloud::await(like.get()).fields().at("like");
  if (stored != cloud::Value(std::to_string(total))) state.SkipWithError("an increment was lost");
  state.counters["increments_per_s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}

// Arguments: clients, increments per client, queued (1) or one at a time (0).
BENCHMARK_CAPTURE(Increments, sqlite, std::string("sqlite"))
    ->Args({16, 500, 1})
    ->Args({16, 200, 0})
    ->ArgNames({"clients", "each", "queued"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Increments, postgres, std::string("postgres"))
    ->Args({16, 500, 1})
    ->Args({16, 200, 0})
    ->ArgNames({"clients", "each", "queued"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace quorvel::bench

BENCHMARK_MAIN();
