// Run driver: start-up, the chunk loop with one worker thread per searched strand, the end of run.
#pragma once

namespace dorv {

int dorv_main(int argc, char** argv);
void* worker(void* feature);
void InitFeature(struct Feature** place);

}  // namespace dorv
