/*
 * Exercises callbacks that pair an owner with a handler fixed at compile time: added to a list,
 * withdrawn by an equal pair and run by raising the list. The listeners log their calls by name
 * into one vector held by the fixture, so a test reads both who ran and in what order. What a
 * callback throws reaches the function given to raise, and the fixture keeps its message in a
 * second vector.
 */
#include "platform/camera/callback.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel::camera {
namespace {

struct Listener {
  std::vector<std::string>* calls;
  std::string name;
  void a() { calls->push_back(name + ".a"); }
  void b() { calls->push_back(name + ".b"); }
  void fail() { throw std::runtime_error("boom"); }
};

// As a handler, a free function gets the owner as its argument, where a member is called on it.
void free_handler(Listener* l) { l->calls->push_back(l->name + ".free"); }

class Callbacks : public ::testing::Test {
 protected:
  std::vector<std::string> calls;
  Listener one{&calls, "one"};
  Listener two{&calls, "two"};
  CallbackList<> list;
  std::vector<std::string> errors;
  void raise() {
    list.raise([this](const std::exception_ptr& e) {
      try {
        // An exception_ptr cannot be read directly, so it is thrown again here to reach what().
        std::rethrow_exception(e);
      } catch (const std::exception& x) {
        errors.emplace_back(x.what());
      }
    });
  }
};

TEST_F(Callbacks, ACallbackBuiltAnewWithTheSameOwnerAndHandlerWithdrawsTheFirst) {
  list.add(Callback<>::to<&Listener::a>(&one));
  list.add(Callback<>::to<&Listener::b>(&one));
  list.add(Callback<>::to<&Listener::a>(&two));
  list.add(Callback<>::to<&free_handler>(&one));

  // The argument is a new object, so the match rests on owner and handler alone; the entries left
  // keep the order they were added in.
  EXPECT_TRUE(list.remove(Callback<>::to<&Listener::a>(&one)));
  raise();
  EXPECT_EQ(calls, (std::vector<std::string>{"one.b", "two.a", "one.free"}));
}

TEST_F(Callbacks, OnlyTheSameOwnerAndHandlerMatch) {
  list.add(Callback<>::to<&Listener::a>(&one));
  EXPECT_FALSE(list.remove(Callback<>::to<&Listener::b>(&one)));   // other handler
  EXPECT_FALSE(list.remove(Callback<>::to<&Listener::a>(&two)));   // other owner
  EXPECT_FALSE(list.remove(Callback<>::to<&free_handler>(&one)));  // other kind of handler
  raise();
  EXPECT_EQ(calls, (std::vector<std::string>{"one.a"}));
}

TEST_F(Callbacks, ARegistrationMadeTwiceRunsTwiceAndIsWithdrawnOnceAtATime) {
  list.add(Callback<>::to<&Listener::a>(&one));
  list.add(Callback<>::to<&Listener::a>(&one));
  raise();
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_TRUE(list.remove(Callback<>::to<&Listener::a>(&one)));
  calls.clear();
  raise();
  EXPECT_EQ(calls, (std::vector<std::string>{"one.a"}));
}

TEST_F(Callbacks, AThrowingCallbackIsReportedAndTheOthersStillRun) {
  list.add(Callback<>::to<&Listener::fail>(&one));
  list.add(Callback<>::to<&Listener::a>(&two));
  raise();
  EXPECT_EQ(calls, (std::vector<std::string>{"two.a"}));
  EXPECT_EQ(errors, (std::vector<std::string>{"boom"}));
}

struct SelfRemover {
  CallbackList<bool>* list;
  int runs = 0;
  void on(bool) {
    ++runs;
    // Withdraws the entry whose call is still running, so the list changes in the middle of the
    // raise.
    list->remove(Callback<bool>::to<&SelfRemover::on>(this));
  }
};

TEST(CallbackList, AWithdrawalDuringARaiseTakesEffectOnTheNextRaise) {
  CallbackList<bool> list;
  SelfRemover r{&list};
  list.add(Callback<bool>::to<&SelfRemover::on>(&r));
  auto ignore = [](const std::exception_ptr&) {};
  list.raise(ignore, true);
  // The list is empty by now; were the entry still there, runs would reach 2.
  list.raise(ignore, false);
  EXPECT_EQ(r.runs, 1);
  EXPECT_EQ(list.size(), 0u);
}

}  // namespace
}  // namespace quorvel::camera
