#include "platform/Observable.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace velorama;

TEST(Observable, NotifiesOnlyWhenTheValueChanges)
{
    Observable<int> value(1);
    std::vector<int> seen;
    Subscription sub = value.observe([&](const int& v) { seen.push_back(v); });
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
    callback.set(nullptr);
    callback.set(nullptr);
    EXPECT_EQ(notifications, 2);
}

TEST(Observable, DroppedSubscriptionStopsNotificationsEvenDuringNotify)
{
    Observable<int> value;
    int a = 0, b = 0;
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
