// qzinstall: what the package's printer installer leaves on a Windows 98
// machine, written into the system root, and what it asks of the running
// programs (docs/usb.md). Its subcommands, with what each writes,
// are the help text below (kHelp).
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/wholefile.h"
#include "platform/atom.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/root.h"
#include "platform/spooler.h"
#include "platform/usb/buspath.h"
#include "platform/windowcore.h"

namespace {

using namespace platform;

constexpr char kPrintersKey[] = "System\\CurrentControlSet\\Control\\Print\\Printers";
constexpr char kDefaultDriver[] = "QZ Printer";
constexpr int kShowNormal = 1;

constexpr char kClassUsbKey[] = "System\\CurrentControlSet\\Services\\Class\\USB";
constexpr char kMonitorKey[] = "System\\CurrentControlSet\\Control\\Print\\Monitors\\BIDIPORT";
constexpr char kOemNameKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Setup\\SetupX\\INF\\OEM Name";
constexpr char kInfName[] = "QZUSBPRN.INF";
constexpr char kMonitorFile[] = "BIDIPORT.DLL";
constexpr char kDriverFile[] = "USBBIDI.SYS";
constexpr char kJobHookFile[] = "JOBHOOK.DLL";
constexpr char kDefaultProvider[] = "Tolvar";
// The uninstaller reads "ProviderName" into 39 bytes.
constexpr size_t kMaxProviderChars = 38;

// Shared by Bad for every usage error and pasted into HelpText, so a change here shows in both the
// error output and the help.
constexpr char kUsage[] =
    "usage: qzinstall package [--provider NAME] [--from DIR]\n"
    "       qzinstall device --vid HEX --pid HEX (--instance NAME | --bus-path B-P[.P...])\n"
    "                        [--device NAME] [--instance-mode Single|Multiple] [--desc TEXT]\n"
    "                        [--provider NAME] [--class TEXT]\n"
    "       qzinstall printer NAME --port PORT [--driver DRIVER]\n"
    "       qzinstall quit\n";

// Built at each call; the leading std::string makes every later + a string append, and
// QZ_BUILD_ROOT sits between adjacent literals, so it must expand to a string literal.
std::string HelpText() {
  return std::string(
             "qzinstall: what the USB port package's printer installer leaves on a Windows 98 machine,\n"
             "written into the system root, and the installer's quit request to prnroster.\n\n") +
         kUsage +
         "       qzinstall --help | --version\n\n"
         "package\n"
         "    copies USBBIDI.SYS and BIDIPORT.DLL into the system directory (replacing what is there),\n"
         "    writes the placeholder JOBHOOK.DLL, the package's INF file INF\\OTHER\\<provider>QZUSBPRN.INF\n"
         "    with its OEM-name entry, and the monitor registration ...\\Control\\Print\\Monitors\\BIDIPORT\n"
         "  --provider NAME    the provider, the INF file's name prefix: a plain name of at most 38\n"
         "                     characters (default Tolvar)\n"
         "  --from DIR         where the two files come from (default the build root's system directory,\n"
         "                     " QZ_BUILD_ROOT
         "/windows/system)\n"
         "device\n"
         "    creates the lowest free driver node System\\CurrentControlSet\\Services\\Class\\USB\\NNNN with\n"
         "    the values the port driver reads at arrival, and binds the device instance\n"
         "    Enum\\USB\\VID_vvvv&PID_pppp\\<instance> to it, plugged before or not; an instance bound to an\n"
         "    existing driver node is refused\n"
         "  --vid HEX          the device's vendor (1 to 4 hex digits; needed)\n"
         "  --pid HEX          the device's product (1 to 4 hex digits; needed)\n"
         "  --instance NAME    the device instance's name; or\n"
         "  --bus-path B-P[.P...]  the instance named by the USB layer's rule for that place on the bus\n"
         "                     (1-1 is 1&1USB&ROOT_HUB); one of the two is needed\n"
         "  --device NAME      the port names' stem, \"Device\" (default USBPRN)\n"
         "  --instance-mode M  \"Instance\": Single or Multiple (default Multiple)\n"
         "  --desc TEXT        \"DeviceDesc\" (default QZ USB Printer)\n"
         "  --provider NAME    \"ProviderName\" (default Tolvar)\n"
         "  --class TEXT       \"Corvane\" (default Printer)\n"
         "printer NAME\n"
         "    adds (or updates) the spooler printer NAME, then makes it the default through the system\n"
         "    directory's PRNHOOK.DLL SetDefaultPrinter, as the installer does; lists the printers\n"
         "  --port PORT        the printer's port (needed)\n"
         "  --driver DRIVER    its driver (default QZ Printer)\n"
         "quit\n"
         "    posts the registered message QZINST_QUITREQUEST to prnroster's tray window, the installer's\n"
         "    request that it end (exit 1 when prnroster is not running)\n\n"
         "Exit 0 done, 1 failed or refused, 2 for a command line that cannot be read.\n\n" +
         std::string(common::cli::kRootHelp) +
         "\nExample:\n"
         "  qzinstall package\n"
         "  qzinstall device --vid 1A2B --pid 0001 --bus-path 1-1\n";
}

// Returns whatever UsageError returns, which the help text gives as exit 2 for a command line that
// cannot be read.
int Bad(const std::string& why) { return common::cli::UsageError("qzinstall", why, kUsage); }

// "--name value" pairs from args[first] on, each name at most once and one
// of `known`; false with *why on anything else.
bool ParseOptions(const std::vector<std::string>& args, size_t first, const std::set<std::string>& known,
                  std::map<std::string, std::string>* options, std::string* why) {
  // Steps by two because each name is followed by its value, and the value is taken as it stands
  // even when it starts with "--". Example: {"--port", "LPT1:", "--driver"} stores --port, then at
  // i=2 finds i+1=3 not below 3 and reports "--driver needs a value".
  for (size_t i = first; i < args.size(); i += 2) {
    if (known.count(args[i]) == 0) {
      *why = args[i].rfind("--", 0) == 0 ? "unknown option " + args[i] : "not an option: " + args[i];
      return false;
    }
    if (options->count(args[i]) != 0) {
      *why = args[i] + " is given twice";
      return false;
    }
    if (i + 1 >= args.size()) {
      *why = args[i] + " needs a value";
      return false;
    }
    (*options)[args[i]] = args[i + 1];
  }
  return true;
}

// A missing option gives the fallback, while an option given with an empty value comes back empty;
// Printer's port.empty() check catches both cases.
std::string Option(const std::map<std::string, std::string>& options, const char* name, const std::string& fallback) {
  auto it = options.find(name);
  return it != options.end() ? it->second : fallback;
}

// A name that goes into a file name or a registry path as one component.
bool PlainComponent(const std::string& text, size_t maxChars) {
  // Refuses ".." anywhere in the text, so "a..b" fails too, not just a bare "..". The size counts
  // bytes.
  return !text.empty() && text.size() <= maxChars && text.find_first_of("\\/:") == std::string::npos &&
         text.find("..") == std::string::npos;
}

// A printer name is one key below Printers (the spooler's rule).
bool PlainName(const std::string& name) {
  // Only the backslash is refused, since it alone would split the name into two registry keys; 255
  // characters at most.
  return !name.empty() && name.size() < 256 && name.find('\\') == std::string::npos;
}

bool SetString(HKEY key, const char* name, const std::string& value) {
  // The size counts the terminating NUL, as REG_SZ data carries it.
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const uint8_t*>(value.c_str()),
                        static_cast<uint32_t>(value.size() + 1)) == 0;
}

