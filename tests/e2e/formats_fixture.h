// The format fixtures: fmt_query.fa holds "qf" (275 letters: a 240-letter segment between runs of
// A, with six lower-case letters and one N) and "qr" (335 letters: the reverse complement of a
// 300-letter segment between runs of A); fmt_subject.fa holds "sbj1" and "sbj2" with the two
// segments between C/G-only flanks (the first copy with a transition, a transversion and two
// letters deleted, the second with a transition and a transversion).  With a fixed 16-value
// matrix and fixed lambda and K the search finds exactly two alignments:
//   qf [20, 260) forward  against sbj1 [100, 338), score 1143, 2 query letters against a gap;
//   qr [10, 310) reverse  against sbj2 [50, 350),  score 1483 (forward query [25, 325)).
#pragma once
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "support/run_dorv.h"

namespace formats_test {

inline std::vector<std::string> fixed_scoring() {
  return {"-C", "5,-4,-3,-4,-4,5,-4,-3,-3,-4,5,-4,-4,-3,-4,5", "-L", "0.1,0.5", "-E", "1e-5"};
}

// dorv with the fixed scoring, the given options and the two fixture files.
inline dorv_test::RunResult run_fixture(const std::vector<std::string>& options,
                                        const std::string& query = "fmt_query.fa") {
  std::vector<std::string> args = fixed_scoring();
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(dorv_test::data(query));
  args.push_back(dorv_test::data("fmt_subject.fa"));
  return dorv_test::run_dorv(args);
}

// Chunk name -> letters, as written in a FASTA file.
inline std::map<std::string, std::string> read_fasta(const std::string& path) {
  std::map<std::string, std::string> out;
  std::string name, line, text = dorv_test::read_file(path);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    line = text.substr(at, nl - at);
    at = nl + 1;
    if (line.empty()) continue;
    if (line[0] == '>')
      name = line.substr(1);
    else
      out[name] += line;
  }
  return out;
}

inline std::string reverse_complement(const std::string& s) {
  std::string r(s.rbegin(), s.rend());
  for (char& c : r) {
    const bool lower = std::islower(static_cast<unsigned char>(c));
    char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    u = u == 'A' ? 'T' : u == 'T' ? 'A' : u == 'C' ? 'G' : u == 'G' ? 'C' : u;
    c = lower ? static_cast<char>(std::tolower(u)) : u;
  }
  return r;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

}  // namespace formats_test
