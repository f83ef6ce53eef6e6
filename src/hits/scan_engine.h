// Hit scanning: the three loops of the search (one per task) and the engine behind them.
//
// Assemble: query text against each subject chunk of the inputs (two files, or one file of several
//   chunks); progress counts positions in the whole subject text.  AssembleSelfReverse: reverse complement of a single
//   chunk against its forward text.
// AssembleSelf: a single chunk against itself above the main diagonal (tandem distance -T).
// Each builds the seed-key index of the query, walks the subject, chains seed hits on neighbouring
// diagonals (one-hit or two-hit criterion), flushes chains to the alignment builder and accounts
// CPU time into the Feature.  Settings come from f->settings.  AssembleBatch does what Assemble does
// for several query chunks in one walk of the subject, through one index of all of them
// (seed/keylist.h, build_batch_keys) whose entries name their chunk: each hit goes to its chunk's
// own HitScan, so each chunk meets its hits in the order a scan of it alone meets them.
//
// One engine serves the three loops; ScanKind selects their differences (diagonal numbering and
// offset, neighbour clamp, occurrence filter, -c 1 guard, used-diagonal list, progress and flush
// arguments).  Diagonal numbers: s_end - q_end + Lq for kSecond and kSelfReverse (offset Lq),
// s_end - q_end for kSelf (offset 0); the slot of diagonal d is d mod cells in both diagonal tables
// (common/diag_slots.h; diag_slots_for() below says why no two diagonals in use share one).
//
// HitScan holds everything the per-hit step reads and writes.  The loops fill it; tests may fill
// one by hand and call process_seed_hit() to watch chains form before the alignment builder takes
// them.  process_seed_hit() handles one occurrence (q_end, s_end = s_start + span) of a seed of
// the given span: reach test over the neighbour shifts, chain creation and growth, or (-c 1) the
// ungapped X-drop extension; it counts the single hit.  Positions are chunk-relative, ends exclusive.
#pragma once
#include <cstdint>
#include <string>

#include "common/diag_slots.h"
#include "common/feature.h"
#include "common/inputs.h"
#include "common/records.h"
#include "common/text.h"
#include "seed/keylist.h"

