/*
 * Serves each simulated printer as a device of the devhost DeviceHost, turning its create, read,
 * write, control, cancel and close requests into PrinterModel calls and the model's results into
 * NT status codes. PrinterDevice owns one model, the requests it parks instead of completing, and
 * a serial line state that device controls set and read back. PrinterHost::Impl keeps the devices
 * keyed by case-folded port name under a mutex, and answers control requests that list ports,
 * show, patch or replace a profile, or stop the host. The expected order is AddPrinter for each
 * port, then ServeControl, then WaitForStopRequest, then Stop (the destructor calls Stop too).
 */
#include "outside/printersim/host.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/root.h"
#include "platform/sync.h"

namespace printersim {

namespace {

using namespace platform;
using common::Bytes;
using devhost::OpenPtr;
using devhost::RequestPtr;

// Decimal text of the i-th little-endian 32-bit word of b, read at byte offset i * 4; for example,
// i = 2 reads bytes 8 to 11. Callers check the input size first: 8 bytes for two words, 20 for
// five.
std::string Word(Bytes b, size_t i) { return std::to_string(common::LoadLe32(common::First<4>(b, i * 4))); }

// Only these four escape functions get a name in the log; every other code logs as "?".
const char* EscapeName(uint32_t f) {
  switch (f) {
    case SETRTS: return "SETRTS";
    case CLRRTS: return "CLRRTS";
    case SETDTR: return "SETDTR";
    case CLRDTR: return "CLRDTR";
    default: return "?";
  }
}

// XonChar and XoffChar are cast to uint8_t so that a negative char prints as two hex digits
// instead of a sign-extended value; snprintf cuts any longer text at the buffer size.
std::string StateText(const DCB& d) {
  char text[200];
  std::snprintf(text, sizeof text,
                "baud=%u bits=%u parity=%u stop=%u cts=%d dsr=%d outx=%d inx=%d rts=%u dtr=%u xonlim=%u "
                "xofflim=%u xon=%02x xoff=%02x",
                d.BaudRate, d.ByteSize, d.Parity, d.StopBits, d.fOutxCtsFlow ? 1 : 0, d.fOutxDsrFlow ? 1 : 0,
                d.fOutX ? 1 : 0, d.fInX ? 1 : 0, d.fRtsControl, d.fDtrControl, d.XonLim, d.XoffLim,
                static_cast<uint8_t>(d.XonChar), static_cast<uint8_t>(d.XoffChar));
  return text;
}

// One printer's device: requests of its open handle to its model.
class PrinterDevice : public devhost::DeviceHandler {
 public:
  // line_ starts zeroed and then gets 9600 baud and 8 data bits, so GetCommState has an answer
  // before any SetCommState.
  explicit PrinterDevice(std::unique_ptr<PrinterModel> model) : model_(std::move(model)) {
    line_.BaudRate = 9600;
    line_.ByteSize = 8;
  }
  PrinterModel* model() { return model_.get(); }

  // Only COM ports complete with kCreateSerialLine. kHeld and kRefused both fall to the default
  // and become STATUS_ACCESS_DENIED.
  void Create(const OpenPtr&, const RequestPtr& r) override {
    switch (model_->Open()) {
      case PrinterModel::OpenResult::kOpened:
        r->Complete(STATUS_SUCCESS, model_->kind() == PortKind::kSerial ? devhost::kCreateSerialLine : 0);
        return;
      case PrinterModel::OpenResult::kUnplugged: r->Complete(STATUS_DEVICE_NOT_CONNECTED, 0); return;
      default: r->Complete(STATUS_ACCESS_DENIED, 0);
    }
  }

  void Read(const OpenPtr&, const RequestPtr& r) override {
    std::vector<uint8_t> data;
    switch (model_->Read(r->outputLength(), &data)) {
      case PrinterModel::Result::kOk:
        // An empty read under "empty-read = hold" is parked in held_ and not completed. In this
        // class only Cancel takes it out again, so data that arrives later does not finish it.
        if (data.empty() && model_->holdEmptyReads()) {
          held_.push_back(r);
          return;
        }
        r->Complete(STATUS_SUCCESS, 0, Bytes(data));
        return;
      case PrinterModel::Result::kUnplugged: r->Complete(STATUS_DEVICE_NOT_CONNECTED, 0); return;
      // kFailed and any other result become STATUS_DEVICE_DATA_ERROR.
      default: r->Complete(STATUS_DEVICE_DATA_ERROR, 0);
    }
  }

  void Write(const OpenPtr&, const RequestPtr& r) override {
    // A held write is only logged and parked, so its bytes never reach the model's command stream.
    if (model_->holdWrites()) {
      model_->Note("write " + std::to_string(r->input().size()) + " held");
      held_.push_back(r);
      return;
    }
    uint32_t accepted = 0;
    auto result = model_->Write(r->input(), &accepted);
    // The completion carries the count the model accepted, which can be less than the input. With
    // a write chunk of 64, a 100-byte write completes with 64.
    r->Complete(result == PrinterModel::Result::kOk ? STATUS_SUCCESS : STATUS_DEVICE_NOT_CONNECTED, accepted);
  }

