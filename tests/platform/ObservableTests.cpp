/*
 * Pins down when observers are called and what they may do while being called. An Observable holds
 * a value and notifies its observers, and each observer stays registered as long as its
 * Subscription does. Many tests change the set of observers, write again or destroy the observable
 * from inside a callback, then compare the recorded calls with an exact list. The last one checks
 * that notifying does not allocate.
 */
#include "platform/Observable.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace velorama;

TEST(Observable, NotifiesOnlyWhenTheValueChanges)
{
    Observable<int> value(1);
    std::vector<int> seen;
    Subscription sub = value.observe([&](const int& v) { seen.push_back(v); });
    // set() reports whether the value changed, and observers are called in just those cases.
    // Observing alone does not deliver the current value, hence no 1 in `seen`.
    EXPECT_FALSE(value.set(1));
    EXPECT_TRUE(value.set(2));
    EXPECT_FALSE(value.set(2));
    EXPECT_TRUE(value.set(3));
    EXPECT_EQ(seen, (std::vector<int>{2, 3}));
}

TEST(Observable, TypesWithoutEqualityNotifyOnEveryWrite)
{
    Observable<std::function<void()>> callback;
    int notifications = 0;
    Subscription sub = callback.observe([&](const auto&) { ++notifications; });
    // Two std::function objects cannot be compared with each other, so a write of the same null
    // still notifies.
    callback.set(nullptr);
    callback.set(nullptr);
    EXPECT_EQ(notifications, 2);
}

TEST(Observable, DroppedSubscriptionStopsNotificationsEvenDuringNotify)
{
    Observable<int> value;
    int a = 0, b = 0;
    // Declared before subA's callback, which captures it by reference, and filled only afterwards.
    // A registers first, so it runs first and removes B before B's turn.
    Subscription subB;
    Subscription subA = value.observe([&](const int&) {
        ++a;
        subB.reset();   // unsubscribing another observer mid-notification
    });
    subB = value.observe([&](const int&) { ++b; });
    value.set(5);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    subA.reset();
    value.set(6);
    EXPECT_EQ(a, 1);
}

TEST(Observable, SubscriptionMayOutliveTheObservable)
{
    Subscription sub;
    {
        Observable<int> value;
        sub = value.observe([](const int&) {});
    }
    sub.reset();   // must not touch the destroyed list
    SUCCEED();
}

TEST(Observable, ObserversAddedDuringANotificationWaitForTheNext)
{
    Observable<int> value;
    std::vector<std::string> calls;
    std::vector<Subscription> added;
    Subscription first = value.observe([&](const int& v) {
        calls.push_back("first " + std::to_string(v));
        // Adds on the value 1 only; without the test, the second write would register one more
        // observer.
        if (v == 1) added.push_back(value.observe([&](const int& w) { calls.push_back("added " + std::to_string(w)); }));
    });
    Subscription last = value.observe([&](const int& v) { calls.push_back("last " + std::to_string(v)); });
    value.set(1);
    value.set(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "last 1", "first 2", "last 2", "added 2"}));
}

