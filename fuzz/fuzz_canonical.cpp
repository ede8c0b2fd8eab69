// The validator's streaming readers of the compiler's own text, a heightfield's and the
// boundary document's, against the strict reader on arbitrary bytes: the first byte picks the
// reader, the rest are the file. Whatever a streaming reader takes, the strict reader takes
// too, with the same members, the same doubles bit for bit and the same digest; what it leaves
// to the strict reader, it leaves without a fault of its own.
#include <stdlib.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "contracts/digest.hpp"
#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/json_reader.hpp"
#include "harness.hpp"
#include "validation/boundaries.hpp"
#include "validation/boundary_text.hpp"
#include "validation/heightfield_text.hpp"

using namespace veldrane;
using contracts::Json;
namespace fs = std::filesystem;

namespace {

// The file the readers are given, in a scratch directory of its own.
struct Scratch {
    fs::path directory;
    fs::path file;

    Scratch() {
        const fs::path parent = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (parent / "veldrane-fuzz-XXXXXX").string();
        fuzz::expect(mkdtemp(pattern.data()) != nullptr, "cannot make a scratch directory");
        directory = pattern;
        file = directory / "document.json";
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }
};

std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// The strict reader's document of a text a streaming reader took: it must take it too.
Json strictly(std::string_view text) {
    try {
        return contracts::decode_json(text, "fuzz input");
    } catch (const contracts::CompilerError&) {
        fuzz::expect(false, "a text the streaming reader took is refused by the strict reader");
    }
    return {};
}

void check_heightfield(const fs::path& file, std::string_view text) {
    const std::optional<validation::CanonicalHeightfield> fast = validation::read_canonical_heightfield(file);
    if (!fast) return;
    Json document = strictly(text);
    fuzz::expect(fast->digest == contracts::sha256(text), "heightfield digest differs");
    const contracts::JsonArray& rows = document.at("heights_m").as_array();
    fuzz::expect(fast->heights.rows() == rows.size(), "heightfield row count differs");
    for (std::size_t z = 0; z < rows.size(); ++z) {
        const contracts::JsonArray& row = rows[z].as_array();
        fuzz::expect(fast->heights.columns() == row.size(), "heightfield row length differs");
        for (std::size_t x = 0; x < row.size(); ++x)
            fuzz::expect(bits(fast->heights(z, x)) == bits(row[x].as_number()), "heightfield height differs");
    }
    document.as_object().set("heights_m", contracts::JsonArray{});
    fuzz::expect(fast->members == document, "heightfield members differ");
}

void check_boundaries(const fs::path& file, std::string_view text) {
    std::vector<char> buffer;
    const std::optional<validation::CanonicalBoundaries> fast = validation::read_canonical_boundaries(file, buffer);
    if (!fast) return;
    Json document = strictly(text);
    fuzz::expect(fast->digest == contracts::sha256(text), "boundary digest differs");
    contracts::JsonArray& records = document.at("edges").as_array();
    fuzz::expect(fast->lines.size() == records.size(), "boundary record count differs");
    for (std::size_t r = 0; r < records.size(); ++r) {
        const geometry::BoundaryLines expected = validation::boundary_lines(records[r]);
        const geometry::BoundaryLines& got = fast->lines[r];
        fuzz::expect(got.heights_m.size() == expected.heights_m.size() && got.normals.size() == expected.normals.size(),
                     "boundary line lengths differ");
        for (std::size_t i = 0; i < got.heights_m.size(); ++i)
            fuzz::expect(bits(got.heights_m[i]) == bits(expected.heights_m[i]), "boundary height differs");
        for (std::size_t i = 0; i < got.normals.size(); ++i)
            fuzz::expect(bits(got.normals[i]) == bits(expected.normals[i]), "boundary normal differs");
        records[r].as_object().set("heights_m", contracts::JsonArray{});
        records[r].as_object().set("normals", contracts::JsonArray{});
    }
    fuzz::expect(fast->document == document, "boundary members differ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Scratch scratch;
    if (size == 0) return 0;
    const std::string text(fuzz::bytes_of(data + 1, size - 1));
    contracts::write_file(scratch.file, text);
    if (data[0] % 2 == 0) {
        check_heightfield(scratch.file, text);
    } else {
        check_boundaries(scratch.file, text);
    }
    return 0;
}
