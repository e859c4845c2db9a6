// The window and message core in one process: creation, queues and their
// order, timers on the step clock, sends between threads, window words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/mailslot.h"
#include "platform/sync.h"
#include "platform/windowcore.h"
#include "testsupport/root.h"

namespace {

using namespace platform;

// Every message LoggingProc records, in order. SetUp clears it, and tests compare the whole
// sequence.
std::vector<std::string> g_log;

// The class's procedure logs creation, destruction and WM_SETTEXT, and answers WM_USER + 7 itself.
// Every other message, including the logged nccreate and settext, still goes on to DefWindowProcA,
// so the default handling, such as storing the text, still happens.
LRESULT LoggingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: g_log.push_back("nccreate"); break;
    case WM_CREATE:
      g_log.push_back("create");
      // A non-null creation parameter makes WM_CREATE answer -1, which fails the creation; Make
      // passes one only when a test asks for it.
      return reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpCreateParams != nullptr ? -1 : 0;
    // The id logged is the one Make passed in the menu handle, read back through GWL_ID, so the
    // log can tell parent (0) from child (5).
    case WM_DESTROY: g_log.push_back("destroy " + std::to_string(GetWindowLongA(hwnd, GWL_ID))); return 0;
    case WM_NCDESTROY: g_log.push_back("ncdestroy " + std::to_string(GetWindowLongA(hwnd, GWL_ID))); return 0;
    case WM_SETTEXT: g_log.push_back(std::string("settext ") + reinterpret_cast<const char*>(lParam)); break;
    // Answers wParam * 10 + lParam: 4 and 2 give 42, and 1 and 2 give 12.
    case WM_USER + 7: return static_cast<LRESULT>(wParam * 10 + static_cast<WPARAM>(lParam));
    default: break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    WNDCLASSA wc{};
    wc.lpfnWndProc = LoggingProc;
    // Each window gets 8 extra bytes, at offsets 0 to 7, which WindowWordsTextAndLookup reads and
    // writes.
    wc.cbWndExtra = 8;
    wc.lpszClassName = "Test Class";
    // The class is registered as "Test Class", while Make and several lookups use other cases, so
    // class names must match regardless of case.
    RegisterClassA(&wc);
  }
  void TearDown() override {
    UnregisterClassA("Test Class", nullptr);
    // Restores the environment clock so that a test which switched to the step clock does not
    // leave it for the next test.
    hooks::UseEnvironmentClock();
  }
  // With a parent, the window is WS_CHILD and `id` travels in the menu handle; `param` reaches
  // WM_CREATE as lpCreateParams.
  static HWND Make(HWND parent = nullptr, int id = 0, void* param = nullptr) {
    return CreateWindowExA(0, "test class", "Title", parent != nullptr ? WS_CHILD : WS_OVERLAPPEDWINDOW, 0, 0, 10, 10,
                           parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, param);
  }
  testsupport::TempRoot root_;
};

