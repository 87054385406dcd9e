#include "core/sync/database.h"

#include "core/engine/engine.h"

namespace quorvel::sync {

void Database::h() {
  std::string code = nom.read();
  engine()
      .service<cloud::Database>()
      .collection(kCodeCollection)
      .check(code)
      .continue_on_main(liveness_.guard([this, code](const cloud::Task<cloud::IdCheck>& asked) {
        compare(code, asked.result());  // a failed question raises here, before any write
      }));
}

void Database::g() {
  nom2.write("");
  nom5.write("");
}

// The collection is asked about the one code rather than read whole, so a
// device learns nothing of the other codes (and a hall's service hands out
// no list). The outcome is what comparing every id would give: the code is
// found only while `nom` still holds the code that was asked about, and
// whether to refuse is decided once, after the question, as it was after
// the last id.
void Database::compare(const std::string& asked, const cloud::IdCheck& check) {
  if (check.exists && nom.read() == asked) {
    nom3.write(asked);
    succeed();
  }
  if (!check.empty && nom2.read().empty()) {
    nom5.write(kWrong);
    nom.write("");
    nom4.write("");
  }
  engine().log().info(kReadAll);
}

void Database::succeed() {
  nom2.write(kSynced);
  nom4.write(kActivate);
  nom5.write("");
}

}  // namespace quorvel::sync
