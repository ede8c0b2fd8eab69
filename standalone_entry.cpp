// The veldrane executable: everything beyond the process entry lives in the cli module.
#include "cli/launcher.hpp"

int main(int argc, char** argv) { return veldrane::cli::launch(argc, argv); }