TEST_F(Windows, CreationAndDestructionSendTheirMessagesInOrder) {
  HWND top = Make();
  ASSERT_NE(top, nullptr);
  HWND child = Make(top, 5);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetParent(child), top);
  EXPECT_EQ(g_log, (std::vector<std::string>{"nccreate", "create", "nccreate", "create"}));
  g_log.clear();
  ASSERT_TRUE(DestroyWindow(top));
  // WM_DESTROY runs top-down and WM_NCDESTROY bottom-up: parent 0, then child 5, then child 5,
  // then parent 0.
  EXPECT_EQ(g_log, (std::vector<std::string>{"destroy 0", "destroy 5", "ncdestroy 5", "ncdestroy 0"}));
  EXPECT_FALSE(IsWindow(top));
  EXPECT_FALSE(IsWindow(child));
  // -1 from WM_CREATE fails the creation and destroys the window.
  g_log.clear();
  int fail = 1;
  EXPECT_EQ(Make(nullptr, 0, &fail), nullptr);
  // The failed window still gets WM_DESTROY and WM_NCDESTROY before CreateWindowExA returns null.
  EXPECT_EQ(g_log, (std::vector<std::string>{"nccreate", "create", "destroy 0", "ncdestroy 0"}));
  EXPECT_EQ(CreateWindowExA(0, "no such class", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  WNDCLASSA again{};
  again.lpfnWndProc = LoggingProc;
  again.lpszClassName = "TEST CLASS";
  // Registering the same name in capitals counts as a duplicate and returns 0.
  EXPECT_EQ(RegisterClassA(&again), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
}

TEST_F(Windows, QueueOrderPeekWithoutRemovalAndTheQuitCode) {
  // On the step clock, time moves only when the test advances it or a wait needs it to.
  hooks::UseStepClock(1000);
  HWND w = Make();
  SetTimer(w, 9, 10, nullptr);
  hooks::AdvanceStepClock(20);  // the timer is due
  PostMessageA(w, WM_USER + 1, 1, 0);
  PostMessageA(w, WM_USER + 2, 2, 0);
  PostQuitMessage(42);
  MSG m{};
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_USER + 1);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_USER + 1) << "still there";
  // A filter for WM_USER + 2 takes that message past the earlier WM_USER + 1, which stays queued.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
  EXPECT_EQ(m.wParam, 2u) << "a range filter";
  ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
  EXPECT_EQ(m.message, WM_USER + 1);
  EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);  // posted, then quit, then timers
  EXPECT_EQ(m.wParam, 42u);
  // The timer still arrives after the quit. Its 20 ms since being set cover two 10 ms periods, yet
  // they produce a single WM_TIMER.
  ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(m.wParam, 9u);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) << "one pending per timer";
  DestroyWindow(w);
}

TEST_F(Windows, TimersFireInDueOrderRestartAndStopOnTheStepClock) {
  // With nothing else to deliver, GetMessageA moves the step clock to the next due timer, from 0
  // to 50 for timer 2.
  hooks::UseStepClock(0);
  HWND w = Make();
  SetTimer(w, 1, 100, nullptr);
  SetTimer(w, 2, 50, nullptr);
  MSG m{};
  ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
  EXPECT_EQ(m.wParam, 2u);
  EXPECT_EQ(GetTickCount(), 50u);
  // Both due at 100: the one set first comes first.
  ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
  EXPECT_EQ(m.wParam, 1u);
  EXPECT_EQ(GetTickCount(), 100u);
  // Timer 2 was rescheduled at 50 for 100, so it is due without the clock moving.
  ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
  EXPECT_EQ(m.wParam, 2u);
  EXPECT_EQ(GetTickCount(), 100u);
  KillTimer(w, 2);
  hooks::AdvanceStepClock(30);
  SetTimer(w, 1, 100, nullptr);  // restart at 130: next at 230
  ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
  EXPECT_EQ(m.wParam, 1u);
  EXPECT_EQ(GetTickCount(), 230u);
  KillTimer(w, 1);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  hooks::AdvanceStepClock(1000);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) << "none after KillTimer";
  DestroyWindow(w);
}

// Shared by the test and OwnAWindow: the thread fills hwnd, then sets ready, so the test reads
// hwnd only after it is set.
struct ThreadWindow {
  HWND hwnd = nullptr;
  HANDLE ready = nullptr;
};