namespace dorv {

enum class ScanKind { kSecond, kSelfReverse, kSelf };

inline constexpr int64_t kUsedDiagCapacity = 65535;
inline constexpr int64_t kFlushPeriod = 16384;

// The subject ends are kept in 32-bit cells (pos32) when every subject text of the scan is shorter
// than 2^30, in 64-bit cells (pos) otherwise; exactly one of the two is allocated.  A 32-bit cell
// holds 2 * end + (1 when the tuple entry of its diagonal is in use), see DiagCells in scan_hit.h.
struct DiagTables {
  DiagSlots slots;
  int64_t* pos = nullptr;   // last_tuple_pos_with_diag: subject end of the last hit, -1 = none
  int32_t* pos32 = nullptr;  // the same in 32-bit cells
  Tuple** ptr = nullptr;    // last_tuple_ptr_with_diag: tuple of the chain on that diagonal
  int64_t* used = nullptr;  // last_chunk_diag_used (kSecond only)
  int64_t nb_used = 0;
};

struct HitScan {
  Feature* f = nullptr;
  Text qtext;  // the query and the subject text being scanned, with their identities
  Text stext;
  const uint8_t* query = nullptr;  // qtext.data, qtext.length
  int64_t Lq = 0;
  const uint8_t* subject = nullptr;  // stext.data, stext.length
  int64_t Ls = 0;
  DiagTables tab;
  int64_t rho = 0;
  int64_t delta = 0;
  const int64_t* shift = nullptr;  // 2*delta + 1 neighbour offsets: 0, -1, +1, -2, +2, ...
  int64_t min_span = 0;
  int64_t hit_criterion = 2;
  int64_t xdrop = 0;
  int64_t tandem = 0;
  const int64_t (*matrix)[32] = nullptr;  // row = query letter, column = subject letter
  // The reach thresholds of the reach_cells = max(2 * delta + 1, 4) cells from diagonal d - delta
  // for the look at a whole neighbourhood at once (see any_cell_reaches in scan_hit.h); used when
  // 2 * delta + 1 <= 16.
  bool reach_vector = false;
  int64_t reach_cells = 0;
  alignas(16) int32_t reach_up_cells[16] = {};
};

// Smallest 2^k - 1 strictly greater than Lq + 16388 + rho + delta.
int64_t diag_mask_for(int64_t Lq, int64_t rho, int64_t delta);

// The diagonal tables of a scan of a query of Lq letters over subject texts of at most
// `longest_subject` letters: a modular table of the smallest multiple of 16 cells strictly greater
// than Lq + 16388 + rho + delta, or, where a diagonal or its neighbourhood may reach 2^32, a power
// of two of cells (diag_mask_for() + 1).
//
// Why no two diagonals in use share a slot, for any C > Lq + rho cells (the margin above that is
// kept from the power-of-two tables).  kSelf: every diagonal lies in [0, Lq), below C.  kSecond and
// kSelfReverse: every access to the tables at scan position T (the hit's diagonal, its clamped
// neighbours, the reached diagonal) names a diagonal in [T + w, T + Lq] (w the shortest span), a
// window of fewer than C diagonals whose ends only move up; so of two accesses to one slot for
// different diagonals, the later one names the higher diagonal.  An access to y therefore finds in
// its slot either y's own last write or the write of some x <= y - C made while y was not yet
// written in this subject text, and that write reads as empty: its end P <= x <= T + Lq - C < T - rho
// (an end never passes its diagonal, an extension's included) fails the reach test
// (P >= s_end - rho) and the -c 1 guard (P >= s_start - rho); a tuple entry is only read where the
// reach test passed on its slot or a chain holds a tuple of its diagonal (so the diagonal was written).
DiagSlots diag_slots_for(int64_t Lq, int64_t rho, int64_t delta, int64_t longest_subject);

// Allocates both diagonal tables (and the used-diagonal list when `with_used`), filled with -1 and
// empty, and publishes the tuple table and its slots in the Feature for the alignment builder.
// `narrow` chooses 32-bit position cells (subject texts shorter than 2^30 only), which a table with a
// power of two of cells never gets.
void alloc_diag_tables(DiagTables* t, DiagSlots slots, bool with_used, Feature* f, bool narrow = false);
// Whether subject texts of at most this many letters fit 32-bit position cells.
inline bool narrow_cells_fit(int64_t longest_subject) { return longest_subject < (int64_t{1} << 30) - 1; }
// Between subject chunks: clears the recorded diagonals, or both whole tables when the list is full.
void reset_diag_tables(DiagTables* t);
// Frees the tables and withdraws them from the Feature.
void free_diag_tables(DiagTables* t, Feature* f);

// Fills a HitScan from the task's settings f->settings (rho, delta, shifts, seeds, -c, -X, -T,
// matrix) and sets its query text.
void init_hit_scan(HitScan* h, Feature* f, const Text& query);
// Sets the subject text of the next scan.
void set_subject(HitScan* h, const Text& subject);

void process_seed_hit(ScanKind kind, HitScan& h, int64_t q_end, int64_t s_start, int64_t span);

int Assemble(const Text& query, const Inputs& in, Feature* f);
// Assemble over the subject chunks first .. end - 1 only (f->subject_chunk starts at first; the
// caller sets f->nb_marks to the marks a scan of the chunks before them prints).
int AssembleRange(const Text& query, const Inputs& in, int64_t first, int64_t end, Feature* f);
// Assemble of several query chunks over the subject chunks first .. end - 1 in one walk of the
// subject: fs[k] is chunk k's record (its text, threshold, -O histogram, counters; subject_chunk,
// tables and chain list are set here), qi the index of the n texts fs[k]->text built with
// build_batch_keys (read only, may be shared by scans of other subject ranges).  Each chunk gets the
// hits, flushes, marks and alignments a scan of it alone makes; sinks[k] (when sinks is not null)
// is made the thread's message sink while chunk k's chains are built.
int AssembleBatch(const BatchKeys& qi, Feature* const* fs, std::string* const* sinks, int64_t n, const Inputs& in,
                  int64_t first, int64_t end);
int AssembleSelfReverse(const Text& query_rev, const Text& forward_chunk, Feature* f);
int AssembleSelf(const Text& text, Feature* f);

}  // namespace dorv