  void Control(const OpenPtr&, const RequestPtr& r) override {
    const uint32_t code = r->code();
    Bytes in = r->input();
    // The device-ID code is checked before the port kind. On a COM port the model answers kNone,
    // which the default case turns into STATUS_INVALID_PARAMETER.
    if (code == kDeviceIdControl) {
      std::vector<uint8_t> id;
      switch (model_->DeviceId(r->outputLength(), &id)) {
        case PrinterModel::Result::kOk:
          r->Complete(STATUS_SUCCESS, static_cast<uint32_t>(id.size()), Bytes(id));
          return;
        case PrinterModel::Result::kUnplugged: r->Complete(STATUS_DEVICE_NOT_CONNECTED, 0); return;
        case PrinterModel::Result::kFailed: r->Complete(STATUS_DEVICE_DATA_ERROR, 0); return;
        default: r->Complete(STATUS_INVALID_PARAMETER, 0); return;
      }
    }
    // Each line code is taken only with its exact input size. A code with the wrong size leaves
    // note empty and falls through to the refusal below. GetState answers line_ directly and logs
    // nothing.
    if (model_->kind() == PortKind::kSerial) {
      std::string note;
      if (code == devhost::kCommSetup && in.size() == 8) {
        note = "line setup-comm " + Word(in, 0) + " " + Word(in, 1);
      } else if (code == devhost::kCommPurge && in.size() == 4) {
        note = "line purge " + Word(in, 0);
      } else if (code == devhost::kCommSetState && devhost::DecodeDcb(in, &line_)) {
        note = "line state " + StateText(line_);
      } else if (code == devhost::kCommGetState && r->outputLength() >= devhost::kDcbWireSize) {
        auto wire = devhost::EncodeDcb(line_);
        r->Complete(STATUS_SUCCESS, static_cast<uint32_t>(wire.size()), Bytes(wire));
        return;
      } else if (code == devhost::kCommEscape && in.size() == 4) {
        note = std::string("line escape ") + EscapeName(common::LoadLe32(common::First<4>(in, 0)));
      } else if (code == devhost::kCommTimeouts && in.size() == 20) {
        note = "line timeouts " + Word(in, 0) + " " + Word(in, 1) + " " + Word(in, 2) + " " + Word(in, 3) + " " +
               Word(in, 4);
      }
      // Each recognised code sets a note beginning with "line", so a non-empty note means the code
      // was accepted.
      if (!note.empty()) {
        model_->Note(note);
        r->Complete(STATUS_SUCCESS, 0);
        return;
      }
    }
    // Every other code ends here, including any non-ID code on parallel and USB ports: it is
    // logged as eight hex digits and refused.
    char text[64];
    std::snprintf(text, sizeof text, "ioctl %08x refused", code);
    model_->Note(text);
    r->Complete(STATUS_INVALID_PARAMETER, 0);
  }

  void Cancel(const OpenPtr&, const RequestPtr& r) override {
    model_->Note(r->kind() == devhost::kRead    ? "cancel read"
                 : r->kind() == devhost::kWrite ? "cancel write"
                                                : "cancel control");
    // The cancelled request is removed from held_ if it was parked there. It is completed with
    // STATUS_CANCELLED whether or not it was held.
    for (auto it = held_.begin(); it != held_.end(); ++it) {
      if (*it == r) {
        held_.erase(it);
        break;
      }
    }
    r->Complete(STATUS_CANCELLED, 0);
  }

  // Close only tells the model; parked requests in held_ are left alone.
  void Close(const OpenPtr&) override { model_->Close(); }

 private:
  std::unique_ptr<PrinterModel> model_;
  // Requests parked by Read (empty answer) or Write (write hold). Only Cancel removes them.
  std::vector<RequestPtr> held_;
  DCB line_{};
};

// "PORT\nrest": splits the port line off.
bool SplitPort(Bytes input, std::string* port, std::string* rest) {
  // For example, "LPT1\nstatus=x" gives port "LPT1" and rest "status=x", and "LPT1" alone gives an
  // empty rest. The split fails only when the first line is empty, as with input starting with a
  // newline.
  std::string text(input.begin(), input.end());
  size_t nl = text.find('\n');
  *port = text.substr(0, nl);
  *rest = nl == std::string::npos ? std::string() : text.substr(nl + 1);
  return !port->empty();
}

}  // namespace

struct PrinterHost::Impl {
  devhost::DeviceHost host;
  TrafficLog* log;
  // The printer table: written by AddPrinter in the caller's thread while
  // the control handler reads it in the host's I/O thread.
  std::mutex lock;
  // Keys are folded with FoldAscii, so lookups ignore case. The same shared_ptr is also handed to
  // host.Serve.
  std::map<std::string, std::shared_ptr<PrinterDevice>> printers;  // by upper-case name
  // Port names as given, in the order they were added, for kListPorts.
  std::vector<std::string> order;
  // A manual-reset event that starts unsignaled. Once kStop sets it, it stays set, so later waits
  // return at once.
  HANDLE stopEvent = CreateEventA(nullptr, true, false, nullptr);