// Thread body: creates a window owned by this thread, pumps its messages until GetMessageA stops
// returning a positive value, and returns the WM_QUIT's wParam as the exit code.
uint32_t OwnAWindow(void* p) {
  auto* t = static_cast<ThreadWindow*>(p);
  t->hwnd = CreateWindowExA(0, "Test Class", "Thread", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  SetEvent(t->ready);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
  DestroyWindow(t->hwnd);
  return static_cast<uint32_t>(m.wParam);
}

// The wait for the queue or slots: a slot holding a message, a posted
// message, a timer when it is due (and not before), a plain time-out; a
// handle that is no slot is refused. Nothing is taken off.
TEST_F(Windows, TheWaitForInputEndsAtASlotMessageAPostOrADueTimer) {
  // A wait on the step clock advances it by the time waited, so a 300 ms time-out moves
  // GetTickCount from 0 to 300.
  hooks::UseStepClock(0);
  HWND w = Make();
  HANDLE slot = CreateMailslotA("\\\\.\\mailslot\\waitfor", 0, 0, nullptr);
  ASSERT_NE(slot, INVALID_HANDLE_VALUE);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &slot, false, 300, QS_ALLINPUT), WAIT_TIMEOUT);
  EXPECT_EQ(GetTickCount(), 300u);
  HANDLE writer = CreateFileA("\\\\.\\mailslot\\waitfor", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  uint32_t written = 0;
  ASSERT_TRUE(WriteFile(writer, "x", 1, &written, nullptr));
  CloseHandle(writer);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &slot, false, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
  // Waiting does not read the slot: the byte is still there for the second wait and for ReadFile.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &slot, false, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0) << "still there";
  char byte = 0;
  uint32_t read = 0;
  // Reading the only byte empties the slot, so the next wait can end only on the queue.
  ASSERT_TRUE(ReadFile(slot, &byte, 1, &read, nullptr));
  ASSERT_TRUE(PostMessageA(w, WM_USER + 1, 0, 0));
  // WAIT_OBJECT_0 + 1, one past the single handle, means queue input.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &slot, false, 300, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
  // A timer due in 500 ms: the wait ends then, with the timer still to be
  // fetched.
  SetTimer(w, 9, 500, nullptr);
  const uint32_t set = GetTickCount();
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &slot, false, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(GetTickCount() - set, 500u);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
  KillTimer(w, 9);
  HANDLE event = CreateEventA(nullptr, true, true, nullptr);
  // The call is refused even though the event is created signalled and the time-out is 0, so the
  // handle check comes before any waiting.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, false, 0, QS_ALLINPUT), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_INVALID_HANDLE));
  CloseHandle(event);
  CloseHandle(slot);
  DestroyWindow(w);
}

TEST_F(Windows, SendsToAnotherThreadWaitForItsAnswer) {
  ThreadWindow t;
  // Manual reset and initially unsignalled: once the thread calls SetEvent, the event stays set
  // however late the test waits.
  t.ready = CreateEventA(nullptr, true, false, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, OwnAWindow, &t, 0, nullptr);
  // The 20-second limit makes a stuck thread fail the test instead of hanging it.
  ASSERT_EQ(WaitForSingleObject(t.ready, 20000), WAIT_OBJECT_0);
  // SendMessageA blocks until the owner thread's loop runs LoggingProc: 4 * 10 + 2 = 42.
  EXPECT_EQ(SendMessageA(t.hwnd, WM_USER + 7, 4, 2), 42);
  EXPECT_EQ(DestroyWindow(t.hwnd), false) << "only the owner destroys it";
  uint32_t pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(t.hwnd, &pid), GetCurrentThreadId());
  EXPECT_EQ(pid, GetCurrentProcessId());
  const uint32_t tid = GetWindowThreadProcessId(t.hwnd, nullptr);
  // WM_CLOSE is posted before WM_QUIT, and posted messages are fetched before a quit, so the
  // window is gone before the loop ends.
  ASSERT_TRUE(PostMessageA(t.hwnd, WM_CLOSE, 0, 0));  // DefWindowProc destroys it on its thread
  ASSERT_TRUE(PostThreadMessageA(tid, WM_QUIT, 5, 0));
  ASSERT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
  uint32_t code = 0;
  GetExitCodeThread(thread, &code);
  // The exit code 5 is the WM_QUIT's wParam, which OwnAWindow returns.
  EXPECT_EQ(code, 5u);
  EXPECT_FALSE(IsWindow(t.hwnd));
  CloseHandle(thread);
  CloseHandle(t.ready);
}

