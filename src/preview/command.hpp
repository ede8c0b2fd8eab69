// The veldrane-preview command: validate a world package, then draw it as a new PNG.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace veldrane::preview {

// Arguments without the program name. 0 on success, 1 for an error line, 2 for a usage
// error; an interrupt passes on as contracts::Interrupted.
int run_preview(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The process entry: sets the program up as veldrane does (cli::start_program); an
// interrupt prints "Cancelled." and gives 130.
int launch(int argc, char** argv);

}  // namespace veldrane::preview
