// Comparison of a manifest descriptor with its role's contract.
#include "bundle/manifest.hpp"

#include <string>

namespace veldrane::bundle {

using contracts::Json;

bool declares_contract(const Json& descriptor, const Role& role) {
    // An empty optional becomes a null Json, so a role without a version matches only a descriptor
    // whose schema_version is null.
    const Json version = role.schema_version ? Json(*role.schema_version) : Json();
    const Json format = role.format ? Json(*role.format) : Json();
    // Unlike the other two members, format may be absent, so it is looked up with find.
    const Json* declared_format = descriptor.find("format");
    return descriptor.at("media_type") == Json(role.media_type) && descriptor.at("schema_version") == version &&
           (declared_format ? *declared_format : Json()) == format;
}

}  // namespace veldrane::bundle
