// Document fields as the backends store them: any stored text either reads
// as fields or fails with a DatabaseError that names the document; fields
// that were read write back and read again as the same fields.

#include <cmath>
#include <cstring>

#include "core/cloud/database.h"
#include "core/cloud/json_fields.h"
#include "core/cloud/value.h"
#include "support.h"

namespace {

using namespace quorvel;
constexpr std::string_view kSource = "reaction/angry";

void check_database_error(const cloud::DatabaseError& e) {
  fuzz::check(std::string_view(e.what()).find(kSource) != std::string_view::npos,
              "a stored-document error does not name the document", e.what());
}

void check_read(std::string_view stored) {
  cloud::Fields fields;
  try {
    fields = cloud::fields_from_json(stored, kSource);
  } catch (const cloud::DatabaseError& e) {
    check_database_error(e);
    return;
  }
  for (const auto& [name, value] : fields) {
    (void)cloud::value_text(value);
    if (const auto* d = std::get_if<double>(&value))
      fuzz::check(std::isfinite(*d), "a stored number read as a double that is not finite", name);
  }
  // Whatever was read can be stored again and reads back the same.
  std::string written;
  try {
    written = cloud::fields_to_json(fields);
  } catch (const cloud::DatabaseError& e) {
    fuzz::finding("fields read from the database cannot be written back", e.what());
  }
  fuzz::check(cloud::fields_from_json(written, kSource) == fields, "fields changed on a round trip", written);
}

void check_merge(std::string_view stored, std::string_view patch) {
  try {
    const std::string merged = cloud::merge_json(stored, patch, kSource);
    // Every member of the patch, and every other member as stored.
    cloud::Fields wanted = cloud::fields_from_json(stored, kSource);
    for (auto& [name, value] : cloud::fields_from_json(patch, kSource)) wanted[name] = value;
    fuzz::check(cloud::fields_from_json(merged, kSource) == wanted, "a merge changed what it should keep", merged);
  } catch (const cloud::DatabaseError& e) {
    check_database_error(e);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  check_read(text);
  // A stored document and a patch, split at the first NUL byte.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    check_merge(text.substr(0, nul), text.substr(nul + 1));
  return 0;
}
