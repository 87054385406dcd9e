#include "sync/database.h"

#include "platform/engine/engine.h"

namespace quorvel::sync {

void Database::h() {
  engine()
      .service<cloud::Database>()
      .collection(kCodeCollection)
      .get()
      .continue_on_main(liveness_.guard([this](const cloud::Task<cloud::QuerySnapshot>& read) {
        compare(read.result());  // a failed read raises here, before any write
      }));
}

void Database::g() {
  nom2.write("");
  nom5.write("");
}

// Each turn writes one id into `nom3` and compares it with the code as
// `nom` holds it then. Whether to refuse is decided once, after the last
// turn: deciding in every turn would empty `nom` at the first id that
// differs and so refuse every valid code but the first.
void Database::compare(const cloud::QuerySnapshot& codes) {
  if (nom3_stands_alone())
    compare_in_place(codes);
  else
    compare_turn_by_turn(codes);
  if (!codes.empty() && nom2.read().empty()) {
    nom5.write(kWrong);
    nom.write("");
    nom4.write("");
  }
  engine().log().info(kReadAll);
}

void Database::compare_turn_by_turn(const cloud::QuerySnapshot& codes) {
  for (const cloud::DocumentSnapshot& code : codes.documents()) {
    nom3.write(code.id());
    if (nom3.read() == nom.read()) succeed();
  }
}

// When `nom3` shares its element with no other slot of this behaviour, no
// one can see it between two turns of the walk (which runs on the main
// thread in one go), and reading it back gives the id just written: the
// ids are compared directly and only the texts that `nom3` would end with
// are written. Large collections then cost the main thread a comparison
// per document rather than a text copy.
void Database::compare_in_place(const cloud::QuerySnapshot& codes) {
  const std::string& code = nom.read();  // the element's text, as it changes
  for (const cloud::DocumentSnapshot& doc : codes.documents()) {
    if (doc.id() != code) continue;
    nom3.write(doc.id());
    succeed();
  }
  if (!codes.empty()) nom3.write(codes.documents().back().id());
}

bool Database::nom3_stands_alone() const {
  const engine::TextElement* e = nom3.element();
  return e != nullptr && nom.wired() && e != nom.element() && e != nom2.element() && e != nom4.element() &&
         e != nom5.element();
}

void Database::succeed() {
  nom2.write(kSynced);
  nom4.write(kActivate);
  nom5.write("");
}

}  // namespace quorvel::sync
