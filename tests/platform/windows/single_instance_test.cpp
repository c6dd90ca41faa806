#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "support/show_counter.h"
#include "win_fixture.h"

namespace brisvane::test {
namespace {

using namespace brisvane::platform;

TEST(WindowsNamedMutex, SecondProcessSeesAlreadyExistsWhileFirstRuns) {
    std::string name = unique_name("Global_Brisvane_Test_Mutex");
    NamedEvent ready("brisvane_ready"), release("brisvane_release");
    Child first(helper_path(), {L"hold-mutex", to_wide(name), ready.name(), release.name()});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(ready.wait(30000));

    EXPECT_EQ(create_named_mutex(name), ERROR_ALREADY_EXISTS_CODE);
    EXPECT_TRUE(first.running()) << "the running instance must not be disturbed";

    release.set();
    EXPECT_EQ(first.wait_exit(), 0) << "the first process created the mutex afresh";
}

TEST(WindowsNamedMutex, FreshNameIsCreatedWithoutError) {
    std::string name = unique_name("Global_Brisvane_Test_Mutex");
    EXPECT_EQ(create_named_mutex(name), 0u);
    // This process keeps the handle: a later creation of the same name finds it.
    EXPECT_EQ(create_named_mutex(name), ERROR_ALREADY_EXISTS_CODE);
}

TEST(WindowsNamedMutex, NameWithBackslashFailsWithoutThrowing) {
    // "Local\\a\\b" names a namespace that does not exist: a failed creation, not 0 and not 183.
    unsigned long result = create_named_mutex("NoSuchNamespace\\" + unique_name("m"));
    EXPECT_NE(result, 0u);
    EXPECT_NE(result, ERROR_ALREADY_EXISTS_CODE);
}

using Shows = brisvane::testing::ShowCounter;

// A later start, another process, asks the running instance for its window: the listener's
// action runs once per request, and the start learns that its request was taken.
TEST(WindowsShowChannel, ALaterStartsRequestRunsTheShowAction) {
    const std::string name = unique_name("Global_Brisvane_Test_Channel");
    Shows shows;
    const auto listener = listen_for_show_requests(name, shows.action());
    Child later(helper_path(), {L"ask-show", to_wide(name)});
    ASSERT_TRUE(later.started());
    EXPECT_EQ(later.wait_exit(), 0);
    EXPECT_EQ(shows.count(), 1);
    // The listener takes the next request once it has answered the last one: the start waits for it.
    EXPECT_TRUE(request_show(name, std::chrono::seconds(30)));
    EXPECT_EQ(shows.count(), 2);
    // One instance listens under a name: a second listener is refused.
    EXPECT_THROW(listen_for_show_requests(name, [] {}), std::runtime_error);
}

// No instance listens (none runs, or its listener has ended): nothing takes the request.
TEST(WindowsShowChannel, WithoutAListeningInstanceNothingTakesTheRequest) {
    EXPECT_FALSE(request_show(unique_name("Global_Brisvane_Test_None"), std::chrono::milliseconds(0)));
    const std::string name = unique_name("Global_Brisvane_Test_Gone");
    Shows shows;
    { const auto ended = listen_for_show_requests(name, shows.action()); }
    EXPECT_FALSE(request_show(name, std::chrono::milliseconds(0)));
    const auto next = listen_for_show_requests(name, shows.action());
    EXPECT_TRUE(request_show(name, std::chrono::milliseconds(0)));
    EXPECT_EQ(shows.count(), 1);
}

// A start that comes while the running instance is starting still waits for it to listen.
TEST(WindowsShowChannel, ARequestWaitsForAnInstanceThatIsStillStarting) {
    const std::string name = unique_name("Global_Brisvane_Test_Starting");
    Shows shows;
    std::optional<bool> taken;
    std::thread later([&] { taken = request_show(name, std::chrono::seconds(10)); });
    const auto listener = listen_for_show_requests(name, shows.action());
    later.join();
    EXPECT_EQ(taken, true);
    EXPECT_EQ(shows.count(), 1);
}

}  // namespace
}  // namespace brisvane::test