// A string value; false when missing or not a string.
bool GetString(HKEY key, const char* name, std::string* value) {
  char data[512];
  // One byte of the buffer is held back so the terminator written below always fits. A value
  // longer than that makes the query fail, and it then reads as missing.
  uint32_t type = 0, size = sizeof data - 1;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<uint8_t*>(data), &size) != 0 || type != REG_SZ) {
    return false;
  }
  // Terminates even data stored without its NUL; data with one is left unchanged.
  data[size] = '\0';
  *value = data;
  return true;
}

// Creates (or opens) the key below HKEY_LOCAL_MACHINE and writes the string
// values in order; false at the first failure, with the last error set.
bool WriteKey(const std::string& path, const std::vector<std::pair<const char*, std::string>>& values) {
  HKEY key = nullptr;
  // RegCreateKeyExA also opens an existing key, so a rerun rewrites the listed values and leaves
  // the key's other values alone.
  const LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr);
  if (rc != 0) {
    // Registry calls return their error instead of setting it, so it is copied into the last error
    // for the caller.
    SetLastError(static_cast<uint32_t>(rc));
    return false;
  }
  bool ok = true;
  // Values go in vector order; a failure stops the loop with the earlier values already written.
  for (const auto& [name, value] : values) {
    const LONG set = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const uint8_t*>(value.c_str()),
                                    static_cast<uint32_t>(value.size() + 1));
    if (set != 0) {
      SetLastError(static_cast<uint32_t>(set));
      ok = false;
      break;
    }
  }
  RegCloseKey(key);
  return ok;
}

