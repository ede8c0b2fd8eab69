// The veldrane-export command: validate a world package, then write it as one new file in
// a format that other tools read.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace veldrane::exporter {

// Arguments without the program name. 0 on success, 1 for an error line, 2 for a usage
// error; an interrupt passes on as contracts::Interrupted.
int run_export(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The process entry: the programs' shared set-up (cli::start_program); an interrupt prints
// "Cancelled." and gives 130.
int launch(int argc, char** argv);

}  // namespace veldrane::exporter
