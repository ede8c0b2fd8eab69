// The strict JSON reader on arbitrary bytes. Whatever it accepts must survive the canonical
// writer: reading the written bytes gives an equal value, and writing that gives the same bytes.
#include "contracts/error.hpp"
#include "contracts/json_reader.hpp"
#include "contracts/json_writer.hpp"
#include "harness.hpp"

using namespace veldrane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    contracts::Json value;
    try {
        value = contracts::decode_json(fuzz::bytes_of(data, size), "fuzz input");
    } catch (const contracts::CompilerError&) {
        return 0;
    }
    const std::string written = contracts::json_bytes(value);
    contracts::Json again;
    try {
        again = contracts::decode_json(written, "canonical bytes");
    } catch (const contracts::CompilerError&) {
        fuzz::expect(false, "canonical bytes of an accepted document are refused");
    }
    fuzz::expect(again == value, "canonical bytes read back as another value");
    fuzz::expect(contracts::json_bytes(again) == written, "canonical bytes are not stable");
    return 0;
}