// Always 1, the failure exit; an empty name drops the separating space.
int Fail(const char* what, const std::string& name) {
  std::fprintf(stderr, "qzinstall: %s%s%s\n", what, name.empty() ? "" : " ", name.c_str());
  return 1;
}

// ---- package ----

// Puts a file into the system directory under `name`, replacing whatever
// entry of that name (any case) is there, in one step: a link into the
// build root is replaced, never written through, and the system directory
// reached through a link out of the root is refused.
bool PlaceSystemFile(const std::string& name, const std::filesystem::path* source, const std::string& text) {
  const std::string dir = SystemDirectory();
  if (!MakeFolders(dir, 0755)) return false;
  const std::string target = dir + "/" + name;
  // Looked up before the write, so an entry whose name differs only in case is still found.
  const auto existing = FindFileNoCase(dir, name);
  bool placed;
  if (source != nullptr) {
    // One sized read: the package's files are libraries of megabytes.
    std::vector<char> bytes;
    if (!common::ReadWholeFile(source->string(), &bytes)) return false;
    struct stat st {};
    // A copy gets the source's mode, as a copy does.
    const int mode = ::stat(source->c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : 0644;
    placed = ReplaceFileWhole(target, bytes.data(), bytes.size(), mode);
  } else {
    placed = ReplaceFileWhole(target, text.data(), text.size(), 0644);
  }
  // The entry of another case goes, so that one file of the name is left.
  if (placed && existing && *existing != target) {
    // The deletion's result is not checked; the function still returns whether the write
    // succeeded.
    DeleteFileA(("C:\\WINDOWS\\SYSTEM\\" + std::filesystem::path(*existing).filename().string()).c_str());
  }
  return placed;
}

// The package's INF file: a USB-class setup file of the provider.
std::string InfText(const std::string& provider) {
  // CRLF line ends throughout; the provider goes unescaped into the quoted Mfg string, which
  // PlainComponent has already limited.
  return "; QZ USB printer port, installed by qzinstall\r\n"
         "[Version]\r\n"
         "Signature=\"$CHICAGO$\"\r\n"
         "Class=USB\r\n"
         "Provider=%Mfg%\r\n"
         "\r\n"
         "[Manufacturer]\r\n"
         "%Mfg%=QZ\r\n"
         "\r\n"
         "[Strings]\r\n"
         "Mfg=\"" +
         provider + "\"\r\n";
}

int Package(const std::vector<std::string>& args) {
  std::map<std::string, std::string> options;
  std::string why;
  // Options start at index 0 because main has already removed the command word.
  if (!ParseOptions(args, 0, {"--provider", "--from"}, &options, &why)) return Bad("package: " + why);
  const std::string provider = Option(options, "--provider", kDefaultProvider);
  const std::string from = Option(options, "--from", std::string(QZ_BUILD_ROOT) + "/windows/system");
  // Checked before anything is written, since the provider becomes part of the INF file name and
  // of a registry value name.
  if (!PlainComponent(provider, kMaxProviderChars)) return Fail("not a provider name:", provider);
  // The driver is copied before the monitor, so if the monitor is missing the driver copy is left
  // in place.
  for (const char* name : {kDriverFile, kMonitorFile}) {
    // Found without regard to case; the entry's own name is used for reading.
    auto source = FindFileNoCase(from, name);
    if (!source) return Fail("no such file in the source folder:", from + "/" + name);
    const std::filesystem::path path = *source;
    if (!PlaceSystemFile(name, &path, "")) return Fail("cannot copy", name);
    std::printf("copied %s into C:\\WINDOWS\\SYSTEM\n", name);
  }
  if (!PlaceSystemFile(kJobHookFile, nullptr, "JOBHOOK.DLL placeholder of the USB port package\n")) {
    return Fail("cannot write", kJobHookFile);
  }
  std::printf("wrote %s (placeholder) into C:\\WINDOWS\\SYSTEM\n", kJobHookFile);

  // infPath is the Windows form used in messages and as the OEM-name value name; the lower-case
  // form below is used only to find the host file.
  const std::string infPath = "C:\\WINDOWS\\INF\\OTHER\\" + provider + kInfName;
  // Missing folders are made in lower case, as the root's own folders are.
  auto host = ResolveWindowsPath(("C:\\WINDOWS\\inf\\other\\" + provider + kInfName).c_str());
  if (!host) return Fail("no place for", infPath);
  const std::string inf = InfText(provider);
  // Parent folders are made first so that the write has a place to go.
  if (!MakeFolders(std::filesystem::path(*host).parent_path().string(), 0755) ||
      !ReplaceFileWhole(*host, inf.data(), inf.size(), 0644)) {
    return Fail("cannot write", infPath);
  }
  // The value name is the full path and the data the bare name: provider "Foo" gives
  // "C:\WINDOWS\INF\OTHER\FooQZUSBPRN.INF" = "QZUSBPRN.INF".
  if (!WriteKey(kOemNameKey, {{infPath.c_str(), kInfName}})) return Fail("cannot write the OEM-name entry of", infPath);
  std::printf("wrote %s with its OEM-name entry\n", infPath.c_str());
  // Registered last, after the file it names is already in the system directory.
  if (!WriteKey(kMonitorKey, {{"Driver", kMonitorFile}})) return Fail("cannot register the monitor", "BIDIPORT");
  std::printf("registered monitor BIDIPORT (%s)\n", kMonitorFile);
  return 0;
}

// ---- device ----

// 1 to 4 hex digits, optionally after "0x".
bool ParseHex16(std::string text, uint16_t* value) {
  // A bare "0x" has size 2, so it is not stripped and then fails on 'x'. "0x1A2B" becomes "1A2B",
  // which is 0x1A2B.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = text.substr(2);
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return false;
  }
  *value = static_cast<uint16_t>(std::stoul(text, nullptr, 16));
  return true;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The unsigned char cast keeps bytes above 127 from reaching tolower as negative values.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool KeyExists(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != 0) return false;
  RegCloseKey(key);
  return true;
}

