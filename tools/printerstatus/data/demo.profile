# The demo printer: its device ID and its status reply, answered after
# every well-formed status command until a stop command.
device-id = MFG:Tolvar;CMD:QZRaster3,BSCC;MDL:QZ-D100;CLS:PRINTER;DES:QZ Demo 100;STA:0;
status = PID:QZ-D100;DJS:0;DBS:READY;CIL:K54,C61,M70,Y82;DWS:0;DOC:0;DSC:0;CHD:1;SPS:0;LVR:1.02;
