// The bundle loader on arbitrary bytes as the bundle's ZIP file: every fault must end as a
// CompilerError, and a bundle that loads must be whole.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bundle/bundle.hpp"
#include "contracts/error.hpp"
#include "contracts/schema_catalog.hpp"
#include "harness.hpp"

using namespace veldrane;
namespace fs = std::filesystem;

namespace {

// A private directory for the bundle file, removed when the process ends. In memory where
// the system offers it: rewriting a file on a disk that discards freed blocks costs
// milliseconds per input.
class Scratch {
public:
    Scratch() {
        const fs::path parent = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (parent / "veldrane-fuzz-XXXXXX").string();
        fuzz::expect(mkdtemp(pattern.data()) != nullptr, "cannot make a scratch directory");
        path_ = pattern;
        contracts::set_schema_directory(fuzz::schemas_directory());
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Scratch scratch;
    {
        std::ofstream out(scratch.path() / "fuzz.zip", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        fuzz::expect(out.good(), "cannot write the bundle file");
    }
    const contracts::Json entry(contracts::JsonObject{{"id", "fuzz"}, {"path", "fuzz.zip"}, {"row", 0}, {"column", 0}});
    try {
        bundle::Bundle loaded = bundle::load_bundle(entry, scratch.path());
        const contracts::Json& points = (*loaded.metadata)["elevation_points"];
        fuzz::expect(loaded.heights->columns() == static_cast<std::size_t>(points["x"].as_integer()) &&
                         loaded.heights->rows() == static_cast<std::size_t>(points["z"].as_integer()),
                     "loaded heights disagree with the metadata");
    } catch (const contracts::CompilerError&) {
    }
    return 0;
}