// The lowest four-digit node name that no subkey of the USB class key has
// (names compare without regard to case); empty when all are taken or the
// key cannot be made.
std::string NextDriverNode() {
  HKEY key = nullptr;
  // Created rather than opened, so on a machine without the key the first device gets node 0000.
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kClassUsbKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0) {
    return "";
  }
  std::set<std::string> taken;
  // Stops only on the no-more-items code; any other failing code just skips that index.
  for (uint32_t i = 0;; ++i) {
    char name[256];
    // Reset on each pass because the call overwrites it with the name's length.
    uint32_t size = sizeof name;
    const LONG rc = RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == 259) break;  // no more items
    if (rc == 0) taken.insert(name);
  }
  RegCloseKey(key);
  // Example: subkeys 0000, 0001 and 0003 give 0002. Non-numeric subkey names never match a
  // candidate.
  for (int n = 0; n <= 9999; ++n) {
    char candidate[8];
    // For 0 to 9999, %04d yields exactly four digits, which fit in eight bytes with the NUL.
    std::snprintf(candidate, sizeof candidate, "%04d", n);
    if (taken.count(candidate) == 0) return candidate;
  }
  return "";
}

int Device(const std::vector<std::string>& args) {
  std::map<std::string, std::string> options;
  std::string why;
  if (!ParseOptions(args, 0,
                    {"--vid", "--pid", "--instance", "--bus-path", "--device", "--instance-mode", "--desc",
                     "--provider", "--class"},
                    &options, &why)) {
    return Bad("device: " + why);
  }
  uint16_t vid = 0, pid = 0;
  for (const char* name : {"--vid", "--pid"}) {
    if (options.count(name) == 0) return Bad(std::string("device needs ") + name + " HEX");
    // name[2] tells "--vid" from "--pid", so a single loop checks and parses both.
    if (!ParseHex16(options[name], name[2] == 'v' ? &vid : &pid)) {
      return Bad(std::string(name) + " takes 1 to 4 hex digits, not " + options[name]);
    }
  }
  const bool byName = options.count("--instance") != 0, byPath = options.count("--bus-path") != 0;
  // Exactly one of the two must be given; both or neither are refused, each with its own message.
  if (byName == byPath) {
    return Bad(byName ? "device takes --instance or --bus-path, not both"
                      : "device needs --instance NAME or --bus-path B-P[.P...]");
  }
  std::string instance;
  if (byName) {
    instance = options["--instance"];
    if (!PlainComponent(instance, 200)) return Fail("not an instance name:", instance);
  } else {
    uint32_t bus = 0;
    std::vector<int> ports;
    if (!usb::ParseBusPath(options["--bus-path"], &bus, &ports)) return Fail("not a bus path:", options["--bus-path"]);
    // The name follows the USB layer's rule, e.g. bus path 1-1 gives 1&1USB&ROOT_HUB.
    instance = usb::InstanceNameOf(bus, ports);
  }
  std::string mode = Option(options, "--instance-mode", "Multiple");
  // Normalized to the canonical spelling, so "single" is stored as "Single".
  if (EqualNoCase(mode, "Single")) {
    mode = "Single";
  } else if (EqualNoCase(mode, "Multiple")) {
    mode = "Multiple";
  } else {
    return Bad("--instance-mode takes Single or Multiple, not " + mode);
  }
  const std::string device = Option(options, "--device", "USBPRN");
  const std::string provider = Option(options, "--provider", kDefaultProvider);
  // Both names are checked before any registry write, so a bad name leaves nothing behind.
  if (!PlainComponent(device, 200)) return Fail("not a device name:", device);
  if (!PlainComponent(provider, kMaxProviderChars)) return Fail("not a provider name:", provider);

  char id[32];
  // Upper-case and zero-padded: vid 0x1a2b with pid 1 gives "VID_1A2B&PID_0001", 17 characters in
  // a 32-byte buffer.
  std::snprintf(id, sizeof id, "VID_%04X&PID_%04X", vid, pid);
  const std::string enumKey = std::string("Enum\\USB\\") + id + "\\" + instance;
  {
    HKEY key = nullptr;
    std::string bound;
    // Refused only when the instance key exists, has a non-empty Driver string, and the class key
    // it names exists. A missing instance, or a binding to a deleted node, goes ahead.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, enumKey.c_str(), 0, KEY_READ, &key) == 0) {
      const bool has = GetString(key, "Driver", &bound);
      RegCloseKey(key);
      if (has && !bound.empty() && KeyExists("System\\CurrentControlSet\\Services\\Class\\" + bound)) {
        return Fail(("the device is bound to " + bound + " already:").c_str(), enumKey);
      }
    }
  }
  // Allocated only after the refusal check, so a refused run creates no node.
  const std::string node = NextDriverNode();
  if (node.empty()) return Fail("no free driver node under", kClassUsbKey);
  const std::string nodePath = std::string(kClassUsbKey) + "\\" + node;
  // The node is written before the binding, so Driver never names an absent key; if the binding
  // then fails, the node stays.
  if (!WriteKey(nodePath, {{"Corvane", Option(options, "--class", "Printer")},
                           {"Device", device},
                           {"Instance", mode},
                           {"ID", id},
                           {"NTMPDriver", kDriverFile},
                           {"ProviderName", provider},
                           {"DeviceDesc", Option(options, "--desc", "QZ USB Printer")}})) {
    return Fail("cannot write the driver node", nodePath);
  }
  // The value is relative to Services\Class, the same form the check above resolves.
  if (!WriteKey(enumKey, {{"Driver", "USB\\" + node}})) return Fail("cannot bind", enumKey);
  std::printf("driver node USB\\%s (%s, %s) bound to USB\\%s\\%s\n", node.c_str(), device.c_str(), mode.c_str(), id,
              instance.c_str());
  return 0;
}

