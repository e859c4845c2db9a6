// The Configuration Manager over the devnode tree, and the VMM services.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "platform/cm/cm.h"
#include "platform/cm/vmm.h"
#include "platform/kernel/devnode.h"
#include "platform/kernel/tests/fixture.h"
#include "platform/memory.h"
#include "platform/registry.h"

namespace {

using namespace platform::cm;
using platform::kernel::DevnodeCreate;
using platform::kernel::DevnodeExists;
using platform::kernel::DevnodeRemove;
using platform::kernel::DevnodeRoot;

// After the kernel test's own teardown, no VMM heap block may still be live, so each test frees
// every block it allocates.
class Cm : public kerneltest::KernelTest {
 protected:
  void TearDown() override {
    KernelTest::TearDown();
    EXPECT_EQ(hooks::VmmHeapLiveBlocks(), 0);
  }
};

// A scriptable enumerator: on ENUMERATE it creates the children named in
// `children`; TEST answers `testResult`.
struct Script {
  // Guards every field: the enumerator writes them on the worker while the test thread reads them.
  std::mutex lock;
  std::vector<std::string> children;
  CONFIGRET testResult = CR_SUCCESS;
  // The thread of the latest enumerator call, compared with the test's own thread.
  std::thread::id thread;
  // The result of each CM_Create_DevNode made on ENUMERATE, in order.
  std::vector<CONFIGRET> creates;
};
// Set by a test before it registers ScriptEnumerator and reset to null at its end; the enumerator
// dereferences it unchecked.
Script* g_script = nullptr;

// Creating children under the script lock does not call back into this enumerator:
// CM_Create_DevNode only posts the set-up, which the worker runs after this call returns.
CONFIGRET ScriptEnumerator(CONFIGFUNC function, SUBCONFIGFUNC, DEVNODE to, DEVNODE, ULONG) {
  std::lock_guard<std::mutex> guard(g_script->lock);
  g_script->thread = std::this_thread::get_id();
  if (function == CONFIG_ENUMERATE) {
    for (const auto& id : g_script->children) {
      DEVNODE child = 0;
      g_script->creates.push_back(CM_Create_DevNode(&child, id.c_str(), to, 0));
    }
    return CR_SUCCESS;
  }
  if (function == CONFIG_TEST) return g_script->testResult;
  return CR_SUCCESS;
}

// The (function, about) pairs of the recorded calls addressed to `to`, in the order they were
// made.
std::vector<std::pair<CONFIGFUNC, DEVNODE>> CallsOf(DEVNODE to) {
  std::vector<std::pair<CONFIGFUNC, DEVNODE>> out;
  for (const auto& c : hooks::CmCalls()) {
    if (c.to == to) out.emplace_back(c.function, c.about);
  }
  return out;
}

// Reads a node's HKEY_DYN_DATA mirror; true only when both "HardWareKey" and "Parent" were read.
// `key` is set even on failure.
bool Mirror(DEVNODE node, std::string* key, uint32_t* parent) {
  char path[64];
  std::snprintf(path, sizeof path, "HKDD\\Config Manager\\Enum\\%08x", node);
  platform::HKEY k = nullptr;
  if (platform::RegOpenPath(path, false, &k) != 0) return false;
  char text[256] = {};
  // One byte short of the buffer, so the text stays NUL-terminated even when the stored bytes lack
  // one.
  uint32_t size = sizeof text - 1;
  bool ok = platform::RegQueryValueExA(k, "HardWareKey", nullptr, nullptr, reinterpret_cast<uint8_t*>(text), &size) ==
            0;
  size = 4;
  ok = ok && platform::RegQueryValueExA(k, "Parent", nullptr, nullptr, reinterpret_cast<uint8_t*>(parent), &size) == 0;
  platform::RegCloseKey(k);
  *key = text;
  return ok;
}

bool KeyExists(const std::string& path) {
  platform::HKEY k = nullptr;
  if (platform::RegOpenKeyExA(platform::HKEY_LOCAL_MACHINE, path.c_str(), 0, platform::KEY_READ, &k) != 0) return false;
  platform::RegCloseKey(k);
  return true;
}

TEST_F(Cm, EnumeratorsRunOnTheWorkerInTheirOrderAndChildrenGoWithTheirNode) {
  Script script;
  g_script = &script;
  script.children = {"LPTENUM\\A\\1", "LPTENUM\\B\\2"};
  DEVNODE node = DevnodeCreate(DevnodeRoot(), "USB\\VID_1A2B&PID_0001\\1&1USB&ROOT_HUB");
  ASSERT_NE(node, 0u);
  ASSERT_EQ(CM_Register_Enumerator(node, ScriptEnumerator, 3), CR_SUCCESS);
  // The ENUMERATE call and each child's calls run on the worker, so the test must wait for it to
  // go idle before looking.
  ASSERT_TRUE(hooks::CmWaitIdle());
  DEVNODE a = 0, b = 0;
  ASSERT_EQ(CM_Locate_DevNode(&a, "LPTENUM\\A\\1", 0), CR_SUCCESS);
  ASSERT_EQ(CM_Locate_DevNode(&b, "lptenum\\b\\2", 0), CR_SUCCESS) << "ids compare ignoring case";
  EXPECT_EQ(script.creates, (std::vector<CONFIGRET>{CR_SUCCESS, CR_SUCCESS}));
  using V = std::vector<std::pair<CONFIGFUNC, DEVNODE>>;
  // 5 is ENUMERATE, then per child 6 SETUP, 3 TEST, 1 START; all of a's come before b's because
  // each child's job is posted in creation order and the worker runs jobs one at a time.
  EXPECT_EQ(CallsOf(node), (V{{5, node}, {6, a}, {3, a}, {1, a}, {6, b}, {3, b}, {1, b}}));
  for (const auto& c : hooks::CmCalls()) EXPECT_TRUE(c.onWorker) << "function " << c.function;
  EXPECT_NE(script.thread, std::this_thread::get_id());

  // The child's Enum key and its mirror.
  EXPECT_TRUE(KeyExists("Enum\\LPTENUM\\A\\1"));
  std::string key;
  uint32_t parent = 0;
  ASSERT_TRUE(Mirror(a, &key, &parent));
  EXPECT_EQ(key, "LPTENUM\\A\\1");
  EXPECT_EQ(parent, node);
  DEVNODE first = 0, next = 0, up = 0;
  EXPECT_EQ(CM_Get_Child(&first, node, 0), CR_SUCCESS);
  EXPECT_EQ(first, a);
  EXPECT_EQ(CM_Get_Sibling(&next, a, 0), CR_SUCCESS);
  EXPECT_EQ(next, b);
  EXPECT_EQ(CM_Get_Sibling(&next, b, 0), CR_NO_SUCH_DEVNODE);
  EXPECT_EQ(CM_Get_Parent(&up, b, 0), CR_SUCCESS);
  EXPECT_EQ(up, node);

  hooks::CmResetCalls();
  // The removal reaches CmNodeGoing, which runs the removal calls on the worker and waits, so they
  // are recorded by the time DevnodeRemove returns, without CmWaitIdle.
  ASSERT_TRUE(DevnodeRemove(node));
  // 4 is CONFIG_REMOVE, once per child, in child order.
  EXPECT_EQ(CallsOf(node), (V{{4, a}, {4, b}}));
  EXPECT_FALSE(DevnodeExists(a));
  EXPECT_FALSE(DevnodeExists(b));
  EXPECT_FALSE(Mirror(a, &key, &parent)) << "the mirror goes with the node";
  EXPECT_TRUE(KeyExists("Enum\\LPTENUM\\A\\1")) << "the Enum key stays, as the hardware key does";
  // CmCallEnumerator answers CR_NO_SUCH_DEVNODE when no registration is found, unlike the
  // CR_DEFAULT an internal call gives.
  EXPECT_EQ(hooks::CmCallEnumerator(node, CONFIG_ENUMERATE, node), CR_NO_SUCH_DEVNODE) << "registration ended";
  g_script = nullptr;
}

TEST_F(Cm, ATestAnsweredFailureLeavesTheChildUnstarted) {
  Script script;
  g_script = &script;
  script.children = {"LPTENUM\\A\\1"};
  script.testResult = CR_FAILURE;
  DEVNODE node = DevnodeCreate(DevnodeRoot(), "USB\\VID_1A2B&PID_0001\\X");
  ASSERT_EQ(CM_Register_Enumerator(node, ScriptEnumerator, 3), CR_SUCCESS);
  ASSERT_TRUE(hooks::CmWaitIdle());
  DEVNODE a = 0;
  ASSERT_EQ(CM_Locate_DevNode(&a, "LPTENUM\\A\\1", 0), CR_SUCCESS);
  using V = std::vector<std::pair<CONFIGFUNC, DEVNODE>>;
  // No 1 (START) follows the TEST answered CR_FAILURE.
  EXPECT_EQ(CallsOf(node), (V{{5, node}, {6, a}, {3, a}}));
  bool started = true;
  for (const auto& n : hooks::CmListNodes()) {
    if (n.handle == a) started = n.started;
  }
  EXPECT_FALSE(started);

  // Enumerating again finds the child there: 16, and no new set-up.
  hooks::CmResetCalls();
  script.creates.clear();
  // Runs in the test thread; the create finds the id already taken and posts no set-up, so only
  // the ENUMERATE call is recorded.
  EXPECT_EQ(hooks::CmCallEnumerator(node, CONFIG_ENUMERATE, node), CR_SUCCESS);
  ASSERT_TRUE(hooks::CmWaitIdle());
  EXPECT_EQ(script.creates, std::vector<CONFIGRET>{CR_ALREADY_SUCH_DEVNODE});
  EXPECT_EQ(CallsOf(node), (V{{5, node}}));
  g_script = nullptr;
}

TEST_F(Cm, NoSuchNodeAndAlreadySuchNode) {
  DEVNODE node = DevnodeCreate(DevnodeRoot(), "USB\\VID_1A2B&PID_0001\\Y");
  DEVNODE found = 0;
  EXPECT_EQ(CM_Locate_DevNode(&found, "USB\\VID_1A2B&PID_0001\\Z", 0), CR_NO_SUCH_DEVNODE);
  EXPECT_EQ(CM_Get_Child(&found, node, 0), CR_NO_SUCH_DEVNODE) << "no child yet";
  DEVNODE child = 0, again = 0;
  EXPECT_EQ(CM_Create_DevNode(&child, "LPTENUM\\P\\Q", node, 0), CR_SUCCESS);
  // The lookup ignores case, so the lower-case id finds the node just made and hands it back.
  EXPECT_EQ(CM_Create_DevNode(&again, "lptenum\\p\\q", node, 0), CR_ALREADY_SUCH_DEVNODE);
  EXPECT_EQ(again, child);
  // 0xDEADBEEF is a handle the test expects no node to have.
  EXPECT_EQ(CM_Create_DevNode(&again, "LPTENUM\\P\\R", 0xDEADBEEF, 0), CR_NO_SUCH_DEVNODE);
  EXPECT_EQ(CM_Register_Enumerator(0xDEADBEEF, ScriptEnumerator, 3), CR_NO_SUCH_DEVNODE);
  EXPECT_EQ(CM_Set_DevNode_PowerCapabilities(0xDEADBEEF, 15, 0), CR_NO_SUCH_DEVNODE);
  EXPECT_EQ(CM_Set_DevNode_PowerCapabilities(child, 15, 0), CR_SUCCESS);
  ULONG power = 0;
  for (const auto& n : hooks::CmListNodes()) {
    if (n.handle == child) power = n.powerCapabilities;
  }
  EXPECT_EQ(power, 15u);
  char text[8];
  EXPECT_EQ(CM_Get_Device_ID(0xDEADBEEF, text, sizeof text, 0), CR_NO_SUCH_DEVNODE);
  // The create above posted a set-up job; waiting lets it finish before teardown stops the kernel.
  ASSERT_TRUE(hooks::CmWaitIdle());
}

TEST_F(Cm, DeviceIdsKeysAndValuesStayInsideTheirBuffers) {
  DEVNODE node = DevnodeCreate(DevnodeRoot(), "USB\\VID_1A2B&PID_0001\\I");
  const std::string id = "USB\\VID_1A2B&PID_0001\\I";
  std::vector<char> buffer(id.size() + 1, 'x');
  // A length of id.size() leaves no room for the NUL, which CopyText requires.
  EXPECT_EQ(CM_Get_Device_ID(node, buffer.data(), static_cast<ULONG>(id.size()), 0), CR_FAILURE)
      << "no room for the NUL";
  EXPECT_EQ(buffer[0], 'x') << "a refused text leaves the buffer as it was";
  EXPECT_EQ(CM_Get_Device_ID(node, buffer.data(), static_cast<ULONG>(buffer.size()), 0), CR_SUCCESS);
  EXPECT_STREQ(buffer.data(), id.c_str());
  char key[64];
  EXPECT_EQ(CM_Get_DevNode_Key(node, nullptr, key, sizeof key, CM_REGISTRY_HARDWARE), CR_SUCCESS);
  EXPECT_STREQ(key, "Enum\\USB\\VID_1A2B&PID_0001\\I");

  // 9 bytes: eight characters and the NUL.
  EXPECT_EQ(CM_Write_Registry_Value(node, nullptr, "PortName", CM_REG_SZ, "USBPRN01", 9, 0), CR_SUCCESS);
  char value[16];
  std::memset(value, 'x', sizeof value);
  ULONG length = 9;
  EXPECT_EQ(CM_Read_Registry_Value(node, nullptr, "PortName", CM_REG_SZ, value, &length, 0), CR_SUCCESS);
  EXPECT_EQ(length, 9u);
  EXPECT_STREQ(value, "USBPRN01");
  std::memset(value, 'x', sizeof value);
  // Eight bytes of room for a 9-byte value: refused, with the needed size written back and the
  // buffer untouched.
  length = 8;
  EXPECT_EQ(CM_Read_Registry_Value(node, nullptr, "PortName", CM_REG_SZ, value, &length, 0), CR_FAILURE);
  EXPECT_EQ(length, 9u) << "the size needed";
  EXPECT_EQ(value[0], 'x');
  length = sizeof value;
  EXPECT_EQ(CM_Read_Registry_Value(node, nullptr, "PortName", CM_REG_DWORD, value, &length, 0), CR_FAILURE)
      << "another type";
  length = sizeof value;
  EXPECT_EQ(CM_Read_Registry_Value(node, nullptr, "Missing", CM_REG_SZ, value, &length, 0), CR_FAILURE);

  // A string stored without its NUL is handed out with one.
  EXPECT_EQ(CM_Write_Registry_Value(node, nullptr, "Class", CM_REG_SZ, "Ports", 5, 0), CR_SUCCESS);
  // "Ports" is stored as 5 bytes without a NUL; the read adds one, so 5 bytes of room fail and
  // report 6, and the second read succeeds with that 6.
  length = 5;
  EXPECT_EQ(CM_Read_Registry_Value(node, nullptr, "Class", CM_REG_SZ, value, &length, 0), CR_FAILURE);
  EXPECT_EQ(length, 6u);
  EXPECT_EQ(CM_Read_Registry_Value(node, nullptr, "Class", CM_REG_SZ, value, &length, 0), CR_SUCCESS);
  EXPECT_STREQ(value, "Ports");
  ASSERT_TRUE(KeyExists("Enum\\USB\\VID_1A2B&PID_0001\\I"));
}

TEST_F(Cm, VmmHeapCountsItsBlocksAndFailsThroughTheOneHook) {
  // 229 bytes, and the last one, index 228, is checked to be zero.
  void* block = VmmHeapAllocate(229, HEAPZEROINIT);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(block)[228], 0);
  EXPECT_EQ(hooks::VmmHeapLiveBlocks(), 1);
  // Makes the next allocation of this allocator fail, as the null that follows shows; 0 turns the
  // failure off again.
  platform::hooks::FailAllocationAt(1, kVmmHeapAllocator);
  EXPECT_EQ(VmmHeapAllocate(16, 0), nullptr);
  platform::hooks::FailAllocationAt(0);
  VmmHeapFree(block, 0);
  EXPECT_EQ(hooks::VmmHeapLiveBlocks(), 0);
}

