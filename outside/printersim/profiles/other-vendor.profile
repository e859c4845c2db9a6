# A printer of another vendor on the USB bus: the same printer-class
# interface and device ID form as "qz", a vendor identifier that is not the
# build's.
usb-vendor = f1f1
usb-product = 0001
device-id = MFG:Other;CMD:ESCPL2;MDL:Other-USB;CLS:PRINTER;DES:Other USB printer;
status = DBS:NO;
empty-read = hold
