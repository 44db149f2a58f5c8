// The state holders of the products page and the product picker on a store
// of 100 000 products (a year's size, VYK_BENCH_SIZE): the first page, and
// each keystroke's search, measured through the holder (state copy,
// stale-answer check, merge) beside the repository's own query and the
// statements it ran, replayed raw.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "bench_store.h"
#include "catalog/product_repository.h"
#include "catalog/screens/product_list_notifier.h"
#include "catalog/screens/product_picker_controller.h"
#include "data/db/app_database.h"
#include "data/row_keys.h"
#include "support/bench_main.h"
#include "support/bench_size.h"
#include "support/statement_replay.h"

namespace pos {
namespace {

using catalog_bench::kOwner;
using catalog_bench::kProducts;
using catalog_bench::Store;

std::optional<QString> owner() { return kOwner; }

// The keystrokes of a cashier typing "cola", then clearing it.
const QStringList kKeystrokes = {QStringLiteral("c"), QStringLiteral("co"), QStringLiteral("col"),
                                 QStringLiteral("cola")};

// The raw side of each holder and query: the statements it ran, recorded once
// and replayed through the C API, every cell read.
void BM_ListHolder_FirstPage(benchmark::State& state) {
  Store& s = Store::get();
  bench::pairWithRaw(state, "BM_FirstPage_RawSqlite");
  ProductListNotifier list(productPageFetchOf(s.repo), owner);
  for (auto _ : state) {
    list.reloadProductList();
    if (!list.state().products || list.state().products->size() != 30) state.SkipWithError("short page");
  }
}

void BM_ListQuery_FirstPage(benchmark::State& state) {
  Store& s = Store::get();
  bench::pairWithRaw(state, "BM_FirstPage_RawSqlite");
  ProductSearch q;
  q.ownerId = kOwner;
  q.limit = 30;
  for (auto _ : state) {
    auto r = s.repo->search(q);
    benchmark::DoNotOptimize(r);
  }
}

void BM_ListHolder_Keystroke(benchmark::State& state) {
  Store& s = Store::get();
  bench::pairWithRaw(state, "BM_ListKeystroke_RawSqlite");
  ProductListNotifier list(productPageFetchOf(s.repo), owner);
  list.reloadProductList();
  int i = 0;
  for (auto _ : state) {
    list.setQuery(kKeystrokes[i++ % kKeystrokes.size()]);
    benchmark::DoNotOptimize(list.state());
  }
}

void BM_ListQuery_Keystroke(benchmark::State& state) {
  Store& s = Store::get();
  bench::pairWithRaw(state, "BM_ListKeystroke_RawSqlite");
  bench::reportSize(state, kProducts);
  int i = 0;
  for (auto _ : state) {
    ProductSearch q;
    q.ownerId = kOwner;
    q.text = kKeystrokes[i++ % kKeystrokes.size()];
    q.limit = 30;
    auto r = s.repo->search(q);
    benchmark::DoNotOptimize(r);
  }
}

// The statements each keystroke's search ran, recorded once and replayed
// through the C API in the same turn, every cell read.
void rawKeystroke(benchmark::State& state, int limit) {
  Store& s = Store::get();
  std::vector<std::unique_ptr<bench::StatementReplay>> keystrokes;
  for (const QString& text : kKeystrokes) {
    ProductSearch q;
    q.ownerId = kOwner;
    q.text = text;
    q.limit = limit;
    keystrokes.push_back(std::make_unique<bench::StatementReplay>(
        s.db.db(), bench::recordStatements(s.db.db(), [&] { (void)s.repo->search(q); })));
  }
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(keystrokes[i++ % keystrokes.size()]->run());
}
void BM_ListKeystroke_RawSqlite(benchmark::State& state) { rawKeystroke(state, 30); }

ProductPickerDeps pickerDeps(Store& s) {
  ProductPickerDeps deps;
  deps.fetch = productPageFetchOf(s.repo);
  deps.ownerId = owner;
  return deps;
}

void BM_PickerHolder_FirstPage(benchmark::State& state) {
  Store& s = Store::get();
  bench::pairWithRaw(state, "BM_PickerFirstPage_RawSqlite");
  ProductPickerController picker(pickerDeps(s));
  for (auto _ : state) {
    picker.loadPage();
    if (!picker.state().products || picker.state().products->size() != 40) state.SkipWithError("short page");
  }
}

void BM_PickerHolder_Keystroke(benchmark::State& state) {
  Store& s = Store::get();
  bench::pairWithRaw(state, "BM_PickerKeystroke_RawSqlite");
  ProductPickerController picker(pickerDeps(s));
  picker.loadPage();
  int i = 0;
  for (auto _ : state) {
    picker.searchNow(kKeystrokes[i++ % kKeystrokes.size()]);
    benchmark::DoNotOptimize(picker.state());
  }
}

void BM_PickerQuery_Keystroke(benchmark::State& state) {
  Store& s = Store::get();
  bench::pairWithRaw(state, "BM_PickerKeystroke_RawSqlite");
  bench::reportSize(state, kProducts);
  int i = 0;
  for (auto _ : state) {
    ProductSearch q;
    q.ownerId = kOwner;
    q.text = kKeystrokes[i++ % kKeystrokes.size()];
    q.limit = 40;
    auto r = s.repo->search(q);
    benchmark::DoNotOptimize(r);
  }
}
void BM_PickerKeystroke_RawSqlite(benchmark::State& state) { rawKeystroke(state, 40); }

// The first page's statements as the holder ran them, replayed.
void rawFirstPage(benchmark::State& state, const std::function<void()>& load) {
  Store& s = Store::get();
  bench::StatementReplay replay(s.db.db(), bench::recordStatements(s.db.db(), load));
  for (auto _ : state) benchmark::DoNotOptimize(replay.run());
  state.counters["statements"] = double(replay.size());
}
void BM_FirstPage_RawSqlite(benchmark::State& state) {
  Store& s = Store::get();
  ProductListNotifier list(productPageFetchOf(s.repo), owner);
  rawFirstPage(state, [&] { list.reloadProductList(); });
}
void BM_PickerFirstPage_RawSqlite(benchmark::State& state) {
  Store& s = Store::get();
  ProductPickerController picker(pickerDeps(s));
  rawFirstPage(state, [&] { picker.loadPage(); });
}

BENCHMARK(BM_ListHolder_FirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListQuery_FirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPage_RawSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListHolder_Keystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListQuery_Keystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListKeystroke_RawSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickerHolder_FirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickerFirstPage_RawSqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickerHolder_Keystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickerQuery_Keystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickerKeystroke_RawSqlite)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pos

int main(int argc, char** argv) {
  // The holders are QObjects with timers.
  return pos::bench::runBenchmarks(argc, argv);
}
