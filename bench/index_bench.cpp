// Time of the query key index (build_batch_keys, default seeds) in milliseconds: best and median of
// the runs, each run building the index from scratch into fresh memory as a strand does, and a
// checksum of every offset and entry of the first run so that two builds can be compared.
//
//   index_bench [--runs N] [--batch] file.fa
//
// The file's records are read as one text, or with --batch as one text each, all indexed at once
// as a batch of query chunks is (names skipped, letters coded as the reader codes them, other bytes
// dropped), with the seed-breaking letters of a run without -l.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/alphabet.h"
#include "common/settings.h"
#include "seed/keylist.h"
#include "seed/seeds.h"

int main(int argc, char** argv) {
  using namespace dorv;
  int runs = 20;
  bool batch = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--batch") == 0)
      batch = true;
    else
      path = argv[i];
  }
  if (!path) {
    std::fprintf(stderr, "usage: index_bench [--runs N] [--batch] file.fa\n");
    return 2;
  }
  std::ifstream in(path);
  if (!in) {
    std::perror(path);
    return 1;
  }
  std::vector<uint8_t> text;
  std::vector<int64_t> starts = {0};
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '>') {
      if (batch && !text.empty() && starts.back() != static_cast<int64_t>(text.size()))
        starts.push_back(static_cast<int64_t>(text.size()));
      continue;
    }
    for (const char c : line) {
      const int8_t code = kLetterCode[static_cast<unsigned char>(c)];
      if (code >= 0) text.push_back(static_cast<uint8_t>(code));
    }
  }
  static Settings S;
  set_default_seeds(S.opt.seeds);
  S.opt.trim = 0.001;
  init_seed_breaking(false, S.seed_breaking);
  starts.push_back(static_cast<int64_t>(text.size()));
  std::vector<Text> texts;
  for (std::size_t c = 0; c + 1 < starts.size(); ++c) {
    const int64_t n = starts[c + 1] - starts[c];
    texts.push_back(Text{text.data() + starts[c], n, n, 0, 0, static_cast<int64_t>(c)});
  }
  std::vector<double> ms;
  uint64_t sum = 0;
  for (int r = 0; r < runs; ++r) {
    const auto a = std::chrono::steady_clock::now();
    BatchKeys keys;
    build_batch_keys(texts.data(), static_cast<int64_t>(texts.size()), S, &keys);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
    if (r > 0) continue;
    const auto add = [&](const auto& k, int i) {
      if (!k.first) return;
      for (uint64_t o = 0; o <= uint64_t{1} << keys.plan[i].weight; ++o) sum = sum * 1000003 + k.first[o];
      for (int64_t o = 0; o < (k.kept + 1) * k.stride; ++o) sum = sum * 1000003 + k.list[o];
    };
    for (int i = 0; i < keys.nb; ++i) {
      if (keys.wide)
        add(keys.broad[i], i);
      else
        add(keys.narrow[i], i);
    }
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%s: %zu letters in %zu text(s), best %.2f ms, median %.2f ms of %d runs, checksum %016llx\n", path,
              text.size(), texts.size(), ms.front(), ms[ms.size() / 2], runs, static_cast<unsigned long long>(sum));
  return 0;
}