// ---- printer ----

// The printer's key with its name, port and driver; a new printer starts
// without attributes, an existing one keeps its own.
bool WritePrinter(const std::string& name, const std::string& port, const std::string& driver) {
  HKEY key = nullptr;
  const std::string path = std::string(kPrintersKey) + "\\" + name;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0) {
    return false;
  }
  // Stops at the first failing write.
  bool ok = SetString(key, "Name", name) && SetString(key, "Port", port) && SetString(key, "Printer Driver", driver);
  uint32_t type = 0, size = 0;
  // A null buffer only probes whether the value exists. A missing one becomes DWORD 0; an existing
  // one is kept whatever its type.
  if (ok && RegQueryValueExA(key, "Attributes", nullptr, &type, nullptr, &size) != 0) {
    const uint8_t zero[4] = {};
    ok = RegSetValueExA(key, "Attributes", 0, REG_DWORD, zero, sizeof zero) == 0;
  }
  RegCloseKey(key);
  return ok;
}

void ListPrinters() {
  uint32_t needed = 0, returned = 0;
  // The first call only learns the byte count; its result is ignored.
  EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned);
  std::vector<uint8_t> buffer(needed);
  // A count of zero, meaning no printers or a failed query, prints nothing.
  if (needed == 0 || !EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &returned)) {
    return;
  }
  for (uint32_t i = 0; i < returned; ++i) {
    PRINTER_INFO_2A row;
    // The records are packed at the start of the buffer; memcpy reads each one without assuming
    // alignment, and its string pointers stay valid while the buffer lives.
    std::memcpy(&row, buffer.data() + i * sizeof row, sizeof row);
    std::printf("printer %s on %s attributes 0x%08x%s\n", row.pPrinterName != nullptr ? row.pPrinterName : "",
                row.pPortName != nullptr ? row.pPortName : "(none)", row.Attributes,
                (row.Attributes & PRINTER_ATTRIBUTE_DEFAULT) != 0 ? " default" : "");
  }
}