TEST_F(Windows, WindowWordsTextAndLookup) {
  HWND w = Make();
  // The extra bytes start at 0, so the first SetWindowLongA returns 0 as the previous value.
  EXPECT_EQ(SetWindowLongA(w, 0, 0x12345678), 0);
  EXPECT_EQ(GetWindowLongA(w, 0), 0x12345678);
  // The word at offset 2 is the upper half of the 32-bit value at 0, so the bytes are stored
  // little-endian.
  EXPECT_EQ(GetWindowWord(w, 2), 0x1234);
  // A read at offset 6 would need bytes 6 to 9 of the 8, so it yields 0 and sets
  // ERROR_INVALID_PARAMETER.
  EXPECT_EQ(GetWindowLongA(w, 6), 0) << "past the 8 extra bytes";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetWindowLongPtrA(w, GWL_USERDATA, 99);
  EXPECT_EQ(GetWindowLongPtrA(w, GWL_USERDATA), 99);
  EXPECT_EQ(GetWindowLongA(w, GWL_STYLE), static_cast<int32_t>(WS_OVERLAPPEDWINDOW));
  char text[4];
  // A 4-byte buffer holds 3 characters and the NUL, so "Title" comes back as "Tit" with a count of
  // 3.
  EXPECT_EQ(GetWindowTextA(w, text, sizeof text), 3);
  EXPECT_STREQ(text, "Tit");
  ASSERT_TRUE(SetWindowTextA(w, "Renamed"));
  // Class and title both match regardless of case, a null class matches any class, and the old
  // title no longer finds the window.
  EXPECT_EQ(FindWindowA("TEST CLASS", "renamed"), w);
  EXPECT_EQ(FindWindowA(nullptr, "Renamed"), w);
  EXPECT_EQ(FindWindowA("Test Class", "Title"), nullptr);
  EXPECT_EQ(SendMessageA(w, WM_USER + 7, 1, 2), 12);
  DestroyWindow(w);
  EXPECT_EQ(FindWindowA("Test Class", nullptr), nullptr);
}

// Counts its own destruction through gone_, so the test can see that the window record destroys
// its extension.
class Extension : public WindowExtension {
 public:
  explicit Extension(int* gone) : gone_(gone) {}
  ~Extension() override { ++*gone_; }
  int* gone_;
};

TEST_F(Windows, TheUserInterfaceLayerHangsItsStateOnTheRecord) {
  // The hooks are lambdas without captures, so the counters they update must be static.
  static int created = 0, ready = 0, destroyed = 0;
  // Static, so the installed struct stays valid until InstallUiLayer(nullptr) at the end.
  static UiLayerHooks hooks{};
  hooks.windowCreated = [](HWND, const CREATESTRUCTA*) { ++created; };
  hooks.windowReady = [](HWND) { ++ready; };
  hooks.windowDestroyed = [](HWND) { ++destroyed; };
  // Answers only WM_USER + 50, with 77; returning false for every other message lets the default
  // handling run.
  hooks.defWindowProc = [](HWND, UINT message, WPARAM, LPARAM, LRESULT* result) {
    if (message != WM_USER + 50) return false;
    *result = 77;
    return true;
  };
  InstallUiLayer(&hooks);
  HWND w = Make();
  int gone = 0;
  SetWindowExtension(w, std::make_unique<Extension>(&gone));
  EXPECT_NE(GetWindowExtension(w), nullptr);
  // LoggingProc passes WM_USER + 50 on to DefWindowProcA, and that is where the hook's 77 comes
  // from.
  EXPECT_EQ(SendMessageA(w, WM_USER + 50, 0, 0), 77);
  WindowCoreInfo info;
  ASSERT_TRUE(GetWindowCoreInfo(w, &info));
  // The record keeps the class name as registered, not the "test class" spelling Make used.
  EXPECT_EQ(info.className, "Test Class");
  EXPECT_EQ(info.windowClass.cbWndExtra, 8);
  // windowReady has run once by the time CreateWindowExA returns.
  EXPECT_EQ(ready, 1);
  // The text goes through WM_SETTEXT to the default procedure's store.
  g_log.clear();
  ASSERT_TRUE(SetWindowTextA(w, "New"));
  char text[8];
  EXPECT_EQ(GetWindowTextA(w, text, sizeof text), 3);
  EXPECT_STREQ(text, "New");
  EXPECT_EQ(SendMessageA(w, WM_GETTEXTLENGTH, 0, 0), 3);
  // With a 3-byte buffer, WM_GETTEXT copies 2 characters and the NUL and returns 2, the count
  // without the NUL.
  EXPECT_EQ(SendMessageA(w, WM_GETTEXT, 3, reinterpret_cast<LPARAM>(text)), 2);
  EXPECT_STREQ(text, "Ne");
  // Only WM_SETTEXT reaches the log; the reads of the text go unrecorded.
  EXPECT_EQ(g_log, (std::vector<std::string>{"settext New"}));
  DestroyWindow(w);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(destroyed, 1);
  // Destruction brings all three counts to 1: one created hook, one destroyed hook, and the
  // extension deleted with the window.
  EXPECT_EQ(gone, 1);
  // Removing the layer keeps these hooks out of later tests.
  InstallUiLayer(nullptr);
}

}  // namespace
