// Checking a downloaded installer of 200 MB against its published digest,
// beside OpenSSL's raw SHA-256 over the same file with the same reads.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include "store/update_downloader.h"

namespace {

constexpr qint64 kFileBytes = 200LL * 1024 * 1024;

// The constructor writes the file and hashes the same bytes as it goes, so the manifest's size and
// digest match what is on disk. The temporary directory is a member because its destructor deletes
// the file.
struct BigFile {
  QTemporaryDir dir;
  QString path;
  pos::UpdateManifest manifest;
  BigFile() {
    path = dir.filePath(QStringLiteral("VYK_POS_Setup_3.2.0.exe"));
    QFile f(path);
    (void)f.open(QIODevice::WriteOnly);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    // The shifted term keeps the pattern from repeating every 256 bytes: i = 0 gives 0, i = 256
    // gives 0 ^ 2 = 2.
    for (int i = 0; i < chunk.size(); ++i) chunk[i] = char((i * 131) ^ (i >> 7));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The size must stay a multiple of the 1 MiB chunk, or the last write would overshoot
    // manifest.size.
    for (qint64 written = 0; written < kFileBytes; written += chunk.size()) {
      // Stamps the chunk's index, 0 to 199, into its first byte, so no two chunks are equal.
      chunk[0] = char(written >> 20);
      f.write(chunk);
      hash.addData(chunk);
    }
    manifest.latest = {3, 2, 0};
    manifest.url = QStringLiteral("https://update.example/setup.exe");
    manifest.size = kFileBytes;
    manifest.sha256 = QString::fromLatin1(hash.result().toHex());
  }
};

// Built on the first call and shared by both benchmarks, which call it before their timed loops.
BigFile& bigFile() {
  static BigFile file;
  return file;
}

void BM_UpdateVerify(benchmark::State& state) {
  BigFile& file = bigFile();
  for (auto _ : state) {
    const bool ok = pos::verifyInstaller(file.path, file.manifest);
    if (!ok) state.SkipWithError("the file did not verify");
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_UpdateVerify)->Unit(benchmark::kMillisecond);

// The floor: EVP SHA-256 over the same file in the same 1 MiB reads.
void BM_RawOpenSslSha256(benchmark::State& state) {
  BigFile& file = bigFile();
  // Allocated once, outside the timing.
  QByteArray buffer(1 << 20, Qt::Uninitialized);
  for (auto _ : state) {
    FILE* f = std::fopen(file.path.toLocal8Bit().constData(), "rb");
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    size_t n = 0;
    // Hashes n bytes, not the buffer's size, since a read may come back short.
    while ((n = std::fread(buffer.data(), 1, size_t(buffer.size()), f)) > 0)
      EVP_DigestUpdate(ctx, buffer.constData(), n);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    std::fclose(f);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_RawOpenSslSha256)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