TEST(Observable, ObserversRemovedDuringANotificationAreNotCalledAndLeaveTheRestInOrder)
{
    // Each case: which observer (0..3) unsubscribes which when called first.
    struct Case {
        const char* name;
        int remover;
        int removed;
        std::vector<int> firstRound;
    };
    // Observer 2 removes observer 0 after 0 has had its call, so the first round still lists all
    // four. Removing 2 from observer 1 comes in time to skip it, giving 0, 1, 3.
    const Case cases[] = {
        {"itself", 1, 1, {0, 1, 2, 3}},
        {"a later one", 1, 2, {0, 1, 3}},
        {"an earlier one", 2, 0, {0, 1, 2, 3}},
        {"the last one", 0, 3, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Observable<int> value;
        std::vector<int> calls;
        // Sized up front, since the callbacks reach into it by index while it is being filled.
        std::vector<Subscription> subs(4);
        for (int i = 0; i < 4; ++i) {
            subs[size_t(i)] = value.observe([&, i](const int&) {
                calls.push_back(i);
                // Runs again in the second round when the remover is still subscribed, so
                // resetting an empty subscription must do no harm.
                if (i == c.remover) subs[size_t(c.removed)].reset();
            });
        }
        value.set(1);
        EXPECT_EQ(calls, c.firstRound);
        calls.clear();
        value.set(2);
        std::vector<int> secondRound;
        for (int i = 0; i < 4; ++i)
            if (i != c.removed) secondRound.push_back(i);
        EXPECT_EQ(calls, secondRound);
    }
}

TEST(Observable, NestedNotificationsCallEveryObserverWithEachValue)
{
    Observable<int> value;
    std::vector<std::string> calls;
    Subscription removedInside;
    Subscription a = value.observe([&](const int& v) {
        calls.push_back("a" + std::to_string(v));
        if (v == 1) {
            removedInside.reset();   // during the outer call, before the inner one
            value.set(2);
        }
    });
    Subscription b = value.observe([&](const int& v) { calls.push_back("b" + std::to_string(v)); });
    removedInside = value.observe([&](const int& v) { calls.push_back("c" + std::to_string(v)); });
    value.set(1);
    // The inner call runs inside a's; b then still gets the outer call, with
    // the value as it stands now.
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "a2", "b2", "b2"}));
    calls.clear();
    value.set(3);
    EXPECT_EQ(calls, (std::vector<std::string>{"a3", "b3"}));
}

TEST(Observable, AnObserverMayDestroyTheObservable)
{
    auto value = std::make_unique<Observable<int>>();
    int later = 0;
    // Destroys the observable while its own set() is still running. The notification has to stop
    // there without calling `second`.
    Subscription first = value->observe([&](const int&) { value.reset(); });
    Subscription second = value->observe([&](const int&) { ++later; });
    value->set(1);
    EXPECT_FALSE(value);
    EXPECT_EQ(later, 0);
    // Both subscriptions now outlive the observable, and letting go of them must still work.
    first.reset();
    second.reset();
}

TEST(Observable, WriteAndChangeNotifyEvenWithoutAChange)
{
    Observable<int> value(4);
    std::vector<int> seen;
    Subscription sub = value.observe([&](const int& v) { seen.push_back(v); });
    value.write(4);
    value.change([](int& v) { v *= 2; });
    value.change([](int&) {});
    // write() notifies with an equal 4, doubling gives 8, and the empty change reports 8 again.
    EXPECT_EQ(seen, (std::vector<int>{4, 8, 8}));
    EXPECT_EQ(value.get(), 8);
}

TEST(Observable, NotifyingAllocatesNothing)
{
    ObserverList<const std::vector<int>&> list;
    std::vector<int> payload(100, 1);
    long sum = 0;
    std::vector<Subscription> subs;
    for (int i = 0; i < 5; ++i) subs.push_back(list.subscribe([&sum](const std::vector<int>& v) { sum += v[0]; }));
    Observable<std::string> text("a long enough text to live on the heap, not inline");
    Subscription textSub = text.observe([&](const std::string& s) { sum += long(s.size()); });
    // One round before the window opens, so anything set up on first use is not counted.
    list.notify(payload);
    velorama::testing::AllocationWindow window;
    for (int i = 0; i < 100; ++i) {
        // The payload holds 100 ints, so passing it by value anywhere on the way would allocate
        // and be counted.
        list.notify(payload);
        // Swaps the last character in place; the length stays the same, so the string needs no new
        // storage.
        text.change([](std::string& s) { s.back() = s.back() == 'a' ? 'b' : 'a'; });
    }
    EXPECT_EQ(window.count(), 0u);
    // Shows the callbacks did run: the list alone adds 5 for each notify.
    EXPECT_GT(sum, 0);
}
