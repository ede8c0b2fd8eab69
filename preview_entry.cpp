// The veldrane-preview executable: everything beyond the process entry lives in the preview module.
#include "preview/command.hpp"

int main(int argc, char** argv) { return veldrane::preview::launch(argc, argv); }