TEST_F(Cm, VmmRegistryAndSleep) {
  kerneltest::ImportRegistry(
      "[HKEY_LOCAL_MACHINE\\Enum\\LPTENUM\\A\\B]\n\"Class\"=\"Printer\"\n"
      "[HKEY_LOCAL_MACHINE\\Enum\\LPTENUM\\A\\C]\n");
  platform::HKEY key = nullptr;
  ASSERT_EQ(VmmRegOpenKey(platform::HKEY_LOCAL_MACHINE, "Enum\\LPTENUM\\A", &key), 0);
  char name[1];
  // One byte holds only a NUL, and "B" needs two.
  EXPECT_EQ(VmmRegEnumKey(key, 0, name, sizeof name), 234) << "a name with its NUL must fit";
  char longer[8];
  EXPECT_EQ(VmmRegEnumKey(key, 1, longer, sizeof longer), 0);
  EXPECT_STREQ(longer, "C");
  // 259 comes back for an index past the last subkey (there are two).
  EXPECT_EQ(VmmRegEnumKey(key, 2, longer, sizeof longer), 259);
  EXPECT_EQ(VmmRegDeleteKey(key, "B"), 0);
  VmmRegCloseKey(key);
  EXPECT_FALSE(KeyExists("Enum\\LPTENUM\\A\\B"));
  // On the step clock starting at tick 1000, VmmSleep(200) returns at once and moves the ticks to
  // 1200.
  platform::hooks::UseStepClock(1000);
  VmmSleep(200);
  EXPECT_EQ(platform::GetTickCount(), 1200u);
  platform::hooks::UseEnvironmentClock();
}

}  // namespace
