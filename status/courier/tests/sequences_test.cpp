// The store followed from outside through sequences that once lost it: a
// watch asked again while the printer is silent, a value written by another
// process between, several ports at once. After each record on COMtosm,
// another process's export holds what the record says.
#include <gtest/gtest.h>

#include <string>

#include "status/courier/tests/outside.h"

namespace {

using namespace outsidetest;

constexpr char kId[] = "MFG:Tolvar;MDL:M1;CMD:QZRaster3,BSCC;STA:0;";

std::string Profile(const std::string& status, const std::string& extra = "", const std::string& id = kId) {
  return "device-id = " + id + "\nstatus = " + status + "\n" + extra;
}

class Sequences : public Outside {};

// 1. Data twice; the printer falls silent and the watch is asked again
// (the same request): 262 with "Monitoring" 2 and the values kept. Another
// process puts a value into the model key. The printer answers again: the
// model key is written anew ("Monitoring" 1, the values, a new
// "UpdateTime", the other value gone), and stays so over the next polls.
TEST_F(Sequences, AWatchAskedAgainThenSilenceThenAnswers) {
  AddPrinter("P1");
  StartPrinters({{"USBPRN01", Profile("PID:X1;DBS:A;")}});
  StartForInkwatch();
  Watch(qzstatus::watch::kStart, "USBPRN01:", "P1", wf::kAllowUsb);
  std::string text;
  Tree t = SeenAfter("USBPRN01:", cs::kData, &text);
  EXPECT_EQ(text, "PID:X1;DBS:A;");
  t = SeenAfter("USBPRN01:", cs::kData);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "Monitoring"), "1") << Show(t);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "PID"), "X1") << Show(t);
  const std::string firstTime = At(t, "USBPRN01\\M1", "UpdateTime");
  ASSERT_NE(firstTime, "-") << Show(t);

  SetPrinter("USBPRN01", "silent=1");
  Watch(qzstatus::watch::kStart, "USBPRN01:", "P1", wf::kAllowUsb);
  t = SeenAfter("USBPRN01:", cs::kNoReply);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "Monitoring"), "2") << Show(t);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "PID"), "X1") << Show(t);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "UpdateTime"), firstTime) << Show(t);
  SetValue(kStore + "\\USBPRN01\\M1", "ZZZ", "\"put here by another process\"");
  t = SeenAfter("USBPRN01:", cs::kNoReply);
  EXPECT_EQ(At(t, "USBPRN01\\M1", "Monitoring"), "2") << Show(t);

  SetPrinter("USBPRN01", "silent=0");
  for (int poll = 0; poll < 3; ++poll) {
    SCOPED_TRACE(poll);
    t = SeenAfter("USBPRN01:", cs::kData, &text);
    EXPECT_EQ(text, "PID:X1;DBS:A;");
    EXPECT_EQ(At(t, "USBPRN01\\M1", "Monitoring"), "1") << Show(t);
    EXPECT_EQ(At(t, "USBPRN01\\M1", "PID"), "X1") << Show(t);
    EXPECT_EQ(At(t, "USBPRN01\\M1", "DBS"), "A") << Show(t);
    EXPECT_EQ(At(t, "USBPRN01\\M1", "ZZZ"), "-") << Show(t);
    EXPECT_NE(At(t, "USBPRN01\\M1", "UpdateTime"), firstTime) << Show(t);
    EXPECT_EQ(At(t, "USBPRN01", "PortConnection"), "1") << Show(t);
  }
}

}  // namespace
