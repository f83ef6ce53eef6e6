// Reading speed of CreateData in MB/s (10^6 bytes of input file per second, best of the runs).
//
//   reader_bench [--runs N] [--generate MB] [--gzip] [file ...]
//
// --generate MB writes a multi-FASTA of about MB megabytes with many records of varied lengths
// (60-letter lines, some N runs and lower-case stretches) to /tmp/dorv_reader_bench.fa (kept and
// reused when it already has that size) and measures it too; --gzip also measures a gzip copy of
// every measured plain file (written beside the generated file in /tmp).
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sequence/reader.h"

namespace {

int64_t file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

std::string generate(int64_t megabytes) {
  std::string path = "/tmp/dorv_reader_bench.fa";
  const int64_t target = megabytes * 1000000;
  int64_t have = file_size(path);
  if (have >= target && have < target + 2000000) return path;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::mt19937_64 rng(42);
  std::string line;
  int64_t written = 0;
  for (int64_t rec = 0; written < target; ++rec) {
    int n = std::fprintf(f, ">chr%lld random record %lld\n", static_cast<long long>(rec), static_cast<long long>(rec));
    written += n;
    int64_t len = 1000 + static_cast<int64_t>(rng() % 200000);
    bool lower = false;
    for (int64_t done = 0; done < len;) {
      int64_t width = std::min<int64_t>(60, len - done);
      line.clear();
      for (int64_t k = 0; k < width; ++k) {
        uint64_t r = rng();
        if (r % 4096 == 0) lower = !lower;
        char c = r % 997 == 0 ? 'N' : "ACGT"[(r >> 20) & 3];
        line.push_back(lower ? static_cast<char>(c + 32) : c);
      }
      line.push_back('\n');
      std::fwrite(line.data(), 1, line.size(), f);
      written += static_cast<int64_t>(line.size());
      done += width;
    }
  }
  std::fclose(f);
  return path;
}

std::string gzip_copy(const std::string& path) {
  std::string base = path.substr(path.find_last_of('/') + 1);
  std::string out = "/tmp/dorv_reader_bench_" + base + ".gz";
  if (file_size(out) > 0) return out;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  gzFile gz = gzopen(out.c_str(), "wb6");
  if (!in || !gz) {
    std::perror(out.c_str());
    std::exit(1);
  }
  std::vector<char> buf(1 << 20);
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0) gzwrite(gz, buf.data(), static_cast<unsigned>(n));
  gzclose(gz);
  std::fclose(in);
  return out;
}

void measure(const std::string& path, int runs, int64_t plain_bytes) {
  double best = 1e30;
  int64_t letters = 0, chunks = 0;
  for (int r = 0; r < runs; ++r) {
    dorv::SequenceData seq;
    int64_t base[4] = {}, trinuc[64] = {};
    auto t0 = std::chrono::steady_clock::now();
    dorv::CreateData(path.c_str(), &seq, base, trinuc);
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    letters = seq.size;
    chunks = seq.nbchunks;
    std::free(seq.data);
  }
  int64_t bytes = file_size(path);
  std::printf(
      "%s: %.1f MB on disk, %.1f MB uncompressed, %lld letters, %lld chunks: best %.3f s, %.0f MB/s "
      "(uncompressed bytes per second)\n",
      path.c_str(), bytes / 1e6, plain_bytes / 1e6, static_cast<long long>(letters), static_cast<long long>(chunks),
      best, plain_bytes / 1e6 / best);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  bool gz = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--generate") && i + 1 < argc) {
      files.push_back(generate(std::atoll(argv[++i])));
    } else if (!std::strcmp(argv[i], "--gzip")) {
      gz = true;
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: reader_bench [--runs N] [--generate MB] [--gzip] [file ...]\n");
    return 1;
  }
  for (const std::string& f : files) {
    measure(f, runs, file_size(f));
    if (gz) measure(gzip_copy(f), runs, file_size(f));
  }
  return 0;
}
