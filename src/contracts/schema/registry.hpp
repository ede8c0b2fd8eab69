// The resources that references may name: the draft 2020-12 meta-schemas and whatever a
// caller adds. Nothing is ever fetched from a network or read from the user's files.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "contracts/json.hpp"

namespace veldrane::contracts {

// The identifier of the draft 2020-12 meta-schema.
inline constexpr std::string_view DRAFT_2020_12_SCHEMA = "https://json-schema.org/draft/2020-12/schema";

class SchemaRegistry {
public:
    // Makes the document retrievable at uri (absolute, without fragment), and also at its
    // own "$id" when it declares one.
    void add(std::string_view uri, Json document);
    // The document retrievable at uri, or null.
    std::shared_ptr<const Json> find(std::string_view uri) const;

private:
    std::map<std::string, std::shared_ptr<const Json>, std::less<>> documents_;
};

// Registers the draft 2020-12 meta-schema and its vocabulary meta-schemas, read from the
// program's resource folder (schemas/meta); a missing file is a file-system error.
void add_draft_2020_12(SchemaRegistry& registry, const std::filesystem::path& meta_directory);

}  // namespace veldrane::contracts
