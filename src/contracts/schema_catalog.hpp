// The schema catalogue: one prepared validator per schema name ("layout-v1.schema.json",
// "source-v1.schema.json#metadata"), each resource read once per process.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "contracts/json.hpp"

namespace veldrane::contracts {

class SchemaValidator;

// Directory of the schema resources: "schemas" under the installation root unless set.
std::filesystem::path schema_directory();
// Also forgets every prepared validator and read resource (references returned by
// validator() become invalid): meant for tests that bring their own resources.
void set_schema_directory(const std::filesystem::path& directory);
// How many schema resource files have been read so far (meta-schemas not counted).
std::size_t schema_resource_reads();

const SchemaValidator& validator(std::string_view schema_name);
// CompilerError "{label}.{location}: {message}" or "{label}: {message}" on the first error.
void validate_schema(const Json& document, std::string_view schema_name, std::string_view label);
// The document's integer schema_version, 1 or 2.
int schema_version(const Json& document);

}  // namespace veldrane::contracts
