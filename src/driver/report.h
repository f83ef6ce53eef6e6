// Run report on standard error: the parameter block, then the statistics block.
#pragma once

namespace dorv {

void report_parameters();
void report_statistics();

}  // namespace dorv
