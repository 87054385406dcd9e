#include "sync/database.h"

#include "platform/engine/engine.h"

namespace quorvel::sync {

void Database::h() {
  engine().service<cloud::Database>().collection(kCodeCollection).get().continue_on_main(
      lifetime_.guard([this](const cloud::Task<cloud::QuerySnapshot>& read) {
        compare(read.result());  // a failed read raises here, before any write
      }));
}

void Database::g() {
  nom2.write("");
  nom5.write("");
}

// Each turn compares one id with the code as `nom` holds it then. Whether
// to refuse is decided once, after the last turn: deciding in every turn
// would empty `nom` at the first id that differs and so refuse every valid
// code but the first.
void Database::compare(const cloud::QuerySnapshot& codes) {
  for (const cloud::DocumentSnapshot& code : codes.documents()) {
    nom3.write(code.id());
    if (nom3.read() == nom.read()) {
      nom2.write(kSynced);
      nom4.write(kActivate);
      nom5.write("");
    }
  }
  if (!codes.empty() && nom2.read().empty()) {
    nom5.write(kWrong);
    nom.write("");
    nom4.write("");
  }
  engine().log().info(kReadAll);
}

}  // namespace quorvel::sync
