// The veldrane-export executable: everything beyond the process entry lives in the export module.
#include "export/command.hpp"

int main(int argc, char** argv) { return veldrane::exporter::launch(argc, argv); }
