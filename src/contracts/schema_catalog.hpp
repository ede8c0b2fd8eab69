// The schema catalogue: one prepared validator per schema name ("layout-v1.schema.json",
// "source-v1.schema.json#metadata"), each resource read once per process.
#pragma once

#include <filesystem>
#include <string_view>

#include "contracts/json.hpp"

namespace veldrane::contracts {

class SchemaValidator;

// Directory of the schema resources: "schemas" under the installation root unless set.
std::filesystem::path schema_directory();
void set_schema_directory(const std::filesystem::path& directory);

const SchemaValidator& validator(std::string_view schema_name);
// CompilerError "{label}.{location}: {message}" or "{label}: {message}" on the first error.
void validate_schema(const Json& document, std::string_view schema_name, std::string_view label);
// The document's integer schema_version, 1 or 2.
int schema_version(const Json& document);

}  // namespace veldrane::contracts
