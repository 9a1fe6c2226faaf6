// hxlink: the NDI|HX sender.  Takes no arguments; runs until ptzd replaces it.
#include "hxlink/hxlink_sender.h"

int main() { return hxlink_main(); }
