#include "platform/single_instance.h"

#include <gtest/gtest.h>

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

// The hand-over of a second start: the first visible window whose title holds `needle` is
// restored when minimised and brought to the front.
WindowHandle bring_forward(const std::string& needle) {
    WindowHandle found = 0;
    enum_windows([&](WindowHandle hwnd) {
        if (!is_window_visible(hwnd)) return true;
        int length = get_window_text_length(hwnd);
        if (length <= 0) return true;
        std::string title = get_window_text(hwnd, length + 1);
        if (title.find(needle) == std::string::npos) return true;
        if (is_iconic(hwnd)) show_window(hwnd, 9);
        set_foreground_window(hwnd);
        found = hwnd;
        return false;
    });
    return found;
}

TEST(WindowsWindowSearch, RestoresAndRaisesMinimisedWindowOfAnotherProcess) {
    std::string token = unique_name("search");
    // Non-ASCII in the title: the title travels as UTF-16 and comes back as UTF-8.
    std::string title = "Brisvane v1.2.2 \xE2\x80\x94 \xE5\x90\x8C\xE6\xAD\xA5 " + token;
    NamedEvent ready("brisvane_ready"), release("brisvane_release");
    Child owner(helper_path(), {L"window", to_wide(title), ready.name(), release.name()});
    ASSERT_TRUE(owner.started());
    ASSERT_TRUE(ready.wait(30000));

    HWND own = FindWindowW(L"BrisvaneTestWindow", to_wide(title).c_str());
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(IsIconic(own)) << "the helper minimised its window";

    WindowHandle found = bring_forward(token);
    ASSERT_EQ(found, reinterpret_cast<WindowHandle>(own));
    EXPECT_EQ(get_window_text(found, get_window_text_length(found) + 1), title);
    for (int i = 0; i < 100 && IsIconic(own); ++i) Sleep(20);  // the owner handles the restore
    EXPECT_FALSE(IsIconic(own));
    EXPECT_EQ(GetForegroundWindow(), own);
    release.set();
    EXPECT_EQ(owner.wait_exit(), 0);
}

TEST(WindowsWindowSearch, HiddenWindowsAreSkippedAndCallbackStopsEnumeration) {
    std::string token = unique_name("hidden");
    std::wstring title = to_wide("Brisvane " + token);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"BrisvaneHiddenTestWindow";
    RegisterClassW(&wc);
    HWND hidden = CreateWindowExW(0, wc.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                  nullptr, wc.hInstance, nullptr);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(bring_forward(token), 0u) << "a window hidden in the tray is not brought forward";

    int calls = 0;
    enum_windows([&](WindowHandle) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);
    DestroyWindow(hidden);
}

TEST(WindowsWindowSearch, ExceptionInCallbackReachesCaller) {
    EXPECT_THROW(enum_windows([](WindowHandle) -> bool { throw std::runtime_error("boom"); }), std::runtime_error);
}

}  // namespace
}  // namespace brisvane::test
