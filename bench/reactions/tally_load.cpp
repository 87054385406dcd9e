// Load driver for the reaction tallies: C clients, each with a database
// client and connection of its own, increment one hot document (or the
// five reaction documents) as fast as they can for a while. Each run counts
// the increments the clients made and compares them with what the database
// holds at the end: the difference is the number of lost updates.
//
// Forms, measured in the same run:
//   atomic  the app's increment (DocumentRef::increment: one statement on
//           a shard row of the tally)
//   run     a whole tally run: the read, then the increment
//   naive   read, add one on the client, write back (loses updates)
//   statement  one statement that reads, parses and writes inside the
//           database, on a connection of the driver's own (one_statement.h)
//   timed   the app's increment as a button makes it: atomic, with its tap
//           counted in the room's timeline in the same commit
//
//   tally_load --backend postgres --url postgresql://... [--clients 1,4,16,64]
//              [--docs 1] [--seconds 5] [--forms atomic,run,naive,statement]
//   tally_load --backend sqlite --path /tmp/tallies.db ... [--shared]

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/cloud/database.h"
#include "core/engine/main_queue.h"
#include "core/numbers/number_text.h"
#include "core/reactions/reaction_names.h"
#include "core/reactions/tally.h"
#include "one_statement.h"

namespace {

using namespace quorvel;
using Clock = std::chrono::steady_clock;

struct Options {
  cloud::DatabaseConfig db;
  std::vector<int> clients{1, 4, 16, 64};
  int docs = 1;
  double seconds = 5.0;
  std::vector<std::string> forms{"atomic", "run", "naive", "statement"};
  // All clients queue through one database client with one connection
  // (one app tapped from many threads) instead of one client each.
  bool shared = false;
};

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');) out.push_back(item);
  return out;
}

[[noreturn]] void usage(const std::string& why) {
  std::cerr << "tally_load: " << why << "\n"
            << "usage: tally_load --backend sqlite --path FILE | --backend postgres --url URL\n"
               "       [--clients 1,4,16,64] [--docs 1|5] [--seconds S] [--forms atomic,timed,run,naive,statement] "
               "[--shared]\n";
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    if (key == "--shared") {
      o.shared = true;
      continue;
    }
    if (i + 1 >= argc) usage(key + " needs a value");
    const std::string value = argv[++i];
    if (key == "--backend")
      o.db.backend = value;
    else if (key == "--path")
      o.db.sqlite_path = value;
    else if (key == "--url")
      o.db.postgres_url = value;
    else if (key == "--docs")
      o.docs = std::stoi(value);
    else if (key == "--seconds")
      o.seconds = std::stod(value);
    else if (key == "--forms")
      o.forms = split(value);
    else if (key == "--clients") {
      o.clients.clear();
      for (const auto& c : split(value)) o.clients.push_back(std::stoi(c));
    } else
      usage("unknown option " + key);
  }
  if (o.docs != 1 && o.docs != 5) usage("--docs takes 1 or 5");
  o.db.workers = 1;
  return o;
}

template <class T>
const T& waited(const cloud::Task<T>& task) {
  task.wait();
  return task.result();
}
void waited(const cloud::Task<void>& task) {
  task.wait();
  task.result();
}

// One increment in the given form; true when the client believes it counted.
bool increment(const cloud::DocumentRef& doc, const std::string& field, const std::string& form) {
  if (form == "naive") {
    const cloud::DocumentSnapshot read = waited(doc.get());
    const auto stored = read.fields().find(field);
    const std::string next = numbers::int_text(reactions::next_tally(cloud::value_text(stored->second)));
    waited(doc.update({{field, next}}));
    return true;
  }
  if (form == "run") waited(doc.get());
  if (form == "timed")
    waited(doc.increment(field, cloud::TimedTap{cloud::bucket_of(std::chrono::system_clock::now()),
                                                "https://event.example.org/#/speaker/09"}));
  else
    waited(doc.increment(field));
  return true;
}

std::int64_t stored_total(cloud::Database& db, int docs) {
  std::int64_t total = 0;
  for (int d = 0; d < docs; ++d) {
    const std::string name(reactions::kReactionNames[static_cast<std::size_t>(d)]);
    const cloud::DocumentSnapshot s = waited(db.collection("reaction").document(name).get());
    total += numbers::parse_int32(cloud::value_text(s.fields().at(name)));
  }
  return total;
}

void reset(cloud::Database& db, int docs) {
  for (int d = 0; d < docs; ++d) {
    const std::string name(reactions::kReactionNames[static_cast<std::size_t>(d)]);
    waited(db.collection("reaction").document(name).set({{name, std::string("0")}}));
  }
}

struct Result {
  std::int64_t made = 0;
  std::int64_t stored = 0;
  double seconds = 0;
};

Result measure(const Options& o, const std::string& form, int clients) {
  auto admin = cloud::open_database(o.db);  // clients wait for their own tasks
  waited(admin->ensure_schema());
  reset(*admin, o.docs);

  std::atomic<bool> go{false}, stop{false};
  std::atomic<int> ready{0};
  std::vector<std::int64_t> made(static_cast<std::size_t>(clients), 0);
  std::vector<std::thread> threads;
  engine::MainThreadQueue shared_queue;
  std::shared_ptr<cloud::Database> shared;
  if (o.shared) shared = cloud::open_database(o.db, shared_queue);
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      engine::MainThreadQueue own;
      auto db = o.shared ? shared : cloud::open_database(o.db, own);
      const std::string field(reactions::kReactionNames[static_cast<std::size_t>(c % o.docs)]);
      cloud::DocumentRef doc = db->collection("reaction").document(field);
      waited(doc.get());  // connected before the clock starts
      std::unique_ptr<bench::OneStatement> direct;
      if (form == "statement") direct = bench::one_statement(o.db);
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      std::int64_t n = 0;
      while (!stop.load()) n += (direct ? direct->increment(field) : increment(doc, field, form)) ? 1 : 0;
      made[static_cast<std::size_t>(c)] = n;
    });
  }
  while (ready.load() < clients) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto start = Clock::now();
  go.store(true);
  std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
  stop.store(true);
  for (auto& t : threads) t.join();
  Result r;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto n : made) r.made += n;
  r.stored = stored_total(*admin, o.docs);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  std::printf("backend %s, %d document(s), %.1f s per run, %s\n", o.db.backend.c_str(), o.docs, o.seconds,
              o.shared ? "one shared client" : "one client per thread");
  std::printf("%-7s %7s %12s %12s %12s %10s\n", "form", "clients", "increments", "stored", "lost", "per s");
  int status = 0;
  for (const std::string& form : o.forms) {
    for (int clients : o.clients) {
      const Result r = measure(o, form, clients);
      const std::int64_t lost = r.made - r.stored;
      std::printf("%-7s %7d %12lld %12lld %12lld %10.0f\n", form.c_str(), clients, static_cast<long long>(r.made),
                  static_cast<long long>(r.stored), static_cast<long long>(lost),
                  static_cast<double>(r.stored) / r.seconds);
      std::fflush(stdout);
      if (form != "naive" && lost != 0) status = 1;
    }
  }
  return status;
}
