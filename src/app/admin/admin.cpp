#include "admin.h"

#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/exit_codes.h"
#include "operations.h"

namespace quorvel::app::admin {

namespace {

struct Args {
  std::string collection, id, json, file;
  std::vector<std::string> codes;
};

// Runs one command: `check` on the input first, then `work` on a database
// opened from the settings. A failure leaves as one line naming the command.
template <class Check, class Work>
void run(AdminContext& ctx, const std::string& name, Check check, Work work) {
  try {
    check();
    cloud::DatabaseConfig config;
    try {
      config = ctx.database_config();
    } catch (const std::exception& e) {
      throw Refused(e.what());
    }
    auto db = cloud::open_database(config);  // every request is waited for
    work(*db);
  } catch (const Refused& e) {
    throw CommandError("quorvel " + name + ": refused: " + e.what(), std::current_exception());
  } catch (const std::exception& e) {
    throw CommandError("quorvel " + name + ": " + e.what(), std::current_exception());
  }
}

void add_db(CLI::App& app, AdminContext& ctx, const std::shared_ptr<Args>& a) {
  auto* db = app.add_subcommand("db", "the document database: set up, read and write documents");
  db->require_subcommand(1);
  auto check_doc = [a] {
    check_id("COLLECTION", a->collection);
    check_id("DOCUMENT", a->id);
  };
  auto doc_args = [a](CLI::App* c) {
    c->add_option("COLLECTION", a->collection, "collection name")->required();
    c->add_option("DOCUMENT", a->id, "document id")->required();
  };

  db->add_subcommand("init", "create the table and the five reaction documents where missing")->callback([&ctx] {
    run(
        ctx, "db init", [] {}, [&](cloud::Database& d) { db_init(d, *ctx.out); });
  });

  auto* get = db->add_subcommand("get", "a document's fields as one JSON object");
  doc_args(get);
  get->callback([&ctx, a, check_doc] {
    run(ctx, "db get", check_doc, [&](cloud::Database& d) { db_get(d, a->collection, a->id, *ctx.out); });
  });

  auto* set = db->add_subcommand("set", "replace a document's fields with a JSON object");
  doc_args(set);
  set->add_option("JSON", a->json, "the fields, as one JSON object")->required();
  set->callback([&ctx, a, check_doc] {
    auto fields = std::make_shared<cloud::Fields>();
    run(
        ctx, "db set",
        [&] {
          check_doc();
          *fields = parse_fields(a->json);
        },
        [&](cloud::Database& d) { db_set(d, a->collection, a->id, *fields); });
  });

  auto* del = db->add_subcommand("delete", "delete a document");
  doc_args(del);
  del->callback([&ctx, a, check_doc] {
    run(ctx, "db delete", check_doc, [&](cloud::Database& d) { db_delete(d, a->collection, a->id); });
  });
}

void add_codes(CLI::App& app, AdminContext& ctx, const std::shared_ptr<Args>& a) {
  auto* codes = app.add_subcommand("codes", std::string("the valid sync codes (collection ") + kCodeCollection + ")");
  codes->require_subcommand(1);

  auto* add = codes->add_subcommand("add", "add codes, from the command line or a file (one a line)");
  add->add_option("CODE", a->codes, "codes to add");
  add->add_option("--file", a->file, "a file of codes, one a line");
  add->callback([&ctx, a] {
    run(
        ctx, "codes add",
        [&] {
          for (const auto& c : a->codes) check_code("CODE", c);
          if (!a->file.empty())
            for (auto& c : read_code_file(a->file)) a->codes.push_back(std::move(c));
          if (a->codes.empty()) throw Refused("give codes, or --file with at least one");
        },
        [&](cloud::Database& d) { codes_add(d, a->codes, *ctx.out); });
  });

  codes->add_subcommand("list", "every code, one a line")->callback([&ctx] {
    run(
        ctx, "codes list", [] {}, [&](cloud::Database& d) { codes_list(d, *ctx.out); });
  });

  auto* remove = codes->add_subcommand("remove", "remove codes");
  remove->add_option("CODE", a->codes, "codes to remove")->required();
  remove->callback([&ctx, a] {
    run(
        ctx, "codes remove",
        [&] {
          for (const auto& c : a->codes) check_code("CODE", c);
        },
        [&](cloud::Database& d) { codes_remove(d, a->codes, *ctx.err); });
  });
}

void add_room(CLI::App& app, AdminContext& ctx, const std::shared_ptr<Args>& a) {
  auto* room = app.add_subcommand("room", "the room's reactions: on, off, or which it is");
  room->add_option("STATE", a->json, "on or off")->check(CLI::IsMember({"on", "off"}));
  room->callback([&ctx, a] {
    const std::optional<bool> on = a->json.empty() ? std::nullopt : std::optional<bool>(a->json == "on");
    run(
        ctx, "room", [] {}, [&](cloud::Database& d) { room_switch(d, on, *ctx.out); });
  });
}

}  // namespace

void add_commands(CLI::App& app, AdminContext& ctx) {
  auto args = std::make_shared<Args>();
  add_db(app, ctx, args);
  add_codes(app, ctx, args);
  add_room(app, ctx, args);
}

}  // namespace quorvel::app::admin
