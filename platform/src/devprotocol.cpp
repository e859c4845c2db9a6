// The DCB's wire form of the device-host protocol.
#include "platform/devprotocol.h"

namespace platform::devhost {

// Lays the DCB out in kDcbWireSize bytes, which start zeroed, so byte 15 and any byte past 19 stay
// zero: baud rate little-endian at 0, one byte each at 4 to 12 for size, parity, stop bits, the
// four flow flags (written as 0 or 1) and the RTS and DTR controls, XON and XOFF characters at 13
// and 14, and the two 16-bit limits at 16 and 18.
std::vector<uint8_t> EncodeDcb(const DCB& d) {
  std::vector<uint8_t> b(kDcbWireSize, 0);
  common::StoreLe32(common::FirstMut<4>(b, 0), d.BaudRate);
  b[4] = d.ByteSize;
  b[5] = d.Parity;
  b[6] = d.StopBits;
  b[7] = d.fOutxCtsFlow ? 1 : 0;
  b[8] = d.fOutxDsrFlow ? 1 : 0;
  b[9] = d.fOutX ? 1 : 0;
  b[10] = d.fInX ? 1 : 0;
  b[11] = d.fRtsControl;
  b[12] = d.fDtrControl;
  b[13] = static_cast<uint8_t>(d.XonChar);
  b[14] = static_cast<uint8_t>(d.XoffChar);
  common::StoreLe16(common::FirstMut<2>(b, 16), d.XonLim);
  common::StoreLe16(common::FirstMut<2>(b, 18), d.XoffLim);
  return b;
}

bool DecodeDcb(common::Bytes b, DCB* d) {
  // On a wrong size, *d is left untouched.
  if (b.size() != kDcbWireSize) return false;
  DCB out{};
  // The wire form does not carry the length, so it is set here; fields not on the wire stay zero.
  out.DCBlength = sizeof(DCB);
  out.BaudRate = common::LoadLe32(common::First<4>(b, 0));
  out.ByteSize = b[4];
  out.Parity = b[5];
  out.StopBits = b[6];
  out.fOutxCtsFlow = b[7] != 0;
  out.fOutxDsrFlow = b[8] != 0;
  out.fOutX = b[9] != 0;
  out.fInX = b[10] != 0;
  out.fRtsControl = b[11];
  out.fDtrControl = b[12];
  out.XonChar = static_cast<char>(b[13]);
  out.XoffChar = static_cast<char>(b[14]);
  out.XonLim = common::LoadLe16(common::First<2>(b, 16));
  out.XoffLim = common::LoadLe16(common::First<2>(b, 18));
  *d = out;
  return true;
}

}  // namespace platform::devhost
