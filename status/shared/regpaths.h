// Registry paths of the status programs, all below HKEY_LOCAL_MACHINE
// unless a name says otherwise. One list for every program, stand-in and
// test.
#pragma once

namespace qzstatus::regpath {

// The options key shared by inkwatch and prnroster.
inline constexpr char kOptions[] = "Software\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor (US)\\QZ Status";
// Per-printer settings: kPrinterSettings + "\" + printer + kPrinterSettingsTail.
inline constexpr char kPrinterSettings[] = "Software\\Tolvar\\Morwen\\Printers";
inline constexpr char kPrinterSettingsTail[] = "\\QZ Status";
// The alias keys: inkwatch and prnroster use the language monitor's key
// without "(US)"; portcourier the one with it.
inline constexpr char kPortEntryRequesters[] = "Software\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor\\PortEntry";
inline constexpr char kPortEntryCourier[] = "SOFTWARE\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor (US)\\PortEntry";
// The published status (no final backslash).
inline constexpr char kPrinterStatus[] = "SOFTWARE\\Tolvar\\Morwen\\Monitors\\QZ Language Monitor (US)\\PrinterStatus";
// The sibling driver family's store.
inline constexpr char kSiblingStatus[] = "SOFTWARE\\Tolvar\\Harlix\\Monitors\\QZ Language Monitor2 WW\\PrinterStatus";
// Vendor port monitors: their names are the sub keys of kVendorMonitors;
// their ports the sub keys of kMonitors + "\" + name + "\Ports".
inline constexpr char kVendorMonitors[] = "Software\\Dyrk";
inline constexpr char kMonitors[] = "System\\CurrentControlSet\\Control\\Print\\Monitors";
// The spooler's printers and drivers.
inline constexpr char kPrinters[] = "System\\CurrentControlSet\\Control\\Print\\Printers";
inline constexpr char kDrivers[] = "System\\CurrentControlSet\\Control\\Print\\Environments\\Windows 4.0\\Drivers";
// Device nodes (HKEY_DYN_DATA), their hardware keys and port driver keys.
inline constexpr char kDynEnum[] = "Config Manager\\Enum";
inline constexpr char kEnum[] = "Enum";
inline constexpr char kServiceClass[] = "System\\CurrentControlSet\\Services\\Class";
// HKEY_CURRENT_USER: the shell folders (the Startup folder's path).
inline constexpr char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// The Windows version values.
inline constexpr char kCurrentVersion[] = "Software\\Microsoft\\Windows\\CurrentVersion";

}  // namespace qzstatus::regpath
