/*
 * Gives three trace entry points empty bodies: a call changes nothing and writes nothing.
 */
#include "output/trace.h"
namespace dorv {
void alignment_SG_stats_MA(const uint8_t*, const uint8_t*, MA*, Feature*) {}
void display_alignment_SG_MA(const uint8_t*, const uint8_t*, const MA*) {}
void alignment_SG_PSL_MA(const uint8_t*, const uint8_t*, const MA*, int) {}
}  // namespace dorv
