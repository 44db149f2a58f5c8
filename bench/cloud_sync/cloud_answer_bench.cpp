// Reading one big chunked answer of the cloud (a whole collection in one
// page) as the network thread gets it, read by read, beside the raw copy of
// the same reads into one buffer: the ratio tells how close the reader is to
// the cost of taking the bytes at all, and that it stays so as the page grows.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QByteArrayView>
#include <algorithm>

#include "cloud/rest/http_answer_reader.h"
#include "support/bench_main.h"
#include "support/bench_size.h"

namespace pos {
namespace {

constexpr qsizetype kChunk = 8192;  // as a server streaming its answer writes it
constexpr qsizetype kRead = 16384;  // what one socket read gives

QByteArray chunkedPage(qsizetype bytes) {
  QByteArray body;
  body.reserve(bytes);
  for (qsizetype i = 0; body.size() < bytes; ++i)
    body += "{\"document\":{\"name\":\"projects/p/databases/(default)/documents/Product/" + QByteArray::number(i) +
            "\",\"fields\":{\"stock\":{\"integerValue\":\"50\"}}}},";
  body.truncate(bytes);
  QByteArray out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (qsizetype at = 0; at < body.size(); at += kChunk) {
    const QByteArrayView part = QByteArrayView(body).sliced(at, std::min(kChunk, body.size() - at));
    out += QByteArray::number(part.size(), 16) + "\r\n";
    out += part;
    out += "\r\n";
  }
  return out + "0\r\n\r\n";
}

void BM_ReadChunkedPage(benchmark::State& state) {
  bench::pairWithRaw(state, "BM_RawCopyPage");
  const QByteArray page = chunkedPage(state.range(0) << 20);
  for (auto _ : state) {
    rest::HttpAnswerReader reader;
    for (qsizetype at = 0; at < page.size(); at += kRead)
      reader.feed(QByteArrayView(page).sliced(at, std::min(kRead, page.size() - at)));
    if (reader.state() != rest::HttpAnswerReader::State::complete) state.SkipWithError("the page did not read");
    benchmark::DoNotOptimize(reader.takeBody());
  }
  state.SetBytesProcessed(state.iterations() * page.size());
}
BENCHMARK(BM_ReadChunkedPage)->Arg(4)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

// Raw: the same reads appended to one buffer, nothing looked at.
void BM_RawCopyPage(benchmark::State& state) {
  const QByteArray page = chunkedPage(state.range(0) << 20);
  for (auto _ : state) {
    QByteArray all;
    for (qsizetype at = 0; at < page.size(); at += kRead)
      all.append(QByteArrayView(page).sliced(at, std::min(kRead, page.size() - at)));
    benchmark::DoNotOptimize(all);
  }
  state.SetBytesProcessed(state.iterations() * page.size());
}
BENCHMARK(BM_RawCopyPage)->Arg(4)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pos

int main(int argc, char** argv) { return pos::bench::runBenchmarks(argc, argv); }