int Printer(const std::vector<std::string>& args) {
  // NAME must come first and must not look like an option; options are parsed from index 1.
  if (args.empty() || args[0].rfind("--", 0) == 0) return Bad("printer needs the printer's NAME first");
  const std::string name = args[0];
  std::map<std::string, std::string> options;
  std::string why;
  if (!ParseOptions(args, 1, {"--port", "--driver"}, &options, &why)) return Bad("printer: " + why);
  const std::string port = Option(options, "--port", ""), driver = Option(options, "--driver", kDefaultDriver);
  if (port.empty()) return Bad("printer needs --port PORT");
  // Checked after the options, so usage errors are reported first.
  if (!PlainName(name)) {
    std::fprintf(stderr, "qzinstall: %s is not a printer name\n", name.c_str());
    return 1;
  }
  if (!WritePrinter(name, port, driver)) {
    std::fprintf(stderr, "qzinstall: the printer's key cannot be written (error %u)\n", GetLastError());
    return 1;
  }
  std::printf("printer %s added on %s with driver %s\n", name.c_str(), port.c_str(), driver.c_str());
  // Loaded by bare name; the help text expects the system directory's copy.
  HMODULE hook = LoadLibraryA("PRNHOOK.DLL");
  if (hook == nullptr) {
    std::fprintf(stderr, "qzinstall: PRNHOOK.DLL cannot be loaded (error %u)\n", GetLastError());
    return 1;
  }
  using SetDefaultPrinterFn = int (*)(HWND, HINSTANCE, const char*, int);
  auto setDefault = reinterpret_cast<SetDefaultPrinterFn>(GetProcAddress(hook, "SetDefaultPrinter"));
  int result = 0;
  if (setDefault != nullptr) result = setDefault(nullptr, nullptr, name.c_str(), kShowNormal);
  // Freed before the result is printed; only the returned int is used after this point.
  FreeLibrary(hook);
  if (setDefault == nullptr) {
    std::fprintf(stderr, "qzinstall: PRNHOOK.DLL has no SetDefaultPrinter\n");
    return 1;
  }
  std::printf("PRNHOOK.DLL SetDefaultPrinter(\"%s\") returned %d\n", name.c_str(), result);
  ListPrinters();
  // A nonzero return from SetDefaultPrinter counts as success. The list is printed either way.
  return result != 0 ? 0 : 1;
}

