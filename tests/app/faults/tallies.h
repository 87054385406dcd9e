#pragma once
// The reaction tallies of a test database, read and set up outside the
// phones, through a client of the test's own.

#include <array>
#include <map>
#include <sstream>
#include <string>

#include "app/admin/operations.h"
#include "app/app.h"
#include "core/cloud/database.h"

namespace quorvel::testing {

class TallyReader {
 public:
  explicit TallyReader(const app::DatabaseSettings& settings)
      : db_(cloud::open_database(app::database_config(settings))) {}

  // The five documents, each with its field at "0".
  void init() {
    std::ostringstream out;
    app::admin::db_init(*db_, out);
  }
  // The stored text of a reaction's tally.
  std::string tally(const std::string& reaction) {
    auto read = db_->collection("reaction").document(reaction).get();
    read.wait();
    const cloud::Fields& fields = read.result().fields();
    const auto field = fields.find(reaction);
    return field == fields.end() ? "(none)" : cloud::value_text(field->second);
  }

 private:
  std::shared_ptr<cloud::Database> db_;
};

}  // namespace quorvel::testing
