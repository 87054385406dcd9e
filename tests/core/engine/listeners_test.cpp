/*
 * Checks how a list of callbacks and the subscriptions it hands out work together. Adding a
 * callback returns a subscription, raising the list calls the callbacks still registered, and
 * letting the subscription go withdraws its callback. The harder cases change the list from within
 * a raise, destroy it before its subscription, or let a callback throw.
 */
#include "core/engine/listeners.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::engine {
namespace {

using Calls = std::vector<std::string>;

class ListenersTest : public ::testing::Test {
 protected:
  Listeners<int> list;
  Calls calls;
  Subscription add(const std::string& name) {
    // The entry joins name and argument, so "a" raised with 2 is recorded as "a2".
    return list.add([this, name](int n) { calls.push_back(name + std::to_string(n)); });
  }
  Calls raise(int n) {
    list.raise(n);
    return std::exchange(calls, {});
  }
};

TEST_F(ListenersTest, CalledInRegistrationOrderUntilTheirSubscriptionGoes) {
  Subscription a = add("a");
  auto b = std::make_optional(add("b"));
  Subscription a_again = add("a");
  EXPECT_EQ(raise(1), (Calls{"a1", "b1", "a1"}));
  b.reset();
  EXPECT_EQ(raise(2), (Calls{"a2", "a2"}));
  a_again.reset();
  EXPECT_FALSE(a_again.active());
  EXPECT_EQ(raise(3), (Calls{"a3"})) << "each registration is withdrawn by its own subscription";
  Subscription moved = std::move(a);
  EXPECT_EQ(raise(4), (Calls{"a4"})) << "a moved subscription still holds the registration";
  // Assigning over a subscription that is active withdraws the registration it held.
  moved = Subscription();
  EXPECT_EQ(raise(5), Calls{});
  EXPECT_EQ(list.size(), 0u);
}

TEST_F(ListenersTest, AReleasedRegistrationStaysForAsLongAsTheList) {
  // Without the release, the temporary would withdraw the callback at the end of this statement.
  add("kept").release();
  EXPECT_EQ(raise(1), (Calls{"kept1"}));
  EXPECT_EQ(list.size(), 1u);
}

TEST_F(ListenersTest, DuringARaiseAnAddedListenerWaitsAndAWithdrawnOneIsNotCalled) {
  std::optional<Subscription> later;
  std::optional<Subscription> added;
  Subscription first = list.add([&](int n) {
    calls.push_back("first" + std::to_string(n));
    // Takes the second listener away before its turn in the first raise. In the second raise the
    // optional is already empty and this does nothing.
    later.reset();
    // Adds once only; a new subscription assigned in each raise would replace the one from the
    // raise before.
    if (!added) added = add("added");
  });
  later = add("later");
  EXPECT_EQ(raise(1), (Calls{"first1"}));
  EXPECT_EQ(raise(2), (Calls{"first2", "added2"}));
}

TEST_F(ListenersTest, AListenerMayWithdrawItselfWhileItRuns) {
  std::optional<Subscription> self;
  // The callback ends its own registration in mid-call, so the list must cope with an entry that
  // goes while it is running.
  self = list.add([&](int) {
    calls.push_back("once");
    self.reset();
  });
  EXPECT_EQ(raise(1), (Calls{"once"}));
  EXPECT_EQ(raise(2), Calls{});
}

TEST(Listeners, ASubscriptionThatOutlivesItsListDoesNothingWhenItGoes) {
  auto list = std::make_unique<Listeners<>>();
  Subscription s = list->add([] {});
  list.reset();
  // Tells whether the subscription was let go, not whether its list still exists.
  EXPECT_TRUE(s.active());
  s.reset();  // under ASan: nothing freed is touched
  EXPECT_FALSE(s.active());
}

TEST(Listeners, AThrowingListenerIsReportedAndTheOthersStillRun) {
  Listeners<> list;
  Calls calls;
  std::vector<std::string> errors;
  const Subscription failing = list.add([] { throw std::runtime_error("boom"); });
  const Subscription other = list.add([&] { calls.emplace_back("other"); });
  list.raise_reporting([&](const std::exception_ptr& e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      errors.emplace_back(x.what());
    }
  });
  EXPECT_EQ(calls, (Calls{"other"}));
  EXPECT_EQ(errors, (std::vector<std::string>{"boom"}));
}

}  // namespace
}  // namespace quorvel::engine