  Impl(std::string name, TrafficLog* l) : host(std::move(name)), log(l) {}
  ~Impl() { CloseHandle(stopEvent); }

  PrinterDevice* Find(const std::string& port) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = printers.find(common::FoldAscii(port));
    return it == printers.end() ? nullptr : it->second.get();
  }

  void OnControl(const RequestPtr& r) {
    // Both helpers send their text as the request's data; only the status differs.
    auto fail = [&](const std::string& why) {
      r->Complete(STATUS_INVALID_PARAMETER, 0, Bytes(reinterpret_cast<const uint8_t*>(why.data()), why.size()));
    };
    auto reply = [&](const std::string& text) {
      r->Complete(STATUS_SUCCESS, 0, Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    };
    switch (r->kind()) {
      case kListPorts: {
        std::string text;
        // The lock is held while reading order, because AddPrinter may be appending to it from
        // another thread.
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& p : order) text += p + "\n";
        return reply(text);
      }
      case kStop:
        // The reply goes out before the event is set, so the requester has its answer before
        // WaitForStopRequest returns and the caller can stop the host.
        reply("");
        SetEvent(stopEvent);
        return;
      case kSetKeys:
      case kReplaceProfile:
      case kShowProfile: {
        std::string port, rest;
        // Find runs only when the port line is non-empty. The error quotes at most 64 characters
        // of the name.
        PrinterDevice* device = SplitPort(r->input(), &port, &rest) ? Find(port) : nullptr;
        if (device == nullptr) return fail("no printer on port \"" + port.substr(0, 64) + "\"");
        if (r->kind() == kShowProfile) return reply(FormatProfile(device->model()->profile()));
        // kSetKeys parses on top of a copy of the current profile; kReplaceProfile starts from a
        // default PrinterProfile. Because this is a local copy, a parse error leaves the model's
        // profile unchanged.
        PrinterProfile profile = r->kind() == kSetKeys ? device->model()->profile() : PrinterProfile{};
        std::string error;
        if (!ParseProfile(rest, &profile, &error)) return fail(error);
        device->model()->SetProfile(profile);
        return reply("");
      }
      default: return fail("unknown request");
    }
  }
};

PrinterHost::PrinterHost(std::string hostName, TrafficLog* log)
    : impl_(std::make_unique<Impl>(std::move(hostName), log)) {}

PrinterHost::~PrinterHost() { Stop(); }

bool PrinterHost::AddPrinter(const std::string& port, const PrinterProfile& profile, std::string* error) {
  PortKind kind;
  if (!PortKindOfName(port, &kind)) {
    *error = "\"" + port + "\" is no LPTn, COMn or USBPRNnn port";
    return false;
  }
  // Duplicates are found without regard to case, so "lpt1" after "LPT1" is refused.
  if (impl_->Find(port) != nullptr) {
    *error = port + " is named twice";
    return false;
  }
  auto device = std::make_shared<PrinterDevice>(std::make_unique<PrinterModel>(port, kind, profile, impl_->log));
  // Serving happens before the table insert and outside the lock, so a port that fails to serve
  // never shows up in the table or in the list.
  if (!impl_->host.Serve(port, device)) {
    *error = port + " cannot be served (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->printers[common::FoldAscii(port)] = device;
  impl_->order.push_back(port);
  return true;
}

PrinterModel* PrinterHost::Printer(const std::string& port) {
  PrinterDevice* device = impl_->Find(port);
  return device == nullptr ? nullptr : device->model();
}

bool PrinterHost::ServeControl(std::string* error) {
  // The handler captures this and runs OnControl on the host's I/O thread.
  if (impl_->host.ServeControl([this](const RequestPtr& r) { impl_->OnControl(r); })) return true;
  const uint32_t code = GetLastError();
  *error = code == ERROR_ALREADY_EXISTS ? "another host named \"" + impl_->host.hostName() + "\" runs (error 183)"
                                        : "the control endpoint of \"" + impl_->host.hostName() +
                                              "\" cannot be made in the root's runtime folder " + RootDirectory() +
                                              "/run (refused or not writable; error " + std::to_string(code) + ")";
  return false;
}

// Blocks with no timeout until a kStop request sets the event.
void PrinterHost::WaitForStopRequest() { WaitForSingleObject(impl_->stopEvent, INFINITE); }

void PrinterHost::Stop() { impl_->host.Stop(); }

}  // namespace printersim
