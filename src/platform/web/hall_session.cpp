// The hall's Session on the page. Its state belongs to the page's main
// thread, where the socket's events arrive; requests from the workers come
// to it through the main runtime thread's queue, the room goes to the
// watch thread under a lock.
#include <emscripten/threading.h>

#include <deque>
#include <mutex>
#include <random>

#include "core/cloud/hall/requests.h"
#include "core/cloud/hall/session.h"
#include "core/cloud/hall/standing.h"
#include "platform/web/hall.h"
#include "platform/web/quorvel_web.h"

namespace quorvel::cloud::hall {

namespace {

constexpr std::string_view kNoCodeLine = "not joined: no access code typed yet";

// Work for the page's main thread, from any thread.
std::mutex posted_mutex;
std::deque<std::function<void()>>& posted() {
  static std::deque<std::function<void()>> work;
  return work;
}

void run_posted() {
  for (;;) {
    std::function<void()> next;
    {
      std::lock_guard lock(posted_mutex);
      if (posted().empty()) return;
      next = std::move(posted().front());
      posted().pop_front();
    }
    next();
  }
}

void on_page(std::function<void()> work) {
  if (emscripten_is_main_runtime_thread()) {
    work();
    return;
  }
  {
    std::lock_guard lock(posted_mutex);
    posted().push_back(std::move(work));
  }
  emscripten_async_run_in_main_runtime_thread(EM_FUNC_SIG_V, &run_posted);
}

}  // namespace

struct Session::State {
  State(SessionOptions o, std::shared_ptr<Standing> shown) : options(std::move(o)), standing(std::move(shown)) {
    url = std::string(options.endpoint.tls ? "wss://" : "ws://") +
          (options.endpoint.host.find(':') != std::string::npos ? "[" + options.endpoint.host + "]"
                                                                : options.endpoint.host) +
          ":" + options.endpoint.port + std::string(kPath);
  }

  // ---- the page's main thread alone
  SessionOptions options;  // access_code: the one joined with, or being tried
  std::string url;
  int socket = 0;  // 0: none
  bool ready = false;
  bool listening = false;
  bool stopping = false;
  int attempt = 0;
  std::int64_t join_id = 0;
  std::function<void(bool)> join_answer;  // a join that waits for its answer
  Requests requests;
  std::int64_t next_id = 1;
  std::mt19937_64 random{std::random_device{}()};

  // ---- shared with the workers and the watch thread
  std::shared_ptr<Standing> standing;

  Requests::Send sender() {
    return [this](const std::string& text) { quorvel_hall_send(socket, text.c_str()); };
  }

  void add(std::int64_t id, Pending p) {
    auto& entry = requests.add(id, std::move(p));
    if (ready) Requests::send(entry, sender());
  }

  void open(int delay) {
    socket = quorvel_hall_open(url.c_str(), delay, &State::opened, &State::received, &State::closed, this);
  }

  void join(const std::string& code, std::function<void(bool)> answer) {
    if (join_answer) join_answer(false);  // a newer code goes instead
    join_answer = std::move(answer);
    options.access_code = code;
    attempt = 0;
    if (socket != 0) {
      quorvel_hall_close(socket);
      lost("joining again");
    }
    open(0);
  }

  static void opened(void* self, int socket) {
    auto& s = *static_cast<State*>(self);
    if (socket != s.socket) return;
    s.join_id = s.next_id++;
    quorvel_hall_send(socket, write_request(Join{s.join_id, s.options.access_code, s.options.device}).c_str());
  }

  static void received(void* self, int socket, const char* text) {
    auto& s = *static_cast<State*>(self);
    if (socket == s.socket) s.take(text);
  }

  static void closed(void* self, int socket, const char* why) {
    auto& s = *static_cast<State*>(self);
    if (socket != s.socket) return;
    s.socket = 0;
    const bool was_joined = s.ready;
    s.lost(why);
    if (s.join_answer) {  // the service could not be reached for the join
      std::exchange(s.join_answer, nullptr)(false);
      s.options.access_code.clear();
      return;
    }
    if (s.stopping || s.options.access_code.empty()) return;
    if (was_joined) {
      s.attempt = 0;
      quorvel_page_status("The connection to the hall was lost. Reconnecting…");
    }
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    s.open(static_cast<int>(reconnect_pause(s.attempt++, unit(s.random)).count()));
  }

  void on_joined() {
    ready = true;
    standing->joined();
    quorvel_page_status("");
    if (join_answer) std::exchange(join_answer, nullptr)(true);
    requests.send_all(sender());
    if (listening) quorvel_hall_send(socket, write_request(Listen{next_id++}).c_str());
  }

  void refused() {
    quorvel_hall_close(socket);
    socket = 0;
    ready = false;
    options.access_code.clear();
    requests.fail_all(kRefusedLine);
    standing->set_trouble(std::string(kRefusedLine));
    if (join_answer) std::exchange(join_answer, nullptr)(false);
  }

  // What was sent and cannot go again fails; the rest waits for the next
  // connection.
  void lost(std::string why) {
    ready = false;
    requests.lost();
    standing->set_trouble(std::move(why));
  }

  void take(std::string_view text) {
    auto got = parse_answer(text);
    auto* answer = std::get_if<Answer>(&got);
    if (answer == nullptr) return;  // nothing to match it with
    if (!ready) {
      if (id_of(*answer) != join_id) return;
      if (std::holds_alternative<Joined>(*answer))
        on_joined();
      else
        refused();
      return;
    }
    if (auto* r = std::get_if<Room>(answer)) {
      standing->pushed(std::move(*r));
      return;
    }
    requests.answer(std::move(*answer));
  }
};

namespace {

// How the page's one session (the page has one cloud client) takes a
// typed code; the page's main thread's alone.
using Joiner = std::function<void(const std::string&, std::function<void(bool)>)>;
Joiner& joiner() {
  static Joiner join;
  return join;
}

}  // namespace

Session::Session(SessionOptions options)
    : standing_(std::make_shared<Standing>(std::string(kNoCodeLine))),
      state_(std::make_shared<State>(std::move(options), standing_)) {
  std::weak_ptr<State> state = state_;
  on_page([state] {
    joiner() = [state](const std::string& code, std::function<void(bool)> answer) {
      if (const auto s = state.lock())
        s->join(code, std::move(answer));
      else
        answer(false);
    };
  });
}

// The state stays with the page's main thread until it has let go of the
// socket there.
Session::~Session() {
  standing_->set_trouble("the hall client closed");
  on_page([state = state_] {
    state->stopping = true;
    if (state->socket != 0) quorvel_hall_close(state->socket);
    state->socket = 0;
    state->requests.fail_all("the hall client closed");
  });
}

std::future<Answer> Session::ask(Request request, bool again) {
  auto p = std::make_shared<Pending>();
  p->request = std::move(request);
  p->again = again;
  auto future = p->promise.get_future();
  on_page([state = state_, p] { state->add(state->next_id++, std::move(*p)); });
  return future;
}

void Session::forget(std::int64_t) {
  // Ids are given on the page's thread, so a worker cannot name one; an
  // answer nobody waits for any more finds its promise's future gone.
}

void Session::listen() {
  on_page([state = state_] {
    if (state->listening) return;
    state->listening = true;
    if (state->ready) quorvel_hall_send(state->socket, write_request(Listen{state->next_id++}).c_str());
  });
}

}  // namespace quorvel::cloud::hall

namespace quorvel::web {

void hall_join(const std::string& code, std::function<void(bool)> answer) {
  if (const auto& join = cloud::hall::joiner())
    join(code, std::move(answer));
  else
    answer(false);
}

}  // namespace quorvel::web
