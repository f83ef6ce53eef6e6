/*
 * Hands the command line to dorv_main and returns its result.
 */
#include "driver/driver.h"

int main(int argc, char** argv) { return dorv::dorv_main(argc, argv); }