int Quit(const std::vector<std::string>& args) {
  if (!args.empty()) return Bad("quit takes no arguments");
  // Every process that registers the same string gets the same id, so the tray window recognizes
  // the message; 0 means registration failed.
  const UINT message = RegisterWindowMessageA("QZINST_QUITREQUEST");
  // Class and title must both match exactly.
  HWND tray = FindWindowA("Tolvar QZ Status Monitor US Class", "Tolvar QZ Printer Monitor US");
  if (message == 0 || tray == nullptr) {
    std::fprintf(stderr, "qzinstall: prnroster is not running\n");
    return 1;
  }
  // Posted, not sent, so the call does not wait for the window to handle it; exit 0 only means the
  // request was queued.
  if (!PostMessageA(tray, message, 0, 0)) {
    std::fprintf(stderr, "qzinstall: the quit request could not be posted\n");
    return 1;
  }
  std::printf("quit request posted\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int answered = 0;
  // Help and version are answered before any command is looked at.
  if (common::cli::AnswerHelpOrVersion(argc, argv, "qzinstall", HelpText(), &answered)) return answered;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Bad("no command given (package, device, printer or quit)");
  const std::string command = args[0];
  args.erase(args.begin());
  const bool known = command == "package" || command == "device" || command == "printer" || command == "quit";
  // The root is checked only for known commands, so an unknown command gets the usage error rather
  // than a missing-root error.
  if (known && common::cli::NoRootAt("qzinstall", RootDirectory())) return 1;
  if (command == "package") return Package(args);
  if (command == "device") return Device(args);
  if (command == "printer") return Printer(args);
  if (command == "quit") return Quit(args);
  return Bad("unknown command " + command);
}
